/*
 * Checks the city scans on two kinds of data: the embedded table, whose format and some known
 * places are asserted, and small tables written inside the tests, which pin down line ends, bad
 * rows, the limit of eight and case mapping. The row functions and the JSON writers are also
 * tested directly, without a scan. The helpers build a table from lines, reduce matches to their
 * labels and cut text at a separator. The tests share no changing state, so they can run in any
 * order; a table string must outlive the calls that scan it, because CityTable only views it.
 */
#include "tawnlit/cities/cities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tawnlit {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// A small table: the given lines, each ending in `line_end`.
std::string table_text(std::initializer_list<std::string_view> lines,
                       std::string_view line_end = "\r\n") {
    std::string text;
    for (std::string_view line : lines) {
        text.append(line).append(line_end);
    }
    return text;
}

// Keeps the order of the matches, so a test can compare a whole result list, and a failure prints
// readable names.
std::vector<std::string> labels(const std::vector<CityMatch>& matches) {
    std::vector<std::string> result;
    for (const CityMatch& match : matches) {
        result.push_back(match.label);
    }
    return result;
}

// Empty parts are kept, so text that ends in the separator yields one last empty part: "a\nb\n"
// gives "a", "b" and "". The parts view `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Holds six tabs, so without the leading "#" it would split as a row of seven fields.
constexpr std::string_view header =
    "# Cities from a test gazetteer, CC BY 4.0, https://example.org/; columns: "
    "name\tsearch name\tcountry\tlatitude\tlongitude\ttime zone\tpopulation";

// ---------------------------------------------------------------------------
// The embedded table's format

TEST(EmbeddedCityTable, EveryLineEndsInCrLfAndTheFirstIsTheSourceComment) {
    const std::string_view text = embedded_city_table().text;
    ASSERT_TRUE(text.ends_with("\r\n"));
    std::vector<std::string_view> lines = split(text, '\n');
    // The text ends in LF, so the last part must be empty; checking this first makes sure that
    // pop_back discards no real line.
    ASSERT_TRUE(lines.back().empty());
    lines.pop_back();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].ends_with('\r')) << "line " << i + 1;
        // find gives the first CR, so this equality also proves that no other CR stands earlier in
        // the line.
        ASSERT_EQ(lines[i].find('\r'), lines[i].size() - 1) << "line " << i + 1;
    }
    const std::string_view first = lines.front();
    EXPECT_TRUE(first.starts_with("#"));
    EXPECT_NE(first.find("CC BY 4.0"), std::string_view::npos);
    EXPECT_NE(first.find("https://"), std::string_view::npos);
    // The CR is part of the expected ending because split cut at LF alone.
    EXPECT_TRUE(first.ends_with(
        "name\tsearch name\tcountry\tlatitude\tlongitude\ttime zone\tpopulation\r"));
}

TEST(EmbeddedCityTable, RowsHaveSevenWellFormedFieldsInDescendingPopulation) {
    std::vector<std::string_view> lines = split(embedded_city_table().text, '\n');
    lines.pop_back();
    // Keeps the test from passing on an empty or badly cut table, where the loop below would check
    // little or nothing.
    ASSERT_GT(lines.size(), 1000u);
    // The largest value lets the first row pass the order check, whatever its population.
    std::uint64_t previous_population = UINT64_MAX;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        std::string_view line = lines[i];
        // Left in place, the CR would end up in the population field and its number would not read
        // to the end.
        line.remove_suffix(1);  // CR
        ASSERT_FALSE(line.starts_with('#'));
        const std::vector<std::string_view> fields = split(line, '\t');
        // Counted with the test's own split, since split_city_row ignores surplus fields and would
        // accept a row of eight.
        ASSERT_EQ(fields.size(), 7u) << line;
        const auto row = split_city_row(line);
        ASSERT_TRUE(row);
        ASSERT_TRUE(city_match_from_row(*row)) << line;

        EXPECT_FALSE(row->name.empty());
        EXPECT_FALSE(row->country.empty());
        EXPECT_FALSE(row->time_zone.empty());
        // The search compares this field as it stands with a lower-cased query, so a capital
        // letter stored here could never match.
        EXPECT_TRUE(std::all_of(row->search_name.begin(), row->search_name.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x7f && !(c >= 'A' && c <= 'Z');
        })) << row->search_name;

        for (std::string_view degrees : {row->latitude, row->longitude}) {
            const std::size_t point = degrees.find('.');
            ASSERT_NE(point, std::string_view::npos) << degrees;
            // For "-61.73" the size is 6 and the point is at 3, which leaves 2 decimals.
            const std::size_t decimals = degrees.size() - point - 1;
            EXPECT_TRUE(decimals == 1 || decimals == 2) << degrees;
        }

        std::uint64_t population = 0;
        const char* const end = row->population.data() + row->population.size();
        const auto [stop, error] = std::from_chars(row->population.data(), end, population);
        ASSERT_TRUE(error == std::errc() && stop == end && !row->population.empty())
            << row->population;
        // Equal neighbours are allowed. This order is what makes the first row of a zone its
        // largest city.
        ASSERT_LE(population, previous_population);
        previous_population = population;
    }
}

// ---------------------------------------------------------------------------
// The two scans over the embedded table

TEST(SearchCities, TrimsAndLowerCasesTheQueryAndGivesTheFirstEightInTableOrder) {
    const std::vector<CityMatch> matches = search_cities("  ROM ");
    ASSERT_EQ(matches.size(), 8u);
    EXPECT_EQ(matches[0].label, "Rome, Italy");
    EXPECT_EQ(matches[1].label, "Romford, United Kingdom");
    for (const CityMatch& match : matches) {
        // Stricter than the search, which also accepts a row by its search name alone; it holds
        // for the eight rows found here.
        EXPECT_TRUE(match.label.starts_with("Rom")) << match.label;
        EXPECT_EQ(match.location.name, match.label);
    }
}

TEST(SearchCities, FindsPlacesByLowerCasedNameOrBySearchNameFromTheBeginningOnly) {
    struct Case {
        std::string_view query;
        std::string_view label;
        bool found;
    };
    constexpr Case cases[] = {
        {"tors", "Tórshavn, Faroe Islands", true},  // through the search name
        {"tórs", "Tórshavn, Faroe Islands", true},  // through the lower-cased name
        {"TÓRS", "Tórshavn, Faroe Islands", true},
        {"new york", "New York City, United States", true},
        {"york", "New York City, United States", false},
        {"ork", "York, United Kingdom", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::vector<std::string> found = labels(search_cities(c.query));
        if (c.found) {
            // Other places may share the prefix, so the label need not stand alone, but it must be
            // among the first eight matches.
            EXPECT_THAT(found, Contains(std::string(c.label)));
        } else {
            EXPECT_THAT(found, Not(Contains(std::string(c.label))));
        }
    }
}

TEST(SearchCities, QueriesShorterThanTwoCharactersGiveNothing) {
    // U+00A0 and U+3000 are Unicode white space, so the fourth query trims down to one letter.
    // U+00E9 takes two bytes but is one character, which shows that the limit does not count
    // bytes.
    for (std::string_view query : {"", "r", "  r ", "\u00a0R\u3000", "\t\n", "\u00e9"}) {
        SCOPED_TRACE(query);
        EXPECT_THAT(search_cities(query), IsEmpty());
    }
}

TEST(SearchCities, AQueryThatMatchesNothingGivesAnEmptyList) {
    EXPECT_THAT(search_cities("zzqx"), IsEmpty());
}

TEST(FirstCityInZone, GivesTheLargestPlaceOfExactlyThatZone) {
    const auto paris = first_city_in_zone("Europe/Paris");
    ASSERT_TRUE(paris);
    EXPECT_EQ(paris->label, "Paris, France");
    EXPECT_EQ(paris->location.name, "Paris, France");
    EXPECT_EQ(paris->location.time_zone, "Europe/Paris");
    EXPECT_NEAR(paris->location.latitude, 48.85, 0.01);
    EXPECT_NEAR(paris->location.longitude, 2.35, 0.01);

    const auto mumbai = first_city_in_zone("Asia/Kolkata");
    ASSERT_TRUE(mumbai);
    EXPECT_EQ(mumbai->label, "Mumbai, India");

    // Zones are compared byte for byte: another letter case, a trailing space or an alias of a
    // zone that the table does carry finds nothing. The empty name finds nothing because no row
    // has an empty zone, as the format test asserts.
    for (std::string_view zone : {"UTC", "Asia/Calcutta", "europe/paris", "Europe/Paris ", ""}) {
        SCOPED_TRACE(zone);
        EXPECT_FALSE(first_city_in_zone(zone));
    }
}

// ---------------------------------------------------------------------------
// Rows

TEST(SplitCityRow, NeedsSevenFieldsAndIgnoresMore) {
    EXPECT_FALSE(split_city_row(""));
    // Six fields, one short of a row.
    EXPECT_FALSE(split_city_row("Rome\trome\tItaly\t41.89\t12.51\tEurope/Rome"));
    EXPECT_EQ(split_city_row("Rome\trome\tItaly\t41.89\t12.51\tEurope/Rome\t2318895"),
              (CityRow{"Rome", "rome", "Italy", "41.89", "12.51", "Europe/Rome", "2318895"}));
    EXPECT_EQ(split_city_row("Rome\trome\tItaly\t41.89\t12.51\tEurope/Rome\t2318895\textra\tmore"),
              (CityRow{"Rome", "rome", "Italy", "41.89", "12.51", "Europe/Rome", "2318895"}));
    // Six tabs make seven empty fields, and that is a row: splitting does not judge what the
    // fields hold. Default views compare equal to empty ones, since views compare by content.
    EXPECT_EQ(split_city_row("\t\t\t\t\t\t"), (CityRow{}));
}

TEST(CityMatchFromRow, ReadsTheCoordinatesAndBuildsTheLabel) {
    // The empty population shows that a match does not depend on that field.
    const auto match = city_match_from_row(
        CityRow{"Tórshavn", "torshavn", "Faroe Islands", "62.01", "-6.77", "Atlantic/Faroe", ""});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->label, "Tórshavn, Faroe Islands");
    EXPECT_EQ(match->location,
              (GeoLocation{"Tórshavn, Faroe Islands", 62.01, -6.77, "Atlantic/Faroe"}));
}

TEST(CityMatchFromRow, RefusesCoordinatesThatDoNotReadAsWholeNumbers) {
    struct Case {
        std::string_view latitude;
        std::string_view longitude;
        bool reads;
    };
    // A number needs no decimal point, as "31" shows. "1,5" is refused because reading stops at
    // the comma, and " 2.0" because a leading space is not skipped.
    constexpr Case cases[] = {
        {"16.0", "-61.73", true}, {"-4.33", "15.31", true}, {"31", "121", true},
        {"", "1.0", false},       {"1.0", "", false},       {"north", "1.0", false},
        {"12.5x", "1.0", false},  {"1.0", " 2.0", false},   {"1,5", "2.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.latitude) + " " + std::string(c.longitude));
        EXPECT_EQ(city_match_from_row(CityRow{"A", "a", "B", c.latitude, c.longitude, "UTC", "1"})
                      .has_value(),
                  c.reads);
    }
}

// ---------------------------------------------------------------------------
// Scans over small tables

TEST(CityTableScan, LfOnlyLineEndsReadTheSameAsCrLf) {
    // The named list keeps its strings available to the end of the test, so both tables are built
    // from the same lines.
    const std::initializer_list<std::string_view> lines = {
        header,
        "Roma Norte\troma norte\tMexico\t19.42\t-99.16\tAmerica/Mexico_City\t30000",
        "Roskilde\troskilde\tDenmark\t55.64\t12.08\tEurope/Copenhagen\t20000",
    };
    const std::string crlf = table_text(lines);
    const std::string lf = table_text(lines, "\n");
    // Fixes the actual result first; otherwise the comparisons below would also pass if both
    // tables gave nothing.
    EXPECT_THAT(labels(search_cities(CityTable{crlf}, "ro")),
                ElementsAre("Roma Norte, Mexico", "Roskilde, Denmark"));
    EXPECT_EQ(search_cities(CityTable{lf}, "ro"), search_cities(CityTable{crlf}, "ro"));
    EXPECT_EQ(first_city_in_zone(CityTable{lf}, "Europe/Copenhagen"),
              first_city_in_zone(CityTable{crlf}, "Europe/Copenhagen"));
    // A table without a line end after its last row still reads that row.
    const std::string unterminated = crlf.substr(0, crlf.size() - 2);
    // The two bytes cut off are the final CR and LF, so the last row goes through the walker's
    // branch for a line without LF.
    EXPECT_EQ(search_cities(CityTable{unterminated}, "ro"), search_cities(CityTable{crlf}, "ro"));
}

TEST(CityTableScan, TheCountryFieldIsTakenAsItIsSpacesIncluded) {
    const std::string table = table_text({
        header,
        "Kralendijk\tkralendijk\tBonaire, Saint Eustatius and Saba "
        "\t12.15\t-68.27\tAmerica/Kralendijk\t3081",
    });
    const std::vector<CityMatch> matches = search_cities(CityTable{table}, "kralendijk");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].label, "Kralendijk, Bonaire, Saint Eustatius and Saba ");
    EXPECT_EQ(matches[0].location.name, matches[0].label);
    // An optional compared with a plain match is unequal when it holds none, so this also checks
    // that the zone was found.
    EXPECT_EQ(first_city_in_zone(CityTable{table}, "America/Kralendijk"), matches[0]);
}

TEST(CityTableScan, SkipsCommentsEmptyLinesAndRowsThatDoNotSplitOrRead) {
    // The comment and the broken rows each have a search name that begins with "ro", so any of
    // them would show up in the result if it were not skipped.
    const std::string table = table_text({
        header,
        "#Rocomment\troco\tNowhere\t1.0\t1.0\tEurope/Rome\t90",
        "",
        "Rostov\trostov\tRussia\t47.23\t39.72",                                  // too few fields
        "Rotterdam\trotterdam\tNetherlands\tnorth\t4.48\tEurope/Amsterdam\t80",  // latitude does
                                                                                 // not read
        "Rouen\trouen\tFrance\t49.44\t1.1\tEurope/Paris\t70",
    });
    EXPECT_THAT(labels(search_cities(CityTable{table}, "ro")), ElementsAre("Rouen, France"));
    // Only the commented line names this zone, so finding it would mean that comments are read as
    // rows.
    EXPECT_FALSE(first_city_in_zone(CityTable{table}, "Europe/Rome"));
}

TEST(CityTableScan, StopsAtTheEighthMatchAndSkippedRowsDoNotCount) {
    // "Ba 2" matches the query but its latitude does not read, and "Bb" does not match. The eighth
    // result is therefore "Ba 9", and "Ba 10" is left out; if "Ba 2" counted towards the limit,
    // the list would end at "Ba 8".
    const std::string table = table_text({
        header,
        "Ba 1\tba 1\tX\t1.0\t1.0\tZ/One\t100",
        "Ba 2\tba 2\tX\tbad\t1.0\tZ/One\t99",
        "Ba 3\tba 3\tX\t1.0\t1.0\tZ/One\t98",
        "Bb\tbb\tX\t1.0\t1.0\tZ/One\t97",
        "Ba 4\tba 4\tX\t1.0\t1.0\tZ/One\t96",
        "Ba 5\tba 5\tX\t1.0\t1.0\tZ/One\t95",
        "Ba 6\tba 6\tX\t1.0\t1.0\tZ/One\t94",
        "Ba 7\tba 7\tX\t1.0\t1.0\tZ/One\t93",
        "Ba 8\tba 8\tX\t1.0\t1.0\tZ/One\t92",
        "Ba 9\tba 9\tX\t1.0\t1.0\tZ/One\t91",
        "Ba 10\tba 10\tX\t1.0\t1.0\tZ/One\t90",
    });
    EXPECT_THAT(labels(search_cities(CityTable{table}, "BA")),
                ElementsAre("Ba 1, X", "Ba 3, X", "Ba 4, X", "Ba 5, X", "Ba 6, X", "Ba 7, X",
                            "Ba 8, X", "Ba 9, X"));
}

TEST(CityTableScan, TheFirstRowOfTheZoneDecidesEvenWhenItsNumbersDoNotRead) {
    const std::string table = table_text({
        header,
        "Big\tbig\tX\t1.0\t1.0\tZ/Other\t300",
        "Broken\tbroken\tX\t1.0\teast\tZ/Zone\t200",
        "Fine\tfine\tX\t2.0\t2.0\tZ/Zone\t100",
    });
    // "Fine" carries the same zone and would read, so a result here would mean that the scan went
    // on past "Broken".
    EXPECT_FALSE(first_city_in_zone(CityTable{table}, "Z/Zone"));
    // Shows that the table itself is readable, so the missing result above comes from the row.
    EXPECT_EQ(first_city_in_zone(CityTable{table}, "Z/Other")->label, "Big, X");
}

TEST(CityTableScan, MatchesNamesUnderTheFullUnicodeLowerCaseMapping) {
    // The search names are ASCII, so a Greek query can match only through the lower-cased name.
    const std::string table = table_text({
        header,
        "ΟΔΟΣ ΑΘΗΝΩΝ\todos athinon\tGreece\t37.98\t23.73\tEurope/Athens\t500",
        "Σοφία\tsofia\tGreece\t38.0\t23.7\tEurope/Athens\t400",
        "İzmir\tizmir\tTurkey\t38.41\t27.14\tEurope/Istanbul\t300",
        "Ørsta\torsta\tNorway\t62.2\t6.13\tEurope/Oslo\t200",
    });
    // `labels` is the whole expected result in table order; an empty list means that no row may
    // match.
    struct Case {
        std::string_view query;
        std::vector<std::string> labels;
    };
    // The first name lower-cases to "οδος αθηνων", with a final sigma as its fourth letter. The
    // query "ΟΔΟΣ" ends in a sigma too and maps to the same bytes, while "οδοσ" keeps its ordinary
    // sigma and differs there. "İzmir" begins with i and a combining dot, so "iz" fails on the
    // name at its second character.
    const Case cases[] = {
        // Capital sigma at the end of a word becomes final sigma, in the name and in the query.
        {"οδος", {"ΟΔΟΣ ΑΘΗΝΩΝ, Greece"}},
        {"ΟΔΟΣ", {"ΟΔΟΣ ΑΘΗΝΩΝ, Greece"}},
        {"οδοσ", {}},
        {"ΣΟ", {"Σοφία, Greece"}},
        // İ maps to two characters, i and a combining dot, so it is a query of two.
        {"İ", {"İzmir, Turkey"}},
        {"iz", {"İzmir, Turkey"}},  // through the search name only
        {"i\u0307z", {"İzmir, Turkey"}},
        {"\u00a0\u2003ør\u3000", {"Ørsta, Norway"}},
        {"orst", {"Ørsta, Norway"}},  // through the search name only
        // No accent folding in the name and no matching inside it.
        {"ὀδος", {}},
        {"ørsta norway", {}},
        {"θην", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(labels(search_cities(CityTable{table}, c.query)), c.labels);
    }
}

TEST(CityTableScan, MalformedTextNeverBreaksTheScan) {
    // After the header come a row whose name is two ill-formed bytes, a line that is a lone CR
    // once its line end is dropped, a row of seven empty fields, and a row whose name ends in a
    // cut-off UTF-8 sequence and has no line end.
    const std::string table = std::string(header) +
                              "\r\n\xff\xfe\tro\tX\t1.0\t1.0\tZ/Zone\t1\r\n\r\r\n\t\t\t\t\t\t\r\n" +
                              "Ro\xc3\tro\tX\t1.0\t1.0\tZ/Zone\t1";
    // Both rows with a broken name are found through their search name "ro".
    EXPECT_EQ(search_cities(CityTable{table}, "ro").size(), 2u);
    // Each ill-formed byte counts as one character, so this query is long enough, and it matches
    // the first name byte for byte.
    EXPECT_EQ(search_cities(CityTable{table}, "\xff\xfe").size(), 1u);
    EXPECT_THAT(search_cities(CityTable{""}, "ro"), IsEmpty());
    EXPECT_FALSE(first_city_in_zone(CityTable{""}, "Z/Zone"));
}

// ---------------------------------------------------------------------------
// JSON

TEST(SerializeCityMatch, WritesCompactJsonWithTheShortestNumbers) {
    // 16.0 is there to show that a whole number keeps its ".0" in the output.
    const CityMatch basse_terre{"Basse-Terre, Guadeloupe",
                                {"Basse-Terre, Guadeloupe", 16.0, -61.73, "America/Guadeloupe"}};
    // Compared as text, so the order of the members and the absence of spaces are fixed as well.
    const std::string expected =
        R"({"label":"Basse-Terre, Guadeloupe","location":{"name":"Basse-Terre, Guadeloupe",)"
        R"("latitude":16.0,"longitude":-61.73,"timeZone":"America/Guadeloupe"}})";
    EXPECT_EQ(serialize_city_match(basse_terre), expected);
    // The explicit optional selects the other overload; a bare CityMatch would test the same one
    // twice.
    EXPECT_EQ(serialize_city_match(std::optional<CityMatch>(basse_terre)), expected);
    EXPECT_EQ(serialize_city_match(std::optional<CityMatch>()), "null");

    // The name holds one quote and one backslash. Each gains a backslash in the JSON, which the
    // raw string below shows exactly as written out.
    const CityMatch quoted{"Saint George\"s, \\Grenada",
                           {"Saint George\"s, \\Grenada", 12.05, -61.75, "America/Grenada"}};
    EXPECT_EQ(serialize_city_matches(std::vector<CityMatch>{}), "[]");
    EXPECT_EQ(
        serialize_city_matches(std::vector<CityMatch>{basse_terre, quoted}),
        "[" + expected +
            R"(,{"label":"Saint George\"s, \\Grenada","location":{"name":"Saint George\"s, \\Grenada",)"
            R"("latitude":12.05,"longitude":-61.75,"timeZone":"America/Grenada"}}])");
}

}  // namespace
}  // namespace tawnlit
