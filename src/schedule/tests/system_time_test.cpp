/*
 * Checks the clock and zone-name helpers that face the operating system. The two conversions are
 * pure and run on fixed tables, while the clock and the zone name depend on the computer, so those
 * tests compare readings with each other or within a tolerance.
 */
#include "system_time.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tawnlit/schedule/clock.h"

namespace tawnlit {
namespace {

// 1970-01-01 in file time, which counts steps of 100 nanoseconds from 1601.
constexpr std::int64_t unix_epoch_file_time = 116'444'736'000'000'000;

TEST(UnixSecondsFromFileTime, CountsFrom1970AndNeverGoesNegative) {
    struct Case {
        std::int64_t file_time;
        double seconds;
    };
    // Times before 1970 are held at 0. Ten million steps make a second, so 25'500 * 10'000'000 +
    // 5'000'000 past the epoch is 25,500.5 seconds.
    const Case cases[] = {
        {0, 0.0},
        {-1, 0.0},
        {unix_epoch_file_time - 1, 0.0},
        {unix_epoch_file_time, 0.0},
        {unix_epoch_file_time + 1, 1e-7},
        {unix_epoch_file_time + 25'500 * 10'000'000LL + 5'000'000, 25'500.5},
        {unix_epoch_file_time + 1'766'150'400LL * 10'000'000 + 2'500'000, 1'766'150'400.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_time);
        EXPECT_DOUBLE_EQ(unix_seconds_from_file_time(c.file_time), c.seconds);
    }
}

TEST(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
    struct Case {
        std::u16string_view in;
        std::string_view out;
    };
    // A surrogate without its partner becomes U+FFFD, bytes EF BF BD. In the last row the first
    // D800 stands alone, and the second pairs with DC00 to give U+10000.
    const Case cases[] = {
        {u"", ""},
        {u"Europe/Berlin", "Europe/Berlin"},
        {u"Am\u00e9rica/\u6771\u4eac", "Am\xC3\xA9rica/\xE6\x9D\xB1\xE4\xBA\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xD800", "a\xEF\xBF\xBD"},
        {u"\xDC00z", "\xEF\xBF\xBDz"},
        {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(system_time::utf16_to_utf8(c.in), c.out);
    }
}

TEST(NowUnixSeconds, FollowsTheSystemClockWithFractions) {
    const double reference =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const SystemClock clock;
    const Clock& seam = clock;
    EXPECT_NEAR(now_unix_seconds(), reference, 2.0);
    EXPECT_NEAR(seam.now_unix_seconds(), reference, 2.0);
    // The two arguments may be evaluated in either order, so the second of slack is needed.
    EXPECT_LE(now_unix_seconds(), seam.now_unix_seconds() + 1.0);
}

TEST(ReadSystemZoneName, OnlyAnswersWhatTheFilterTakes) {
    const auto any = [](std::string_view name) { return !name.empty(); };
    const auto none = [](std::string_view) { return false; };
    EXPECT_EQ(read_system_zone_name(none), std::nullopt);

    // A computer may have no readable zone name, so none is accepted here and only has to be
    // repeated by the other thread.
    const std::optional<std::string> here = read_system_zone_name(any);
    if (here) {
        EXPECT_FALSE(here->empty());
    }
    // Another thread (on Windows one without a COM apartment) gets the same answer.
    std::optional<std::string> there;
    // join() finishes the write to `there` before the comparison reads it.
    std::thread([&] { there = read_system_zone_name(any); }).join();
    EXPECT_EQ(there, here);
}

}  // namespace
}  // namespace tawnlit
