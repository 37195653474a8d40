// One local day's plan of phases: when each phase begins, over how long a ramp
// its colour target is reached, and the target itself; plus the three targets
// of the active profile that the plan (and the engine on its own) draws from.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/model/preferences.h"
#include "tawnlit/schedule/phase.h"
#include "tawnlit/schedule/zone.h"

namespace tawnlit {

// One point of a plan: from `time` (Unix seconds) the colour moves over `ramp`
// seconds from the previous point's target to `target`; a ramp of 0 is at once.
struct PhasePoint {
    double time = 0.0;
    double ramp = 0.0;
    RawTarget target{};
    Phase phase_id = Phase::Morning;  // never Phase::Manual

    friend bool operator==(const PhasePoint&, const PhasePoint&) = default;
};

// The most points one day's plan holds: Morning, Daylight, Warming, Evening,
// the early Morning of sun mode, Wind-down and Bedtime.
inline constexpr std::size_t max_plan_points = 7;

// The plan of one local date.
struct DayPlan {
    std::optional<double> sunrise;        // Unix seconds; sun mode, when the sun rises and sets
    std::optional<double> sunset;         // set together with `sunrise`
    std::vector<PhasePoint> points;       // 5 to 7, by time, ties by phase id
    std::optional<std::string> fallback;  // sun mode: why the clock times are in use

    friend bool operator==(const DayPlan&, const DayPlan&) = default;
};

// The notices of sun mode when the clock times stand in for the sun.
inline constexpr std::string_view no_sun_notice =
    "No sunrise or sunset today. Your clock and sleep times are in use.";
inline constexpr std::string_view sunrise_after_bedtime_notice =
    "Sunrise is after bedtime. Your clock and sleep times are in use.";

// The `day`, `evening` and `night` targets of the active profile: the stored
// custom phases of that profile when there are any, else the ones derived from
// `strength`; under strict the day kelvin is capped at 6000, and without
// `adjust_brightness` every brightness is 1. Pure; any thread.
[[nodiscard]] PhaseSettings phase_targets(const Preferences& prefs);

// The plan of `date`, a local date in schedule_zone(prefs, system_zone): wake
// and bed of the weekday or the weekend (bed on the following date when it is
// not after the wake), the evening time, in sun mode sunrise and sunset at the
// location, then the phase points. Never fails: in sun mode every reason not to
// follow the sun leaves the clock times in use and says so in `fallback`.
// Pure; any thread; reads only its arguments and the zone database.
[[nodiscard]] DayPlan build_day_plan(const Preferences& prefs, CalendarDate date, Zone system_zone);

// The plans of one set of preferences on several dates, with what they share
// (the schedule zone, whether the location is valid, the phase targets) worked
// out once. plan(date) equals build_day_plan(prefs, date, system_zone). Borrows
// `prefs`, which must outlive the planner and stay unchanged; const members
// may run on any thread.
class DayPlanner {
public:
    DayPlanner(const Preferences& prefs, Zone system_zone);

    [[nodiscard]] DayPlan plan(CalendarDate date) const;

    // The points of plan(date), in its order, without its notes; their count.
    [[nodiscard]] std::size_t plan_points(CalendarDate date,
                                          std::span<PhasePoint, max_plan_points> out) const;

    // Whether `date` has a local time at all in the schedule zone: false for a
    // date that the zone skipped when it moved across the date line.
    [[nodiscard]] bool zone_has_date(CalendarDate date) const;

private:
    struct Notes {
        std::optional<double> sunrise;
        std::optional<double> sunset;
        std::optional<std::string_view> fallback;
    };
    std::size_t compose(CalendarDate date, std::span<PhasePoint, max_plan_points> out,
                        Notes& notes) const;

    const Preferences* prefs_;
    Zone zone_;
    bool sun_mode_;        // sun mode with a location
    bool location_valid_;  // and that location is valid
    PhaseSettings targets_;
};

}  // namespace tawnlit
