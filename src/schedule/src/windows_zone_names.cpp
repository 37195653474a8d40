/*
 * Finds a zone by binary search, so the table must be sorted in plain string order and a name must
 * match exactly, case included.
 */
#include "windows_zone_names.h"

#include <algorithm>

namespace tawnlit {

std::optional<std::string_view> zone_of_windows_name(std::string_view windows_name) {
    const auto found = std::lower_bound(
        windows_zone_names.begin(), windows_zone_names.end(), windows_name,
        [](const WindowsZoneName& entry, std::string_view wanted) { return entry.windows < wanted; });
    // The search stops at the first entry not below the name, which may be a different name or the
    // end.
    if (found == windows_zone_names.end() || found->windows != windows_name) {
        return std::nullopt;
    }
    return found->zone;
}

}  // namespace tawnlit
