/*
 * Reads the JSON update manifest into an UpdateRecord and decides whether it offers a newer
 * version than the running one. Both readers parse the text, take the release's own members and
 * then look up the installer for one platform. read_update_manifest does so unconditionally,
 * whereas read_offered_update compares versions in between and reads the installer only for a
 * newer release. The first problem found ends the reading with a text that names the member
 * concerned. Parsed values are reached through pointers into the manifest, which therefore has to
 * outlive them.
 */
#include "tawnlit/updates/update_manifest.h"

#include <span>
#include <utility>

#include "tawnlit/updates/semver.h"
#include "tawnlit/json/json.h"

namespace tawnlit {
namespace {

using json::Value;

// The text members of the manifest, each read into one member of the record.
struct TextField {
    std::string_view key;
    // A pointer to member lets one loop in read_fields fill whichever member of the record a table
    // row names.
    std::string UpdateRecord::*member;
    bool required;  // otherwise absent and null read as the empty text
};

// Rows are read in order, so a manifest without version whose notes are a number is reported for
// the version.
constexpr TextField release_fields[] = {
    {"version", &UpdateRecord::version, true},
    {"notes", &UpdateRecord::notes, false},
    {"pub_date", &UpdateRecord::pub_date, false},
};

constexpr TextField installer_fields[] = {
    {"url", &UpdateRecord::url, true},
    {"signature", &UpdateRecord::signature, true},
};

// Built by appending: GCC 12 at -O3 reports a false -Wrestrict for the
// operator+ chain over a temporary string.
std::string quoted(std::string_view s) {
    std::string text;
    text.reserve(s.size() + 2);
    text += '"';
    text += s;
    text += '"';
    return text;
}

// Builds texts of the form: "url" in (where) is (kind), not a string.
std::string wrong_kind(std::string_view key, std::string_view where, const Value& value,
                       std::string_view expected) {
    return quoted(key) + " in " + std::string(where) + " is " + std::string(value.kind_name()) +
           ", not " + std::string(expected);
}

std::expected<void, std::string> read_fields(const Value& object, std::string_view where,
                                             std::span<const TextField> fields,
                                             UpdateRecord& release) {
    // Stops at the first bad field; the fields before it are already written to `release`, so
    // callers drop the record on an error.
    for (const TextField& field : fields) {
        const Value* value = object.find(field.key);
        // Null counts as absent only for optional fields. A required field set to null goes on to
        // the string test and is reported as the wrong kind, not as missing.
        if (value == nullptr || (!field.required && value->is_null())) {
            if (field.required) {
                return std::unexpected(std::string(where) + " has no " + quoted(field.key));
            }
            continue;
        }
        if (!value->is_string()) {
            return std::unexpected(wrong_kind(field.key, where, *value, "a string"));
        }
        release.*field.member = value->as_string();
    }
    return {};
}

// The release's own members and the "platforms" object, which every manifest
// must have; `platforms` is left pointing into `manifest`.
std::expected<UpdateRecord, std::string> read_release(const Value& manifest,
                                                      const Value*& platforms) {
    if (!manifest.is_object()) {
        return std::unexpected("the update manifest is " + std::string(manifest.kind_name()) +
                               ", not an object");
    }
    UpdateRecord release;
    if (auto read = read_fields(manifest, "the update manifest", release_fields, release); !read) {
        return std::unexpected(std::move(read.error()));
    }
    platforms = manifest.find("platforms");
    if (platforms == nullptr) {
        return std::unexpected("the update manifest has no \"platforms\"");
    }
    if (!platforms->is_object()) {
        return std::unexpected(
            wrong_kind("platforms", "the update manifest", *platforms, "an object"));
    }
    return release;
}

// The installer that `platforms` lists for `platform`, read into `release`.
std::expected<void, std::string> read_installer(const Value& platforms, std::string_view platform,
                                                UpdateRecord& release) {
    // The platform's name is used as the key exactly as given, with no fallback to another entry.
    const Value* entry = platforms.find(platform);
    if (entry == nullptr) {
        return std::unexpected("the update manifest offers no installer for " +
                               std::string(platform));
    }
    if (!entry->is_object()) {
        return std::unexpected(
            wrong_kind(platform, "the update manifest's platforms", *entry, "an object"));
    }
    // Names the platform in the errors of read_fields, so that a missing url can be traced to its
    // entry.
    const std::string entry_name = "the update manifest's entry for " + std::string(platform);
    return read_fields(*entry, entry_name, installer_fields, release);
}

// Adds the parser's own message in brackets, so that the caller's error tells what is wrong with
// the text.
std::expected<Value, std::string> parse_manifest(std::string_view manifest_text) {
    auto parsed = json::parse(manifest_text);
    if (!parsed) {
        return std::unexpected("the update manifest is not valid JSON (" +
                               parsed.error().message() + ")");
    }
    return std::move(*parsed);
}

}  // namespace

// Does not look at whether the version is newer or even well formed; it just needs to be a string.
// A manifest without an entry for `platform` is an error.
std::expected<UpdateRecord, std::string> read_update_manifest(std::string_view manifest_text,
                                                              std::string_view platform) {
    const auto manifest = parse_manifest(manifest_text);
    if (!manifest) {
        return std::unexpected(manifest.error());
    }
    // Set by read_release on success and pointing into `manifest`, so it is used only after the
    // check of `release` and while `manifest` lives.
    const Value* platforms = nullptr;
    auto release = read_release(*manifest, platforms);
    if (!release) {
        return release;
    }
    if (auto read = read_installer(*platforms, platform, *release); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return release;
}

// The order matters: the installer is looked up only once the release has proved newer. A manifest
// that lacks this platform is therefore no error while the running version is up to date.
std::expected<UpdateCheckResult, std::string> read_offered_update(
    std::string_view manifest_text, std::string_view platform, std::string_view running_version) {
    const auto manifest = parse_manifest(manifest_text);
    if (!manifest) {
        return std::unexpected(manifest.error());
    }
    const Value* platforms = nullptr;
    auto release = read_release(*manifest, platforms);
    if (!release) {
        return std::unexpected(std::move(release.error()));
    }
    // Moving the record away leaves `platforms` valid, since that points into `manifest`.
    auto offered = offered_update(std::move(*release), running_version);
    // Passes on both an error and the empty result for a release that is not newer.
    if (!offered || !offered->has_value()) {
        return offered;
    }
    // The first star unwraps the expected and the second the UpdateCheckResult, so url and
    // signature are written into the very record that is returned.
    if (auto read = read_installer(*platforms, platform, **offered); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return offered;
}

// Compares parsed versions, not texts, by which "1.10.0" would sort before "1.9.0". A version that
// does not parse, on either side, is an error and not an empty result.
std::expected<UpdateCheckResult, std::string> offered_update(UpdateRecord release,
                                                             std::string_view running_version) {
    const auto offered = parse_semantic_version(release.version);
    if (!offered) {
        return std::unexpected("the update manifest's version " + offered.error());
    }
    const auto running = parse_semantic_version(running_version);
    if (!running) {
        return std::unexpected("the running version " + running.error());
    }
    // Strictly greater: running 1.2.0, an offer of 1.3.0 returns the release, while 1.2.0 or 1.1.0
    // gives the empty result, so neither a reinstall nor a downgrade is offered.
    if (compare_precedence(*offered, *running) == std::strong_ordering::greater) {
        return UpdateCheckResult(std::move(release));
    }
    return UpdateCheckResult();
}

}  // namespace tawnlit
