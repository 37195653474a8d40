// The schedule is evaluated at every engine tick, once a second while a page
// is open, and 96 times for each state object (the day's colour segments); the
// 96 together should stay well under a millisecond.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tawnlit/schedule/day_plan.h"
#include "tawnlit/schedule/schedule_evaluation.h"

namespace tawnlit {
namespace {

constexpr CalendarDate wednesday{std::chrono::year{2025}, std::chrono::June, std::chrono::day{11}};
constexpr CalendarDate winter_monday{std::chrono::year{2025}, std::chrono::December,
                                     std::chrono::day{15}};

Zone berlin() { return Zone::parse("Europe/Berlin").value_or(Zone::utc()); }

Preferences schedule_prefs() { return Preferences{}; }

Preferences sun_prefs() {
    Preferences prefs;
    prefs.mode = Mode::Sun;
    prefs.location = GeoLocation{"Berlin, Germany", 52.52437, 13.41053, "Europe/Berlin"};
    return prefs;
}

void evaluate_once(benchmark::State& state, const Preferences& prefs, CalendarDate date) {
    const Zone zone = berlin();
    const double instant = local_time_to_instant(440, date, zone);  // 07:20
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate_schedule(prefs, instant, zone));
    }
}

// The state object's day: 96 evaluations a quarter of an hour apart from
// local midnight.
void evaluate_day(benchmark::State& state, const Preferences& prefs, CalendarDate date) {
    const Zone zone = berlin();
    const double midnight = local_time_to_instant(0, date, zone);
    for (auto _ : state) {
        for (int j = 0; j < 96; ++j) {
            benchmark::DoNotOptimize(evaluate_schedule(prefs, midnight + 900.0 * j, zone));
        }
    }
}

void BM_EvaluateSchedule(benchmark::State& state) {
    evaluate_once(state, schedule_prefs(), wednesday);
}
void BM_EvaluateSun(benchmark::State& state) { evaluate_once(state, sun_prefs(), winter_monday); }
void BM_EvaluateScheduleDay(benchmark::State& state) {
    evaluate_day(state, schedule_prefs(), wednesday);
}
void BM_EvaluateSunDay(benchmark::State& state) { evaluate_day(state, sun_prefs(), winter_monday); }

void BM_BuildDayPlanSun(benchmark::State& state) {
    const Preferences prefs = sun_prefs();
    const Zone zone = berlin();
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_day_plan(prefs, winter_monday, zone));
    }
}

BENCHMARK(BM_EvaluateSchedule);
BENCHMARK(BM_EvaluateSun);
BENCHMARK(BM_EvaluateScheduleDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateSunDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildDayPlanSun);

}  // namespace
}  // namespace tawnlit
