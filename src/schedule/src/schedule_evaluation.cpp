/*
 * Works out which light target holds at an instant, which phase it belongs to and when the next
 * change comes. Phase points are walked out of the day planner date by date, merged into one list
 * in time order and sampled at the instant. The free function goes through all of this on each
 * call, while the evaluator keeps the preferences, zone and merged plans of earlier calls and
 * redoes only the stages whose inputs differ. Manual mode bypasses the zone, the planner and the
 * sampling in both.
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

// Indexed by the numeric phase id, so the order here must follow the values of Phase.
constexpr std::array<std::string_view, 7> phase_labels{
    "Manual", "Morning", "Daylight", "Warming", "Evening", "Wind-down", "Bedtime",
};

// The plans of the instant's date and of two dates on either side, so that
// ramps and next changes cross midnight whatever the clock settings.
constexpr std::int64_t days_around = 2;
// Two dates either side make five, so the merged array has room for exactly five full plans; a
// wider window needs a larger array, or merge_plans would drop the points that do not fit.
static_assert(static_cast<std::size_t>(2 * days_around + 1) * max_plan_points ==
              max_merged_plan_points);

std::uint32_t red_style_of(const RawTarget& target) {
    return static_cast<std::uint32_t>(red_style_code(target));
}

// Every field is set, so that a record used before keeps no trace of it.
void write_manual(const Preferences& prefs, ScheduleEvaluation& evaluation) {
    evaluation.next_change.reset();
    evaluation.sunrise.reset();
    evaluation.sunset.reset();
    evaluation.phase = phase_label(Phase::Manual);
    evaluation.next_phase = phase_label(Phase::Manual);
    evaluation.fallback.reset();
    evaluation.target = prefs.manual;
    evaluation.previous_target.reset();
    evaluation.fraction = 1.0;
    evaluation.phase_id = Phase::Manual;
}

// Sun mode without a location, or with one that is not valid, has no schedule.
bool has_schedule(const Preferences& prefs) {
    return prefs.mode != Mode::Sun ||
           (prefs.location && is_valid_location(*prefs.location, is_zone_name));
}

void merge_plans(const DayPlanner& planner, CalendarDate date, MergedPlans& plans) {
    // Sunrise, sunset and fallback come from the middle date alone; the dates around it give only
    // their points.
    DayPlan today = planner.plan(date);
    plans.sunrise = today.sunrise;
    plans.sunset = today.sunset;
    plans.fallback = std::move(today.fallback);
    plans.count = 0;
    PlanPointWalk walk(planner, date, -days_around, days_around);
    while (const std::optional<PhasePoint> point = next_plan_point(walk)) {
        if (plans.count < plans.points.size()) {
            plans.points[plans.count++] = *point;
        }
    }
    // The walk delivers date by date, which need not be time order, and the backward scan in
    // sample_plans relies on time order.
    sort_by_time_then_phase(std::span(plans.points).first(plans.count));
}

// The merged plans sampled at `instant` into `evaluation`, every field set;
// false when every point lies after the instant (or the instant is refused).
bool sample_plans(const MergedPlans& plans, double instant, ScheduleEvaluation& evaluation) {
    const std::size_t count = plans.count;
    const std::array<PhasePoint, max_merged_plan_points>& points = plans.points;
    std::array<SchedulePoint, max_merged_plan_points> schedule{};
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
    // Nothing has been written to the evaluation yet, so a false return leaves it as it was.
    if (sample.found == 0) {
        return false;
    }

    // The point that the sample took: the last one at or before the instant.
    std::size_t in_effect = count - 1;
    // Scanning from the back takes the last of several points at one time. With points at 100,
    // 200, 200 and 300 and the instant 250, index 3 is too late and index 2 is taken.
    while (in_effect > 0 && points[in_effect].time > instant) {
        --in_effect;
    }

    evaluation.previous_target.reset();
    evaluation.fraction = 1.0;
    if (in_effect > 0) {
        const PhasePoint& current = points[in_effect];
        const PhasePoint& previous = points[in_effect - 1];
        // A ramp ends at the next change at the latest. A point at 1000 with a ramp of 600 and the
        // next change at 1300 ramps for 300, so the instant 1150 gives the fraction 0.5. The test
        // for a positive ramp also keeps the division below from dividing by zero.
        const double ramp = std::min(current.ramp, sample.next_change - current.time);
        if (ramp > 0.0 && red_style_of(previous.target) != red_style_of(current.target)) {
            evaluation.previous_target = previous.target;
            evaluation.fraction = std::clamp((instant - current.time) / ramp, 0.0, 1.0);
        }
    }

    // Stays in place when no merged point has the time of the next change.
    evaluation.next_phase = phase_label(Phase::Morning);
    for (std::size_t i = 0; i < count; ++i) {
        // The times are compared exactly. Of several points at that time the first one, with the
        // lowest phase id, gives the label.
        if (points[i].time == sample.next_change) {
            const bool sunrise_follows =
                points[i].phase_id == Phase::Morning &&
                sample.phase_id == static_cast<std::uint32_t>(Phase::Morning);
            evaluation.next_phase =
                sunrise_follows ? sunrise_label : phase_label(points[i].phase_id);
            break;
        }
    }

    // Turns the style code back into two flags: any style but warm sets the first, and red-only
    // sets both.
    evaluation.target = clamp_target(RawTarget{sample.kelvin, sample.brightness,
                                               sample.red_style != TAWNLIT_RED_STYLE_WARM,
                                               sample.red_style == TAWNLIT_RED_STYLE_RED_ONLY});
    evaluation.next_change = sample.next_change;
    evaluation.sunrise = plans.sunrise;
    evaluation.sunset = plans.sunset;
    evaluation.fallback = plans.fallback;
    evaluation.phase = phase_label(sample.phase_id);
    evaluation.phase_id = static_cast<Phase>(sample.phase_id);
    return true;
}

}  // namespace

std::string_view phase_label(std::uint32_t phase_id) {
    // An id past the table takes the last label: 9 becomes index 6, "Bedtime".
    return phase_labels[std::min<std::size_t>(phase_id, phase_labels.size() - 1)];
}

std::string_view phase_label(Phase phase) { return phase_label(static_cast<std::uint32_t>(phase)); }

PlanPointWalk::PlanPointWalk(const Preferences& prefs, Zone system_zone, CalendarDate base,
                             std::int64_t first_offset, std::int64_t last_offset)
    : PlanPointWalk(DayPlanner(prefs, system_zone), base, first_offset, last_offset) {}

// Both offsets are included, so -2 to 2 visits five dates; a first offset beyond the last gives an
// empty walk.
PlanPointWalk::PlanPointWalk(const DayPlanner& planner, CalendarDate base,
                             std::int64_t first_offset, std::int64_t last_offset)
    : planner_(planner), base_(base), next_offset_(first_offset), last_offset_(last_offset) {}

std::optional<PhasePoint> next_plan_point(PlanPointWalk& walk) {
    while (walk.next_index_ >= walk.count_) {
        if (walk.next_offset_ > walk.last_offset_) {
            return std::nullopt;
        }
        const std::int64_t offset = walk.next_offset_++;
        // Emptied before the date is checked, so that a refused date yields no points instead of
        // handing out the previous date's again, and the loop moves on to the next offset.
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

// None when Sun mode lacks a valid location, when the instant has no local date, or when no point
// lies at or before it.
std::optional<ScheduleEvaluation> evaluate_schedule(const Preferences& prefs, double instant,
                                                    Zone system_zone) {
    ScheduleEvaluation evaluation;
    if (prefs.mode == Mode::Manual) {
        write_manual(prefs, evaluation);
        return evaluation;
    }
    if (!has_schedule(prefs)) {
        return std::nullopt;
    }
    const std::optional<LocalDateTime> local =
        local_date_time(instant, schedule_zone(prefs, system_zone));
    if (!local) {
        return std::nullopt;
    }
    MergedPlans plans;
    merge_plans(DayPlanner(prefs, system_zone), local->date, plans);
    if (!sample_plans(plans, instant, evaluation)) {
        return std::nullopt;
    }
    return evaluation;
}

void ScheduleEvaluator::evaluate(const Preferences& prefs, double instant, Zone system_zone,
                                 std::optional<ScheduleEvaluation>& result) {
    // The kept preferences and plans are left alone here, so a return from manual mode to the same
    // schedule can use them again.
    if (prefs.mode == Mode::Manual) {
        if (!result) {
            result.emplace();
        }
        write_manual(prefs, *result);
        return;
    }
    // Everything below depends on the preferences, the system zone and the
    // local date alone; while they stay, only the sampling is done again.
    if (!prefs_ || *prefs_ != prefs) {
        prefs_ = prefs;
        has_schedule_ = has_schedule(prefs);
        // Forgetting the system zone makes the next comparison fail, which renews the zone and in
        // turn drops the plans' date, so changed preferences always lead to new plans.
        system_zone_.reset();
    }
    if (!has_schedule_) {
        result.reset();
        return;
    }
    if (system_zone_ != system_zone) {
        system_zone_ = system_zone;
        zone_ = schedule_zone(*prefs_, system_zone);
        plans_date_.reset();
    }
    const std::optional<LocalDateTime> local = local_date_time(instant, *zone_);
    if (!local) {
        result.reset();
        return;
    }
    // Within one local date the plans are reused; a step across local midnight, in either
    // direction, moves the window and merges again.
    if (plans_date_ != local->date) {
        merge_plans(DayPlanner(*prefs_, system_zone), local->date, plans_);
        plans_date_ = local->date;
    }
    if (!result) {
        result.emplace();
    }
    if (!sample_plans(plans_, instant, *result)) {
        result.reset();
    }
}

}  // namespace tawnlit
