// Costs of the conversions that every engine refresh makes.
#include <benchmark/benchmark.h>

#include "tawnlit/schedule/zone.h"

namespace {

using std::chrono::year;

void BM_LocalTimeToInstant(benchmark::State& state) {
    // The zone is parsed before the loop so that only the conversion is timed.
    const tawnlit::Zone berlin = *tawnlit::Zone::parse("Europe/Berlin");
    const tawnlit::CalendarDate date = year(2025) / 6 / 1;
    std::int32_t minutes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tawnlit::local_time_to_instant(minutes, date, berlin));
        // 7 shares no factor with 1440, so the steps visit every minute of the day before
        // repeating: 1435 is followed by 2, not 0.
        minutes = (minutes + 7) % 1440;
    }
}
BENCHMARK(BM_LocalTimeToInstant);

// The worst case: a skipped day, where all 181 candidates are tried.
void BM_LocalTimeToInstantSkippedDay(benchmark::State& state) {
    const tawnlit::Zone apia = *tawnlit::Zone::parse("Pacific/Apia");
    // Samoa left out 30 December 2011 when it moved across the date line, so no local time exists
    // on this date.
    const tawnlit::CalendarDate date = year(2011) / 12 / 30;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tawnlit::local_time_to_instant(0, date, apia));
    }
}
BENCHMARK(BM_LocalTimeToInstantSkippedDay);

void BM_FormatLocalTime(benchmark::State& state) {
    const tawnlit::Preferences prefs;
    const tawnlit::Zone berlin = *tawnlit::Zone::parse("Europe/Berlin");
    double instant = 1'750'000'000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tawnlit::format_local_time(prefs, berlin, instant));
        // Steps of more than a minute make each call format a different minute from the one
        // before.
        instant += 61.0;
    }
}
BENCHMARK(BM_FormatLocalTime);

void BM_SystemTimeZone(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tawnlit::system_time_zone());
    }
}
BENCHMARK(BM_SystemTimeZone);

// Here the parse itself is the measured work, so it sits inside the loop.
void BM_ParseZone(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tawnlit::Zone::parse("America/Argentina/Buenos_Aires"));
    }
}
BENCHMARK(BM_ParseZone);

}  // namespace
