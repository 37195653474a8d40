// Where the tz library finds its zone data: the system's own database on
// Linux, the IANA text files in a `tzdata` folder beside the Windows program.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace date {
struct tzdb;
class time_zone;
}

namespace tawnlit {

// A second name of a zone, as the database spells both.
struct ZoneLink {
    std::string_view name;
    std::string_view target;
};

// Points the tz library at the platform's zone data; called once, before the
// database is first loaded. The error is the sentence for the log when the
// data is missing or incomplete. Any thread (the caller serialises).
[[nodiscard]] std::expected<void, std::string> prepare_zone_data();

// The sentence for the log when loading the prepared data failed for `reason`
// (the tz library's own words). Pure.
[[nodiscard]] std::string zone_data_error_text(std::string_view reason);

// The links of a loaded database, which refer into it; none where the
// database holds each link as a zone of its own (the system's compiled files).
// Pure.
[[nodiscard]] std::vector<ZoneLink> database_links(const date::tzdb& database);

// The zone of exactly this name read by itself from the platform's compiled
// files, without the walk of the whole zone folder that loading the database
// costs; none where the platform has no such files (the Windows text data is
// read whole), and for any name that the database, once loaded, might not
// hold as a zone (the caller then asks the database). Whatever it gives, the
// database would give too, with the same offsets. Any thread.
struct SingleZoneFree {
    void operator()(date::time_zone* zone) const noexcept;
};
using SingleZone = std::unique_ptr<date::time_zone, SingleZoneFree>;
[[nodiscard]] SingleZone load_single_zone(std::string_view name);

}  // namespace tawnlit
