/*
 * Checks sun_times against a table of places and days, for ordinary days, polar days and nights,
 * and arguments out of range. Each table row goes through expect_result, which compares the status
 * first and then the times. Times are minutes from UTC midnight of the given day and may fall
 * outside 0..1440. When the status is not normal, both times must be exactly zero.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "tawnlit/core.h"

namespace tawnlit {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Half of a tenth of a minute, or three seconds, which matches table values rounded to one
// decimal.
constexpr double kOneDecimal = 0.05;

// One row of input and expected output. The two times are read only when the status is
// SunStatusNormal, so the zeros in the other rows are fillers.
struct SunCase {
    const char* place;
    std::int32_t day_of_year;
    std::int32_t days_in_year;
    double latitude;
    double longitude;
    SunStatus status;
    double sunrise;
    double sunset;
};

std::string describe(const SunCase& c) {
    return std::string(c.place) + ": day " + std::to_string(c.day_of_year) + "/" +
           std::to_string(c.days_in_year) + " at " + std::to_string(c.latitude) + ", " +
           std::to_string(c.longitude);
}

void expect_result(const SunCase& c) {
    SCOPED_TRACE(describe(c));
    const SunTimes times = sun_times(c.day_of_year, c.days_in_year, c.latitude, c.longitude);
    // The result carries its status as a plain 32-bit number, so the enum value is cast to the
    // same type before comparing.
    EXPECT_EQ(times.status, static_cast<std::uint32_t>(c.status));
    if (c.status == SunStatusNormal) {
        EXPECT_NEAR(times.sunrise, c.sunrise, kOneDecimal);
        EXPECT_NEAR(times.sunset, c.sunset, kOneDecimal);
    } else {
        EXPECT_EQ(times.sunrise, 0.0);
        EXPECT_EQ(times.sunset, 0.0);
    }
}

// Nothing is folded into a single day, so sunrise stays below sunset and their difference is the
// length of the day. Sydney's -312.9 is 18:47 UTC on the day before, and New York's 1470.2 is
// 00:30 on the day after.
TEST(SunTimes, RisesAndSetsInMinutesAfterUtcMidnightUnwrapped) {
    constexpr std::array<SunCase, 6> kCases{{
        {"London, midsummer", 172, 365, 51.5, 0, SunStatusNormal, 222.1, 1220.6},
        {"London, midwinter", 355, 365, 51.5, 0, SunStatusNormal, 482.9, 952.7},
        {"equator, equinox", 80, 365, 0, 0, SunStatusNormal, 364.5, 1091.2},
        // Sunrise on the UTC day before.
        {"Sydney, leap year", 1, 366, -33.87, 151.21, SunStatusNormal, -312.9, 549.0},
        // Sunset on the UTC day after.
        {"New York, midsummer", 172, 365, 40.71, -74.01, SunStatusNormal, 564.5, 1470.2},
        {"date line", 10, 365, 0, 180, SunStatusNormal, -356.9, 370.3},
    }};
    for (const SunCase& c : kCases) {
        expect_result(c);
    }
}

// The same date gives opposite answers at the two poles, and the poles themselves are valid
// latitudes that return a status instead of a failed calculation.
TEST(SunTimes, PolarDayAndNightHaveNoTimes) {
    constexpr std::array<SunCase, 6> kCases{{
        {"Tromso, midsummer", 172, 365, 69.65, 18.96, SunStatusAlwaysUp, 0, 0},
        {"Tromso, midwinter", 355, 365, 69.65, 18.96, SunStatusAlwaysDown, 0, 0},
        {"North Pole, midsummer", 172, 365, 90, 0, SunStatusAlwaysUp, 0, 0},
        {"North Pole, midwinter", 355, 365, 90, 0, SunStatusAlwaysDown, 0, 0},
        {"South Pole, midsummer", 172, 365, -90, 0, SunStatusAlwaysDown, 0, 0},
        {"South Pole, midwinter", 355, 365, -90, -180, SunStatusAlwaysUp, 0, 0},
    }};
    for (const SunCase& c : kCases) {
        expect_result(c);
    }
}

// The last valid day depends on the year's length: 366 is refused with 365 days but accepted with
// 366. Only 365 and 366 are accepted as year lengths, and NaN or infinite coordinates are refused,
// not clamped.
TEST(SunTimes, ArgumentsOutOfRangeAreInvalid) {
    constexpr std::array<SunCase, 13> kCases{{
        {"day 0", 0, 365, 0, 0, SunStatusInvalidInput, 0, 0},
        {"day 366 of a common year", 366, 365, 0, 0, SunStatusInvalidInput, 0, 0},
        {"year of 364 days", 10, 364, 0, 0, SunStatusInvalidInput, 0, 0},
        {"year of 367 days", 10, 367, 0, 0, SunStatusInvalidInput, 0, 0},
        {"negative day", -5, 365, 0, 0, SunStatusInvalidInput, 0, 0},
        {"latitude above 90", 10, 365, 90.5, 0, SunStatusInvalidInput, 0, 0},
        {"latitude below -90", 10, 365, -90.5, 0, SunStatusInvalidInput, 0, 0},
        {"longitude above 180", 10, 365, 0, 181, SunStatusInvalidInput, 0, 0},
        {"longitude below -180", 10, 365, 0, -180.1, SunStatusInvalidInput, 0, 0},
        {"latitude not a number", 10, 365, kNaN, 0, SunStatusInvalidInput, 0, 0},
        {"infinite latitude", 10, 365, -kInfinity, 0, SunStatusInvalidInput, 0, 0},
        {"longitude not a number", 10, 365, 0, kNaN, SunStatusInvalidInput, 0, 0},
        {"infinite longitude", 10, 365, 0, kInfinity, SunStatusInvalidInput, 0, 0},
    }};
    for (const SunCase& c : kCases) {
        expect_result(c);
    }
}

// The limits themselves are accepted. Longitudes -180 and 180 name the same meridian but are not
// merged: at four minutes per degree, 360 degrees put their sunrises 1440 minutes apart, about
// 1083.1 against -356.9.
TEST(SunTimes, BoundsOfTheRangesAreValid) {
    const SunTimes last_leap_day = sun_times(366, 366, 0, 0);
    EXPECT_EQ(last_leap_day.status, static_cast<std::uint32_t>(SunStatusNormal));
    for (const double longitude : {-180.0, 180.0}) {
        SCOPED_TRACE(longitude);
        EXPECT_EQ(sun_times(10, 365, 0, longitude).status,
                  static_cast<std::uint32_t>(SunStatusNormal));
    }
    // Opposite sides of the date line share the same solar noon a day apart.
    EXPECT_NEAR(sun_times(10, 365, 0, -180).sunrise - sun_times(10, 365, 0, 180).sunrise, 1440.0,
                1e-9);
}

}  // namespace
}  // namespace tawnlit
