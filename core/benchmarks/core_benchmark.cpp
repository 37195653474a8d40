#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tawnlit/core.h"

namespace {

constexpr std::size_t kSamplesPerSpectrum = 81;

// Returns `value` in a way the optimiser cannot see through, so that calls with
// it are made at run time. (The in-out form of DoNotOptimize is avoided: with
// this compiler it can hand a double back corrupted.)
double opaque(double value) {
    benchmark::DoNotOptimize(&value);
    benchmark::ClobberMemory();
    return value;
}

// The exponents of Planck's law that the spectra at `kelvin` and at the 6500 K
// reference white pass to expm1: the floor that kelvin_to_gains is held against.
std::array<double, 2 * kSamplesPerSpectrum> planck_exponents(double kelvin) {
    std::array<double, 2 * kSamplesPerSpectrum> exponents{};
    for (std::size_t i = 0; i < kSamplesPerSpectrum; ++i) {
        const double micrometres = (380.0 + 5.0 * static_cast<double>(i)) / 1000.0;
        exponents[i] = 14387.76877 / (micrometres * kelvin);
        exponents[kSamplesPerSpectrum + i] = 14387.76877 / (micrometres * 6500.0);
    }
    return exponents;
}

void run_expm1_calls(const std::array<double, 2 * kSamplesPerSpectrum>& exponents) {
    // Hide the arguments from the optimiser so that every call is made afresh.
    benchmark::DoNotOptimize(exponents.data());
    benchmark::ClobberMemory();
    for (const double x : exponents) {
        benchmark::DoNotOptimize(std::expm1(x));
    }
}

void run_gains(double kelvin) {
    benchmark::DoNotOptimize(kelvin_to_gains(opaque(kelvin), 1.0, TAWNLIT_RED_STYLE_WARM));
}

void BM_KelvinToGains(benchmark::State& state) {
    const double kelvin = static_cast<double>(state.range(0));
    run_gains(kelvin);  // the first call builds the colour-matching table
    for (auto _ : state) {
        run_gains(kelvin);
    }
}
BENCHMARK(BM_KelvinToGains)->Arg(1500)->Arg(2700)->Arg(4000)->Arg(6000)->Arg(6500);

void BM_KelvinToGainsRedStyle(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelvin_to_gains(opaque(2700.0), 0.8, TAWNLIT_RED_STYLE_RED));
    }
}
BENCHMARK(BM_KelvinToGainsRedStyle);

void BM_Expm1TwoSpectra(benchmark::State& state) {
    const auto exponents = planck_exponents(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        run_expm1_calls(exponents);
    }
}
BENCHMARK(BM_Expm1TwoSpectra)->Arg(1500)->Arg(2700)->Arg(4000)->Arg(6000);

// A warm kelvin_to_gains may cost at most 1.5 times the 162 expm1 calls of its two
// spectra. Both are timed in alternating batches within the same iterations, so
// that clock changes and other load affect them alike; the counter "ratio" is
// the gains' time over the expm1 calls' time.
void BM_KelvinToGainsOverExpm1(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 64;
    const double kelvin = static_cast<double>(state.range(0));
    const auto exponents = planck_exponents(kelvin);
    run_gains(kelvin);

    Clock::duration gains_time{};
    Clock::duration expm1_time{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            run_gains(kelvin);
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            run_expm1_calls(exponents);
        }
        const auto end = Clock::now();
        gains_time += middle - start;
        expm1_time += end - middle;
    }
    const double gains_ns = std::chrono::duration<double, std::nano>(gains_time).count();
    const double expm1_ns = std::chrono::duration<double, std::nano>(expm1_time).count();
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    state.counters["gains_ns"] = gains_ns / calls;
    state.counters["expm1x162_ns"] = expm1_ns / calls;
    state.counters["ratio"] = expm1_ns > 0.0 ? gains_ns / expm1_ns : 0.0;
    state.SetLabel("ratio = kelvin_to_gains / 162 expm1, limit 1.5");
}
BENCHMARK(BM_KelvinToGainsOverExpm1)->Arg(1500)->Arg(2700)->Arg(4000)->Arg(6000);

// A schedule like the evaluation builds: six phases a day over three days.
std::vector<SchedulePoint> three_day_schedule() {
    constexpr std::array<double, 6> kKelvins{5000, 6500, 5000, 3400, 2700, 1900};
    constexpr std::array<double, 6> kOffsets{6.5, 8, 17, 20, 22, 23};
    std::vector<SchedulePoint> points;
    for (int day = 0; day < 3; ++day) {
        for (std::size_t phase = 0; phase < kKelvins.size(); ++phase) {
            points.push_back(SchedulePoint{
                .time = 86400.0 * day + 3600.0 * kOffsets[phase],
                .kelvin = kKelvins[phase],
                .brightness = 1.0 - 0.1 * static_cast<double>(phase),
                .ramp = 1800.0,
                .phase_id = static_cast<uint32_t>(phase + 1),
                .red_style = TAWNLIT_RED_STYLE_WARM,
            });
        }
    }
    return points;
}

void BM_InterpolateSchedule(benchmark::State& state) {
    const std::vector<SchedulePoint> points = three_day_schedule();
    double now = 86400.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(interpolate_schedule(points.data(), points.size(), now));
        now = now < 2 * 86400.0 ? now + 250.0 : 86400.0;
    }
}
BENCHMARK(BM_InterpolateSchedule);

void BM_SunTimes(benchmark::State& state) {
    int32_t day = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sun_times(day, 365, 51.5, -0.12));
        day = day < 365 ? day + 1 : 1;
    }
}
BENCHMARK(BM_SunTimes);

}  // namespace
