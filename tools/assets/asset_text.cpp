/*
 * Computes script hashes and checks the stored form of text, pages and fonts before they are
 * embedded. Each check stops at the first problem and returns it as a phrase without the file's
 * name, which the caller puts in front.
 */
#include "asset_text.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tawnlit::asset_tool {

std::string script_hash_source(std::string_view text) {
    std::string normalised;
    normalised.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only directly before an LF: "a\r\nb" becomes "a\nb", while a lone CR stays
        // and counts towards the digest.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        normalised += text[i];
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(normalised.data()),
                       normalised.size());
    // The length includes the terminating NUL: 32 digest bytes give 44 characters, so the array
    // holds 45. The string built below relies on that NUL.
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES,
                                               sodium_base64_VARIANT_ORIGINAL)>
        base64{};
    sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64.data()) + "'";
}

namespace {

std::string line_label(std::size_t line) {
    return "line " + std::to_string(line);
}

std::string lower(std::string_view text) {
    std::string result(text);
    // Taking unsigned char matters: std::tolower is undefined for the negative values that bytes
    // above 0x7F can have as char.
    std::ranges::transform(result, result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace

std::expected<void, std::string> check_crlf_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("starts with a byte-order mark");
    }
    std::size_t line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (i == 0 || text[i - 1] != '\r') {
                return std::unexpected(line_label(line) + " ends in LF without CR");
            }
            ++line;
        } else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            return std::unexpected(line_label(line) + " holds a CR without LF");
        }
    }
    // The loop has vetted every CR and LF, so what remains is text after the last line end. Empty
    // text passes.
    if (!text.empty() && !text.ends_with("\r\n")) {
        return std::unexpected("the last line has no CR LF");
    }
    return {};
}

std::expected<void, std::string> check_stored_page(std::string_view page) {
    if (page.find('\r') != std::string_view::npos) {
        return std::unexpected("holds CR; pages are stored with LF line ends");
    }
    // Without an LF, find() gives npos and the whole page counts as the first line.
    std::string first_line = lower(page.substr(0, page.find('\n')));
    if (!first_line.starts_with("<!doctype html>")) {
        return std::unexpected("the first line does not begin with the document type");
    }
    if (first_line.find("<html lang=\"en\"") == std::string::npos) {
        return std::unexpected("the first line has no html start tag with lang=\"en\"");
    }
    if (first_line.find("<head>") == std::string::npos) {
        return std::unexpected("the first line has no head start tag");
    }
    if (!page.ends_with("</body></html>")) {
        return std::unexpected("does not end with \"</body></html>\" (and no line end after it)");
    }
    // Searched in lower case so that "<STYLE" is found as well. It must be a named string, because
    // the tag views below point into it.
    std::string text = lower(page);
    if (text.find("<style") != std::string::npos) {
        return std::unexpected("holds an inline style element");
    }
    if (text.find(" style=") != std::string::npos) {
        return std::unexpected("holds an inline style attribute");
    }
    for (std::size_t at = text.find("<script"); at != std::string::npos;
         at = text.find("<script", at + 1)) {
        std::size_t end = text.find('>', at);
        // Looks at the start tag only, so " src=" in later text does not count. An unclosed tag
        // runs to the end of the page, since npos as a length takes the rest.
        std::string_view tag = std::string_view(text).substr(at, end == std::string::npos ? end : end - at);
        if (tag.find(" src=") == std::string_view::npos) {
            return std::unexpected("holds an inline script");
        }
    }
    return {};
}

std::expected<void, std::string> check_woff2(std::string_view bytes) {
    // Only the first four bytes are examined; the font's contents are not parsed.
    if (!bytes.starts_with("wOF2")) {
        return std::unexpected("is not a WOFF2 font");
    }
    return {};
}

}  // namespace tawnlit::asset_tool
