// Speed of the two scans over the embedded table. Targets on a developer
// machine: a query that matches nothing reads every row in under 3 ms; "rom"
// collects its eight matches in under 0.5 ms.
#include <benchmark/benchmark.h>

#include "tawnlit/cities/cities.h"

namespace {

void search(benchmark::State& state, const char* query) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tawnlit::search_cities(query));
    }
}

void suggest(benchmark::State& state, const char* zone) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tawnlit::first_city_in_zone(zone));
    }
}

BENCHMARK_CAPTURE(search, no_match, "zzqx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, no_match_non_ascii, "\xc3\xb8zzq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, rom, "  ROM ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(suggest, unknown_zone, "UTC")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(suggest, europe_paris, "Europe/Paris")->Unit(benchmark::kMillisecond);

}  // namespace
