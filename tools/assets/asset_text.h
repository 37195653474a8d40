// The checks and digests that the asset build step applies to the front-end's
// files before they are embedded.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tawnlit::asset_tool {

// The content-security-policy source of a script: "'sha256-" + the Base64
// (standard alphabet, padded) of the SHA-256 digest of the text with every
// CR LF replaced by LF + "'". The same for a script stored with either line
// end.
[[nodiscard]] std::string script_hash_source(std::string_view text);

// Accepts a text stored with CR LF after every line, the last included, with
// no byte-order mark; otherwise says why, naming the line.
[[nodiscard]] std::expected<void, std::string> check_crlf_text(std::string_view text);

// Accepts a page in its stored form: LF line ends, the document type with the
// html start tag (lang="en") and the head start tag on the first line, nothing
// after the final "</body></html>", and no inline script or style (so that
// the page needs no hash sources of its own); otherwise says why.
[[nodiscard]] std::expected<void, std::string> check_stored_page(std::string_view page);

// Accepts the bytes of a WOFF2 font (its signature); otherwise says why.
[[nodiscard]] std::expected<void, std::string> check_woff2(std::string_view bytes);

}  // namespace tawnlit::asset_tool
