// One idle tick with the schedule in charge, and one in manual mode: the
// engine refreshes (system zone read, schedule evaluated), finds the gains on
// screen already and applies nothing. The parts are measured alongside, to see
// what dominates. An idle tick must not allocate: the program's operator new
// is counted here, and a tick that allocates fails its benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "counted_allocations.h"
#include "tawnlit/engine/engine.h"

namespace tawnlit {
namespace {

// Wednesday 2025-06-11 12:00 UTC: hours of Daylight ahead in every zone used here.
constexpr double noon = 1'749'643'200.0;

// Two displays whose list it keeps, as the program's backend does.
class IdleBackend final : public DisplayBackend {
public:
    [[nodiscard]] Capabilities capabilities() const override { return {}; }
    [[nodiscard]] std::vector<DisplayInfo> displays() const override {
        return {{.key = keys[0], .name = "One", .built_in = false},
                {.key = keys[1], .name = "Two", .built_in = false}};
    }
    [[nodiscard]] bool displays_are(std::span<const std::string> known) const override {
        return std::ranges::equal(keys, known);
    }
    [[nodiscard]] DisplayResult apply(const ApplyRequest&, std::span<const std::string>) override {
        ++applies;
        return {};
    }
    [[nodiscard]] DisplayResult restore() override { return {}; }
    long applies = 0;
    // Longer than any text kept inside a string's own storage.
    std::array<std::string, 2> keys{"\\\\?\\DISPLAY#ONE#4&1a2b3c4d&0&UID1",
                                    "\\\\?\\DISPLAY#TWO#4&1a2b3c4d&0&UID2"};
};

Preferences active_schedule() {
    Preferences prefs;
    prefs.completed_setup = true;
    prefs.paused_until_resume = false;
    return prefs;
}

Preferences active_manual() {
    Preferences prefs = active_schedule();
    prefs.mode = Mode::Manual;
    prefs.manual = RawTarget{4000.0, 0.9, false, false};
    return prefs;
}

// Sun mode far north in June: the early Morning, the sunrise and the notes of
// the day, with a zone of its own (and a notice in the polar summer).
Preferences active_sun() {
    Preferences prefs = active_schedule();
    prefs.mode = Mode::Sun;
    prefs.location = GeoLocation{"Tromsø, Norway", 69.6489, 18.95508, "Europe/Oslo"};
    return prefs;
}

Engine idle_engine(Preferences prefs, SystemZoneReader read_zone, IdleBackend*& backend) {
    auto owned = std::make_unique<IdleBackend>();
    backend = owned.get();
    Engine engine(EngineStart{
        .preferences = LoadedPreferences{std::move(prefs), std::nullopt, true},
        .config_dir = std::filesystem::temp_directory_path() / "tawnlit-engine-benchmark",
        .backend = std::move(owned),
        .now = noon,
        .system_zone = Zone::utc(),
        .read_system_zone = std::move(read_zone),
    });
    // The first ticks apply (a target away from neutral fades in over a
    // second); every later one is idle.
    engine.tick(noon);
    engine.tick(noon + 2.0);
    return engine;
}

void run_idle_ticks(benchmark::State& state, Preferences prefs, SystemZoneReader read_zone) {
    IdleBackend* backend = nullptr;
    Engine engine = idle_engine(std::move(prefs), std::move(read_zone), backend);
    const long applies_before = backend->applies;
    const long allocations_before = tawnlit::testing::allocations_so_far();
    long i = 0;
    for (auto _ : state) {
        engine.tick(noon + 0.25 * static_cast<double>(++i % 1000));
    }
    const long allocated = tawnlit::testing::allocations_so_far() - allocations_before;
    state.counters["allocations"] = static_cast<double>(allocated);
    if (backend->applies != applies_before) {
        state.SkipWithError("an idle tick called the backend");
    } else if (allocated != 0) {
        state.SkipWithError("an idle tick allocated");
    }
}

// The program's tick: the system zone as the platform gives it.
void BM_IdleTick(benchmark::State& state) {
    run_idle_ticks(state, active_schedule(), &system_time_zone);
}
BENCHMARK(BM_IdleTick);

void BM_IdleTickManual(benchmark::State& state) {
    run_idle_ticks(state, active_manual(), &system_time_zone);
}
BENCHMARK(BM_IdleTickManual);

void BM_IdleTickSun(benchmark::State& state) {
    run_idle_ticks(state, active_sun(), &system_time_zone);
}
BENCHMARK(BM_IdleTickSun);

// The same with the zone read taken out, to show what the read costs.
void BM_IdleTickFixedZone(benchmark::State& state) {
    const Zone zone = system_time_zone();
    run_idle_ticks(state, active_schedule(), [zone] { return zone; });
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
