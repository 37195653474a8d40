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

// A zone read by itself, without the walk of the zone folder, is one the
// database holds, with the same offsets; every name the database might not
// hold as a zone is left to it.
TEST(SingleZone, ReadsOnlyZonesOfTheDatabaseWithItsOffsets) {
    constexpr std::array<std::string_view, 7> zones{
        "UTC", "Europe/Berlin", "America/Argentina/Buenos_Aires", "Etc/GMT+5", "Asia/Tokyo",
        "Pacific/Apia", "America/Port-au-Prince"};
    constexpr std::array<std::int64_t, 6> instants{
        -2'000'000'000, 0, 1'300'000'000, 1'749'643'200, 2'200'000'000, 4'000'000'000};
    for (const std::string_view name : zones) {
        SCOPED_TRACE(name);
        const SingleZone single = load_single_zone(name);
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(single->name(), name);
        const date::time_zone* database = date::locate_zone(std::string(name));
        for (const std::int64_t instant : instants) {
            const date::sys_seconds at{std::chrono::seconds(instant)};
            const date::sys_info mine = single->get_info(at);
            const date::sys_info theirs = database->get_info(at);
            EXPECT_EQ(mine.begin, theirs.begin);
            EXPECT_EQ(mine.end, theirs.end);
            EXPECT_EQ(mine.offset, theirs.offset);
            EXPECT_EQ(mine.abbrev, theirs.abbrev);
        }
    }
    constexpr std::array<std::string_view, 12> left_to_the_database{
        "", "europe/berlin", "Europe/Berlin ", "Europe", "Europe/", "/UTC", "../zoneinfo/UTC",
        "posixrules", "posix/UTC", "right/UTC", "Factory", "localtime"};
    for (const std::string_view name : left_to_the_database) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load_single_zone(name), nullptr);
    }
}

// The zones asked for before the database was needed stay the same zones
// once it is loaded.
TEST(SingleZone, AZoneAskedForEarlyEqualsItselfAfterTheDatabaseLoaded) {
    const std::optional<Zone> early = Zone::parse("Asia/Tokyo");
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(zone_database_error(), std::nullopt);
    EXPECT_FALSE(is_zone_name("Mars/Olympus_Mons"));  // asks the whole database
    EXPECT_EQ(Zone::parse("Asia/Tokyo"), early);
    EXPECT_EQ(Zone::parse("Europe/Berlin")->name(), "Europe/Berlin");
    EXPECT_EQ(Zone::utc(), Zone::parse("UTC"));
    EXPECT_FALSE(is_zone_name("asia/tokyo"));
}

}  // namespace
}  // namespace tawnlit
