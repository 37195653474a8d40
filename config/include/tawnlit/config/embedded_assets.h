// The web front-end built into the program: every page, script, style and font
// of the front-end folder, compressed at build time, with the hash sources of
// the page scripts for the content security policy. Nothing of the front-end
// is read from disk at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/config/app_config.h"

namespace tawnlit {

// How one asset is held in the table.
enum class AssetEncoding {
    brotli,  // one Brotli stream holding the file's bytes
    stored,  // the file's bytes as they are (builds without a Brotli library)
};

// One entry of the table: a path beginning with "/" and the stored data.
struct AssetEntry {
    std::string_view path;
    AssetEncoding encoding;
    std::span<const std::uint8_t> data;
};

// The table of the front-end. Immutable after construction; safe to share
// between threads. It does not own the entries' bytes: the built-in table
// points into static storage, test tables into their own fixtures.
class EmbeddedAssets {
public:
    // `entries` must be sorted by path without duplicates (the build tool
    // emits them so); `script_hashes` are the policy sources of the page
    // scripts in their fixed order; `page_hashes` maps each page path to the
    // sources of its inline scripts and styles.
    EmbeddedAssets(std::vector<AssetEntry> entries, std::vector<std::string> script_hashes,
                   std::map<std::string, std::vector<std::string>, std::less<>> page_hashes);

    // The bytes of the asset with exactly this path, decompressed as they are
    // read; nothing when no entry has this path or its data cannot be
    // decompressed. Any thread.
    [[nodiscard]] std::optional<std::string> lookup(std::string_view path) const;

    // The paths of all entries, in order. Any thread.
    [[nodiscard]] std::vector<std::string_view> paths() const;

    // "'sha256-<Base64>'" per page script, in the order settings.js, app.js,
    // panel.js.
    [[nodiscard]] const std::vector<std::string>& script_hashes() const { return script_hashes_; }

    // Page path to the extra sources of that page only.
    [[nodiscard]] const std::map<std::string, std::vector<std::string>, std::less<>>& page_hashes()
        const {
        return page_hashes_;
    }

private:
    std::vector<AssetEntry> entries_;
    std::vector<std::string> script_hashes_;
    std::map<std::string, std::vector<std::string>, std::less<>> page_hashes_;
};

// The table built into this program. Any thread; the same table every call.
[[nodiscard]] const EmbeddedAssets& embedded_assets();

// One answer of the asset handler.
struct ServedAsset {
    std::string media_type;
    std::string body;
    // The "Content-Security-Policy" header value; set for HTML pages only.
    std::optional<std::string> content_security_policy;
};

// The shell's asset handler for both web views: takes the path of a request's
// URL (an empty path asks for "index.html"), looks it up, then with ".html"
// appended, then with "/index.html" appended, and answers the first asset
// found with its media type; an HTML page also gets the policy of the
// application configuration with the table's script hashes added, and
// `command_origin` as the command channel's origin. Nothing means "not
// found". Pure; any thread.
[[nodiscard]] std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets,
                                                     std::string_view url_path,
                                                     std::string_view command_origin = default_command_origin);

// The media type for an asset path, by its file name's extension.
[[nodiscard]] std::string_view asset_media_type(std::string_view path);

}  // namespace tawnlit
