// One state object as a page asks for it every second: the view built from
// the engine and the update state, and written as compact JSON.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "tawnlit/commands/app_view.h"
#include "tawnlit/schedule/zone.h"

namespace tawnlit {
namespace {

// Fixed answers in place of real screens, so the capabilities and display list in the view are the
// same on each run and no hardware query enters the timing.
class TwoDisplays final : public DisplayBackend {
public:
    [[nodiscard]] Capabilities capabilities() const override {
        return {ColorMethod::GammaRamp, true, true, true, 1500.0, std::nullopt};
    }
    [[nodiscard]] std::vector<DisplayInfo> displays() const override {
        return {{"\\\\?\\DISPLAY#A", "Built-in display", true},
                {"\\\\?\\DISPLAY#B", "DELL U2720Q", false}};
    }
    [[nodiscard]] DisplayResult apply(const ApplyRequest&, std::span<const std::string>) override {
        return {};
    }
    [[nodiscard]] DisplayResult restore() override { return {}; }
};

// Shared body of both benchmarks. All set-up stays outside the loop, so the timing covers building
// the view, with its two uncontended locks, and writing the JSON.
void build_and_serialize(benchmark::State& state, Mode mode) {
    Preferences prefs;
    prefs.completed_setup = true;
    prefs.paused_until_resume = false;
    prefs.mode = mode;
    prefs.location = GeoLocation{"Berlin, Germany", 52.52, 13.41, "Europe/Berlin"};
    const Zone zone = Zone::parse("Europe/Berlin").value_or(Zone::utc());
    // A constant time keeps the evaluated point of the day equal between runs; in Berlin it is
    // 14:00 summer time.
    const double now = 1'749'643'200.0;  // 2025-06-11 12:00 UTC
    Engine engine(EngineStart{
        .preferences = LoadedPreferences{prefs, std::nullopt, false},
        .config_dir = std::filesystem::temp_directory_path(),
        .backend = std::make_unique<TwoDisplays>(),
        .now = now,
        .system_zone = zone,
        .read_system_zone = [zone] { return zone; },
    });
    // Evaluates the schedule once before the engine is moved into its lock; from then on the loop
    // reads it only through `shared_engine`.
    engine.refresh(now);
    SharedEngine shared_engine(std::move(engine));
    SharedUpdateState updates;

    for (auto _ : state) {
        auto view = build_app_view(shared_engine, updates);
        auto text = serialize_app_view(*view);
        // Keeps the compiler from discarding the text, which nothing else reads.
        benchmark::DoNotOptimize(text);
    }
}

void BM_StateObjectOnASchedule(benchmark::State& state) {
    build_and_serialize(state, Mode::Schedule);
}
void BM_StateObjectFollowingTheSun(benchmark::State& state) {
    build_and_serialize(state, Mode::Sun);
}

BENCHMARK(BM_StateObjectOnASchedule)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateObjectFollowingTheSun)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tawnlit
