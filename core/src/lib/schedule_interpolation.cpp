#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "lib/target_clamp.h"
#include "tawnlit/core.h"

namespace tawnlit {
namespace {

// How long the last point of a schedule is taken to last.
constexpr double kLastPointSpan = 86400.0;

constexpr double kMiredScale = 1'000'000.0;

ScheduleSample default_sample(double now) {
    return ScheduleSample{.kelvin = kNeutralKelvin,
                          .brightness = kMaxBrightness,
                          .next_change = now,
                          .phase_id = 0,
                          .red_style = TAWNLIT_RED_STYLE_WARM,
                          .found = 0};
}

bool is_valid_point(const SchedulePoint& point) {
    return std::isfinite(point.time) && std::isfinite(point.kelvin) &&
           std::isfinite(point.brightness) && std::isfinite(point.ramp);
}

bool is_valid_schedule(std::span<const SchedulePoint> points) {
    if (!std::ranges::all_of(points, is_valid_point)) {
        return false;
    }
    // Equal times are allowed; only a step back in time is refused.
    return std::ranges::adjacent_find(points, [](const SchedulePoint& a, const SchedulePoint& b) {
               return a.time > b.time;
           }) == points.end();
}

double smoothstep(double e) { return e * e * (3.0 - 2.0 * e); }

// Blending in mireds (reciprocal kelvin) moves through warm temperatures at the
// pace the eye sees, rather than lingering near white as a linear blend would.
double mired_blend(double start_kelvin, double end_kelvin, double weight) {
    const double start = clamp_kelvin(start_kelvin);
    const double end = clamp_kelvin(end_kelvin);
    return kMiredScale / (weight * (kMiredScale / end) + (1.0 - weight) * (kMiredScale / start));
}

}  // namespace
}  // namespace tawnlit

extern "C" ScheduleSample interpolate_schedule(const SchedulePoint* points, size_t count,
                                               double now) {
    using namespace tawnlit;
    if (points == nullptr || count == 0 || count > TAWNLIT_MAX_SCHEDULE_POINTS ||
        !std::isfinite(now)) {
        return default_sample(now);
    }
    const std::span<const SchedulePoint> schedule(points, count);
    if (!is_valid_schedule(schedule)) {
        return default_sample(now);
    }

    // The last point at or before now; of equal times the later one wins.
    std::size_t index = count;
    while (index > 0 && schedule[index - 1].time > now) {
        --index;
    }
    if (index == 0) {
        return default_sample(now);
    }
    --index;

    const SchedulePoint& point = schedule[index];
    const SchedulePoint& start = index > 0 ? schedule[index - 1] : point;
    const double next_change =
        index + 1 < count ? schedule[index + 1].time : point.time + kLastPointSpan;

    // A ramp always ends by the next point's time.
    const double ramp = std::min(std::max(point.ramp, 0.0), next_change - point.time);
    const double progress = ramp > 0.0 ? std::clamp((now - point.time) / ramp, 0.0, 1.0) : 1.0;
    const double weight = smoothstep(progress);

    return ScheduleSample{
        .kelvin = mired_blend(start.kelvin, point.kelvin, weight),
        .brightness =
            clamp_brightness((point.brightness - start.brightness) * weight + start.brightness),
        .next_change = next_change,
        .phase_id = point.phase_id,
        .red_style = point.red_style,
        .found = 1,
    };
}
