/*
 * Checks the zone layer against the real zone database: parsing names, choosing the zone a
 * schedule runs in, and converting between local times and instants in Unix seconds. The tables
 * concentrate on the places where such conversions break, namely clock changes, a day that a zone
 * skipped, times before 1970 and the ends of the calendar. The small calendar helpers are tested
 * with dates around leap years.
 */
#include "tawnlit/schedule/zone.h"

#include <limits>

#include <gtest/gtest.h>

namespace tawnlit {
namespace {

using namespace std::chrono_literals;
using std::chrono::year;

// An unknown name records a failure and goes on in UTC, so a table still runs its remaining rows.
Zone zone(std::string_view name) {
    const std::optional<Zone> parsed = Zone::parse(name);
    EXPECT_TRUE(parsed) << name;
    return parsed.value_or(Zone::utc());
}

TEST(Zone, NamesParseExactly) {
    // Universal and Zulu are links in the zone database, yet each name must come back as it was
    // given and not as the zone it points to.
    for (const std::string_view name : {"UTC", "Universal", "Zulu", "Etc/UTC", "Europe/Berlin", "Pacific/Apia",
                                        "America/Argentina/Buenos_Aires"}) {
        SCOPED_TRACE(name);
        const std::optional<Zone> parsed = Zone::parse(name);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->name(), name);
        EXPECT_TRUE(is_zone_name(name));
    }
    // Letter case and blanks count. The later names are folders or helper files found in a
    // zoneinfo tree, so a check for mere existence of a path would wrongly take them.
    for (const std::string_view name : {"utc", "europe/berlin", "Europe/Berlin ", " Europe/Berlin", "", "Europe",
                                        "Europe/", "localtime", "posixrules", "zone.tab", "Mars/Olympus"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Zone::parse(name));
        EXPECT_FALSE(is_zone_name(name));
    }
    EXPECT_EQ(Zone::utc().name(), "UTC");
    EXPECT_EQ(Zone::utc(), zone("UTC"));
    // Zones are equal by name, not by offset, so these two differ although their clocks agree.
    EXPECT_FALSE(Zone::utc() == zone("Etc/UTC"));
}

TEST(Zone, ValidLocationsNeedAnExactZoneName) {
    // The limits 90 and -180 are themselves allowed, and the place may be unnamed.
    EXPECT_TRUE(is_valid_location({"", 90.0, -180.0, "UTC"}, &is_zone_name));
    EXPECT_TRUE(is_valid_location({"", 52.52, 13.41, "Europe/Berlin"}, &is_zone_name));
    EXPECT_FALSE(is_valid_location({"", 52.52, 13.41, "Europe/berlin"}, &is_zone_name));
}

TEST(ScheduleZone, SunModeRunsInTheCitysZone) {
    const Zone system = zone("Europe/Berlin");
    const GeoLocation tokyo{"Tokyo, Japan", 35.6895, 139.69171, "Asia/Tokyo"};
    struct Case {
        const char* what;
        Mode mode;
        std::optional<GeoLocation> location;
        std::string_view expected;
    };
    // The city's zone is used when the mode is sun, a location is set and its zone parses;
    // otherwise the system's zone stands. Latitude 95 and longitude 500 change nothing, as no
    // range check happens here.
    const Case cases[] = {
        {"sun mode with a city", Mode::Sun, tokyo, "Asia/Tokyo"},
        {"schedule mode ignores the city", Mode::Schedule, tokyo, "Europe/Berlin"},
        {"manual mode ignores the city", Mode::Manual, tokyo, "Europe/Berlin"},
        {"sun mode without a city", Mode::Sun, std::nullopt, "Europe/Berlin"},
        {"sun mode with a zone that does not parse", Mode::Sun,
         GeoLocation{"X", 35.0, 139.0, "asia/tokyo"}, "Europe/Berlin"},
        {"coordinates are not looked at", Mode::Sun, GeoLocation{"X", 95.0, 500.0, "Asia/Tokyo"}, "Asia/Tokyo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences prefs;
        prefs.mode = c.mode;
        prefs.location = c.location;
        EXPECT_EQ(schedule_zone(prefs, system).name(), c.expected);
    }
}

TEST(LocalTimeToInstant, ResolvesSkippedRepeatedAndMissingTimes) {
    struct Case {
        const char* what;
        std::string_view zone;
        CalendarDate date;
        std::int32_t minutes;
        double instant;
    };
    // On 2025-03-30 Berlin jumps from 02:00 to 03:00, so 02:30 (minute 150) gives 01:00 UTC, the
    // instant of the jump. On 2025-10-26 02:30 comes twice, and the summer one at 00:30 UTC is
    // taken, an hour before the other. Apia had no 2011-12-30: 23:59 moves to the start of the
    // 31st, which is 10:00 UTC on the 30th, while 00:00 is too far from an existing minute and is
    // read as UTC.
    const Case cases[] = {
        {"an ordinary summer morning", "Europe/Berlin", year(2025) / 6 / 1, 420, 1'748'754'000.0},
        {"inside the skipped hour: the first minute after it", "Europe/Berlin", year(2025) / 3 / 30, 150,
         1'743'296'400.0},
        {"just before the skipped hour", "Europe/Berlin", year(2025) / 3 / 30, 119, 1'743'296'340.0},
        {"a repeated time: its first occurrence", "Europe/Berlin", year(2025) / 10 / 26, 150, 1'761'438'600.0},
        {"local midnight", "Europe/Berlin", year(2025) / 1 / 1, 0, 1'735'686'000.0},
        {"a skipped day: read as UTC", "Pacific/Apia", year(2011) / 12 / 30, 0, 1'325'203'200.0},
        {"late on a skipped day: the next existing minute", "Pacific/Apia", year(2011) / 12 / 30, 1439,
         1'325'239'200.0},
        {"UTC", "UTC", year(1970) / 1 / 1, 1439, 86'340.0},
        {"before 1970", "UTC", year(1969) / 12 / 31, 0, -86'400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exact comparison works because whole seconds of this size have exact doubles.
        EXPECT_EQ(local_time_to_instant(c.minutes, c.date, zone(c.zone)), c.instant);
    }
}

TEST(DatePlusDays, StepsAcrossMonthsAndStopsAtTheEndsOfTheCalendar) {
    const CalendarDate leap_feb = year(2024) / 2 / 28;
    EXPECT_EQ(date_plus_days(leap_feb, 1), year(2024) / 2 / 29);
    EXPECT_EQ(date_plus_days(leap_feb, 2), year(2024) / 3 / 1);
    EXPECT_EQ(date_plus_days(leap_feb, -2), year(2024) / 2 / 26);
    EXPECT_EQ(date_plus_days(year(2024) / 12 / 31, 1), year(2025) / 1 / 1);
    EXPECT_EQ(date_plus_days(leap_feb, 0), leap_feb);

    // The first and last dates the year type can hold. A step past either gives none instead of
    // wrapping to the other end.
    const CalendarDate last = year::max() / 12 / 31;
    const CalendarDate first = year::min() / 1 / 1;
    EXPECT_EQ(date_plus_days(last, 0), last);
    EXPECT_EQ(date_plus_days(last, 1), std::nullopt);
    EXPECT_EQ(date_plus_days(first, -1), std::nullopt);
    EXPECT_EQ(date_plus_days(first, 1), year::min() / 1 / 2);
    // 2024-02-28 is day 19,781, so adding the largest 64-bit number would overflow; the range has
    // to be judged without forming that sum.
    EXPECT_EQ(date_plus_days(leap_feb, std::numeric_limits<std::int64_t>::max()), std::nullopt);
    EXPECT_EQ(date_plus_days(leap_feb, std::numeric_limits<std::int64_t>::min()), std::nullopt);
}

TEST(LocalDateTime, CutsToWholeSecondsAndAddsTheOffset) {
    const double max = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double instant;
        std::string_view zone;
        std::optional<LocalDateTime> expected;
    };
    // The fraction is cut toward zero first, so -0.5 is still the epoch, and whole seconds are
    // then split into days rounding down: -1 is day -1 with 86,399 seconds left, 23:59:59. For the
    // offset, 1'748'820'600 is 23:30 UTC on 1 June, and Berlin's two summer hours make it 01:30 on
    // 2 June. Infinite and huge values must be caught before the cast, since converting a double
    // that does not fit an integer is undefined.
    const Case cases[] = {
        {"the epoch", 0.0, "UTC", LocalDateTime{year(1970) / 1 / 1, 0, 0, 0}},
        {"a fraction is dropped", 28'799.9, "UTC", LocalDateTime{year(1970) / 1 / 1, 7, 59, 59}},
        {"toward zero before 1970", -0.5, "UTC", LocalDateTime{year(1970) / 1 / 1, 0, 0, 0}},
        {"floor division of days", -1.0, "UTC", LocalDateTime{year(1969) / 12 / 31, 23, 59, 59}},
        {"NaN counts as 0", std::numeric_limits<double>::quiet_NaN(), "UTC",
         LocalDateTime{year(1970) / 1 / 1, 0, 0, 0}},
        {"the offset moves the date", 1'748'820'600.0, "Europe/Berlin",
         LocalDateTime{year(2025) / 6 / 2, 1, 30, 0}},
        {"and backwards", 1'748'736'000.0, "America/New_York", LocalDateTime{year(2025) / 5 / 31, 20, 0, 0}},
        {"beyond the calendar", 1e15, "UTC", std::nullopt},
        {"far beyond", max, "Europe/Berlin", std::nullopt},
        {"infinity", inf, "UTC", std::nullopt},
        {"minus infinity", -inf, "Pacific/Apia", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(local_date_time(c.instant, zone(c.zone)), c.expected);
    }
}

TEST(FormatLocalTime, DropsSecondsInTheScheduleZone) {
    Preferences prefs;
    const Zone utc = Zone::utc();
    struct Case {
        double instant;
        std::string_view text;
    };
    // Minutes are cut, not rounded: 28'799.9 is 07:59:59 and shows as 07:59. An instant beyond the
    // calendar gives an empty text.
    const Case cases[] = {
        {0.0, "00:00"}, {25'500.0, "07:05"}, {28'799.9, "07:59"}, {86'399.0, "23:59"}, {1e300, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instant);
        EXPECT_EQ(format_local_time(prefs, utc, c.instant), c.text);
    }
    // Default preferences leave the passed zone in force. In sun mode with a city the passed UTC
    // is overruled, and Kolkata's offset of five and a half hours shows.
    EXPECT_EQ(format_local_time(prefs, zone("Asia/Tokyo"), 0.0), "09:00");
    prefs.mode = Mode::Sun;
    prefs.location = GeoLocation{"Kolkata, India", 22.56, 88.36, "Asia/Kolkata"};
    EXPECT_EQ(format_local_time(prefs, utc, 0.0), "05:30");
}

TEST(Calendar, WeekdaysAndDaysOfTheYear) {
    EXPECT_EQ(weekday_of(year(1970) / 1 / 1), std::chrono::Thursday);
    EXPECT_EQ(weekday_of(year(2025) / 3 / 30), std::chrono::Sunday);
    EXPECT_EQ(day_of_year(year(2024) / 1 / 1), 1U);
    EXPECT_EQ(day_of_year(year(2024) / 12 / 31), 366U);
    // Days of the year count from 1, so 1 March 2023 is 31 + 28 + 1 = 60.
    EXPECT_EQ(day_of_year(year(2023) / 3 / 1), 60U);
    EXPECT_EQ(days_in_year(year(2024) / 6 / 1), 366U);
    EXPECT_EQ(days_in_year(year(2023) / 6 / 1), 365U);
    // Century years are leap years only when 400 divides them, which separates 1900 from 2000.
    EXPECT_EQ(days_in_year(year(1900) / 6 / 1), 365U);
    EXPECT_EQ(days_in_year(year(2000) / 6 / 1), 366U);
    EXPECT_EQ(days_since_epoch(year(1970) / 1 / 1), 0);
    // The 54 years from 1970 to 2023 hold 13 leap days, 19,723 days in all; 59 more reach 29
    // February.
    EXPECT_EQ(days_since_epoch(year(2024) / 2 / 29), 19'782);
    EXPECT_EQ(days_since_epoch(year(1969) / 12 / 31), -1);
}

}  // namespace
}  // namespace tawnlit
