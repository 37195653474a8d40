// The program carries the IANA text files in a `tzdata` folder beside its
// executable; the tz library reads them from there.
#include <windows.h>

#include <date/tz.h>

#include <filesystem>
#include <optional>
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

// Set by prepare_zone_data and read by zone_data_error_text, so that a later load error can name
// the folder. It has no lock of its own; the caller's one-time load gives the order.
std::filesystem::path& chosen_folder() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

std::expected<std::string, std::string> check_zone_data_folder(const std::filesystem::path& folder) {
    // The files the tz library reads; it skips a missing one without a word.
    constexpr const char* files[] = {"version",      "africa",       "antarctica", "asia",
                                     "australasia",  "backward",     "etcetera",   "europe",
                                     "northamerica", "southamerica", "leapseconds", "windowsZones.xml"};
    const std::string shown = utf8_of(folder);
    // Stops at the first file not found, so the message names one file even when several are
    // absent.
    for (const char* file : files) {
        std::error_code error;
        // With the error_code form, a path that cannot be examined counts as missing instead of
        // throwing.
        if (!std::filesystem::is_regular_file(folder / file, error)) {
            return std::unexpected("The time-zone data folder \"" + shown + "\" is missing or incomplete (no file \"" +
                                   file + "\"); times are shown in UTC.");
        }
    }
    // The message shows the UTF-8 form, while the library gets this narrow one; a folder can be
    // complete and still have no narrow name.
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

}  // namespace tawnlit
