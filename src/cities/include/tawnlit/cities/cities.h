// The city table built into the program and the two scans over it: the prefix
// search behind the page command search_cities and the look-up of a time
// zone's largest city behind suggested_city.
//
// A table is UTF-8 text cut into lines at LF (a CR before the LF is dropped).
// Lines beginning with "#" are comments; every other line is a row of seven
// tab-separated fields (name, search name, country, latitude, longitude, time
// zone, population), rows sorted by population, largest first. There is no
// index and nothing is cached: every call reads the table from its first line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/model/preferences.h"

namespace tawnlit {

// One row split into its seven fields, in column order. Every field views the
// table text: nothing is copied, so a row lives no longer than that text.
struct CityRow {
    std::string_view name;         // as written locally, UTF-8
    std::string_view search_name;  // lower-case ASCII
    std::string_view country;      // taken as it is, spaces included
    std::string_view latitude;     // decimal degrees north
    std::string_view longitude;    // decimal degrees east
    std::string_view time_zone;    // IANA zone name
    std::string_view population;   // decimal digits; never read

    friend bool operator==(const CityRow&, const CityRow&) = default;
};

// One city found in a table. `location.name` is the same text as `label`,
// "{name}, {country}", so a stored city keeps its country in its name.
struct CityMatch {
    std::string label;
    GeoLocation location;

    friend bool operator==(const CityMatch&, const CityMatch&) = default;
};

// The text of a city table, in the form described above. Views it; owns nothing.
struct CityTable {
    std::string_view text;
};

// The most results that search_cities gives.
inline constexpr std::size_t max_city_matches = 8;

// The table built into the program: constant data that lives as long as the
// process. Any thread.
[[nodiscard]] CityTable embedded_city_table();

// Cuts a line (without its line end) at tabs. Fewer than seven fields (an
// empty line included) give none; an eighth field and beyond are ignored.
// The fields view `line`. Pure.
[[nodiscard]] std::optional<CityRow> split_city_row(std::string_view line);

// The match of a row: label "{name}, {country}", the latitude and longitude
// read by the standard floating-point reader (the whole field must read, else
// none), the row's time zone. The population is not read. Pure.
[[nodiscard]] std::optional<CityMatch> city_match_from_row(const CityRow& row);

// The prefix search: the query is trimmed of Unicode white space and mapped by
// the full Unicode lower-case mapping; a query of fewer than two characters
// gives an empty list without reading the table. Otherwise a row matches when
// its lower-cased name or its stored search name begins with the query, byte
// for byte. At most max_city_matches results, in table order; a matching row
// whose numbers do not read is skipped. Never fails. Pure and thread-safe (the
// page command calls it on the shell's main thread).
[[nodiscard]] std::vector<CityMatch> search_cities(CityTable table, std::string_view query);
// The same over the embedded table.
[[nodiscard]] std::vector<CityMatch> search_cities(std::string_view query);

// The first row whose time-zone field equals `zone_name` exactly: its match,
// or none when no row carries the zone or that first row's numbers do not read
// (the scan does not go on). Since rows are ordered by population, this is the
// zone's largest city. Pure and thread-safe.
[[nodiscard]] std::optional<CityMatch> first_city_in_zone(CityTable table,
                                                          std::string_view zone_name);
// The same over the embedded table.
[[nodiscard]] std::optional<CityMatch> first_city_in_zone(std::string_view zone_name);

// Compact JSON: {"label":…,"location":{"name":…,"latitude":…,"longitude":…,"timeZone":…}},
// numbers in the JSON writer's shortest form (16.0 stays 16.0). The optional
// form writes null for none (the reply of suggested_city); the list form is an
// array in the given order (the reply of search_cities). Pure.
[[nodiscard]] std::string serialize_city_match(const CityMatch& match);
[[nodiscard]] std::string serialize_city_match(const std::optional<CityMatch>& match);
[[nodiscard]] std::string serialize_city_matches(std::span<const CityMatch> matches);

}  // namespace tawnlit
