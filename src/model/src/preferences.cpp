/*
 * Keeps preference values within their ranges and translates modes and profiles to and from their
 * names. One table per enumeration serves both directions, so a name that is written can be parsed
 * again. clamp_target repairs a single target and is also applied to the built-in presets, while
 * normalize_preferences repairs a whole record in place, drops a location that fails
 * is_valid_location and treats custom phases more strictly than clamp_target does. The functions
 * share only constant tables.
 */
#include "tawnlit/model/preferences.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tawnlit {

namespace {

constexpr double default_strength = 0.5;
constexpr double strict_day_kelvin_cap = 6000.0;
constexpr std::int32_t last_minute_of_day = 1439;

constexpr std::array<std::pair<Mode, std::string_view>, 3> mode_names{{
    {Mode::Manual, "manual"},
    {Mode::Schedule, "schedule"},
    {Mode::Sun, "sun"},
}};

constexpr std::array<std::pair<Profile, std::string_view>, 2> profile_names{{
    {Profile::Comfort, "comfort"},
    {Profile::Strict, "strict"},
}};

// Kelvin and brightness clamped; the red flags are the caller's business.
void clamp_numbers(RawTarget& target) {
    // std::clamp would let NaN through, because every comparison with NaN is false, so values that
    // are not finite take the maximum instead.
    target.kelvin = std::isfinite(target.kelvin) ? std::clamp(target.kelvin, min_kelvin, max_kelvin)
                                                 : max_kelvin;
    target.brightness = std::isfinite(target.brightness)
                            ? std::clamp(target.brightness, min_brightness, max_brightness)
                            : max_brightness;
}

void repair_custom_target(RawTarget& target) {
    clamp_numbers(target);
    target.red_night = false;
    target.red_only = false;
}

}  // namespace

RawTarget clamp_target(RawTarget target) {
    clamp_numbers(target);
    // Red-only implies red night: a target that arrives with just red_only leaves with both flags
    // set.
    target.red_night = target.red_night || target.red_only;
    return target;
}

std::int32_t red_style_code(const RawTarget& target) {
    // Tested first because a clamped target with red_only also has red_night, and would otherwise
    // give 1 instead of 2.
    if (target.red_only) {
        return 2;
    }
    return target.red_night ? 1 : 0;
}

std::string_view mode_name(Mode mode) {
    for (const auto& [value, name] : mode_names) {
        if (value == mode) {
            return name;
        }
    }
    // Reached only for a value that is not in the table.
    return "schedule";
}

std::optional<Mode> parse_mode(std::string_view text) {
    for (const auto& [value, name] : mode_names) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view profile_name(Profile profile) {
    for (const auto& [value, name] : profile_names) {
        if (value == profile) {
            return name;
        }
    }
    return "comfort";
}

std::optional<Profile> parse_profile(std::string_view text) {
    for (const auto& [value, name] : profile_names) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

// The bounds are inclusive: latitude 90 passes, 90.5 does not, and NaN fails. The null test stands
// before the call, so without a zone check no location is valid.
bool is_valid_location(const GeoLocation& location, ZoneNameCheck is_zone_name) {
    return std::isfinite(location.latitude) && std::fabs(location.longitude) <= 180.0 &&
           std::fabs(location.latitude) <= 90.0 && std::isfinite(location.longitude) &&
           is_zone_name != nullptr && is_zone_name(location.time_zone);
}

void normalize_preferences(Preferences& prefs, ZoneNameCheck is_zone_name) {
    prefs.version = 2;
    // Manual mode keeps no held target; in the other modes it passes through unchanged.
    if (prefs.mode == Mode::Manual) {
        prefs.held_target.reset();
    }
    prefs.strength = std::isfinite(prefs.strength) ? std::clamp(prefs.strength, 0.0, 1.0) : default_strength;
    // Minutes of the day, 0 to 1439: 1440 becomes 1439 and -5 becomes 0.
    for (std::int32_t* time : {&prefs.weekday_bed, &prefs.weekday_wake, &prefs.weekend_bed,
                               &prefs.weekend_wake, &prefs.evening_time}) {
        *time = std::clamp(*time, 0, last_minute_of_day);
    }
    prefs.morning_ramp = std::clamp(prefs.morning_ramp, 5, 120);
    prefs.evening_ramp = std::clamp(prefs.evening_ramp, 5, 180);
    prefs.sunset_offset = std::clamp(prefs.sunset_offset, -120, 120);
    prefs.wind_down_minutes = std::clamp(prefs.wind_down_minutes, 0, 180);
    // A bad location is dropped whole, since a latitude of 95 clamped to 90 would name another
    // place.
    if (prefs.location && !is_valid_location(*prefs.location, is_zone_name)) {
        prefs.location.reset();
    }
    for (auto& [key, phases] : prefs.custom_phases) {
        // std::min would hand NaN on, and the repair below would then turn it into max_kelvin;
        // hence the separate test and this order. Among finite values, 6500 becomes 6000 and 5000
        // stays.
        if (key == profile_name(Profile::Strict)) {
            // A day kelvin that is not a number takes the cap too.
            phases.day.kelvin = std::isnan(phases.day.kelvin)
                                    ? strict_day_kelvin_cap
                                    : std::min(phases.day.kelvin, strict_day_kelvin_cap);
        }
        repair_custom_target(phases.day);
        repair_custom_target(phases.evening);
    }
}

std::vector<DisplayPreset> builtin_presets() {
    struct Builtin {
        std::string_view id;
        std::string_view name;
        double kelvin;
        double brightness;
    };
    static constexpr std::array<Builtin, 5> builtins{{
        {"daylight", "Daylight", 6500.0, 1.0},
        {"coding", "Coding", 5000.0, 0.95},
        {"reading", "Reading", 4500.0, 0.9},
        {"evening", "Evening", 3000.0, 0.8},
        {"bedtime", "Bedtime", 2000.0, 0.6},
    }};
    // Each call builds a new list with its own strings, so a caller may change the result without
    // affecting later calls.
    std::vector<DisplayPreset> presets;
    presets.reserve(builtins.size());
    for (const Builtin& builtin : builtins) {
        presets.push_back(DisplayPreset{
            std::string(builtin.id), std::string(builtin.name),
            clamp_target(RawTarget{builtin.kelvin, builtin.brightness, false, false})});
    }
    return presets;
}

Preferences clone_preferences(const Preferences& prefs) {
    // Every member is a value type: a copy shares nothing with the original.
    return prefs;
}

std::vector<DisplayPreset> clone_presets(const std::vector<DisplayPreset>& presets) {
    return presets;
}

}  // namespace tawnlit
