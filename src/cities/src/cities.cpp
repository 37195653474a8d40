/*
 * Walks the table text line by line, turns the rows that match into owned results and writes those
 * results as JSON. Both scans hand a callback to one line walker, and what the callback returns
 * decides whether the walk goes on. Rows stay views into the table until city_match_from_row
 * copies the label and the zone into strings, so a result may outlive the table text. No state is
 * kept between calls, and the overloads without a table run the same code over the embedded one.
 */
#include "tawnlit/cities/cities.h"

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include "cities_text.h"
#include "tawnlit/json/json.h"
#include "tawnlit/model/preferences_json.h"

namespace tawnlit {
namespace {

constexpr std::size_t city_field_count = 7;
// Counted after trimming and lower-casing: "İ" alone passes, since it becomes i and a combining
// dot, two values.
constexpr std::size_t min_query_length = 2;  // Unicode scalar values

// Calls `visit` with every line of the table that is not a comment, in order,
// until it returns true. Lines end at LF; a CR before the LF is dropped.
template <typename Visit>
void for_each_row_line(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(start);
            start = text.size();
        } else {
            line = text.substr(start, end - start);
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
            // Steps over the LF. When that LF is the last byte, `start` equals the size and the
            // loop ends, with no extra empty line.
            start = end + 1;
        }
        // Empty lines are not dropped here: they reach `visit` and fall out there for want of
        // tabs.
        if (line.starts_with('#')) {
            continue;
        }
        if (visit(line)) {
            return;
        }
    }
}

// The field of `line` that starts at `start` and ends before the next tab, or
// none when no tab follows (the line then has too few fields to be a row).
std::optional<std::string_view> field_before_tab(std::string_view line, std::size_t start) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(start, tab - start);
}

// from_chars ignores the locale and skips no leading white space. It stops at the first character
// it cannot use, so "12.5x" reads as 12.5 and is refused only because `end` falls short of `last`.
std::optional<double> read_degrees(std::string_view field) {
    double value = 0.0;
    const char* const last = field.data() + field.size();
    const auto [end, error] = std::from_chars(field.data(), last, value);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

json::Value city_match_to_json(const CityMatch& match) {
    json::Value object = json::Value::object();
    object.add("label", json::Value::string(match.label));
    object.add("location", geo_location_to_json(match.location));
    return object;
}

}  // namespace

std::optional<CityRow> split_city_row(std::string_view line) {
    std::array<std::string_view, city_field_count> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < city_field_count; ++i) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            // Only the seventh field may lack a tab after it; it then runs to the end of the line.
            if (i + 1 < city_field_count) {
                return std::nullopt;
            }
            fields[i] = line.substr(start);
        } else {
            fields[i] = line.substr(start, tab - start);
            start = tab + 1;
        }
    }
    return CityRow{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}

std::optional<CityMatch> city_match_from_row(const CityRow& row) {
    const auto latitude = read_degrees(row.latitude);
    const auto longitude = read_degrees(row.longitude);
    if (!latitude || !longitude) {
        return std::nullopt;
    }
    std::string label;
    label.reserve(row.name.size() + 2 + row.country.size());
    label.append(row.name).append(", ").append(row.country);
    // The label is copied into the location before the next line moves it into the match; the two
    // steps cannot change places.
    GeoLocation location{label, *latitude, *longitude, std::string(row.time_zone)};
    return CityMatch{std::move(label), std::move(location)};
}

std::vector<CityMatch> search_cities(CityTable table, std::string_view query) {
    std::string lowered_query;
    city_text::append_lower_case(city_text::trim_white_space(query), lowered_query);
    std::vector<CityMatch> matches;
    if (city_text::count_scalar_values(lowered_query) < min_query_length) {
        return matches;
    }
    std::string scratch;
    for_each_row_line(table.text, [&](std::string_view line) {
        // Only the first two fields decide a match; the whole row is split and
        // read only for the few lines that match.
        const auto name = field_before_tab(line, 0);
        if (!name) {
            return false;
        }
        // One past the tab that ended the name: for "Rome\trome" the name has 4 bytes and the
        // search name starts at 5.
        const auto search_name = field_before_tab(line, name->size() + 1);
        if (!search_name) {
            return false;
        }
        // The plain byte comparison goes first, so the costlier lower-casing of the name runs only
        // when it fails.
        if (!search_name->starts_with(lowered_query) &&
            !city_text::lower_case_begins_with(*name, lowered_query, scratch)) {
            return false;
        }
        const auto row = split_city_row(line);
        if (!row) {
            return false;
        }
        if (auto match = city_match_from_row(*row)) {
            matches.push_back(std::move(*match));
        }
        // A line adds one match at most, so the size cannot jump past the limit and equality is
        // enough.
        return matches.size() == max_city_matches;
    });
    return matches;
}

std::vector<CityMatch> search_cities(std::string_view query) {
    return search_cities(embedded_city_table(), query);
}

std::optional<CityMatch> first_city_in_zone(CityTable table, std::string_view zone_name) {
    std::optional<CityMatch> found;
    for_each_row_line(table.text, [&](std::string_view line) {
        const auto row = split_city_row(line);
        if (!row || row->time_zone != zone_name) {
            return false;
        }
        found = city_match_from_row(*row);
        return true;
    });
    return found;
}

std::optional<CityMatch> first_city_in_zone(std::string_view zone_name) {
    return first_city_in_zone(embedded_city_table(), zone_name);
}

std::string serialize_city_match(const CityMatch& match) {
    return json::write_compact(city_match_to_json(match));
}

std::string serialize_city_match(const std::optional<CityMatch>& match) {
    // `*match` selects the overload for a plain CityMatch, so this does not call itself.
    return match ? serialize_city_match(*match) : json::write_compact(json::Value::null());
}

std::string serialize_city_matches(std::span<const CityMatch> matches) {
    json::Value array = json::Value::array();
    for (const CityMatch& match : matches) {
        array.push_back(city_match_to_json(match));
    }
    return json::write_compact(array);
}

}  // namespace tawnlit
