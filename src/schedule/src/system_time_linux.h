// The Linux stand-in for the system zone, with its sources spelled out so that
// tests can point it at their own files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tawnlit {

struct SystemZoneSources {
    std::optional<std::string> tz_variable;      // the TZ environment variable, when set
    std::filesystem::path localtime_link;        // /etc/localtime
    std::filesystem::path timezone_file;         // /etc/timezone
};

// The first of these that `accept` takes: TZ (a zone name, a leading ':'
// allowed); the name below a "zoneinfo" folder that the localtime link points
// to; the first line of the timezone file. Stops at the first accepted one, so
// the usual call reads one link and nothing else.
[[nodiscard]] std::optional<std::string> find_system_zone_name(const SystemZoneSources& sources,
                                                               bool (*accept)(std::string_view name));

}  // namespace tawnlit
