// The cost of one gamma apply: on the simulated display system (the logic
// alone: two displays, 768 entries each, and one accepted write per display),
// and one round trip of a gamma ramp to a real X server (the dummy Xorg the
// tests use, or $DISPLAY when set); and what the engine's idle tick asks of
// the backend over X11, which must not allocate (operator new is counted).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "counted_allocations.h"
#include "simulated/simulated_display_system.h"
#include "support/dummy_xorg.h"
#include "support/temp_dir.h"
#include "windows/gamma_state.h"
#include "windows/math/display_list.h"
#include "windows/windows_display_backend.h"
#include "x11/x11_platform.h"

namespace tawnlit {
namespace {

void add_display(simulated::SimulatedDisplaySystem& system, int number) {
    simulated::SimulatedDisplay d;
    d.adapter_name = "\\\\.\\DISPLAY" + std::to_string(number);
    d.monitor_id = "\\\\?\\DISPLAY#SIM000" + std::to_string(number) + "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
    d.monitor_string = "Generic PnP Monitor";
    system.plug(std::move(d));
}

void BM_ApplyGammaTwoSimulatedDisplays(benchmark::State& state) {
    testing_support::TempDir dir;
    auto system = std::make_shared<simulated::SimulatedDisplaySystem>();
    add_display(*system, 1);
    add_display(*system, 2);
    auto gamma = open_gamma_state(system, dir.path() / "display", true);
    if (!gamma) {
        state.SkipWithError(gamma.error().message.c_str());
        return;
    }
    const std::vector<std::string> excluded;
    double blue = 0.5;
    for (auto _ : state) {
        blue = blue > 0.9 ? 0.5 : blue + 0.001;  // a fade: a new ramp every time
        auto result = apply_gamma(**gamma, {1.0, 0.8, blue}, excluded);
        benchmark::DoNotOptimize(result);
        // Keep the simulated write history from growing without bound.
        for (const char* name : {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"}) system->display(name).writes.clear();
    }
}
BENCHMARK(BM_ApplyGammaTwoSimulatedDisplays);

// The dummy Xorg the tests use, or the server of $DISPLAY when set (then
// `server` stays empty); the display name, or none with the reason skipped.
std::optional<std::string> x_server(benchmark::State& state,
                                    std::unique_ptr<testing_support::DummyXorg>& server) {
    if (const char* from_environment = std::getenv("DISPLAY"); from_environment != nullptr && *from_environment) {
        return std::string(from_environment);
    }
    auto started = testing_support::DummyXorg::start();
    if (!started) {
        state.SkipWithError(("no X server: " + started.error()).c_str());
        return std::nullopt;
    }
    server = std::move(*started);
    return server->display_name();
}

void BM_GammaRoundTripToX(benchmark::State& state) {
    std::unique_ptr<testing_support::DummyXorg> server;
    const std::optional<std::string> display_name = x_server(state, server);
    if (!display_name) return;
    auto api = x11::make_x11_display_api(display_name->c_str());
    const auto displays = enumerate_displays(*api);
    if (displays.empty()) {
        state.SkipWithError("the X server has no output with a CRTC");
        return;
    }
    ScopedDc dc = open_display_dc(*api, displays.front().gdi_name);
    GammaRamp ramp{};
    if (!dc || !api->get_device_gamma_ramp(dc.get(), ramp)) {
        state.SkipWithError("the CRTC gamma cannot be read");
        return;
    }
    for (auto _ : state) {
        const bool written = api->set_device_gamma_ramp(dc.get(), ramp);
        const bool read = api->get_device_gamma_ramp(dc.get(), ramp);
        benchmark::DoNotOptimize(written && read);
    }
}
BENCHMARK(BM_GammaRoundTripToX)->Unit(benchmark::kMicrosecond);

// An idle tick's question to the program's backend over X11: are the attached
// displays still the ones the colours were shown on? With nothing changed the
// answer comes from the kept list and the connection's quiet socket, which
// the question looks at itself, or, once the ticker's pause waits on the
// backend's watch (`watched`, as in the program), which it leaves to that.
void displays_at_rest_over_x(benchmark::State& state, bool watched) {
    std::unique_ptr<testing_support::DummyXorg> server;
    const std::optional<std::string> display_name = x_server(state, server);
    if (!display_name) return;
    testing_support::TempDir dir;
    auto backend = start_display_backend(
        dir.path() / "display", true,
        DisplayPlatform{x11::make_x11_display_api(display_name->c_str()), x11::make_x11_magnification_api(),
                        std::make_shared<SteadyWaitClock>()});
    const std::shared_ptr<DisplayChangeWatch> watch = watched ? backend->change_watch() : nullptr;
    if (watched && !watch) {
        state.SkipWithError("the backend has no watch of display changes");
        return;
    }
    const std::vector<std::string> keys = backend->display_keys();
    if (keys.empty() || !backend->displays_are(keys)) {
        state.SkipWithError("the X server has no output with a CRTC");
        return;
    }
    bool same = true;
    const long allocations_before = tawnlit::testing::allocations_so_far();
    for (auto _ : state) {
        same = backend->displays_are(keys) && same;
    }
    const long allocated = tawnlit::testing::allocations_so_far() - allocations_before;
    state.counters["allocations"] = static_cast<double>(allocated);
    if (!same) {
        state.SkipWithError("the displays changed at rest");
    } else if (allocated != 0) {
        state.SkipWithError("a question at rest allocated");
    }
}

void BM_DisplaysAtRestOverX(benchmark::State& state) { displays_at_rest_over_x(state, false); }
BENCHMARK(BM_DisplaysAtRestOverX);

void BM_DisplaysAtRestOverXWatched(benchmark::State& state) { displays_at_rest_over_x(state, true); }
BENCHMARK(BM_DisplaysAtRestOverXWatched);

}  // namespace
}  // namespace tawnlit
