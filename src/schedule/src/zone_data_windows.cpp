// The program carries the IANA text files in a `tzdata` folder beside its
// executable; the tz library reads them from there.
#include <windows.h>

#include <date/tz.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "system_time.h"
#include "zone_data.h"
#include "zone_data_windows.h"

namespace tawnlit {

namespace {

// On Windows wchar_t is a 16-bit UTF-16 unit, which lets the path's characters be viewed as
// char16_t.
std::string utf8_of(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return system_time::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// The folder in the narrow form that the tz library opens files with (the
// process's code page); none when the name has characters the code page lacks
// and no short name stands in for it.
std::optional<std::string> narrow_path(const std::filesystem::path& folder) {
    // Converts in two calls, the first only to measure. `lossy` is set when a character would be
    // replaced by the default one, and best-fit lookalikes are switched off, so a text that comes
    // back spells the same name.
    const auto narrow = [](const std::wstring& wide) -> std::optional<std::string> {
        BOOL lossy = FALSE;
        const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                                               nullptr, 0, nullptr, &lossy);
        // Size 0 means failure, or an empty name.
        if (size <= 0 || lossy) {
            return std::nullopt;
        }
        std::string text(static_cast<std::size_t>(size), '\0');
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()), text.data(),
                              size, nullptr, &lossy);
        return text;
    };
    if (std::optional<std::string> text = narrow(folder.native())) {
        return text;
    }
    std::wstring short_name(MAX_PATH, L'\0');
    const DWORD length = ::GetShortPathNameW(folder.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
    // On success the length excludes the terminating null; a value not below the buffer size is
    // the size that would have been needed.
    if (length == 0 || length >= short_name.size()) {
        return std::nullopt;
    }
    short_name.resize(length);
    // The short name passes the same check, as it too can hold characters outside the code page.
    return narrow(short_name);
}

std::filesystem::path program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A cut-off path returns the full buffer size, so only a smaller length proves the path
        // complete; otherwise the buffer doubles and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

// What the build wrote of one file: its size and SHA-256.
struct ShippedFile {
    std::uintmax_t size = 0;
    std::string sha256;  // lower-case hex
};

// Far above the few hundred kilobytes of the largest file.
constexpr std::uintmax_t largest_zone_file = 8 * 1024 * 1024;

// The whole file, none when it cannot be read or is larger than any file of
// the data.
std::optional<std::string> read_small_file(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > largest_zone_file) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) {
        return std::nullopt;
    }
    return std::move(bytes).str();
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

// The manifest's lines "SHA-256 size name"; none when a line is malformed.
std::optional<std::map<std::string, ShippedFile, std::less<>>> read_manifest(std::string_view text) {
    std::map<std::string, ShippedFile, std::less<>> files;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        ShippedFile file;
        std::string name;
        std::string rest;
        if (!(fields >> file.sha256 >> file.size >> name) || (fields >> rest) || file.sha256.size() != 64 ||
            !files.emplace(std::move(name), std::move(file)).second) {
            return std::nullopt;
        }
    }
    return files;
}

// Set by prepare_zone_data and read by zone_data_error_text, so that a later load error can name
// the folder. It has no lock of its own; the caller's one-time load gives the order.
std::filesystem::path& chosen_folder() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

std::expected<std::string, std::string> check_zone_data_folder(const std::filesystem::path& folder) {
    // The files the tz library reads; it skips a missing one without a word,
    // and data it cannot parse can stop the process in its error path, so
    // every byte is checked against the build's manifest first.
    constexpr const char* files[] = {"version",      "africa",       "antarctica", "asia",
                                     "australasia",  "backward",     "etcetera",   "europe",
                                     "northamerica", "southamerica", "leapseconds", "windowsZones.xml"};
    const std::string shown = utf8_of(folder);
    const auto incomplete = [&](std::string_view file) {
        return std::unexpected("The time-zone data folder \"" + shown + "\" is missing or incomplete (no file \"" +
                               std::string(file) + "\"); times are shown in UTC.");
    };
    const auto changed = [&](std::string_view file) {
        return std::unexpected("The time-zone data file \"" + std::string(file) + "\" in \"" + shown +
                               "\" is not the one this program was built with (it was changed or damaged); times "
                               "are shown in UTC.");
    };
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder / "MANIFEST", error)) {
        return incomplete("MANIFEST");
    }
    const std::optional<std::string> manifest_text = read_small_file(folder / "MANIFEST");
    const auto manifest = manifest_text ? read_manifest(*manifest_text) : std::nullopt;
    if (!manifest) {
        return changed("MANIFEST");
    }
    for (const char* file : files) {
        const auto shipped = manifest->find(std::string_view(file));
        if (!std::filesystem::is_regular_file(folder / file, error) || shipped == manifest->end()) {
            return incomplete(file);
        }
        const std::optional<std::string> bytes = read_small_file(folder / file);
        if (!bytes || bytes->size() != shipped->second.size || sha256_hex(*bytes) != shipped->second.sha256) {
            return changed(file);
        }
    }
    std::optional<std::string> narrow = narrow_path(folder);
    if (!narrow) {
        return std::unexpected("The time-zone data folder \"" + shown +
                               "\" has a name that the system's code page cannot spell; times are shown in UTC.");
    }
    return std::move(*narrow);
}

std::expected<void, std::string> prepare_zone_data() {
    // Stored before the check, so the folder is known whatever the check finds.
    chosen_folder() = program_folder() / L"tzdata";
    std::expected<std::string, std::string> folder = check_zone_data_folder(chosen_folder());
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    // Has to happen before the first get_tzdb, which reads from the folder set here.
    date::set_install(*folder);
    return {};
}

std::string zone_data_error_text(std::string_view reason) {
    std::string text = "The time-zone data in \"" + utf8_of(chosen_folder()) + "\" is damaged (";
    text.append(reason);
    text.append("); times are shown in UTC.");
    return text;
}

// The views point at strings inside `database`, which must outlive the result.
std::vector<ZoneLink> database_links(const date::tzdb& database) {
    std::vector<ZoneLink> links;
    links.reserve(database.links.size());
    for (const date::time_zone_link& link : database.links) {
        links.push_back({link.name(), link.target()});
    }
    return links;
}

bool is_single_zone_name(std::string_view) { return false; }

}  // namespace tawnlit
