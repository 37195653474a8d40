/*
 * Turns the engine's state into the AppView that a page shows, and that view into JSON text.
 * view_of_engine fills the view from an engine that its caller has locked; build_app_view holds
 * that lock, lets it go, and then locks the update state to add the version on offer and the last
 * check error. serialize_app_view writes the finished view and refuses text that is not UTF-8.
 * Inside view_of_engine the order of steps counts, since the heading, status and adjustment texts
 * read flags already set on the view.
 */
#include "tawnlit/commands/app_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "tawnlit/shell_api/shell_errors.h"
#include "tawnlit/config/build_settings.h"
#include "tawnlit/json/json.h"
#include "tawnlit/model/preferences_json.h"
#include "tawnlit/schedule/day_plan.h"
#include "tawnlit/schedule/schedule_evaluation.h"
#include "tawnlit/schedule/zone.h"

namespace tawnlit {
namespace {

// While saving is disabled its reason leads the banner for the rest of the
// process, so that no page lets the user believe a choice is kept; a later
// notice follows it.
std::optional<std::string> banner_text(const Engine& engine) {
    // With a reason "A" and a notice "B" the banner reads "A B"; a notice that repeats the reason
    // is not shown twice. With neither, the result is empty.
    const std::optional<std::string>& reason = engine.saving_disabled_reason;
    if (!reason) return engine.notice;
    if (!engine.notice || *engine.notice == *reason) return reason;
    return *reason + " " + *engine.notice;
}

constexpr double seconds_per_day = 86'400.0;
// The division is in double, so a count that does not divide the day evenly loses nothing to
// integer rounding.
constexpr double seconds_per_segment = seconds_per_day / day_segment_count;
// The kelvin that the timeline shows for a red target, whatever its kelvin.
constexpr double red_segment_kelvin = 1500.0;

// An instant as a fraction of the local day that begins at `midnight`.
double day_fraction(double instant, double midnight) {
    // Six hours after midnight is 21,600 / 86,400 = 0.25. An instant before midnight gives 0 and
    // one past the 24th hour gives 1.
    const double fraction = (instant - midnight) / seconds_per_day;
    // NaN is caught first, because std::clamp has no usable answer for it.
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

// Keeps a missing instant missing, so that a day without a sunrise or sunset does not show one at
// midnight.
std::optional<double> day_fraction(const std::optional<double>& instant, double midnight) {
    if (!instant) {
        return std::nullopt;
    }
    return day_fraction(*instant, midnight);
}

// Fills the parts of the view that lie on the day's timeline. `zone` decides the local date and
// its midnight, while the plan and the samples are given the system zone along with the
// preferences. Values go straight into the view, so whatever an early return skips keeps its
// initial value.
void add_local_day(AppView& view, const Engine& engine, Zone zone) {
    const std::optional<LocalDateTime> local = local_date_time(engine.now, zone);
    if (!local) {
        return;  // no local day: the fraction stays 0, the day's values stay empty
    }
    // Midnight is worked out from the date. Counting back from now by the clock time would be an
    // hour off once the clock has changed during the day.
    const double midnight = local_time_to_instant(0, local->date, zone);
    view.now_fraction = day_fraction(engine.now, midnight);
    // Manual mode has no schedule to draw: the position of now is set, while sunrise, sunset,
    // fallback and segments are left alone.
    if (engine.prefs.mode == Mode::Manual) {
        return;
    }
    const DayPlan plan = build_day_plan(engine.prefs, local->date, engine.system_zone);
    view.sunrise = day_fraction(plan.sunrise, midnight);
    view.sunset = day_fraction(plan.sunset, midnight);
    view.fallback = plan.fallback;
    view.segments.reserve(day_segment_count);
    // Always 24 hours from midnight, also on a day of 23 or 25 hours.
    for (int j = 0; j < day_segment_count; ++j) {
        // A segment takes the schedule's value at its first instant, so a change inside it shows
        // from the next segment on.
        const std::optional<ScheduleEvaluation> sample =
            evaluate_schedule(engine.prefs, midnight + seconds_per_segment * j, engine.system_zone);
        // An instant that cannot be evaluated is left out, so the list can be shorter than
        // day_segment_count. Since `start` comes from j and not from the list's length, later
        // segments keep their place.
        if (!sample) {
            continue;
        }
        view.segments.push_back(DaySegment{
            .start = static_cast<double>(j) / day_segment_count,
            .kelvin = sample->target.red_night ? red_segment_kelvin : sample->target.kelvin,
        });
    }
}

// Reads view.paused and view.holding_preset, so both must be set before the call. A pause wins
// over a held preset, and without an evaluation there is no phase to name.
std::string phase_heading(const AppView& view, const Engine& engine) {
    if (view.paused) {
        return "Paused";
    }
    if (view.holding_preset) {
        return "Preset held";
    }
    if (engine.evaluation) {
        return engine.evaluation->phase;
    }
    return "Paused";
}

// Returns the first sentence that applies, so the order of the tests is their order of importance:
// unfinished setup hides an apply error, which hides a pause, and so on down to the next change.
// view.holding_preset must be set before the call.
std::string status_line(const AppView& view, const Engine& engine) {
    const Preferences& prefs = engine.prefs;
    const auto clock_text = [&](double instant) {
        return format_local_time(prefs, engine.system_zone, instant);
    };
    if (!prefs.completed_setup) {
        return "Finish setup to choose how your screen follows the day.";
    }
    if (engine.apply_error) {
        return *engine.apply_error;
    }
    if (prefs.paused_until_resume) {
        return "Original colors until you activate Tawnlit.";
    }
    // A pause_until that equals now or lies before it no longer counts, and the tests below
    // decide.
    if (prefs.pause_until && *prefs.pause_until > engine.now) {
        return "Resumes at " + clock_text(*prefs.pause_until) + ".";
    }
    // The next change below is read from the evaluation, so this test has to stay ahead of it.
    if (!engine.evaluation) {
        return "Choose a city for Follow the Sun, or use a clock schedule.";
    }
    if (view.holding_preset) {
        return "Your settings are held until you return to schedule.";
    }
    if (engine.adjustment_until) {
        return "Your adjustment lasts until " + clock_text(*engine.adjustment_until) + ".";
    }
    if (engine.evaluation->next_change) {
        return engine.evaluation->next_phase + " at " +
               clock_text(*engine.evaluation->next_change) + ".";
    }
    return "Your chosen colors stay until you change them.";
}

std::string target_label(const RawTarget& target) {
    // red_only is tested first, because a red-only target can carry red_night too and would then
    // read "Red dominant".
    if (target.red_only) {
        return "Red only";
    }
    if (target.red_night) {
        return "Red dominant";
    }
    // Targets are clamped wherever they are made; should one slip through
    // unclamped, it reads as the clamp would make it.
    const double kelvin = std::isfinite(target.kelvin)
                              ? std::clamp(target.kelvin, min_kelvin, max_kelvin)
                              : max_kelvin;
    // The fraction is cut off, not rounded: 3650.9 reads "3650 K".
    return std::to_string(static_cast<std::int64_t>(std::trunc(kelvin))) + " K";
}

// Needs view.holding_preset to be set. The text is empty when no preset is held and no adjustment
// has an end time.
std::string adjustment_line(const AppView& view, const Engine& engine) {
    if (view.holding_preset) {
        return "Held until you return to schedule";
    }
    if (engine.adjustment_until) {
        return "Adjusted until " +
               format_local_time(engine.prefs, engine.system_zone, *engine.adjustment_until);
    }
    return {};
}

json::Value optional_string(const std::optional<std::string>& text) {
    return text ? json::Value::string(*text) : json::Value::null();
}

// An absent number becomes null, so a reader can tell it from 0, which stands for midnight in
// sunrise and sunset.
json::Value optional_number(const std::optional<double>& number) {
    return number ? json::Value::number(*number) : json::Value::null();
}

json::Value capabilities_to_json(const Capabilities& capabilities) {
    json::Value object = json::Value::object();
    object.add("method", json::Value::string(std::string(to_string(capabilities.method))));
    object.add("perDisplay", json::Value::boolean(capabilities.per_display));
    object.add("dimming", json::Value::boolean(capabilities.dimming));
    object.add("redStyles", json::Value::boolean(capabilities.red_styles));
    object.add("minKelvin", json::Value::number(capabilities.min_kelvin));
    object.add("note", optional_string(capabilities.note));
    return object;
}

json::Value display_to_json(const DisplayInfo& display) {
    json::Value object = json::Value::object();
    object.add("key", json::Value::string(display.key));
    object.add("name", json::Value::string(display.name));
    object.add("builtIn", json::Value::boolean(display.built_in));
    return object;
}

json::Value segment_to_json(const DaySegment& segment) {
    json::Value object = json::Value::object();
    object.add("start", json::Value::number(segment.start));
    object.add("kelvin", json::Value::number(segment.kelvin));
    return object;
}

template <typename T, typename Write>
json::Value array_of(const std::vector<T>& items, Write write) {
    // Order is kept, and an empty list becomes an empty array, not null.
    json::Value array = json::Value::array();
    for (const T& item : items) {
        array.push_back(write(item));
    }
    return array;
}

// The key names are part of the reply's form, so renaming one breaks its readers although the code
// still builds. Empty optional fields are written as null and not left out, so the object has the
// same keys each time.
json::Value app_view_to_json(const AppView& view) {
    json::Value object = json::Value::object();
    object.add("prefs", preferences_to_json(view.prefs));
    object.add("paused", json::Value::boolean(view.paused));
    object.add("phase", json::Value::string(view.phase));
    object.add("phaseId", json::Value::integer(view.phase_id));
    object.add("nextText", json::Value::string(view.next_text));
    object.add("target", raw_target_to_json(view.target));
    object.add("targetLabel", json::Value::string(view.target_label));
    object.add("strength", json::Value::number(view.strength));
    object.add("hasAdjustment", json::Value::boolean(view.has_adjustment));
    object.add("holdingPreset", json::Value::boolean(view.holding_preset));
    object.add("adjustmentText", json::Value::string(view.adjustment_text));
    object.add("presets", array_of(view.presets, display_preset_to_json));
    object.add("capabilities", capabilities_to_json(view.capabilities));
    object.add("displays", array_of(view.displays, display_to_json));
    object.add("banner", optional_string(view.banner));
    object.add("needsLocation", json::Value::boolean(view.needs_location));
    object.add("timeZone", json::Value::string(view.time_zone));
    object.add("sunrise", optional_number(view.sunrise));
    object.add("sunset", optional_number(view.sunset));
    object.add("nowFraction", json::Value::number(view.now_fraction));
    object.add("segments", array_of(view.segments, segment_to_json));
    object.add("fallback", optional_string(view.fallback));
    object.add("version", json::Value::string(view.version));
    object.add("updateVersion", optional_string(view.update_version));
    object.add("updateError", optional_string(view.update_error));
    return object;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // char may be signed, which would make bytes from 0x80 up negative and break the
        // comparisons below.
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // The range for the second byte, which some lead bytes narrow; the bytes after it accept
        // 0x80 to 0xBF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 are left out, because they could start nothing but overlong forms of ASCII
        // characters.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F
            // would make a surrogate, as ED A0 80 does for U+D800.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 90 80 80 is U+10000, the first character that needs four bytes, and F4 8F BF BF
            // is U+10FFFF, the last one.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // Keeps the loop below from reading past the end: with E2 82 left, 2 bytes are fewer than
        // 3. The subtraction cannot wrap, since i is below the size here.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (byte < min || byte > max) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

// The caller must keep the engine locked during the call, so that the fields describe one moment.
// The update fields are left for add_update_state.
AppView view_of_engine(const Engine& engine) {
    const Preferences& prefs = engine.prefs;
    const Zone zone = schedule_zone(prefs, engine.system_zone);

    AppView view;
    add_local_day(view, engine, zone);

    view.presets = builtin_presets();
    for (DisplayPreset& preset : clone_presets(prefs.custom_presets)) {
        view.presets.push_back(std::move(preset));
    }
    // These fields and holding_preset come before the texts below, which read them.
    view.paused = engine.is_paused();
    view.target = engine.current_target();
    view.prefs = clone_preferences(prefs);

    // In manual mode a held target is not reported, even if the preferences still carry one.
    view.holding_preset = prefs.mode != Mode::Manual && prefs.held_target.has_value();
    view.phase = phase_heading(view, engine);
    view.next_text = status_line(view, engine);
    view.target_label = target_label(view.target);
    view.adjustment_text = adjustment_line(view, engine);
    // A held preset counts as an adjustment here, even when engine.adjustment is empty.
    view.has_adjustment = view.holding_preset || engine.adjustment.has_value();

    // An override, when set, is shown in place of the saved strength.
    view.strength = engine.strength_override.value_or(prefs.strength);
    view.phase_id = engine.evaluation ? static_cast<std::int32_t>(engine.evaluation->phase_id) : 0;

    // Without a backend the capabilities and displays keep their defaults.
    if (engine.backend) {
        view.capabilities = engine.backend->capabilities();
        view.displays = engine.backend->displays();
    }
    view.banner = banner_text(engine);
    view.needs_location = prefs.mode == Mode::Sun && !prefs.location.has_value();
    view.time_zone = std::string(zone.name());
    view.version = std::string(config::program_version);
    return view;
}

// Overwrites both fields, with empty values too, so a view that is used again does not keep an old
// version or error.
void add_update_state(AppView& view, const UpdateState& updates) {
    view.update_version = updates.pending_update
                              ? std::optional<std::string>(updates.pending_update->version)
                              : std::nullopt;
    view.update_error = updates.check_error;
}

// The two locks are taken one after the other and not together, so this call cannot deadlock with
// code that takes them in the other order. The view may therefore pair an engine state with a
// slightly later update state. A lock that fails gives an error naming its state, and no partial
// view.
std::expected<AppView, std::string> build_app_view(SharedEngine& engine,
                                                   SharedUpdateState& updates) {
    AppView view;
    {
        auto locked = engine.lock();
        if (!locked) {
            return std::unexpected(poisoned_state_error("engine"));
        }
        view = view_of_engine(**locked);
    }
    auto locked = updates.lock();
    if (!locked) {
        return std::unexpected(poisoned_state_error("updates"));
    }
    add_update_state(view, **locked);
    return view;
}

std::expected<std::string, std::string> serialize_app_view(const AppView& view) {
    std::string text = json::write_compact(app_view_to_json(view));
    // Testing the finished text covers the strings of all fields at once, such as display names,
    // preset names and error texts.
    if (!is_utf8(text)) {
        return std::unexpected(std::string("the state object holds text that is not UTF-8"));
    }
    return text;
}

}  // namespace tawnlit
