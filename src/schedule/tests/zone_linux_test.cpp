// The zone layer over the system's database and environment on Linux.
#include <cstdlib>

#include <gtest/gtest.h>

#include "tawnlit/schedule/zone.h"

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

}  // namespace
}  // namespace tawnlit
