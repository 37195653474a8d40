/*
 * Checks how preferences become the targets of day, evening and night, and how a date and a zone
 * turn those into a plan of timed points with ramps. Expected times are mostly written as local
 * clock times and go through the zone code to become instants; the daylight-saving and system-zone
 * tests use fixed Unix seconds instead, which do not depend on that conversion. Shared helpers
 * compare a plan point by point, check its general order and size, or match it with the default
 * weekday when sun mode falls back to the clock. Dates and zones are fixed by each test, so the
 * machine's own clock and zone setting play no part.
 */
#include "tawnlit/schedule/day_plan.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <span>
#include <string>

#include "schedule_test_support.h"

namespace tawnlit {
namespace {

using std::chrono::month;
using testing::berlin_place;
using testing::date_of;
using testing::sun_prefs;
using testing::zone_named;

// The instant of a local clock time on `date` + `days` in `zone`.
double local_instant(Zone zone, CalendarDate date, int days, int hour, int minute, int second = 0) {
    // The conversion takes whole minutes, so seconds are added to the instant afterwards. The date
    // is dereferenced unchecked: `date` + `days` must lie within the calendar.
    return local_time_to_instant(hour * 60 + minute, *date_plus_days(date, days), zone) + second;
}

// The local day of the month and clock time of an instant, for messages.
std::string clock_text(Zone zone, double instant) {
    const std::optional<LocalDateTime> local = local_date_time(instant, zone);
    if (!local) {
        return "(none)";
    }
    // Pads to two digits, so 7 reads "07".
    const auto two = [](int value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return std::to_string(static_cast<unsigned>(local->date.day())) + " " + two(local->hour) + ":" +
           two(local->minute) + ":" + two(local->second);
}

// One expected point: phase, local clock time on the plan's date (+ days), ramp
// in seconds, and the target.
struct ExpectedPoint {
    Phase phase;
    // 1 for a point after midnight that still belongs to the plan of the date before.
    int days;
    int hour;
    int minute;
    int second;
    double ramp;
    double kelvin;
    double brightness;
    bool red_night = false;
};

// The times are rebuilt from `date` in `zone`, so `zone` must be the one the plan really ran in,
// which in sun mode is the place's and not the one passed to build_day_plan.
void expect_points(const DayPlan& plan, Zone zone, CalendarDate date,
                   std::span<const ExpectedPoint> expected) {
    // Ends this helper before the loop could index past a shorter list. The calling test itself
    // goes on, as a fatal assertion returns only from the function it stands in.
    ASSERT_EQ(plan.points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PhasePoint& point = plan.points[i];
        const ExpectedPoint& want = expected[i];
        SCOPED_TRACE("point " + std::to_string(i) + " at " + clock_text(zone, point.time));
        EXPECT_EQ(point.phase_id, want.phase);
        // Allows four units in the last place, which for present-day Unix seconds is about a
        // microsecond.
        EXPECT_DOUBLE_EQ(point.time,
                         local_instant(zone, date, want.days, want.hour, want.minute, want.second));
        EXPECT_DOUBLE_EQ(point.ramp, want.ramp);
        EXPECT_NEAR(point.target.kelvin, want.kelvin, 1e-9);
        EXPECT_NEAR(point.target.brightness, want.brightness, 1e-9);
        EXPECT_EQ(point.target.red_night, want.red_night);
        // None of the plans compared here uses custom phases, the one place in these tests where
        // red_only is set.
        EXPECT_FALSE(point.target.red_only);
    }
}

// Every plan keeps its points in time order, ties by phase id, with ramps that
// are never negative.
void expect_sound(const DayPlan& plan) {
    // Five is the size of a clock plan without wind-down; a usual one has six points, and sun mode
    // can add an early Morning as a seventh.
    ASSERT_GE(plan.points.size(), 5U);
    ASSERT_LE(plan.points.size(), max_plan_points);
    for (std::size_t i = 0; i < plan.points.size(); ++i) {
        EXPECT_TRUE(std::isfinite(plan.points[i].time));
        EXPECT_GE(plan.points[i].ramp, 0.0);
        if (i > 0) {
            const PhasePoint& before = plan.points[i - 1];
            const PhasePoint& after = plan.points[i];
            // Equal times are legal, since Evening and WindDown coincide when the wind-down cuts
            // the evening short; the phase id then decides, which keeps the order the same from
            // run to run.
            EXPECT_TRUE(before.time < after.time ||
                        (before.time == after.time && before.phase_id <= after.phase_id))
                << "points " << i - 1 << " and " << i << " out of order";
        }
    }
}

// --- phase_targets ---------------------------------------------------------

struct TargetsCase {
    Profile profile;
    double strength;
    PhaseSettings expected;
};

// red_only is fixed to false; a target that needs it is written out as a RawTarget.
constexpr RawTarget target(double kelvin, double brightness, bool red_night = false) {
    return RawTarget{kelvin, brightness, red_night, false};
}

TEST(PhaseTargets, FollowProfileAndStrength) {
    // Strength moves each value in a straight line between its rows for 0 and 1. Comfort's evening
    // runs from 3900 K to 2900 K, so 0.5 gives 3400 K, and its brightness from 1.0 to 0.8 gives
    // 0.9. Strict's night heads for 1400 K, so the middle row is 1900 K, halfway to the unclamped
    // end and not to the 1500 K that the last row shows.
    constexpr std::array<TargetsCase, 6> cases{{
        {Profile::Comfort, 0.0, {target(6500, 1.0), target(3900, 1.0), target(2800, 1.0)}},
        {Profile::Comfort, 0.5, {target(6500, 1.0), target(3400, 0.9), target(2300, 0.75)}},
        {Profile::Comfort, 1.0, {target(6500, 1.0), target(2900, 0.8), target(1800, 0.5)}},
        {Profile::Strict, 0.0, {target(5600, 1.0), target(3200, 1.0), target(2400, 1.0)}},
        {Profile::Strict, 0.5, {target(4800, 1.0), target(2700, 0.9), target(1900, 0.75)}},
        // The night would be 1400 K: clamped to the lowest kelvin.
        {Profile::Strict, 1.0, {target(4000, 1.0), target(2200, 0.8), target(1500, 0.5)}},
    }};
    for (const TargetsCase& c : cases) {
        SCOPED_TRACE(std::string(profile_name(c.profile)) + " at strength " +
                     std::to_string(c.strength));
        // Fresh preferences for each case, so nothing but profile and strength differs from the
        // defaults.
        Preferences prefs;
        prefs.profile = c.profile;
        prefs.strength = c.strength;
        const PhaseSettings targets = phase_targets(prefs);
        for (const auto& [got, want] : {std::pair{targets.day, c.expected.day},
                                        std::pair{targets.evening, c.expected.evening},
                                        std::pair{targets.night, c.expected.night}}) {
            EXPECT_NEAR(got.kelvin, want.kelvin, 1e-9);
            EXPECT_NEAR(got.brightness, want.brightness, 1e-9);
            EXPECT_FALSE(got.red_night);
            EXPECT_FALSE(got.red_only);
        }
    }
}

// red_night turns the night's flag on without touching red_only, which is a separate flag.
TEST(PhaseTargets, RedNightMarksOnlyTheNight) {
    Preferences prefs;
    prefs.red_night = true;
    const PhaseSettings targets = phase_targets(prefs);
    EXPECT_FALSE(targets.day.red_night);
    EXPECT_FALSE(targets.evening.red_night);
    EXPECT_TRUE(targets.night.red_night);
    EXPECT_FALSE(targets.night.red_only);
}

TEST(PhaseTargets, CustomPhasesOfTheActiveProfileOnly) {
    const PhaseSettings custom{target(6500, 0.9), target(3000, 0.7),
                               RawTarget{1800, 0.4, true, true}};
    Preferences prefs;
    // Entries are keyed by the profile's lower-case name.
    prefs.custom_phases["strict"] = custom;

    prefs.profile = Profile::Strict;
    const PhaseSettings strict = phase_targets(prefs);
    // The cap touches the kelvin alone: 6500 becomes 6000 while the custom brightness of 0.9
    // stays.
    EXPECT_EQ(strict.day, target(6000, 0.9)) << "the strict day is capped at 6000 K";
    EXPECT_EQ(strict.evening, custom.evening);
    EXPECT_EQ(strict.night, custom.night) << "the night keeps its red flags";

    // There is no "comfort" entry, so the values come from the default strength and match the 0.5
    // row of the table above.
    prefs.profile = Profile::Comfort;
    const PhaseSettings comfort = phase_targets(prefs);
    EXPECT_EQ(comfort.day, target(6500, 1.0)) << "the other profile's entry is ignored";
    EXPECT_EQ(comfort.evening, target(3400, 0.9));
}

// A comparison with NaN is false either way round, so a cap written as a plain minimum can let it
// through, depending on the order of its arguments. This pins the result to the cap itself.
TEST(PhaseTargets, StrictCapsAnUnreadableCustomDayKelvin) {
    Preferences prefs;
    prefs.profile = Profile::Strict;
    prefs.custom_phases["strict"] =
        PhaseSettings{target(std::nan(""), 1.0), target(3000, 0.8), target(2000, 0.6)};
    EXPECT_EQ(phase_targets(prefs).day.kelvin, 6000.0);
}

TEST(PhaseTargets, WithoutBrightnessAdjustmentEveryBrightnessIsFull) {
    Preferences prefs;
    prefs.adjust_brightness = false;
    // Full strength would dim the evening to 0.8 and the night to 0.5, so a missed override shows
    // clearly.
    prefs.strength = 1.0;
    prefs.custom_phases["comfort"] =
        PhaseSettings{target(6500, 0.5), target(3000, 0.4), target(2000, 0.3)};
    // The two profiles take different paths: comfort reads the custom entry set above, strict has
    // none and computes its values from the strength.
    for (const Profile profile : {Profile::Comfort, Profile::Strict}) {
        prefs.profile = profile;
        const PhaseSettings targets = phase_targets(prefs);
        EXPECT_EQ(targets.day.brightness, 1.0);
        EXPECT_EQ(targets.evening.brightness, 1.0);
        EXPECT_EQ(targets.night.brightness, 1.0);
    }
}

// --- clock plans -----------------------------------------------------------

using PrefsSetup = void (*)(Preferences&);

// The points sit in an array of the largest plan size, so the table can be constexpr; `count` says
// how many of them are meant, and the rest are left as zeroes.
struct ClockPlanCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    PrefsSetup setup;
    CalendarDate date;
    std::array<ExpectedPoint, max_plan_points> points;
    std::size_t count;
};

// The comfort values at strength 0.5. The cases that leave profile and strength alone rely on
// these being the defaults.
constexpr double day_k = 6500, day_b = 1.0, eve_k = 3400, eve_b = 0.9, night_k = 2300,
                 night_b = 0.75;

// The plans of the default weekday and weekend day.
constexpr std::array<ExpectedPoint, max_plan_points> weekday_points{{
    {Phase::Morning, 0, 7, 0, 0, 2700, day_k, day_b},
    {Phase::Daylight, 0, 7, 45, 0, 0, day_k, day_b},
    {Phase::Warming, 0, 17, 0, 0, 3600, eve_k, eve_b},
    {Phase::Evening, 0, 18, 0, 0, 0, eve_k, eve_b},
    {Phase::WindDown, 0, 20, 0, 0, 3600, night_k, night_b},
    {Phase::Bedtime, 0, 23, 0, 0, 0, night_k, night_b},
}};
// The weekend wakes at 08:00 and goes to bed at 23:30. Daylight follows the wake by the 45-minute
// morning ramp, and WindDown lies three hours before bed, at 20:30. Warming and Evening stay at
// 17:00 and 18:00, as they hang on the evening time and not on wake or bed.
constexpr std::array<ExpectedPoint, max_plan_points> weekend_points{{
    {Phase::Morning, 0, 8, 0, 0, 2700, day_k, day_b},
    {Phase::Daylight, 0, 8, 45, 0, 0, day_k, day_b},
    {Phase::Warming, 0, 17, 0, 0, 3600, eve_k, eve_b},
    {Phase::Evening, 0, 18, 0, 0, 0, eve_k, eve_b},
    {Phase::WindDown, 0, 20, 30, 0, 3600, night_k, night_b},
    {Phase::Bedtime, 0, 23, 30, 0, 0, night_k, night_b},
}};

// Clock settings are minutes after midnight. The date's own weekday picks the wake and bed pair,
// so Friday night still ends at the weekday bed and Sunday night at the weekend one. An evening
// set to 06:00 before a 07:00 wake is moved to 07:01, and the minute is split into 20 seconds of
// morning ramp, 20 of daylight and 20 of warming. A bed at 20:00 starts the wind-down at 17:00,
// which pulls Evening from 18:00 to 17:00 and Warming to 16:00.
constexpr std::array<ClockPlanCase, 10> clock_cases{{
    {"weekday",
     [](Preferences&) {},
     date_of(2025, 6, 11),
     weekday_points,
     6},
    {"weekday under strict",
     [](Preferences& p) { p.profile = Profile::Strict; },
     date_of(2025, 6, 11),
     {{{Phase::Morning, 0, 7, 0, 0, 2700, 4800, 1.0},
       {Phase::Daylight, 0, 7, 45, 0, 0, 4800, 1.0},
       {Phase::Warming, 0, 17, 0, 0, 3600, 2700, 0.9},
       {Phase::Evening, 0, 18, 0, 0, 0, 2700, 0.9},
       {Phase::WindDown, 0, 20, 0, 0, 3600, 1900, 0.75},
       {Phase::Bedtime, 0, 23, 0, 0, 0, 1900, 0.75}}},
     6},
    {"Friday keeps the weekday bed",
     [](Preferences&) {},
     date_of(2025, 6, 13),
     weekday_points,
     6},
    {"Saturday",
     [](Preferences&) {},
     date_of(2025, 6, 14),
     weekend_points,
     6},
    {"Sunday keeps the weekend bed",
     [](Preferences&) {},
     date_of(2025, 6, 15),
     weekend_points,
     6},
    {"wake equal to bed puts bed on the following day",
     [](Preferences& p) { p.weekday_bed = p.weekday_wake = 420; },
     date_of(2025, 6, 11),
     {{{Phase::Morning, 0, 7, 0, 0, 2700, day_k, day_b},
       {Phase::Daylight, 0, 7, 45, 0, 0, day_k, day_b},
       {Phase::Warming, 0, 17, 0, 0, 3600, eve_k, eve_b},
       {Phase::Evening, 0, 18, 0, 0, 0, eve_k, eve_b},
       {Phase::WindDown, 1, 4, 0, 0, 3600, night_k, night_b},
       {Phase::Bedtime, 1, 7, 0, 0, 0, night_k, night_b}}},
     6},
    {"bed after midnight without wind-down",
     [](Preferences& p) {
         // 01:00 is earlier than the 07:00 wake, so it is taken as the next day's, hence the 1 in
         // the expected Bedtime.
         p.weekday_bed = 60;
         // Without a wind-down there is no WindDown point; the night's targets first appear at
         // Bedtime, with no ramp.
         p.wind_down_minutes = 0;
     },
     date_of(2025, 6, 11),
     {{{Phase::Morning, 0, 7, 0, 0, 2700, day_k, day_b},
       {Phase::Daylight, 0, 7, 45, 0, 0, day_k, day_b},
       {Phase::Warming, 0, 17, 0, 0, 3600, eve_k, eve_b},
       {Phase::Evening, 0, 18, 0, 0, 0, eve_k, eve_b},
       {Phase::Bedtime, 1, 1, 0, 0, 0, night_k, night_b}}},
     5},
    {"evening before the wake squeezes the day to a minute",
     [](Preferences& p) { p.evening_time = 360; },
     date_of(2025, 6, 11),
     {{{Phase::Morning, 0, 7, 0, 0, 20, day_k, day_b},
       {Phase::Daylight, 0, 7, 0, 20, 0, day_k, day_b},
       {Phase::Warming, 0, 7, 0, 40, 20, eve_k, eve_b},
       {Phase::Evening, 0, 7, 1, 0, 0, eve_k, eve_b},
       {Phase::WindDown, 0, 20, 0, 0, 3600, night_k, night_b},
       {Phase::Bedtime, 0, 23, 0, 0, 0, night_k, night_b}}},
     6},
    {"long ramps and a short wind-down",
     [](Preferences& p) {
         // The ramp of WindDown cannot outlast the wind-down itself: 1800 seconds here, against
         // the usual 3600.
         p.wind_down_minutes = 30;
         // Three hours before 18:00 puts Warming at 15:00, with a ramp of 10,800 seconds.
         p.evening_ramp = 180;
         // Daylight begins when the morning ramp ends, here two hours after 07:00.
         p.morning_ramp = 120;
     },
     date_of(2025, 6, 11),
     {{{Phase::Morning, 0, 7, 0, 0, 7200, day_k, day_b},
       {Phase::Daylight, 0, 9, 0, 0, 0, day_k, day_b},
       {Phase::Warming, 0, 15, 0, 0, 10800, eve_k, eve_b},
       {Phase::Evening, 0, 18, 0, 0, 0, eve_k, eve_b},
       {Phase::WindDown, 0, 22, 30, 0, 1800, night_k, night_b},
       {Phase::Bedtime, 0, 23, 0, 0, 0, night_k, night_b}}},
     6},
    {"a wind-down longer than the evening starts the evening with it",
     [](Preferences& p) { p.weekday_bed = 1200; },
     date_of(2025, 6, 11),
     {{{Phase::Morning, 0, 7, 0, 0, 2700, day_k, day_b},
       {Phase::Daylight, 0, 7, 45, 0, 0, day_k, day_b},
       {Phase::Warming, 0, 16, 0, 0, 3600, eve_k, eve_b},
       {Phase::Evening, 0, 17, 0, 0, 0, eve_k, eve_b},
       {Phase::WindDown, 0, 17, 0, 0, 3600, night_k, night_b},
       {Phase::Bedtime, 0, 20, 0, 0, 0, night_k, night_b}}},
     6},
}};

TEST(DayPlan, ClockPlans) {
    const Zone berlin = zone_named("Europe/Berlin");
    for (const ClockPlanCase& c : clock_cases) {
        SCOPED_TRACE(c.name);
        Preferences prefs;
        // Each case changes its own default preferences, so no setting carries over to the next.
        c.setup(prefs);
        const DayPlan plan = build_day_plan(prefs, c.date, berlin);
        expect_sound(plan);
        // The span leaves out the unused tail of the array, which the size check would otherwise
        // count.
        expect_points(plan, berlin, c.date, std::span(c.points.data(), c.count));
        // Sun times and the fallback notice belong to sun mode; a clock plan leaves them empty.
        EXPECT_FALSE(plan.sunrise);
        EXPECT_FALSE(plan.sunset);
        EXPECT_FALSE(plan.fallback);
    }
}

TEST(DayPlan, BedtimeCarriesTheRedNightAndWindDownDoesNot) {
    Preferences prefs;
    prefs.red_night = true;
    const DayPlan plan = build_day_plan(prefs, date_of(2025, 6, 11), zone_named("Europe/Berlin"));
    // Guards the fixed indices below: WindDown is the fifth point of a default weekday and Bedtime
    // the sixth.
    ASSERT_EQ(plan.points.size(), 6U);
    EXPECT_EQ(plan.points[4].phase_id, Phase::WindDown);
    // WindDown already carries the night's kelvin and brightness, but the switch to red waits for
    // Bedtime.
    EXPECT_FALSE(plan.points[4].target.red_night);
    EXPECT_EQ(plan.points[5].phase_id, Phase::Bedtime);
    EXPECT_TRUE(plan.points[5].target.red_night);
}

TEST(DayPlan, WithoutBrightnessAdjustmentEveryPointIsFullBrightness) {
    Preferences prefs;
    prefs.adjust_brightness = false;
    for (const Mode mode : {Mode::Schedule, Mode::Sun}) {
        prefs.mode = mode;
        // Set for both modes; the clock schedule ignores it, and sun mode needs it to compute a
        // sunrise.
        prefs.location = berlin_place();
        const DayPlan plan = build_day_plan(prefs, date_of(2025, 12, 15), Zone::utc());
        ASSERT_FALSE(plan.points.empty());
        for (const PhasePoint& point : plan.points) {
            EXPECT_EQ(point.target.brightness, 1.0);
        }
    }
}

TEST(DayPlan, TheSystemZoneServesOutsideSunMode) {
    // A stored location is ignored in the clock schedule: 07:00 is Berlin's,
    // not Tokyo's.
    Preferences prefs;
    prefs.location = GeoLocation{"Tokyo, Japan", 35.69, 139.69, "Asia/Tokyo"};
    const Zone berlin = zone_named("Europe/Berlin");
    const DayPlan plan = build_day_plan(prefs, date_of(2025, 6, 11), berlin);
    ASSERT_FALSE(plan.points.empty());
    // Tokyo's 07:00 comes seven hours before Berlin's in summer, so using the wrong zone would
    // miss this value by 25,200 seconds.
    EXPECT_EQ(plan.points.front().time, 1'749'618'000.0);  // 2025-06-11 05:00 UTC
}

// Around a change of daylight-saving time the clock times still land where
// the clock shows them: an hour the clocks skip moves to its end, an hour they
// repeat takes its first occurrence.
struct DaylightSavingCase {
    const char* name;
    CalendarDate date;
    // Minutes after midnight, like `bed`: 150 is 02:30 and 1410 is 23:30.
    std::int32_t wake;
    std::int32_t bed;
    double morning;  // Unix seconds
    double bedtime;
};

// The expected instants are written out as numbers, because deriving them with
// local_time_to_instant would test that function against itself. In the repeated hour the second
// 02:30 would be 3600 seconds later, at 1,761,442,200.
TEST(DayPlan, DaylightSavingDays) {
    constexpr std::array<DaylightSavingCase, 4> cases{{
        // Sunday 2025-03-30: 08:00 CEST is 06:00 UTC, 23:30 CEST is 21:30 UTC.
        {"spring forward", date_of(2025, 3, 30), 480, 1410, 1'743'314'400, 1'743'370'200},
        // A wake at 02:30 does not exist that day: 03:00 CEST.
        {"wake in the skipped hour", date_of(2025, 3, 30), 150, 1410, 1'743'296'400, 1'743'370'200},
        // Sunday 2025-10-26: 08:00 CET is 07:00 UTC, 23:30 CET is 22:30 UTC.
        {"fall back", date_of(2025, 10, 26), 480, 1410, 1'761'462'000, 1'761'517'800},
        // A wake at 02:30 happens twice that day: the first, 00:30 UTC.
        {"wake in the repeated hour", date_of(2025, 10, 26), 150, 1410, 1'761'438'600,
         1'761'517'800},
    }};
    const Zone berlin = zone_named("Europe/Berlin");
    for (const DaylightSavingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences prefs;
        // Both dates are Sundays, so the weekend pair is the one that counts.
        prefs.weekend_wake = c.wake;
        prefs.weekend_bed = c.bed;
        const DayPlan plan = build_day_plan(prefs, c.date, berlin);
        expect_sound(plan);
        // A shifted wake must not cost or add a point, and the index 3 used below relies on six.
        ASSERT_EQ(plan.points.size(), 6U);
        EXPECT_EQ(plan.points.front().phase_id, Phase::Morning);
        EXPECT_EQ(plan.points.front().time, c.morning);
        EXPECT_EQ(plan.points.back().phase_id, Phase::Bedtime);
        EXPECT_EQ(plan.points.back().time, c.bedtime);
        // Evening 18:00 local is 16:00 UTC in summer time, 17:00 UTC in winter.
        EXPECT_EQ(plan.points[3].phase_id, Phase::Evening);
        // The remainder of a day's 86,400 seconds is the time since midnight UTC: 57,600 is 16:00
        // and 61,200 is 17:00. The March date already has summer time by the evening, and the
        // October one has left it.
        EXPECT_EQ(std::fmod(plan.points[3].time, 86'400.0),
                  c.date.month() == month{3} ? 57'600.0 : 61'200.0);
    }
}

TEST(DayPlan, ADaySkippedByItsZoneStillGivesASoundPlan) {
    // Samoa moved across the date line and had no 2011-12-30; its clock times
    // are read as UTC where no nearby local time exists.
    const Zone apia = zone_named("Pacific/Apia");
    Preferences prefs;
    for (const CalendarDate date :
         {date_of(2011, 12, 29), date_of(2011, 12, 30), date_of(2011, 12, 31)}) {
        SCOPED_TRACE(static_cast<unsigned>(date.day()));
        // The times of the 30th do not resolve alike in local_time_to_instant. From 23:00 its
        // search reaches midnight of the 31st after 60 minutes, which is 10:00 UTC on the 30th,
        // while 20:00 finds nothing within 180 minutes and is read as 20:00 UTC. Clock order and
        // time order thus differ, and the plan must still come out sorted.
        expect_sound(build_day_plan(prefs, date, apia));
    }
}

// --- sun plans -------------------------------------------------------------

TEST(DayPlan, SunPlanOnAWinterDay) {
    const Zone berlin = zone_named("Europe/Berlin");
    const CalendarDate date = date_of(2025, 12, 15);
    // UTC is passed as the system zone while the expectations are in Berlin time, which shows that
    // sun mode runs on the place's zone.
    const DayPlan plan = build_day_plan(sun_prefs(berlin_place()), date, Zone::utc());
    expect_sound(plan);
    // Fatal, because both values are dereferenced from here on.
    ASSERT_TRUE(plan.sunrise && plan.sunset);
    EXPECT_FALSE(plan.fallback);
    // The computed sun times are compared to within a second; the points further down are then
    // measured from the plan's own sunrise and sunset, so this tolerance does not spread to them.
    EXPECT_NEAR(*plan.sunrise, local_instant(berlin, date, 0, 8, 10, 25), 1.0);
    EXPECT_NEAR(*plan.sunset, local_instant(berlin, date, 0, 15, 52, 26), 1.0);

    const double sunrise = *plan.sunrise;
    const double sunset = *plan.sunset;
    ASSERT_EQ(plan.points.size(), 7U);
    // The wake at 07:00 lies before the sunrise at 08:10, which gives two Morning points: one at
    // the wake and one at sunrise. The wind-down and the bed still follow the clock, as 15
    // December 2025 is a Monday with bed at 23:00.
    const std::array<std::pair<Phase, double>, 7> expected{{
        {Phase::Morning, local_instant(berlin, date, 0, 7, 0)},
        {Phase::Morning, sunrise},
        {Phase::Daylight, sunrise + 2700},
        {Phase::Warming, sunset - 3600},
        {Phase::Evening, sunset},
        {Phase::WindDown, local_instant(berlin, date, 0, 20, 0)},
        {Phase::Bedtime, local_instant(berlin, date, 0, 23, 0)},
    }};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_EQ(plan.points[i].phase_id, expected[i].first);
        EXPECT_DOUBLE_EQ(plan.points[i].time, expected[i].second);
    }
    // The early Morning leads from the night to a warm, non-red target.
    const PhasePoint& early = plan.points[0];
    EXPECT_EQ(early.ramp, 2700.0);
    // These are comfort's evening values, not the day's; the full day target waits for the second
    // Morning.
    EXPECT_EQ(early.target, target(3400, 0.9));
    EXPECT_EQ(plan.points[1].ramp, 2700.0);
    EXPECT_EQ(plan.points[1].target, target(6500, 1.0));
    EXPECT_EQ(plan.points[3].ramp, 3600.0);
}

TEST(DayPlan, SunPlanUnderStrictHasNoEarlyMorning) {
    Preferences prefs = sun_prefs(berlin_place());
    prefs.profile = Profile::Strict;
    const DayPlan plan = build_day_plan(prefs, date_of(2025, 12, 15), Zone::utc());
    // One point fewer than the comfort plan of the same date and place.
    ASSERT_EQ(plan.points.size(), 6U);
    ASSERT_TRUE(plan.sunrise);
    EXPECT_EQ(plan.points[0].phase_id, Phase::Morning);
    // Strict waits for the sunrise itself, although the wake is more than an hour earlier.
    EXPECT_EQ(plan.points[0].time, *plan.sunrise);
    EXPECT_EQ(plan.points[1].phase_id, Phase::Daylight);
}

TEST(DayPlan, SunPlanOnASummerDayCutsTheEveningToTheWindDown) {
    const Zone berlin = zone_named("Europe/Berlin");
    // A Saturday, so bed is at 23:30. The sun rises before the 08:00 wake, which leaves no dark
    // morning to bridge and no early Morning point.
    const CalendarDate date = date_of(2025, 6, 21);
    const DayPlan plan = build_day_plan(sun_prefs(berlin_place()), date, Zone::utc());
    expect_sound(plan);
    ASSERT_TRUE(plan.sunrise && plan.sunset);
    EXPECT_NEAR(*plan.sunrise, local_instant(berlin, date, 0, 4, 42, 30), 1.0);
    EXPECT_NEAR(*plan.sunset, local_instant(berlin, date, 0, 21, 32, 51), 1.0);

    // Three hours before bed. Sunset comes about an hour later, at 21:32, so Evening is brought
    // forward to this instant and Warming starts an hour before it, at 19:30.
    const double wind_start = local_instant(berlin, date, 0, 20, 30);
    const std::array<std::pair<Phase, double>, 6> expected{{
        {Phase::Morning, *plan.sunrise},
        {Phase::Daylight, *plan.sunrise + 2700},
        {Phase::Warming, wind_start - 3600},
        {Phase::Evening, wind_start},
        {Phase::WindDown, wind_start},
        {Phase::Bedtime, local_instant(berlin, date, 0, 23, 30)},
    }};
    // Fatal, so that the loop cannot index beyond a shorter plan.
    ASSERT_EQ(plan.points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_EQ(plan.points[i].phase_id, expected[i].first);
        EXPECT_DOUBLE_EQ(plan.points[i].time, expected[i].second);
    }
}

TEST(DayPlan, SunsetOffsetMovesTheEvening) {
    Preferences prefs = sun_prefs(berlin_place());
    // In minutes; a negative value brings the evening forward.
    prefs.sunset_offset = -30;
    const DayPlan plan = build_day_plan(prefs, date_of(2025, 12, 15), Zone::utc());
    // Seven points with the early Morning in front, which puts Evening at index 4.
    ASSERT_EQ(plan.points.size(), 7U);
    ASSERT_TRUE(plan.sunset);
    EXPECT_EQ(plan.points[4].phase_id, Phase::Evening);
    // Measured from plan.sunset, which therefore has to report the sunset itself, without the
    // offset.
    EXPECT_DOUBLE_EQ(plan.points[4].time, *plan.sunset - 1800);
}

// The clock plan of the default weekday, for the cases where sun mode falls
// back to it.
void expect_clock_weekday(const DayPlan& plan, Zone zone, CalendarDate date) {
    // Minutes after midnight: 420 is 07:00 and 1380 is 23:00. Ramps and targets are not compared
    // here, just phases and times.
    const std::array<std::pair<Phase, int>, 6> expected{{
        {Phase::Morning, 420},
        {Phase::Daylight, 465},
        {Phase::Warming, 1020},
        {Phase::Evening, 1080},
        {Phase::WindDown, 1200},
        {Phase::Bedtime, 1380},
    }};
    ASSERT_EQ(plan.points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_EQ(plan.points[i].phase_id, expected[i].first);
        // Exact equality holds because whole minutes convert to whole seconds, which a double
        // represents exactly.
        EXPECT_EQ(plan.points[i].time, local_time_to_instant(expected[i].second, date, zone));
    }
}

struct NoSunCase {
    const char* name;
    GeoLocation place;
    // Can differ from the place's own zone name, as it does when that name is unknown.
    const char* zone;  // the zone whose clock serves
};

TEST(DayPlan, SunModeWithoutTheSunKeepsTheClockTimes) {
    const std::array<NoSunCase, 3> cases{{
        {"polar night", GeoLocation{"Tromsø, Norway", 69.6489, 18.95508, "Europe/Oslo"},
         "Europe/Oslo"},
        {"latitude out of range", GeoLocation{"Nowhere", 95.0, 13.4, "Europe/Berlin"},
         "Europe/Berlin"},
        // The schedule then runs in the system zone.
        {"unknown zone", GeoLocation{"Nowhere", 52.5, 13.4, "Europe/berlin"}, "Asia/Tokyo"},
    }};
    // Tokyo is eight hours ahead of Oslo and Berlin in December, so a plan that ran in the wrong
    // one of these zones would fail clearly.
    const Zone system_zone = zone_named("Asia/Tokyo");
    const CalendarDate date = date_of(2025, 12, 15);
    for (const NoSunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DayPlan plan = build_day_plan(sun_prefs(c.place), date, system_zone);
        // The three causes share one notice: a sun that does not rise, a latitude beyond 90
        // degrees, and a zone name that misses the exact lookup by the case of one letter.
        EXPECT_EQ(plan.fallback, std::string(no_sun_notice));
        EXPECT_FALSE(plan.sunrise);
        EXPECT_FALSE(plan.sunset);
        expect_clock_weekday(plan, zone_named(c.zone), date);
    }
}

TEST(DayPlan, SunriseAfterBedtimeKeepsTheClockTimes) {
    const Zone berlin = zone_named("Europe/Berlin");
    const CalendarDate date = date_of(2025, 12, 15);
    Preferences prefs = sun_prefs(berlin_place());
    // The waking day runs from 00:30 to 06:00 and is over before the sun rises at 08:10, so there
    // is no sunrise to start a morning from.
    prefs.weekday_wake = 30;
    prefs.weekday_bed = 360;
    const DayPlan plan = build_day_plan(prefs, date, Zone::utc());
    EXPECT_EQ(plan.fallback, std::string(sunrise_after_bedtime_notice));
    // Unlike the cases without a sun, the computed times are still reported, although the points
    // do not use them.
    ASSERT_TRUE(plan.sunrise && plan.sunset);
    EXPECT_NEAR(*plan.sunrise, local_instant(berlin, date, 0, 8, 10, 25), 1.0);
    // 00:30 to 06:00: the evening is cut to the wind start at 03:00, and no
    // early Morning is added under comfort.
    const std::array<ExpectedPoint, 6> expected{{
        {Phase::Morning, 0, 0, 30, 0, 2700, day_k, day_b},
        {Phase::Daylight, 0, 1, 15, 0, 0, day_k, day_b},
        {Phase::Warming, 0, 2, 10, 0, 3000, eve_k, eve_b},
        {Phase::Evening, 0, 3, 0, 0, 0, eve_k, eve_b},
        {Phase::WindDown, 0, 3, 0, 0, 3600, night_k, night_b},
        {Phase::Bedtime, 0, 6, 0, 0, 0, night_k, night_b},
    }};
    // From the wake at 00:30 to the evening at 03:00 there are 150 minutes. The warming ramp is
    // cut to a third of that, 50 minutes or 3000 seconds, and starts at 02:10; the 45-minute
    // morning ramp fits within its third and stays whole.
    expect_points(plan, berlin, date, expected);
}

// Zones whose offset and longitude disagree by more than twelve hours: the
// sunrise is that of the local date, not of the next one.
struct FarEastCase {
    const char* name;
    GeoLocation place;
    // Local clock time in the place's own zone, to the minute.
    int sunrise_hour;
    int sunrise_minute;
};

TEST(DayPlan, SunriseOfTheLocalDateWestOfTheDateLine) {
    const std::array<FarEastCase, 4> cases{{
        {"Apia", GeoLocation{"Apia, Samoa", -13.83, -171.77, "Pacific/Apia"}, 6, 47},
        {"Nuku'alofa", GeoLocation{"Nuku'alofa, Tonga", -21.14, -175.2, "Pacific/Tongatapu"}, 7,
         14},
        {"Waitangi", GeoLocation{"Waitangi, New Zealand", -43.95, -176.56, "Pacific/Chatham"}, 8,
         3},
        {"Kiritimati", GeoLocation{"Kiritimati, Kiribati", 1.87, -157.43, "Pacific/Kiritimati"}, 6,
         22},
    }};
    // With one date for the four places, the local sunrise can fall on the UTC day before: 06:22
    // in Kiritimati, 14 hours ahead of UTC, is 16:22 UTC on 14 June.
    const CalendarDate date = date_of(2025, 6, 15);
    for (const FarEastCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Zone zone = zone_named(c.place.time_zone);
        const DayPlan plan = build_day_plan(sun_prefs(c.place), date, Zone::utc());
        expect_sound(plan);
        // The message is built only when the check fails, which is when `fallback` has a value to
        // dereference.
        EXPECT_FALSE(plan.fallback) << *plan.fallback;
        ASSERT_TRUE(plan.sunrise && plan.sunset);
        const std::optional<LocalDateTime> sunrise = local_date_time(*plan.sunrise, zone);
        ASSERT_TRUE(sunrise);
        // The main check: a sun day picked by longitude alone would be a whole day off and still
        // show nearly the same clock time.
        EXPECT_EQ(sunrise->date, date);
        // Compared in minutes with a tolerance of one, since the seconds are dropped from the
        // computed time.
        EXPECT_NEAR(sunrise->hour * 60 + sunrise->minute, c.sunrise_hour * 60 + c.sunrise_minute,
                    1);
        EXPECT_LT(*plan.sunrise, *plan.sunset);
        const std::optional<LocalDateTime> sunset = local_date_time(*plan.sunset, zone);
        ASSERT_TRUE(sunset);
        // Sunset must fall on the same local date, so that both ends of the plan's daylight belong
        // to one day.
        EXPECT_EQ(sunset->date, date);
        EXPECT_EQ(plan.points.front().phase_id, Phase::Morning);
    }
}

}  // namespace
}  // namespace tawnlit
