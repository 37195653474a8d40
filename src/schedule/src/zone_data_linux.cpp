// The tz library reads the system's compiled zone files (/usr/share/zoneinfo)
// by itself.
#include "zone_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include <date/tz.h>

namespace tawnlit {

namespace {

// The folder the tz library reads on this system. It would use another one
// only on a uClibc build root, where a single zone is not read here.
constexpr std::string_view zone_folder = "/usr/share/zoneinfo";
constexpr std::string_view uclibc_zone_folder = "/usr/share/zoneinfo/uclibc";

bool is_folder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The names that the library's walk of the folder passes over, at any depth.
bool passed_over_by_the_walk(std::string_view part) {
    constexpr std::array<std::string_view, 11> skipped{
        "Factory",  "iso3166.tab", "right",       "+VERSION",          "zone.tab", "zone1970.tab",
        "tzdata.zi", "leapseconds", "leap-seconds.list", "localtime", "posixrules"};
    for (const std::string_view name : skipped) {
        if (part == name) {
            return true;
        }
    }
    return part.starts_with("posix");
}

// Zone names are made of these alone; anything else (a dot above all, so no
// path leaves the folder) is left to the database to judge.
bool plain_part(std::string_view part) {
    if (part.empty() || part.front() == '.' || passed_over_by_the_walk(part)) {
        return false;
    }
    for (const char c : part) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '+';
        if (!plain) {
            return false;
        }
    }
    return true;
}

bool plain_name(std::string_view name) {
    while (true) {
        const std::size_t slash = name.find('/');
        if (!plain_part(name.substr(0, slash))) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(slash + 1);
    }
}

}  // namespace

std::expected<void, std::string> prepare_zone_data() { return {}; }

std::string zone_data_error_text(std::string_view reason) {
    std::string text = "The system's time-zone database cannot be read (";
    text.append(reason);
    text.append("); times are shown in UTC.");
    return text;
}

std::vector<ZoneLink> database_links(const date::tzdb&) { return {}; }

bool is_single_zone_name(std::string_view name) {
    if (!plain_name(name) || is_folder(std::string(uclibc_zone_folder))) {
        return false;
    }
    // The walk takes every entry that is no folder (links followed) as a
    // zone; only compiled zone files are taken here.
    std::string path(zone_folder);
    path.push_back('/');
    path.append(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    std::array<char, 4> magic{};
    const bool zone_file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                           ::read(fd, magic.data(), magic.size()) == static_cast<ssize_t>(magic.size()) &&
                           std::string_view(magic.data(), magic.size()) == "TZif";
    ::close(fd);
    return zone_file;
}

}  // namespace tawnlit
