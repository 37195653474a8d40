/*
 * Changes the engine's state in answer to commands and to the passing of time. The pause, resume
 * and target commands edit the preferences or the temporary adjustment, save, and then call
 * refresh, which drops what has expired and evaluates the schedule again. The tick reads the
 * result through is_paused and current_target, so these commands reach the screen only at the next
 * tick.
 */
#include "tawnlit/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "tawnlit/model/preferences_json.h"
#include "tawnlit/schedule/day_plan.h"

namespace tawnlit {
namespace {

// std::clamp would hand a NaN back unchanged, so a value that is not finite, minus infinity
// included, becomes max_kelvin.
double clamp_kelvin(double kelvin) {
    return std::isfinite(kelvin) ? std::clamp(kelvin, min_kelvin, max_kelvin) : max_kelvin;
}

double clamp_brightness(double brightness) {
    return std::isfinite(brightness) ? std::clamp(brightness, min_brightness, max_brightness)
                                     : max_brightness;
}

// Under strict no kelvin set outside manual mode may exceed the profile's day.
RawTarget cap_at_strict_day(RawTarget target, const Preferences& prefs) {
    if (prefs.profile == Profile::Strict) {
        const double day_kelvin = phase_targets(prefs).day.kelvin;
        if (day_kelvin < target.kelvin) {
            target.kelvin = day_kelvin;
        }
    }
    return target;
}

std::optional<double> next_change_of(const std::optional<ScheduleEvaluation>& evaluation) {
    return evaluation ? evaluation->next_change : std::nullopt;
}

}  // namespace

std::expected<RedStyle, std::string> parse_red_style(std::string_view text) {
    const auto found = std::find(red_style_names.begin(), red_style_names.end(), text);
    if (found == red_style_names.end()) {
        return std::unexpected(unknown_variant_text(text, red_style_names));
    }
    // The position in red_style_names is the enumerator's value, so the names must keep the enum's
    // order.
    return static_cast<RedStyle>(found - red_style_names.begin());
}

// The loaded notice is copied, not moved, because it also becomes saving_disabled_reason, which
// add_notice compares with the current notice to replace it.
Engine::Engine(EngineStart start)
    : prefs(std::move(start.preferences.prefs)),
      notice(start.preferences.notice),
      backend(std::move(start.backend)),
      now(start.now),
      system_zone(start.system_zone),
      config_dir(std::move(start.config_dir)),
      saving_enabled(start.preferences.saving_enabled),
      saving_disabled_reason(start.preferences.saving_enabled ? std::nullopt
                                                              : start.preferences.notice),
      read_system_zone_(std::move(start.read_system_zone)) {
    if (!read_system_zone_) {
        read_system_zone_ = &system_time_zone;
    }
}

// Expiry comes before the evaluation, which reads the preferences. Ends are inclusive: an
// adjustment until 1000 is gone at 1000. Ticks pass through here too, so the preferences are saved
// only when a pause ends.
void Engine::refresh(double instant) {
    now = instant;
    if (adjustment_until && now >= *adjustment_until) {
        adjustment.reset();
        adjustment_until.reset();
        strength_override.reset();
    }
    if (prefs.pause_until && now >= *prefs.pause_until) {
        prefs.pause_until.reset();
        save_preferences();
    }
    system_zone = read_system_zone_();
    evaluator_.evaluate(prefs, now, system_zone, evaluation);
}

// A failed apply counts as a pause until its hold time passes or the user resumes. False
// guarantees an evaluation, which the tick dereferences without a check.
bool Engine::is_paused() const {
    return !prefs.completed_setup || prefs.paused_until_resume ||
           (prefs.pause_until && *prefs.pause_until > now) || !evaluation || apply_error;
}

// The first that exists wins: held target outside manual mode, adjustment, schedule, manual
// setting. The held one is capped at each read, so it also obeys a profile that turned strict
// later.
RawTarget Engine::current_target() const {
    if (prefs.mode != Mode::Manual && prefs.held_target) {
        return cap_at_strict_day(*prefs.held_target, prefs);
    }
    if (adjustment) {
        return *adjustment;
    }
    if (evaluation) {
        return evaluation->target;
    }
    return prefs.manual;
}

std::expected<void, Refusal> Engine::resume_adjustment() {
    if (!prefs.completed_setup) {
        return std::unexpected(Refusal{"setup"});
    }
    apply_error.reset();
    notice.reset();
    prefs.paused_until_resume = false;
    prefs.pause_until.reset();
    save_preferences();
    refresh(now);
    return {};
}

void Engine::add_notice(std::string_view text) {
    if (!notice || notice == saving_disabled_reason) {
        notice = std::string(text);
    } else {
        *notice += " ";
        *notice += text;
    }
}

void Engine::pause_colors(std::optional<double> minutes, bool next_phase) {
    const std::optional<double> next = next_change_of(evaluation);
    if (minutes && !next_phase) {
        // Thirty minutes at 1000 end at 2800. With zero minutes the end is already reached, and
        // the refresh below clears it. 1e308 minutes overflow to infinity, which fails the check,
        // as NaN does.
        const double end = now + *minutes * 60.0;
        if (std::isfinite(end)) {
            prefs.paused_until_resume = false;
            prefs.pause_until = end;
        } else if (*minutes <= 0.0) {
            // So far in the past that it has no instant: the pause is over.
            prefs.paused_until_resume = false;
            prefs.pause_until.reset();
        } else {
            // An end that no clock reaches, which could be neither saved nor
            // shown: hold the colours until the user activates them instead.
            prefs.paused_until_resume = true;
            prefs.pause_until.reset();
        }
    } else if (minutes) {
        prefs.paused_until_resume = false;
        prefs.pause_until = next;
    } else if (next_phase) {
        prefs.paused_until_resume = !next.has_value();
        prefs.pause_until = next;
    } else {
        prefs.paused_until_resume = true;
        prefs.pause_until.reset();
    }
    save_preferences();
    refresh(now);
}

// Starts from the target in force, so what is not passed keeps its value. The style comes last
// because a kelvin clears the red flags, which a style in the same call must set again.
void Engine::set_target(std::optional<double> kelvin, std::optional<double> brightness,
                        std::optional<RedStyle> style) {
    RawTarget target = current_target();
    if (kelvin) {
        target.kelvin = clamp_kelvin(*kelvin);
        target.brightness = clamp_brightness(target.brightness);
        target.red_night = false;
        target.red_only = false;
    }
    if (brightness) {
        target.brightness = clamp_brightness(*brightness);
        target.kelvin = clamp_kelvin(target.kelvin);
        target.red_night = target.red_night || target.red_only;
    }
    if (style) {
        target.red_night = *style != RedStyle::Warm;
        target.red_only = *style == RedStyle::RedOnly;
    }
    if (!kelvin && !brightness && !style) {
        target = clamp_target(target);
    }

    if (prefs.mode == Mode::Manual) {
        prefs.manual = target;
    } else {
        target = cap_at_strict_day(target, prefs);
        // A held target hides any adjustment in current_target, so it is changed in place; an
        // adjustment is not saved and lasts until the schedule's next change.
        if (prefs.held_target) {
            prefs.held_target = target;
        } else {
            adjustment = target;
            adjustment_until = next_change_of(evaluation);
        }
    }
    save_preferences();
    refresh(now);
}

void Engine::end_session() {
    const DisplayResult restored = backend->restore();
    applied.reset();
    // The marker file goes only after a successful restore; a failed one leaves it on disk.
    if (restored) {
        std::error_code ignored;
        std::filesystem::remove(config_dir / session_marker_file_name, ignored);
    }
}

void Engine::save_preferences() {
    if (std::optional<std::string> failure =
            tawnlit::save_preferences(prefs, config_dir, saving_enabled)) {
        notice = std::move(failure);
    }
}

}  // namespace tawnlit
