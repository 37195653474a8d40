// The zone layer over the system's database and environment on Linux.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <date/tz.h>
#include <gtest/gtest.h>

#include "tawnlit/schedule/zone.h"
#include "zone_data.h"

namespace tawnlit {
namespace {

constexpr CalendarDate date_of_epoch() {
    return CalendarDate{std::chrono::year{1970}, std::chrono::January, std::chrono::day{1}};
}

TEST(SystemTimeZone, ReadsTheEnvironmentAndNeverFails) {
    // Each test runs in a process of its own, so changing TZ here is local.
    ASSERT_EQ(::setenv("TZ", "Asia/Tokyo", 1), 0);
    EXPECT_EQ(system_time_zone().name(), "Asia/Tokyo");
    ASSERT_EQ(::setenv("TZ", ":Pacific/Apia", 1), 0);
    EXPECT_EQ(system_time_zone().name(), "Pacific/Apia");
    ASSERT_EQ(::setenv("TZ", "not a zone", 1), 0);
    EXPECT_TRUE(is_zone_name(system_time_zone().name()));
}

TEST(ZoneDatabase, TheSystemsDatabaseLoads) { EXPECT_EQ(zone_database_error(), std::nullopt); }

// Whether a zone exists is told from its own file, without the walk of the
// zone folder, only for zones the database holds; every name the database
// might not hold as a zone is left to it.
TEST(SingleZone, TellsOnlyZonesOfTheDatabase) {
    constexpr std::array<std::string_view, 7> zones{
        "UTC", "Europe/Berlin", "America/Argentina/Buenos_Aires", "Etc/GMT+5", "Asia/Tokyo",
        "Pacific/Apia", "America/Port-au-Prince"};
    for (const std::string_view name : zones) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_single_zone_name(name));
        EXPECT_NE(date::locate_zone(std::string(name)), nullptr);
    }
    constexpr std::array<std::string_view, 14> left_to_the_database{
        "", "europe/berlin", "Europe/Berlin ", "Europe", "Europe/", "/UTC", "../zoneinfo/UTC",
        "Mars/Olympus_Mons", "posixrules", "posix/UTC", "right/UTC", "Factory", "localtime",
        "zone.tab"};
    for (const std::string_view name : left_to_the_database) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_single_zone_name(name));
    }
}

// The zones asked for before the database was needed stay the same zones
// once it is loaded.
TEST(SingleZone, AZoneAskedForEarlyEqualsItselfAfterTheDatabaseLoaded) {
    const std::optional<Zone> early = Zone::parse("Asia/Tokyo");
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(zone_database_error(), std::nullopt);
    // Its first conversion loads the rules: Tokyo is nine hours ahead.
    EXPECT_EQ(local_date_time(0.0, *early), (LocalDateTime{date_of_epoch(), 9, 0, 0}));
    EXPECT_FALSE(is_zone_name("Mars/Olympus_Mons"));  // asks the whole database
    EXPECT_EQ(Zone::parse("Asia/Tokyo"), early);
    EXPECT_EQ(Zone::parse("Europe/Berlin")->name(), "Europe/Berlin");
    EXPECT_EQ(Zone::utc(), Zone::parse("UTC"));
    EXPECT_FALSE(is_zone_name("asia/tokyo"));
}

}  // namespace
}  // namespace tawnlit
