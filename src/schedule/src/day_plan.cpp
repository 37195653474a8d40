#include "tawnlit/schedule/day_plan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "point_order.h"
#include "tawnlit/core.h"

namespace tawnlit {

namespace {

constexpr double seconds_per_minute = 60.0;
constexpr double seconds_per_day = 86'400.0;
constexpr std::int32_t noon_minutes = 720;
constexpr double strict_day_kelvin_cap = 6000.0;
// The evening starts at least this long after the morning, so the plan always
// has room for its Morning, Daylight, Warming and Evening in that order.
constexpr double shortest_day_seconds = 60.0;
constexpr double longest_wind_down_ramp_seconds = 3600.0;
// The early Morning at the clock wake of sun mode is only worth a point when
// sunrise comes at least this long after the wake.
constexpr double early_morning_lead_seconds = 1800.0;

bool is_weekend(CalendarDate date) {
    const std::chrono::weekday day = weekday_of(date);
    return day == std::chrono::Saturday || day == std::chrono::Sunday;
}

RawTarget without_red(RawTarget target) {
    target.red_night = false;
    target.red_only = false;
    return target;
}

struct SunOfDay {
    SunTimes times;
    double utc_midnight;  // the instant that the minutes of `times` count from
};

// Sunrise and sunset for the local `date` at a place. sun_times works on UTC
// days; the UTC day to ask for is the one whose solar noon lies nearest to
// noon of the local date. That is the date's own day number except where a
// zone's offset and its longitude disagree by more than twelve hours (zones
// west of the date line that keep a time east of it, such as Samoa or Tonga),
// where the day with the same number would give the next local day's sunrise.
SunOfDay sun_of_local_date(CalendarDate date, const GeoLocation& place, Zone zone) {
    const double local_noon = local_time_to_instant(noon_minutes, date, zone);
    const double solar_noon_after_midnight =
        (noon_minutes - 4.0 * place.longitude) * seconds_per_minute;
    CalendarDate best_day = date;
    double best_distance = std::numeric_limits<double>::infinity();
    // The date's own day first, so that it wins an exact tie.
    for (const std::int64_t shift : {0, -1, 1}) {
        const std::optional<CalendarDate> day = date_plus_days(date, shift);
        if (!day) {
            continue;
        }
        const double midnight = static_cast<double>(days_since_epoch(*day)) * seconds_per_day;
        const double distance = std::abs(midnight + solar_noon_after_midnight - local_noon);
        if (distance < best_distance) {
            best_distance = distance;
            best_day = *day;
        }
    }
    return SunOfDay{
        sun_times(static_cast<std::int32_t>(day_of_year(best_day)),
                  static_cast<std::int32_t>(days_in_year(best_day)), place.latitude,
                  place.longitude),
        static_cast<double>(days_since_epoch(best_day)) * seconds_per_day,
    };
}

}  // namespace

PhaseSettings phase_targets(const Preferences& prefs) {
    const bool strict = prefs.profile == Profile::Strict;
    PhaseSettings targets;
    if (const auto custom = prefs.custom_phases.find(profile_name(prefs.profile));
        custom != prefs.custom_phases.end()) {
        targets = custom->second;
    } else {
        const double s = prefs.strength;
        targets.day =
            clamp_target(RawTarget{strict ? 5600.0 - 1600.0 * s : 6500.0, 1.0, false, false});
        targets.evening = clamp_target(
            RawTarget{(strict ? 3200.0 : 3900.0) - 1000.0 * s, 1.0 - 0.2 * s, false, false});
        targets.night = clamp_target(RawTarget{(strict ? 2400.0 : 2800.0) - 1000.0 * s,
                                               1.0 - 0.5 * s, prefs.red_night, false});
    }
    if (strict) {
        targets.day.kelvin = std::isnan(targets.day.kelvin)
                                 ? strict_day_kelvin_cap
                                 : std::min(targets.day.kelvin, strict_day_kelvin_cap);
    }
    if (!prefs.adjust_brightness) {
        targets.day.brightness = 1.0;
        targets.evening.brightness = 1.0;
        targets.night.brightness = 1.0;
    }
    return targets;
}

DayPlan build_day_plan(const Preferences& prefs, CalendarDate date, Zone system_zone) {
    return DayPlanner(prefs, system_zone).plan(date);
}

DayPlanner::DayPlanner(const Preferences& prefs, Zone system_zone)
    : prefs_(&prefs),
      zone_(schedule_zone(prefs, system_zone)),
      sun_mode_(prefs.mode == Mode::Sun && prefs.location.has_value()),
      location_valid_(sun_mode_ && is_valid_location(*prefs.location, is_zone_name)),
      targets_(phase_targets(prefs)) {}

DayPlan DayPlanner::plan(CalendarDate date) const {
    std::array<PhasePoint, max_plan_points> points{};
    Notes notes;
    const std::size_t count = compose(date, points, notes);
    DayPlan plan;
    plan.sunrise = notes.sunrise;
    plan.sunset = notes.sunset;
    plan.points.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(count));
    if (notes.fallback) {
        plan.fallback = std::string(*notes.fallback);
    }
    return plan;
}

std::size_t DayPlanner::plan_points(CalendarDate date,
                                    std::span<PhasePoint, max_plan_points> out) const {
    Notes notes;
    return compose(date, out, notes);
}

bool DayPlanner::zone_has_date(CalendarDate date) const {
    const std::optional<CalendarDate> next = date_plus_days(date, 1);
    if (!next) {
        return true;
    }
    // The second before the next local midnight lies on `date` unless the
    // clocks jumped from an earlier date straight into the next one.
    const double next_midnight = local_time_to_instant(0, *next, zone_);
    const std::optional<LocalDateTime> before = local_date_time(next_midnight - 1.0, zone_);
    return !before || before->date >= date;
}

std::size_t DayPlanner::compose(CalendarDate date, std::span<PhasePoint, max_plan_points> out,
                                Notes& notes) const {
    const Preferences& prefs = *prefs_;
    const auto at = [this](std::int32_t minutes, CalendarDate day) {
        return local_time_to_instant(minutes, day, zone_);
    };

    const bool weekend = is_weekend(date);
    const std::int32_t wake_minutes = weekend ? prefs.weekend_wake : prefs.weekday_wake;
    const std::int32_t bed_minutes = weekend ? prefs.weekend_bed : prefs.weekday_bed;

    const double wake = at(wake_minutes, date);
    double bed = at(bed_minutes, date);
    if (!(wake < bed)) {
        if (const std::optional<CalendarDate> next = date_plus_days(date, 1)) {
            bed = at(bed_minutes, *next);
        }
    }
    double evening = at(prefs.evening_time, date);

    double morning = wake;
    bool follows_sun = false;
    if (sun_mode_) {
        if (!location_valid_) {
            notes.fallback = no_sun_notice;
        } else if (const SunOfDay sun = sun_of_local_date(date, *prefs.location, zone_);
                   sun.times.status != SunStatusNormal) {
            notes.fallback = no_sun_notice;
        } else {
            const double sunrise = sun.utc_midnight + sun.times.sunrise * seconds_per_minute;
            const double sunset = sun.utc_midnight + sun.times.sunset * seconds_per_minute;
            notes.sunrise = sunrise;
            notes.sunset = sunset;
            follows_sun = true;
            if (bed > sunrise) {
                morning = sunrise;
                evening = sunset + prefs.sunset_offset * seconds_per_minute;
            } else {
                notes.fallback = sunrise_after_bedtime_notice;
            }
        }
    }

    const PhaseSettings& targets = targets_;
    const double wind_start = std::max(morning + shortest_day_seconds,
                                       bed - prefs.wind_down_minutes * seconds_per_minute);
    const double evening_start =
        std::min(std::max(morning + shortest_day_seconds, evening), wind_start);
    const double third = std::max(evening_start - morning, shortest_day_seconds) / 3.0;
    const double morning_ramp = std::min(prefs.morning_ramp * seconds_per_minute, third);
    const double evening_ramp = std::min(prefs.evening_ramp * seconds_per_minute, third);

    std::size_t count = 0;
    const auto add = [&out, &count](PhasePoint point) { out[count++] = point; };
    add({morning, morning_ramp, targets.day, Phase::Morning});
    add({morning + morning_ramp, 0.0, targets.day, Phase::Daylight});
    add({evening_start - evening_ramp, evening_ramp, targets.evening, Phase::Warming});
    add({evening_start, 0.0, targets.evening, Phase::Evening});
    // Under comfort, a late sunrise gets a warm start at the clock wake first, so
    // the night target does not hold on until the sun is up.
    if (follows_sun && prefs.profile == Profile::Comfort && !notes.fallback &&
        morning - wake >= early_morning_lead_seconds) {
        add({wake, std::min(prefs.morning_ramp * seconds_per_minute, morning - wake),
             without_red(targets.evening), Phase::Morning});
    }
    if (prefs.wind_down_minutes > 0) {
        add({wind_start, std::min(longest_wind_down_ramp_seconds, std::max(0.0, bed - wind_start)),
             without_red(targets.night), Phase::WindDown});
    }
    add({bed, 0.0, targets.night, Phase::Bedtime});
    sort_by_time_then_phase(out.first(count));
    return count;
}

}  // namespace tawnlit
