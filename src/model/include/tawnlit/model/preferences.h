// The user's preferences: the record that the engine owns, its member types,
// their defaults, the built-in presets and the repair step that every loaded or
// patched record goes through.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tawnlit {

// One colour target. `red_night` carries the red style "red", `red_only` the
// style "redOnly"; a target that went through clamp_target never has
// `red_only` without `red_night`.
struct RawTarget {
    double kelvin = 6500.0;      // 1500..6500
    double brightness = 1.0;     // 0.2..1.0
    bool red_night = false;
    bool red_only = false;

    friend bool operator==(const RawTarget&, const RawTarget&) = default;
};

inline constexpr double min_kelvin = 1500.0;
inline constexpr double max_kelvin = 6500.0;
inline constexpr double min_brightness = 0.2;
inline constexpr double max_brightness = 1.0;

// The target clamp: a kelvin that is not finite becomes 6500, else it is clamped
// to 1500..6500; a brightness that is not finite becomes 1.0, else it is clamped
// to 0.2..1.0; `red_night` becomes `red_night || red_only`. Pure.
[[nodiscard]] RawTarget clamp_target(RawTarget target);

// The red-style code that carries a target's red style into the colour maths:
// 2 when `red_only` is set, else 1 when `red_night` is set, else 0. Pure.
[[nodiscard]] std::int32_t red_style_code(const RawTarget& target);

// A chosen place. Reading does not check it; see is_valid_location.
struct GeoLocation {
    std::string name;          // display label
    double latitude = 0.0;     // degrees north, -90..90
    double longitude = 0.0;    // degrees east, -180..180
    std::string time_zone;     // IANA zone name

    friend bool operator==(const GeoLocation&, const GeoLocation&) = default;
};

// A named target: one of the built-in presets or one of the user's.
struct DisplayPreset {
    std::string id;
    std::string name;
    RawTarget target;

    friend bool operator==(const DisplayPreset&, const DisplayPreset&) = default;
};

// The three targets of a profile's day.
struct PhaseSettings {
    RawTarget day;
    RawTarget evening;
    RawTarget night;

    friend bool operator==(const PhaseSettings&, const PhaseSettings&) = default;
};

// How the target is chosen. Stored and sent as "manual", "schedule", "sun".
enum class Mode : std::uint8_t { Manual = 0, Schedule = 1, Sun = 2 };

// Which derived phase targets apply. Stored and sent as "comfort", "strict".
enum class Profile : std::uint8_t { Comfort = 0, Strict = 1 };

// "manual", "schedule", "sun".
[[nodiscard]] std::string_view mode_name(Mode mode);
// The mode of exactly one of those strings (case-sensitive), else none.
[[nodiscard]] std::optional<Mode> parse_mode(std::string_view text);
// "comfort", "strict".
[[nodiscard]] std::string_view profile_name(Profile profile);
// The profile of exactly one of those strings (case-sensitive), else none.
[[nodiscard]] std::optional<Profile> parse_profile(std::string_view text);

// Custom phase targets per profile name. Ordered by key in byte order, so
// "comfort" always comes before "strict" wherever the map is written.
using CustomPhases = std::map<std::string, PhaseSettings, std::less<>>;

// Everything the user has chosen. The member order is the key order of every
// serialised form; the initialisers are the defaults of a fresh installation.
struct Preferences {
    std::uint32_t version = 2;
    bool completed_setup = false;
    Mode mode = Mode::Schedule;
    Profile profile = Profile::Comfort;
    RawTarget manual{};
    std::optional<RawTarget> held_target;   // never set in manual mode after normalisation
    double strength = 0.5;                  // 0..1
    bool adjust_brightness = true;
    bool red_night = false;
    std::optional<GeoLocation> location;    // valid or none after normalisation
    std::int32_t weekday_bed = 1380;        // minutes after local midnight, 0..1439
    std::int32_t weekday_wake = 420;
    std::int32_t weekend_bed = 1410;
    std::int32_t weekend_wake = 480;
    std::int32_t evening_time = 1080;
    std::int32_t morning_ramp = 45;         // 5..120
    std::int32_t evening_ramp = 60;         // 5..180
    std::int32_t sunset_offset = 0;         // -120..120
    std::int32_t wind_down_minutes = 180;   // 0..180; 0 means no wind-down phase
    CustomPhases custom_phases;
    std::vector<DisplayPreset> custom_presets;
    std::vector<std::string> excluded_displays;
    bool paused_until_resume = true;
    std::optional<double> pause_until;      // Unix seconds
    bool launch_at_login = true;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

// Answers whether a text is exactly one of the time-zone database's zone names,
// letter case included. The model knows no zone database of its own: callers
// pass tawnlit::is_zone_name (tawnlit/schedule/zone.h), tests pass their own.
using ZoneNameCheck = bool (*)(std::string_view name);

// True when both coordinates are finite and within range (bounds included) and
// `time_zone` is a zone name by `is_zone_name`. The name is not looked at. Pure.
[[nodiscard]] bool is_valid_location(const GeoLocation& location, ZoneNameCheck is_zone_name);

// Repairs a loaded or patched record in place: version 2, no held target in
// manual mode, strength, clock times, ramps and offsets clamped into their
// ranges, an invalid location removed, custom day and evening targets clamped
// (the "strict" day capped at 6000 K) with their red flags cleared. Does not
// touch `manual`, `held_target` outside manual mode or preset targets.
void normalize_preferences(Preferences& prefs, ZoneNameCheck is_zone_name);

// The five built-in presets, "daylight", "coding", "reading", "evening",
// "bedtime", in this order; a fresh list on every call.
[[nodiscard]] std::vector<DisplayPreset> builtin_presets();

// Deep copies, for the state object and for evaluations with a temporary
// strength. Nothing copied is ever written back.
[[nodiscard]] Preferences clone_preferences(const Preferences& prefs);
[[nodiscard]] std::vector<DisplayPreset> clone_presets(const std::vector<DisplayPreset>& presets);

}  // namespace tawnlit
