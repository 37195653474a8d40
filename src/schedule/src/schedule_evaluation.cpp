/*
 * Turns the day plans around an instant into the schedule's state at that instant. A walk hands
 * out the points of consecutive dates one at a time, refilling its buffer from the planner
 * whenever a date's plan is used up. The evaluation gathers these points, sorts them, copies them
 * into the core's records for interpolation, and then reads labels and red-style ramps from the
 * same sorted list. Manual mode and an unusable sun location return before any plan is built.
 */
#include "tawnlit/schedule/schedule_evaluation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "point_order.h"
#include "tawnlit/core.h"

namespace tawnlit {

namespace {

// Indexed by the numeric value of Phase, so the order here must stay that of the enumerators'
// values.
constexpr std::array<std::string_view, 7> phase_labels{
    "Manual", "Morning", "Daylight", "Warming", "Evening", "Wind-down", "Bedtime",
};

// The plans of the instant's date and of two dates on either side, so that
// ramps and next changes cross midnight whatever the clock settings.
constexpr std::int64_t days_around = 2;
constexpr std::size_t max_merged_points =
    static_cast<std::size_t>(2 * days_around + 1) * max_plan_points;

std::uint32_t red_style_of(const RawTarget& target) {
    return static_cast<std::uint32_t>(red_style_code(target));
}

ScheduleEvaluation manual_evaluation(const Preferences& prefs) {
    ScheduleEvaluation evaluation;
    evaluation.phase = phase_label(Phase::Manual);
    evaluation.next_phase = phase_label(Phase::Manual);
    evaluation.target = prefs.manual;
    evaluation.phase_id = Phase::Manual;
    return evaluation;
}

}  // namespace

// An id beyond the table gets the last label: 9 is cut to index 6, "Bedtime".
std::string_view phase_label(std::uint32_t phase_id) {
    return phase_labels[std::min<std::size_t>(phase_id, phase_labels.size() - 1)];
}

std::string_view phase_label(Phase phase) { return phase_label(static_cast<std::uint32_t>(phase)); }

PlanPointWalk::PlanPointWalk(const Preferences& prefs, Zone system_zone, CalendarDate base,
                             std::int64_t first_offset, std::int64_t last_offset)
    : PlanPointWalk(DayPlanner(prefs, system_zone), base, first_offset, last_offset) {}

PlanPointWalk::PlanPointWalk(const DayPlanner& planner, CalendarDate base,
                             std::int64_t first_offset, std::int64_t last_offset)
    : planner_(planner), base_(base), next_offset_(first_offset), last_offset_(last_offset) {}

std::optional<PhasePoint> next_plan_point(PlanPointWalk& walk) {
    // A loop, not a single test: a date passed over leaves the count at 0, and the walk must go on
    // to the next offset instead of ending.
    while (walk.next_index_ >= walk.count_) {
        if (walk.next_offset_ > walk.last_offset_) {
            return std::nullopt;
        }
        const std::int64_t offset = walk.next_offset_++;
        walk.count_ = 0;
        walk.next_index_ = 0;
        // A date that the zone skipped would put a whole day's phases into the
        // hours around it, a daylight morning in the middle of the night.
        if (const std::optional<CalendarDate> date = date_plus_days(walk.base_, offset);
            date && walk.planner_.zone_has_date(*date)) {
            walk.count_ = walk.planner_.plan_points(*date, walk.points_);
        }
    }
    return walk.points_[walk.next_index_++];
}

std::optional<ScheduleEvaluation> evaluate_schedule(const Preferences& prefs, double instant,
                                                    Zone system_zone) {
    if (prefs.mode == Mode::Manual) {
        return manual_evaluation(prefs);
    }
    // The planner by itself would fall back to clock times here; this check gives no answer
    // instead.
    if (prefs.mode == Mode::Sun &&
        !(prefs.location && is_valid_location(*prefs.location, is_zone_name))) {
        return std::nullopt;
    }
    const Zone zone = schedule_zone(prefs, system_zone);
    const std::optional<LocalDateTime> local = local_date_time(instant, zone);
    if (!local) {
        return std::nullopt;
    }
    const DayPlanner planner(prefs, system_zone);
    // Built apart from the walk, which yields only points: sunrise, sunset and the notice come
    // from this plan.
    DayPlan today = planner.plan(local->date);

    std::array<PhasePoint, max_merged_points> points{};
    std::size_t count = 0;
    PlanPointWalk walk(planner, local->date, -days_around, days_around);
    while (const std::optional<PhasePoint> point = next_plan_point(walk)) {
        if (count < points.size()) {
            points[count++] = *point;
        }
    }
    // Neighbouring plans can overlap: a Friday wake of 07:00 with bed at 06:30 puts Bedtime on
    // Saturday 06:30, after a Saturday wake of 06:00. The search below needs ascending times.
    sort_by_time_then_phase(std::span(points).first(count));

    std::array<SchedulePoint, max_merged_points> schedule{};
    for (std::size_t i = 0; i < count; ++i) {
        const PhasePoint& point = points[i];
        schedule[i] = SchedulePoint{point.time,
                                    point.target.kelvin,
                                    point.target.brightness,
                                    point.ramp,
                                    static_cast<std::uint32_t>(point.phase_id),
                                    red_style_of(point.target)};
    }
    const ScheduleSample sample = interpolate_schedule(schedule.data(), count, instant);
    if (sample.found == 0) {
        return std::nullopt;
    }

    // The point that the sample took: the last one at or before the instant.
    std::size_t in_effect = count - 1;
    // Of points sharing a time the last wins: with times 50, 100, 100 and 160, instant 100 gives
    // index 2.
    while (in_effect > 0 && points[in_effect].time > instant) {
        --in_effect;
    }

    ScheduleEvaluation evaluation;
    if (in_effect > 0) {
        const PhasePoint& current = points[in_effect];
        const PhasePoint& previous = points[in_effect - 1];
        // A ramp is cut off where the next point takes over, so its progress still reaches 1: with
        // 1800 s set and 1200 s to the next change, 300 s in gives 0.25.
        const double ramp = std::min(current.ramp, sample.next_change - current.time);
        if (ramp > 0.0 && red_style_of(previous.target) != red_style_of(current.target)) {
            evaluation.previous_target = previous.target;
            evaluation.fraction = std::clamp((instant - current.time) / ramp, 0.0, 1.0);
        }
    }

    evaluation.next_phase = phase_label(Phase::Morning);
    for (std::size_t i = 0; i < count; ++i) {
        if (points[i].time == sample.next_change) {
            // A comfort plan in sun mode can hold two Morning points, one at the wake and one at
            // sunrise. With a wake of 07:00 and sunrise at 08:10, 07:30 is already Morning, so the
            // next one gets the sunrise label.
            const bool sunrise_follows =
                points[i].phase_id == Phase::Morning &&
                sample.phase_id == static_cast<std::uint32_t>(Phase::Morning);
            evaluation.next_phase =
                sunrise_follows ? sunrise_label : phase_label(points[i].phase_id);
            break;
        }
    }

    evaluation.target = clamp_target(RawTarget{sample.kelvin, sample.brightness,
                                               sample.red_style != TAWNLIT_RED_STYLE_WARM,
                                               sample.red_style == TAWNLIT_RED_STYLE_RED_ONLY});
    evaluation.next_change = sample.next_change;
    evaluation.sunrise = today.sunrise;
    evaluation.sunset = today.sunset;
    evaluation.fallback = std::move(today.fallback);
    evaluation.phase = phase_label(sample.phase_id);
    evaluation.phase_id = static_cast<Phase>(sample.phase_id);
    return evaluation;
}

}  // namespace tawnlit
