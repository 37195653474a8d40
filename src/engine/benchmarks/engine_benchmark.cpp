// One idle tick with the schedule in charge: the engine refreshes (system zone
// read, schedule evaluated), finds the gains on screen already and calls no
// backend. The parts are measured alongside, to see what dominates.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tawnlit/engine/engine.h"

namespace tawnlit {
namespace {

// Wednesday 2025-06-11 12:00 UTC: hours of Daylight ahead in every zone used here.
constexpr double noon = 1'749'643'200.0;

class IdleBackend final : public DisplayBackend {
public:
    [[nodiscard]] Capabilities capabilities() const override { return {}; }
    [[nodiscard]] std::vector<DisplayInfo> displays() const override { return {}; }
    [[nodiscard]] DisplayResult apply(const ApplyRequest&, std::span<const std::string>) override {
        ++applies;
        return {};
    }
    [[nodiscard]] DisplayResult restore() override { return {}; }
    long applies = 0;
};

Preferences active_schedule() {
    Preferences prefs;
    prefs.completed_setup = true;
    prefs.paused_until_resume = false;
    return prefs;
}

Engine idle_engine(SystemZoneReader read_zone, IdleBackend*& backend) {
    auto owned = std::make_unique<IdleBackend>();
    backend = owned.get();
    Engine engine(EngineStart{
        .preferences = LoadedPreferences{active_schedule(), std::nullopt, true},
        .config_dir = std::filesystem::temp_directory_path() / "tawnlit-engine-benchmark",
        .backend = std::move(owned),
        .now = noon,
        .system_zone = Zone::utc(),
        .read_system_zone = std::move(read_zone),
    });
    engine.tick(noon);  // the first tick applies; every later one is idle
    return engine;
}

void run_idle_ticks(benchmark::State& state, SystemZoneReader read_zone) {
    IdleBackend* backend = nullptr;
    Engine engine = idle_engine(std::move(read_zone), backend);
    const long applies_before = backend->applies;
    long i = 0;
    for (auto _ : state) {
        engine.tick(noon + 0.25 * static_cast<double>(++i % 1000));
    }
    if (backend->applies != applies_before) {
        state.SkipWithError("an idle tick called the backend");
    }
}

// The program's tick: the system zone as the platform gives it.
void BM_IdleTick(benchmark::State& state) { run_idle_ticks(state, &system_time_zone); }
BENCHMARK(BM_IdleTick);

// The same with the zone read taken out, to show what the read costs.
void BM_IdleTickFixedZone(benchmark::State& state) {
    const Zone zone = system_time_zone();
    run_idle_ticks(state, [zone] { return zone; });
}
BENCHMARK(BM_IdleTickFixedZone);

void BM_SystemTimeZone(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(system_time_zone());
    }
}
BENCHMARK(BM_SystemTimeZone);

void BM_EvaluateSchedule(benchmark::State& state) {
    const Preferences prefs = active_schedule();
    const Zone zone = system_time_zone();
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate_schedule(prefs, noon, zone));
    }
}
BENCHMARK(BM_EvaluateSchedule);

}  // namespace
}  // namespace tawnlit
