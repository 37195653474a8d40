// Where the tz library finds its zone data: the system's own database on
// Linux, the IANA text files in a `tzdata` folder beside the Windows program.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace date {
struct tzdb;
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

// Whether the platform's compiled zone files hold a zone of exactly this
// name, one that the database would hold too once loaded, told from that one
// file alone instead of the walk of the whole zone folder that loading the
// database costs. False where that cannot be told so (the Windows text data
// is read whole) and for any name the database might not hold as a zone;
// the caller then asks the database. Any thread.
[[nodiscard]] bool is_single_zone_name(std::string_view name);

}  // namespace tawnlit
