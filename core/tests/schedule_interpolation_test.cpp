/*
 * Checks how interpolate_schedule picks the point in force at a given time and blends from the
 * point before it. Most tests build on a daylight point at 0 s and an evening point at 3600 s,
 * changing one property at a time. A sample carries the colour, the phase and style of the chosen
 * point, and the time of the next change. Where no point applies or the input is rejected, the
 * tests expect one fixed default sample, which expect_default describes. Points must be in order
 * of time, though equal times are allowed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tawnlit/core.h"

namespace tawnlit {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Daylight from midnight, then from one hour later a half-hour ramp to a red evening.
constexpr SchedulePoint kDaylight{.time = 0,
                                  .kelvin = 6500,
                                  .brightness = 1.0,
                                  .ramp = 0,
                                  .phase_id = 2,
                                  .red_style = TAWNLIT_RED_STYLE_WARM};
constexpr SchedulePoint kEvening{.time = 3600,
                                 .kelvin = 3400,
                                 .brightness = 0.6,
                                 .ramp = 1800,
                                 .phase_id = 4,
                                 .red_style = TAWNLIT_RED_STYLE_RED};

// The default is neutral white at full brightness with found at 0, and next_change repeats the
// time asked for. That time may be NaN, which is unequal even to itself and so needs its own
// check.
void expect_default(const ScheduleSample& sample, double now) {
    EXPECT_EQ(sample.found, 0u);
    EXPECT_EQ(sample.kelvin, 6500.0);
    EXPECT_EQ(sample.brightness, 1.0);
    if (std::isnan(now)) {
        EXPECT_TRUE(std::isnan(sample.next_change));
    } else {
        EXPECT_EQ(sample.next_change, now);
    }
    EXPECT_EQ(sample.phase_id, 0u);
    EXPECT_EQ(sample.red_style, 0u);
}

struct SampleCase {
    double now;
    double kelvin;
    double brightness;
    double next_change;
    std::uint32_t phase_id;
    std::uint32_t red_style;
};

TEST(ScheduleInterpolation, EveningRampMovesInMiredsWithSmoothstep) {
    constexpr std::array<SchedulePoint, 2> kPoints{kDaylight, kEvening};
    constexpr std::array<SampleCase, 8> kCases{{
        {0, 6500, 1.0, 3600, 2, 0},
        {1800, 6500, 1.0, 3600, 2, 0},
        // The phase and style switch when the ramp begins, the colour not yet.
        {3600, 6500, 1.0, 90000, 4, 1},
        {4050, 5689.5, 0.9375, 90000, 4, 1},
        // The mired midpoint, not the 4950 K of a linear blend.
        {4500, 4464.6, 0.8, 90000, 4, 1},
        {5400, 3400, 0.6, 90000, 4, 1},
        {20000, 3400, 0.6, 90000, 4, 1},
        // The last point's next change is returned even once it lies behind.
        {93600, 3400, 0.6, 90000, 4, 1},
    }};
    for (const SampleCase& c : kCases) {
        SCOPED_TRACE(c.now);
        const ScheduleSample sample = interpolate_schedule(kPoints.data(), kPoints.size(), c.now);
        EXPECT_EQ(sample.found, 1u);
        EXPECT_NEAR(sample.kelvin, c.kelvin, 0.05);
        EXPECT_NEAR(sample.brightness, c.brightness, 1e-12);
        EXPECT_EQ(sample.next_change, c.next_change);
        EXPECT_EQ(sample.phase_id, c.phase_id);
        EXPECT_EQ(sample.red_style, c.red_style);
    }
}

TEST(ScheduleInterpolation, BeforeTheFirstPointGivesTheDefault) {
    constexpr std::array<SchedulePoint, 2> kPoints{kDaylight, kEvening};
    expect_default(interpolate_schedule(kPoints.data(), kPoints.size(), -1), -1);
}

// The evening asks for 7200 s, but the night point follows after 1800 s, so the ramp is shortened
// to 1800 and reaches its target just as the night begins. Uncut, the sample at 5399.999 would be
// only a quarter of the way, near 5689.5 K.
TEST(ScheduleInterpolation, RampIsCutToTheGapBeforeTheNextPoint) {
    SchedulePoint long_evening = kEvening;
    long_evening.ramp = 7200;
    constexpr SchedulePoint kNight{.time = 5400,
                                   .kelvin = 2000,
                                   .brightness = 0.4,
                                   .ramp = 0,
                                   .phase_id = 6,
                                   .red_style = TAWNLIT_RED_STYLE_RED};
    const std::array<SchedulePoint, 3> points{kDaylight, long_evening, kNight};

    // Halfway to the night point is halfway through the cut ramp.
    const ScheduleSample halfway = interpolate_schedule(points.data(), points.size(), 4500);
    EXPECT_NEAR(halfway.kelvin, 4464.6, 0.05);
    EXPECT_NEAR(halfway.brightness, 0.8, 1e-12);
    EXPECT_EQ(halfway.next_change, 5400.0);

    const ScheduleSample end = interpolate_schedule(points.data(), points.size(), 5399.999);
    EXPECT_NEAR(end.kelvin, 3400, 0.001);
    EXPECT_EQ(end.phase_id, 4u);
}

// A ramp of zero or less is a valid schedule, unlike one that is NaN or infinite. The target
// already applies at the point's own time, and the exact comparison shows that no blend has
// touched it.
TEST(ScheduleInterpolation, RampOfZeroOrBelowSwitchesAtOnce) {
    constexpr std::array<double, 3> kRamps{0, -60, -1e9};
    for (const double ramp : kRamps) {
        SCOPED_TRACE(ramp);
        SchedulePoint evening = kEvening;
        evening.ramp = ramp;
        const std::array<SchedulePoint, 2> points{kDaylight, evening};
        const ScheduleSample sample = interpolate_schedule(points.data(), points.size(), 3600);
        EXPECT_EQ(sample.kelvin, 3400.0);
        EXPECT_EQ(sample.brightness, 0.6);
    }
}

// The evening point never holds for any moment, yet it is still the start of the night's ramp. At
// 3600 the sample therefore has the night's phase and style but the evening's 3400 K and 0.6.
TEST(ScheduleInterpolation, OfEqualTimesTheLaterPointWinsAndRampsFromTheEarlier) {
    constexpr SchedulePoint kNight{.time = 3600,
                                   .kelvin = 2000,
                                   .brightness = 0.4,
                                   .ramp = 1800,
                                   .phase_id = 6,
                                   .red_style = TAWNLIT_RED_STYLE_RED_ONLY};
    constexpr std::array<SchedulePoint, 3> kPoints{kDaylight, kEvening, kNight};

    const ScheduleSample start = interpolate_schedule(kPoints.data(), kPoints.size(), 3600);
    EXPECT_EQ(start.found, 1u);
    EXPECT_EQ(start.kelvin, 3400.0);
    EXPECT_EQ(start.brightness, 0.6);
    EXPECT_EQ(start.phase_id, 6u);
    EXPECT_EQ(start.red_style, 2u);
    EXPECT_EQ(start.next_change, 3600.0 + 86400.0);

    const ScheduleSample halfway = interpolate_schedule(kPoints.data(), kPoints.size(), 4500);
    // Half of each end in mireds: 250 + 147.06 = 397.06, or about 2518.5 K, where a linear mean
    // would be 2700 K.
    EXPECT_NEAR(halfway.kelvin, 1e6 / (0.5 / 2000 * 1e6 + 0.5 / 3400 * 1e6), 1e-9);
    EXPECT_NEAR(halfway.brightness, 0.5, 1e-12);

    // Before the shared time the daylight point still holds, up to that time.
    const ScheduleSample before = interpolate_schedule(kPoints.data(), kPoints.size(), 3599);
    EXPECT_EQ(before.phase_id, 2u);
    EXPECT_EQ(before.next_change, 3600.0);
}

// 9000 K is cut to 6500 first, so the midpoint matches the plain evening ramp; blending from 9000
// would give about 4935.5 K. Brightness is cut only after blending, which is why the end of the
// ramp reads 0.2 and not 0.
TEST(ScheduleInterpolation, EndKelvinsAreClampedBeforeTheBlendAndBrightnessAfterIt) {
    SchedulePoint hot_daylight = kDaylight;
    hot_daylight.kelvin = 9000;
    SchedulePoint black_evening = kEvening;
    black_evening.brightness = 0.0;
    const std::array<SchedulePoint, 2> points{hot_daylight, black_evening};

    EXPECT_EQ(interpolate_schedule(points.data(), points.size(), 0).kelvin, 6500.0);
    const ScheduleSample halfway = interpolate_schedule(points.data(), points.size(), 4500);
    EXPECT_NEAR(halfway.kelvin, 4464.6, 0.05);
    // 1.0 to 0.0 blends to 0.5; clamping the end first would have given 0.6.
    EXPECT_NEAR(halfway.brightness, 0.5, 1e-12);
    EXPECT_EQ(interpolate_schedule(points.data(), points.size(), 5400).brightness, 0.2);
}

// The sample is 50 s into a ramp of 1800 s, but a first point has nothing before it to blend from,
// so its full values apply at once.
TEST(ScheduleInterpolation, FirstPointHoldsItsOwnValues) {
    SchedulePoint lone = kEvening;
    lone.time = 100;
    const ScheduleSample sample = interpolate_schedule(&lone, 1, 150);
    EXPECT_EQ(sample.found, 1u);
    EXPECT_EQ(sample.kelvin, 3400.0);
    EXPECT_EQ(sample.brightness, 0.6);
    EXPECT_EQ(sample.next_change, 100.0 + 86400.0);
}

// Both calls read the same array and differ only in the count. One point over the limit rejects
// the whole schedule; it is not shortened to the points that fit.
TEST(ScheduleInterpolation, AcceptsUpToTheLargestCount) {
    std::vector<SchedulePoint> points(TAWNLIT_MAX_SCHEDULE_POINTS + 1, kDaylight);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].time = 60.0 * static_cast<double>(i);
    }
    EXPECT_EQ(interpolate_schedule(points.data(), TAWNLIT_MAX_SCHEDULE_POINTS, 1e6).found, 1u);
    expect_default(interpolate_schedule(points.data(), points.size(), 1e6), 1e6);
}

struct InvalidCase {
    const char* what;
    SchedulePoint first;
    SchedulePoint second;
};

// Each case breaks one thing in an otherwise valid pair. At 4000 the evening would be in force, so
// a default can only mean the schedule was rejected. An infinite or NaN kelvin is refused here,
// although clamp_kelvin would turn it into neutral white.
TEST(ScheduleInterpolation, InvalidSchedulesGiveTheDefault) {
    // Takes the point by value, so the shared constants stay unchanged and each case gets its own
    // altered copy.
    auto with = [](SchedulePoint p, auto change) {
        change(p);
        return p;
    };
    const std::array<InvalidCase, 7> cases{{
        {"out of order", kEvening, kDaylight},
        {"ramp not a number", kDaylight, with(kEvening, [](SchedulePoint& p) { p.ramp = kNaN; })},
        {"infinite ramp", kDaylight, with(kEvening, [](SchedulePoint& p) { p.ramp = kInfinity; })},
        {"time not a number", with(kDaylight, [](SchedulePoint& p) { p.time = kNaN; }), kEvening},
        {"infinite kelvin", kDaylight,
         with(kEvening, [](SchedulePoint& p) { p.kelvin = kInfinity; })},
        {"kelvin not a number", with(kDaylight, [](SchedulePoint& p) { p.kelvin = kNaN; }),
         kEvening},
        {"brightness not a number", kDaylight,
         with(kEvening, [](SchedulePoint& p) { p.brightness = kNaN; })},
    }};
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::array<SchedulePoint, 2> points{c.first, c.second};
        expect_default(interpolate_schedule(points.data(), points.size(), 4000), 4000);
    }
}

// A null array is refused even with a count of 2, and a valid array with a count of 0 gives the
// default. A time that is not finite comes back unchanged in next_change.
TEST(ScheduleInterpolation, InvalidArgumentsGiveTheDefault) {
    constexpr std::array<SchedulePoint, 2> kPoints{kDaylight, kEvening};
    expect_default(interpolate_schedule(nullptr, 2, 4000), 4000);
    expect_default(interpolate_schedule(kPoints.data(), 0, 4000), 4000);
    for (const double now : {kInfinity, -kInfinity, kNaN}) {
        SCOPED_TRACE(now);
        expect_default(interpolate_schedule(kPoints.data(), kPoints.size(), now), now);
    }
}

}  // namespace
}  // namespace tawnlit
