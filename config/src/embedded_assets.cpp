/*
 * Answers asset requests from a sorted in-memory table. A request path is normalised to a leading
 * slash and expanded into three candidates; the first that the table can find and decode supplies
 * the body, and its own path decides the media type and whether a policy is attached. The table is
 * only read after construction.
 */
#include "tawnlit/config/embedded_assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include "asset_decoder.h"

namespace tawnlit {

EmbeddedAssets::EmbeddedAssets(std::vector<AssetEntry> entries,
                               std::vector<std::string> script_hashes,
                               std::map<std::string, std::vector<std::string>, std::less<>> page_hashes)
    : entries_(std::move(entries)),
      script_hashes_(std::move(script_hashes)),
      page_hashes_(std::move(page_hashes)) {
    // The binary search in lookup depends on this order. Sorting does not remove duplicates; of
    // two entries with equal paths, lookup would reach only the first.
    std::ranges::sort(entries_, {}, &AssetEntry::path);
}

std::optional<std::string> EmbeddedAssets::lookup(std::string_view path) const {
    auto found = std::ranges::lower_bound(entries_, path, {}, &AssetEntry::path);
    // The search gives the first path not below the one asked for, which may be a different one:
    // "/page" can land on "/page.css". Hence the comparison.
    if (found == entries_.end() || found->path != path) {
        return std::nullopt;
    }
    return decode_asset(found->encoding, found->data);
}

std::vector<std::string_view> EmbeddedAssets::paths() const {
    std::vector<std::string_view> result;
    result.reserve(entries_.size());
    for (const AssetEntry& entry : entries_) {
        result.push_back(entry.path);
    }
    return result;
}

namespace {

struct MediaType {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array media_types{
    MediaType{".html", "text/html"},
    MediaType{".js", "text/javascript"},
    MediaType{".css", "text/css"},
    MediaType{".woff2", "font/woff2"},
    MediaType{".txt", "text/plain"},
};

bool is_page(std::string_view path) {
    return path.ends_with(".html");
}

}  // namespace

std::string_view asset_media_type(std::string_view path) {
    for (const MediaType& media : media_types) {
        // The comparison is case-sensitive, so a name ending in ".HTML" falls through to the
        // generic binary type.
        if (path.ends_with(media.extension)) {
            return media.type;
        }
    }
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view url_path,
                                       std::string_view command_origin) {
    std::string path(url_path.empty() ? "index.html" : url_path);
    if (!path.starts_with('/')) {
        path.insert(path.begin(), '/');
    }
    // For "/docs" the candidates are "/docs", "/docs.html" and "/docs/index.html", in that order.
    // An entry that cannot be decoded counts as absent, and the next candidate is tried.
    for (std::string candidate : {path, path + ".html", path + "/index.html"}) {
        std::optional<std::string> body = assets.lookup(candidate);
        if (!body) {
            continue;
        }
        ServedAsset served{std::string(asset_media_type(candidate)), std::move(*body), std::nullopt};
        if (is_page(candidate)) {
            std::span<const std::string> page_sources;
            // Looked up by the candidate that matched, not by the requested path, so "/page" gets
            // the sources of "/page.html". A page without an entry simply adds none.
            if (auto page = assets.page_hashes().find(candidate); page != assets.page_hashes().end()) {
                page_sources = page->second;
            }
            served.content_security_policy =
                content_security_policy(assets.script_hashes(), page_sources, command_origin);
        }
        return served;
    }
    return std::nullopt;
}

}  // namespace tawnlit
