/*
 * Checks what the schedule reports for an instant: phase, next change, target colour and the blend
 * out of a red style. The clock, sun and manual modes are pinned to expected values first, then
 * the inputs that yield no evaluation and local days that are longer, shorter or missing. Local
 * times become instants through one helper, and a second helper unwraps the optional result where
 * one is expected. The last test drives a single evaluator object through a run of changes and
 * compares it with the stateless function, so it leans on the values pinned by the tests before
 * it.
 */
#include "tawnlit/schedule/schedule_evaluation.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "schedule_test_support.h"

namespace tawnlit {
namespace {

using testing::berlin_place;
using testing::date_of;
using testing::sun_prefs;
using testing::zone_named;

// The conversion takes whole minutes after local midnight, so seconds are added to the instant
// afterwards: 8, 10, 25 converts minute 490 and then adds 25.
double local_instant(Zone zone, CalendarDate date, int hour, int minute, int second = 0) {
    return local_time_to_instant(hour * 60 + minute, date, zone) + second;
}

// For calls that must yield an evaluation. A missing one is recorded as a failure and replaced by
// a default evaluation, so the caller can read the fields without touching an empty optional; its
// later expectations then run on those defaults. Tests that expect no result call
// evaluate_schedule directly.
ScheduleEvaluation evaluate(const Preferences& prefs, double instant, Zone system_zone) {
    const std::optional<ScheduleEvaluation> evaluation =
        evaluate_schedule(prefs, instant, system_zone);
    EXPECT_TRUE(evaluation.has_value()) << "no evaluation at " << instant;
    return evaluation.value_or(ScheduleEvaluation{});
}

// --- the clock schedule ----------------------------------------------------

using PrefsSetup = void (*)(Preferences&);

// One row: default preferences changed by `setup`, evaluated at a Berlin wall-clock time, and the
// result expected there. `setup` is called without a null check, so a row has to name a function
// even when it changes nothing.
struct ClockCase {
    const char* name;
    PrefsSetup setup;
    CalendarDate date;
    int hour;
    int minute;
    const char* phase;
    Phase phase_id;
    const char* next_phase;
    int next_days;  // the next change: that many days after `date`, at next_hour:next_minute
    int next_hour;
    int next_minute;
    double kelvin;
    double brightness;
    // The style of the target at that instant, not the preference: with red night switched on, the
    // 07:20 row still expects false, because the Morning target is not red.
    bool red_night;
    // A ramp from a point of another red style is under way.
    bool blends = false;
};

void no_change(Preferences&) {}
void red_night(Preferences& p) { p.red_night = true; }
// 420 minutes is 07:00. Setting the weekday pair is enough, because the rows that use it fall on a
// Wednesday.
void wake_equals_bed(Preferences& p) { p.weekday_bed = p.weekday_wake = 420; }

// Rows that leave out the last field get `blends` = false. The size is written out, so a row too
// many does not compile, but removing a row without lowering the 11 leaves an empty case whose
// null `setup` the test would call.
constexpr std::array<ClockCase, 11> clock_cases{{
    // 20 of the 45 minutes of the ramp from the night before (2300 K, 0.75).
    {"inside the morning ramp", no_change, date_of(2025, 6, 11), 7, 20, "Morning", Phase::Morning,
     "Daylight", 0, 7, 45, 3148.0, 0.854, false},
    {"inside the morning ramp, red night", red_night, date_of(2025, 6, 11), 7, 20, "Morning",
     Phase::Morning, "Daylight", 0, 7, 45, 3148.0, 0.854, false, true},
    {"daylight", no_change, date_of(2025, 6, 11), 12, 0, "Daylight", Phase::Daylight, "Warming", 0,
     17, 0, 6500.0, 1.0, false},
    {"inside the evening ramp", no_change, date_of(2025, 6, 11), 17, 30, "Warming", Phase::Warming,
     "Evening", 0, 18, 0, 4465.0, 0.95, false},
    {"wind-down", no_change, date_of(2025, 6, 11), 22, 0, "Wind-down", Phase::WindDown, "Bedtime",
     0, 23, 0, 2300.0, 0.75, false},
    {"bedtime, red night", red_night, date_of(2025, 6, 11), 23, 0, "Bedtime", Phase::Bedtime,
     "Morning", 1, 7, 0, 2300.0, 0.75, true},
    {"late bedtime, red night", red_night, date_of(2025, 6, 11), 23, 30, "Bedtime", Phase::Bedtime,
     "Morning", 1, 7, 0, 2300.0, 0.75, true},
    {"after midnight the night goes on", red_night, date_of(2025, 6, 12), 3, 0, "Bedtime",
     Phase::Bedtime, "Morning", 0, 7, 0, 2300.0, 0.75, true},
    // Each Bedtime falls on the next day's Morning and sorts after it.
    {"wake equal to bed", wake_equals_bed, date_of(2025, 6, 11), 7, 0, "Bedtime", Phase::Bedtime,
     "Daylight", 0, 7, 45, 2300.0, 0.75, false},
    {"wake equal to bed, later", wake_equals_bed, date_of(2025, 6, 11), 7, 30, "Bedtime",
     Phase::Bedtime, "Daylight", 0, 7, 45, 2300.0, 0.75, false},
    // Daylight has no ramp: the colour jumps from the night to the day target.
    {"wake equal to bed, the jump to the day", wake_equals_bed, date_of(2025, 6, 11), 7, 45,
     "Daylight", Phase::Daylight, "Warming", 0, 17, 0, 6500.0, 1.0, false},
}};

// Runs the rows with Berlin as the system zone. Starting from fresh preferences for each row keeps
// one row's setup out of the next.
TEST(EvaluateSchedule, ClockSchedule) {
    const Zone berlin = zone_named("Europe/Berlin");
    for (const ClockCase& c : clock_cases) {
        SCOPED_TRACE(c.name);
        Preferences prefs;
        c.setup(prefs);
        const ScheduleEvaluation e =
            evaluate(prefs, local_instant(berlin, c.date, c.hour, c.minute), berlin);
        EXPECT_EQ(e.phase, c.phase);
        EXPECT_EQ(e.phase_id, c.phase_id);
        EXPECT_EQ(e.next_phase, c.next_phase);
        // Counting days from the row's own date lets a night cross midnight: 23:00 on June 11 with
        // one day and 7:00 means 07:00 on June 12, while the 03:00 row is already dated June 12
        // and uses zero days.
        EXPECT_EQ(e.next_change, local_instant(berlin, *date_plus_days(c.date, c.next_days),
                                               c.next_hour, c.next_minute));
        // The tolerances allow for expected values that are rounded to whole kelvins and three
        // decimals.
        EXPECT_NEAR(e.target.kelvin, c.kelvin, 0.5);
        EXPECT_NEAR(e.target.brightness, c.brightness, 0.0005);
        EXPECT_EQ(e.target.red_night, c.red_night);
        EXPECT_FALSE(e.target.red_only);
        EXPECT_EQ(e.previous_target.has_value(), c.blends);
        // Only rows without a blend have the fixed fraction 1. In the blending row it depends on
        // the time within the ramp, 20 of 45 minutes, which a separate test checks.
        if (!c.blends) {
            EXPECT_EQ(e.fraction, 1.0);
        }
        EXPECT_FALSE(e.sunrise);
        EXPECT_FALSE(e.sunset);
        EXPECT_FALSE(e.fallback);
    }
}

// Uses literal instants, so this check does not pass through the local-time conversion that the
// table relies on. 1749619200 is 05:20 UTC, which is 07:20 at UTC+2, and the next change is 1500
// seconds later, at 07:45.
TEST(EvaluateSchedule, TheSpecifiedInstantOfTheMorningRamp) {
    // 2025-06-11 07:20 in Berlin.
    const ScheduleEvaluation e =
        evaluate(Preferences{}, 1'749'619'200.0, zone_named("Europe/Berlin"));
    EXPECT_EQ(e.phase, "Morning");
    EXPECT_EQ(e.next_change, 1'749'620'700.0);
    EXPECT_FALSE(e.previous_target);
    EXPECT_EQ(e.fraction, 1.0);
}

// A previous target is reported only while a ramp joins two different red styles. Otherwise it is
// absent and the fraction is 1, which is what the second and third parts check.
TEST(EvaluateSchedule, ARampAcrossARedStyleCarriesThePreviousTarget) {
    const Zone berlin = zone_named("Europe/Berlin");
    Preferences prefs;
    prefs.red_night = true;
    // From the red Bedtime of the evening before into the warm Morning.
    const ScheduleEvaluation morning = evaluate(prefs, 1'749'619'200.0, berlin);
    ASSERT_TRUE(morning.previous_target);
    EXPECT_EQ(*morning.previous_target, (RawTarget{2300.0, 0.75, true, false}));
    // 07:20 is 1200 seconds into the 2700-second ramp from 07:00 to 07:45, so the fraction is
    // about 0.444.
    EXPECT_NEAR(morning.fraction, 1200.0 / 2700.0, 1e-12);
    // The target takes the Morning's style from the start of the ramp; the red style lives on only
    // in the previous target.
    EXPECT_FALSE(morning.target.red_night);

    // Bedtime switches to red at once: nothing to blend.
    const ScheduleEvaluation bedtime =
        evaluate(prefs, local_instant(berlin, date_of(2025, 6, 11), 23, 0), berlin);
    EXPECT_FALSE(bedtime.previous_target);
    EXPECT_EQ(bedtime.fraction, 1.0);

    // Daylight follows the Morning in the same style.
    const ScheduleEvaluation daylight =
        evaluate(prefs, local_instant(berlin, date_of(2025, 6, 11), 8, 0), berlin);
    EXPECT_FALSE(daylight.previous_target);
    EXPECT_EQ(daylight.fraction, 1.0);
}

TEST(EvaluateSchedule, TheFractionIsLinearAndEndsAtOne) {
    const Zone berlin = zone_named("Europe/Berlin");
    Preferences prefs;
    // Without red night both ends of the morning ramp share a style, so there would be no previous
    // target and the fraction would stay at 1.
    prefs.red_night = true;
    const CalendarDate date = date_of(2025, 6, 11);
    struct Case {
        int minute;
        double fraction;
    };
    // Minutes over the 45-minute ramp: 9/45 = 0.2 and 36/45 = 0.8. Minute 0 shows that the
    // previous target is already there at the first instant of the phase, with fraction 0.
    for (const Case c : {Case{0, 0.0}, Case{9, 0.2}, Case{36, 0.8}}) {
        SCOPED_TRACE(c.minute);
        const ScheduleEvaluation e =
            evaluate(prefs, local_instant(berlin, date, 7, c.minute), berlin);
        ASSERT_TRUE(e.previous_target);
        EXPECT_NEAR(e.fraction, c.fraction, 1e-12);
    }
    // At 07:45 Daylight takes over, from a point of the same style.
    const ScheduleEvaluation after = evaluate(prefs, local_instant(berlin, date, 7, 45), berlin);
    EXPECT_EQ(after.phase, "Daylight");
    EXPECT_FALSE(after.previous_target);
}

TEST(EvaluateSchedule, RedOnlyNightIsCarriedIntoTheTarget) {
    const Zone berlin = zone_named("Europe/Berlin");
    Preferences prefs;
    // The entry applies because the default profile reads the key "comfort". Its third target is
    // the night's, and its two flags alone make the night red here, since the red-night preference
    // keeps its default of off.
    prefs.custom_phases["comfort"] =
        PhaseSettings{RawTarget{6500, 1.0, false, false}, RawTarget{3400, 0.9, false, false},
                      RawTarget{1800, 0.5, true, true}};
    const ScheduleEvaluation night =
        evaluate(prefs, local_instant(berlin, date_of(2025, 6, 11), 23, 30), berlin);
    EXPECT_TRUE(night.target.red_night);
    EXPECT_TRUE(night.target.red_only);
    const ScheduleEvaluation morning =
        evaluate(prefs, local_instant(berlin, date_of(2025, 6, 12), 7, 20), berlin);
    // Stops the test when there is no previous target, since the next line reads through it.
    ASSERT_TRUE(morning.previous_target);
    EXPECT_TRUE(morning.previous_target->red_only);
}

// --- sun mode --------------------------------------------------------------

TEST(EvaluateSchedule, SunModeNamesTheSunriseAfterTheEarlyMorning) {
    const Zone berlin = zone_named("Europe/Berlin");
    const CalendarDate date = date_of(2025, 12, 15);
    const Preferences prefs = sun_prefs(berlin_place());
    // The plan supplies the exact sunrise and sunset for the comparisons below. UTC as the system
    // zone shows that sun mode goes by the clock of the place: 07:20 in Berlin is 06:20 UTC in
    // December.
    const DayPlan plan = build_day_plan(prefs, date, Zone::utc());
    ASSERT_TRUE(plan.sunrise && plan.sunset);

    const ScheduleEvaluation early =
        evaluate(prefs, local_instant(berlin, date, 7, 20), Zone::utc());
    EXPECT_EQ(early.phase, "Morning");
    // Sunrise is announced as the next change but does not start a phase of its own: at 08:30,
    // after it, the phase is still Morning.
    EXPECT_EQ(early.next_phase, "Sunrise");
    EXPECT_EQ(early.next_change, plan.sunrise);
    // Anchors the plan's sunrise to a known local time within a second; the line above only shows
    // that plan and evaluation agree.
    EXPECT_NEAR(*early.next_change, local_instant(berlin, date, 8, 10, 25), 1.0);
    EXPECT_EQ(early.sunrise, plan.sunrise);
    EXPECT_EQ(early.sunset, plan.sunset);
    EXPECT_FALSE(early.fallback);

    const ScheduleEvaluation risen =
        evaluate(prefs, local_instant(berlin, date, 8, 30), Zone::utc());
    EXPECT_EQ(risen.phase, "Morning");
    EXPECT_EQ(risen.next_phase, "Daylight");
    // Daylight starts 45 minutes after sunrise: 08:10:25 plus 2700 seconds is about 08:55:25.
    EXPECT_EQ(risen.next_change, *plan.sunrise + 2700);
}

// When two phases start together the later one in the plan wins. Evening then has no length and is
// never the current phase, yet Warming still names it as what comes next.
TEST(EvaluateSchedule, SunModeWhereEveningAndWindDownShareTheirTime) {
    const Zone berlin = zone_named("Europe/Berlin");
    const CalendarDate date = date_of(2025, 6, 21);
    const Preferences prefs = sun_prefs(berlin_place());
    const double shared = local_instant(berlin, date, 20, 30);

    const ScheduleEvaluation warming = evaluate(prefs, local_instant(berlin, date, 19, 45), berlin);
    EXPECT_EQ(warming.phase, "Warming");
    EXPECT_EQ(warming.next_phase, "Evening");
    EXPECT_EQ(warming.next_change, shared);

    // The shared instant itself is tested as well as ten minutes after it, because a boundary
    // belongs to the phase that begins there.
    for (const double instant : {shared, shared + 600}) {
        const ScheduleEvaluation later = evaluate(prefs, instant, berlin);
        EXPECT_EQ(later.phase, "Wind-down");
        EXPECT_EQ(later.phase_id, Phase::WindDown);
        EXPECT_EQ(later.next_phase, "Bedtime");
        EXPECT_EQ(later.next_change, local_instant(berlin, date, 23, 30));
    }
}

// The sun does not rise in Tromsø in mid-December. The evaluation then carries a notice and has no
// sunrise, and the day keeps fixed clock times, with Daylight until 17:00 in the place's zone
// although the system zone is UTC.
TEST(EvaluateSchedule, SunModeCarriesTheNoticeOfTheDay) {
    Preferences prefs;
    prefs.mode = Mode::Sun;
    prefs.location = GeoLocation{"Tromsø, Norway", 69.6489, 18.95508, "Europe/Oslo"};
    const Zone oslo = zone_named("Europe/Oslo");
    const ScheduleEvaluation e =
        evaluate(prefs, local_instant(oslo, date_of(2025, 12, 15), 12, 0), Zone::utc());
    EXPECT_EQ(e.fallback, std::string(no_sun_notice));
    EXPECT_FALSE(e.sunrise);
    EXPECT_EQ(e.phase, "Daylight");
    EXPECT_EQ(e.next_change, local_instant(oslo, date_of(2025, 12, 15), 17, 0));
}

// --- manual mode and no evaluation -----------------------------------------

TEST(EvaluateSchedule, ManualModeHoldsTheManualTarget) {
    Preferences prefs;
    prefs.mode = Mode::Manual;
    prefs.manual = RawTarget{4000.0, 0.7, true, false};
    // Manual mode does not depend on the calendar, so even NaN and minus infinity give an
    // evaluation, whereas the clock and sun modes return none for them.
    for (const double instant :
         {0.0, 1'749'619'200.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(instant);
        const std::optional<ScheduleEvaluation> e = evaluate_schedule(prefs, instant, Zone::utc());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->phase, "Manual");
        EXPECT_EQ(e->next_phase, "Manual");
        EXPECT_EQ(e->phase_id, Phase::Manual);
        EXPECT_EQ(e->target, prefs.manual);
        EXPECT_FALSE(e->previous_target);
        EXPECT_EQ(e->fraction, 1.0);
        EXPECT_FALSE(e->next_change);
        EXPECT_FALSE(e->sunrise);
        EXPECT_FALSE(e->sunset);
        EXPECT_FALSE(e->fallback);
    }
}

// One way to get no evaluation at all: a change to valid Berlin sun preferences, an unusable
// instant, or both.
struct NoEvaluationCase {
    const char* name;
    PrefsSetup setup;
    double instant;
};

// The value 1e300 is finite, so testing for infinity and NaN is not enough; the instant must also
// be checked against the range of the calendar. The zone row differs from a valid name only in its
// capitals, so names are matched by case.
TEST(EvaluateSchedule, NoEvaluation) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr std::array<NoEvaluationCase, 7> cases{{
        {"sun mode without a location",
         [](Preferences& p) {
             p.mode = Mode::Sun;
             p.location.reset();
         },
         1'749'619'200.0},
        {"sun mode with a zone that does not parse",
         [](Preferences& p) { p.location->time_zone = "europe/berlin"; }, 1'749'619'200.0},
        {"sun mode with a latitude out of range",
         [](Preferences& p) { p.location->latitude = 90.5; }, 1'749'619'200.0},
        {"an instant that is not a number", no_change, std::numeric_limits<double>::quiet_NaN()},
        {"an infinite instant", no_change, inf},
        {"an instant before the calendar", no_change, -inf},
        {"an instant beyond the calendar", no_change, 1e300},
    }};
    for (const NoEvaluationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row from preferences that work, so the row's own change or instant
        // is the only reason for the empty result.
        Preferences prefs = sun_prefs(berlin_place());
        c.setup(prefs);
        EXPECT_FALSE(evaluate_schedule(prefs, c.instant, zone_named("Europe/Berlin")));
    }
}

// --- days that are not 24 hours long ---------------------------------------

// Every quarter of an hour of a local day, as the state object samples it, has
// an evaluation whose next change lies ahead, in a phase of the plan.
std::vector<ScheduleEvaluation> sample_day(const Preferences& prefs, CalendarDate date, Zone zone,
                                           std::vector<double>& instants) {
    std::vector<ScheduleEvaluation> evaluations;
    const double midnight = local_time_to_instant(0, date, zone);
    for (int j = 0; j < 96; ++j) {
        // Steps are elapsed time, not wall-clock time. On a 23-hour day the last sample, 23 h 45
        // min after midnight, falls at 00:45 of the next day; on a 25-hour day it falls at 22:45.
        const double instant = midnight + 900.0 * j;
        const std::optional<ScheduleEvaluation> e = evaluate_schedule(prefs, instant, zone);
        EXPECT_TRUE(e) << "no evaluation at quarter " << j;
        // A failed quarter is left out of both lists, so evaluations and instants still match by
        // index.
        if (!e) {
            continue;
        }
        // Reads the next change without checking for it, so the preferences passed in must not be
        // in manual mode, which has none.
        EXPECT_GT(*e->next_change, instant) << "quarter " << j;
        EXPECT_GE(static_cast<std::uint32_t>(e->phase_id), 1U);
        EXPECT_LE(static_cast<std::uint32_t>(e->phase_id), 6U);
        EXPECT_GE(e->fraction, 0.0);
        EXPECT_LE(e->fraction, 1.0);
        evaluations.push_back(*e);
        instants.push_back(instant);
    }
    return evaluations;
}

struct LocalPhase {
    int hour;
    int minute;
    const char* phase;
};

struct DaylightSavingCase {
    const char* name;
    CalendarDate date;
    std::array<LocalPhase, 5> phases;
};

// Berlin skips from 02:00 to 03:00 in March and repeats that hour in October. 02:30 therefore
// happens twice on the second date, but both times lie within Bedtime, so the expected phase does
// not depend on which one the conversion picks.
TEST(EvaluateSchedule, DaylightSavingDays) {
    constexpr std::array<DaylightSavingCase, 2> cases{{
        {"spring forward",
         date_of(2025, 3, 30),
         {{{1, 59, "Bedtime"},
           {3, 0, "Bedtime"},
           {8, 0, "Morning"},
           {12, 0, "Daylight"},
           {23, 30, "Bedtime"}}}},
        {"fall back",
         date_of(2025, 10, 26),
         {{{1, 59, "Bedtime"},
           {2, 30, "Bedtime"},
           {8, 0, "Morning"},
           {12, 0, "Daylight"},
           {23, 30, "Bedtime"}}}},
    }};
    const Zone berlin = zone_named("Europe/Berlin");
    const Preferences prefs;
    for (const DaylightSavingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> instants;
        // Called for the expectations inside it; the returned evaluations and the collected
        // instants are not used here.
        sample_day(prefs, c.date, berlin, instants);
        for (const LocalPhase& p : c.phases) {
            SCOPED_TRACE(std::to_string(p.hour) + ":" + std::to_string(p.minute));
            EXPECT_EQ(
                evaluate(prefs, local_instant(berlin, c.date, p.hour, p.minute), berlin).phase,
                p.phase);
        }
        // The night before ends at the Sunday wake, 08:00 local whatever the offset.
        const ScheduleEvaluation night =
            evaluate(prefs, local_instant(berlin, c.date, 1, 0), berlin);
        EXPECT_EQ(night.next_phase, "Morning");
        // From 01:00 to 08:00 local is six elapsed hours in March and eight in October, so a fixed
        // number of seconds would miss the wake time on both dates.
        EXPECT_EQ(night.next_change, local_instant(berlin, c.date, 8, 0));
    }
}

// The zone's calendar has a hole here, so stepping to the next date and stepping to the next local
// day are not the same thing.
TEST(EvaluateSchedule, AroundADaySkippedByItsZone) {
    // Samoa went from the end of 2011-12-29 (UTC-10) straight to 2011-12-31
    // (UTC+14). The night of the 29th runs on into the Saturday morning of the
    // 31st, with no day of the missing date in between.
    const Zone apia = zone_named("Pacific/Apia");
    const Preferences prefs;
    const CalendarDate thursday = date_of(2011, 12, 29);
    const CalendarDate saturday = date_of(2011, 12, 31);

    const double bedtime = local_instant(apia, thursday, 23, 0);
    const double saturday_wake = local_instant(apia, saturday, 8, 0);
    // 23:00 UTC-10 is 09:00 UTC on the 30th, 08:00 UTC+14 is 18:00 UTC.
    EXPECT_EQ(saturday_wake - bedtime, 9 * 3600.0);

    // From the end of the wind-down ramp at 21:00 the night target holds.
    for (double instant = local_instant(apia, thursday, 21, 0); instant < saturday_wake;
         instant += 600) {
        SCOPED_TRACE(instant);
        const ScheduleEvaluation e = evaluate(prefs, instant, apia);
        // Covers the eleven elapsed hours from 21:00 to 08:00 in ten-minute steps, so a plan made
        // for the missing Friday would show up as a Morning or Daylight in the middle of the
        // night.
        EXPECT_TRUE(e.phase_id == Phase::WindDown || e.phase_id == Phase::Bedtime) << e.phase;
        // The small margin only absorbs rounding at the end of the ramp.
        EXPECT_LE(e.target.kelvin, 2300.0 + 1e-9);
        EXPECT_GT(*e.next_change, instant);
    }
    const ScheduleEvaluation night = evaluate(prefs, bedtime + 60, apia);
    EXPECT_EQ(night.phase, "Bedtime");
    EXPECT_EQ(night.next_phase, "Morning");
    EXPECT_EQ(night.next_change, saturday_wake);

    // The missing date is left out because it has no local midnight to sample from. The first of
    // January checks that the days after the gap are ordinary again.
    for (const CalendarDate date : {thursday, saturday, date_of(2012, 1, 1)}) {
        std::vector<double> instants;
        sample_day(prefs, date, apia, instants);
    }
}


// --- the evaluator that keeps the plans of a date --------------------------

// One call of a caller that asks again and again: what changed before it.
struct EvaluatorStep {
    const char* what;
    // Applied to the preferences left by the steps before, so changes add up until one replaces
    // them, and the order of the steps matters.
    void (*change)(Preferences&);
    const char* system_zone;
    int days;  // after 2025-12-14 (Sunday), local to Berlin
    int hour;
    int minute;
};

void keep(Preferences&) {}
// Replaces the whole object, so the later bedtime and the strict profile set by earlier steps are
// gone from here on.
void to_sun(Preferences& p) { p = sun_prefs(berlin_place()); }
// 1410 minutes is 23:30.
void later_bed(Preferences& p) { p.weekday_bed = 1410; }
void strict(Preferences& p) { p.profile = Profile::Strict; }
void no_location(Preferences& p) { p.location.reset(); }
// Changes only the place and keeps the mode, so it has to follow the switch to sun mode to bring
// up the notice.
void polar_night(Preferences& p) {
    p.location = GeoLocation{"Tromsø, Norway", 69.6489, 18.95508, "Europe/Oslo"};
}
void to_manual(Preferences& p) { p.mode = Mode::Manual; }
void to_schedule(Preferences& p) { p.mode = Mode::Schedule; }
void warmer_manual(Preferences& p) { p.manual.kelvin = 3000.0; }

// Every call gives what evaluate_schedule gives for the same arguments, while
// the preferences, the system zone and the date change under it or stay: a
// kept plan never outlives what it was made from.
TEST(ScheduleEvaluator, GivesWhatTheEvaluationGivesWhateverChangedBetweenCalls) {
    constexpr std::array<EvaluatorStep, 18> steps{{
        {"first call", keep, "Europe/Berlin", 0, 7, 20},
        {"a tick later", keep, "Europe/Berlin", 0, 7, 21},
        {"the same instant again", keep, "Europe/Berlin", 0, 7, 21},
        {"across local midnight", keep, "Europe/Berlin", 1, 0, 5},
        {"a monday noon", keep, "Europe/Berlin", 1, 12, 0},
        {"another system zone, the same date there", keep, "Asia/Tokyo", 1, 12, 0},
        {"a monday evening", keep, "Europe/Berlin", 1, 22, 30},
        {"bed moved", later_bed, "Europe/Berlin", 1, 22, 30},
        {"back to the first zone", keep, "Europe/Berlin", 1, 22, 30},
        {"strict", strict, "Europe/Berlin", 1, 22, 30},
        {"sun mode", to_sun, "Asia/Tokyo", 1, 7, 20},
        {"sun mode after sunrise", keep, "Asia/Tokyo", 1, 8, 30},
        {"in the polar night, with its notice", polar_night, "Asia/Tokyo", 1, 12, 0},
        {"the notice a day later", keep, "Asia/Tokyo", 2, 12, 0},
        {"no location: no evaluation", no_location, "Asia/Tokyo", 2, 12, 0},
        {"manual", to_manual, "Asia/Tokyo", 2, 12, 0},
        {"manual target changed", warmer_manual, "Asia/Tokyo", 2, 12, 1},
        {"the schedule again", to_schedule, "Europe/Berlin", 2, 12, 1},
    }};
    const Zone berlin = zone_named("Europe/Berlin");
    Preferences prefs;
    // Evaluator and result both live across the steps. Whatever one step leaves in them must be
    // overwritten by the next: the notice has to vanish, and the step without a location has to
    // empty the result.
    ScheduleEvaluator evaluator;
    std::optional<ScheduleEvaluation> kept;
    for (const EvaluatorStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(prefs);
        const Zone system_zone = zone_named(step.system_zone);
        // Adding whole days of 86400 seconds keeps the Berlin hour, because no clock change falls
        // in these December days. Instants may also go back: sun mode is asked for 07:20 right
        // after 22:30 of the same day.
        const double instant = local_instant(berlin, date_of(2025, 12, 14), step.hour, step.minute) +
                               step.days * 86'400.0;
        evaluator.evaluate(prefs, instant, system_zone, kept);
        // Compares the optionals themselves, so an empty result must match an empty one, as in the
        // step without a location.
        EXPECT_EQ(kept, evaluate_schedule(prefs, instant, system_zone));
    }
}

}  // namespace
}  // namespace tawnlit
