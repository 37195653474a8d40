// The tz library reads the system's compiled zone files (/usr/share/zoneinfo)
// by itself.
#include "zone_data.h"

#include <date/tz.h>

namespace tawnlit {

std::expected<void, std::string> prepare_zone_data() { return {}; }

std::string zone_data_error_text(std::string_view reason) {
    std::string text = "The system's time-zone database cannot be read (";
    text.append(reason);
    text.append("); times are shown in UTC.");
    return text;
}

std::vector<ZoneLink> database_links(const date::tzdb&) { return {}; }

}  // namespace tawnlit
