// Windows' names of its time zones ("W. Europe Standard Time") and the zone
// of the database that each stands for, from the Unicode CLDR's table; the
// computer's zone when the Windows Runtime calendar cannot say it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tawnlit {

struct WindowsZoneName {
    std::string_view windows;
    std::string_view zone;
};

// Sorted by the Windows name; made at build time.
extern const std::span<const WindowsZoneName> windows_zone_names;

// The zone that a Windows zone name stands for, none for a name the table
// lacks. Pure.
[[nodiscard]] std::optional<std::string_view> zone_of_windows_name(std::string_view windows_name);

}  // namespace tawnlit
