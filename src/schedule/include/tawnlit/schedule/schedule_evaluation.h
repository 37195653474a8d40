// What the schedule asks for at one instant: the plans of the days around it
// merged into one list of points and sampled there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tawnlit/model/preferences.h"
#include "tawnlit/schedule/day_plan.h"
#include "tawnlit/schedule/phase.h"
#include "tawnlit/schedule/zone.h"

namespace tawnlit {

// The schedule at an instant.
struct ScheduleEvaluation {
    std::optional<double> next_change;    // Unix seconds of the next point; none in manual mode
    std::optional<double> sunrise;        // of the plan of the instant's local date
    std::optional<double> sunset;         // of that plan
    std::string phase;                    // label of the phase in effect
    std::string next_phase;               // label of the phase that begins at `next_change`
    std::optional<std::string> fallback;  // notice of that plan
    RawTarget target{};                   // the colour target at the instant
    // While a ramp leads from a point of another red style: that point's target,
    // and the linear progress 0..1 of the ramp (1 when there is none).
    std::optional<RawTarget> previous_target;
    double fraction = 1.0;
    Phase phase_id = Phase::Manual;

    friend bool operator==(const ScheduleEvaluation&, const ScheduleEvaluation&) = default;
};

// Walks the points of the plans of consecutive local dates: for each day offset
// from `first_offset` to `last_offset` (inclusive, ascending) the plan of
// date_plus_days(base, offset), its points in the plan's order. An offset whose
// date lies outside the calendar, or that the schedule zone skipped, is passed
// over. Borrows `prefs`, which must outlive the walk. One thread at a time.
class PlanPointWalk {
public:
    PlanPointWalk(const Preferences& prefs, Zone system_zone, CalendarDate base,
                  std::int64_t first_offset, std::int64_t last_offset);
    // The same walk over the plans of a planner already at hand.
    PlanPointWalk(const DayPlanner& planner, CalendarDate base, std::int64_t first_offset,
                  std::int64_t last_offset);

private:
    friend std::optional<PhasePoint> next_plan_point(PlanPointWalk& walk);

    DayPlanner planner_;
    CalendarDate base_;
    std::int64_t next_offset_;
    std::int64_t last_offset_;
    std::array<PhasePoint, max_plan_points> points_{};
    std::size_t count_ = 0;
    std::size_t next_index_ = 0;
};

// The walk's next point, or none once the last offset's plan is used up.
[[nodiscard]] std::optional<PhasePoint> next_plan_point(PlanPointWalk& walk);

// The most points the plans of the five dates around an instant hold.
inline constexpr std::size_t max_merged_plan_points = 5 * max_plan_points;

// The points of the plans of a local date and of the two dates on either
// side, merged in order, with the notes of that date's own plan.
struct MergedPlans {
    std::array<PhasePoint, max_merged_plan_points> points{};
    std::size_t count = 0;
    std::optional<double> sunrise;
    std::optional<double> sunset;
    std::optional<std::string> fallback;
};

// The schedule at `instant`. Manual mode: the stored manual target, "Manual",
// no next change. Otherwise the plans of the instant's local date in the
// schedule zone and of the two dates on either side, sampled at the instant.
// None in sun mode without a valid location, for an instant that is not finite
// or has no local date, and when every point lies after the instant.
// Pure: keeps nothing between calls; any thread.
[[nodiscard]] std::optional<ScheduleEvaluation> evaluate_schedule(const Preferences& prefs,
                                                                  double instant, Zone system_zone);

// The schedule evaluation for a caller that asks for it again and again (the
// engine, four times a second): the same result as evaluate_schedule, but the
// merged plans of the instant's local date are kept while the preferences, the
// system zone and that date stay the same, and the result is written into the
// caller's record, so that a call that finds nothing changed builds no plan
// and allocates nothing. One thread at a time.
class ScheduleEvaluator {
public:
    // `result` becomes evaluate_schedule(prefs, instant, system_zone).
    void evaluate(const Preferences& prefs, double instant, Zone system_zone,
                  std::optional<ScheduleEvaluation>& result);

private:
    std::optional<Preferences> prefs_;      // the preferences the rest was worked out for
    bool has_schedule_ = false;             // not sun mode without a valid location
    std::optional<Zone> system_zone_;       // the system zone the plans were made in
    std::optional<Zone> zone_;              // the schedule zone of both
    std::optional<CalendarDate> plans_date_;  // the local date of `plans_`
    MergedPlans plans_;
};

}  // namespace tawnlit
