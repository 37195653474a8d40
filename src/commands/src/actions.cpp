/*
 * Turns an action name and a JSON value into a change of the engine. run_action finds the handler
 * in a table, runs it under the engine lock and releases that lock before it calls the shell or
 * builds the reply. Handlers either edit the preferences and then save and refresh, or leave the
 * work to an engine method such as set_target or pause_colors. What must wait until the lock is
 * free travels back in an ActionOutcome. A handler's error ends the run before that later work,
 * whereas a refused resume is no error: it opens a settings section and the page still gets its
 * state object.
 */
#include "tawnlit/commands/actions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "tawnlit/engine/preferences_patch.h"
#include "tawnlit/shell_api/shell_errors.h"
#include "tawnlit/shell_api/window_operations.h"
#include "tawnlit/model/preferences.h"
#include "tawnlit/model/preferences_json.h"
#include "tawnlit/schedule/day_plan.h"
#include "tawnlit/schedule/schedule_evaluation.h"
#include "tawnlit/schedule/zone.h"

namespace tawnlit {
namespace {

// A page's mode, profile or style reads as a named choice of the settings
// file; the answer is the reader's description without its position.
constexpr std::string_view page_choice_expected = "a string or map";

// Takes the result by value so that the text or the value can be moved out. Only the description
// is kept.
template <class T>
std::expected<T, std::string> without_position(std::expected<T, JsonReadError> read) {
    if (!read) {
        return std::unexpected(std::move(read.error().description));
    }
    return std::move(*read);
}

// What an action hands on past the engine lock.
struct ActionOutcome {
    // Names the settings section to open; empty when nothing was refused or the action does not
    // resume.
    std::optional<std::string> refusal_key;  // from resume_adjustment
    std::optional<bool> launch_at_login;     // switch launch at login to this
};

using ActionResult = std::expected<ActionOutcome, std::string>;

// A value of another type becomes nullopt, not an error, so a handler passes it on as "not given".
std::optional<double> number_of(const json::Value& value) {
    return value.is_number() ? std::optional<double>(value.as_double()) : std::nullopt;
}

// A strength from a page: a number clamped to 0..1; anything else, or a number
// that is not finite, is 0.5.
double strength_of(const json::Value& value) {
    const std::optional<double> number = number_of(value);
    // The finite test must come before the clamp: std::clamp would let NaN through, and would turn
    // infinity into 1 instead of the default.
    if (!number || !std::isfinite(*number)) {
        return 0.5;
    }
    return std::clamp(*number, 0.0, 1.0);
}

// Refreshes at the engine's own `now`, not at a fresh clock reading. Callers finish their edits
// first, so that the saved and the evaluated preferences agree.
void save_and_refresh(Engine& engine) {
    engine.save_preferences();
    engine.refresh(engine.now);
}

// Clears the three parts of a temporary adjustment together, so that no end time or strength
// outlives its target. A held target lives in the preferences and is not touched; callers that
// want it gone reset it themselves.
void drop_adjustment(Engine& engine) {
    engine.adjustment.reset();
    engine.adjustment_until.reset();
    engine.strength_override.reset();
}

std::optional<double> next_change_of(const Engine& engine) {
    return engine.evaluation ? engine.evaluation->next_change : std::nullopt;
}

ActionResult mode_action(Engine& engine, const json::Value& value) {
    // Read before anything changes, so that a bad value leaves the engine as it was.
    const auto chosen = without_position(read_mode(value, page_choice_expected));
    if (!chosen) {
        return std::unexpected(chosen.error());
    }
    const Mode mode = *chosen;
    if (mode == Mode::Manual) {
        // Entering manual mode adopts the target in force, so the colour does not jump. Choosing
        // manual again while already in it keeps the stored manual target.
        if (engine.prefs.mode != Mode::Manual) {
            engine.prefs.manual = engine.current_target();  // before anything is cleared
        }
        // Only manual mode drops the held target here; a switch between the other modes keeps it.
        engine.prefs.held_target.reset();
    }
    drop_adjustment(engine);
    engine.prefs.mode = mode;
    save_and_refresh(engine);
    return ActionOutcome{};
}

ActionResult style_action(Engine& engine, const json::Value& value) {
    // The reader answers with an index into red_style_names, which is then turned back into the
    // name that parse_red_style takes.
    const auto index =
        without_position(read_named_choice(value, red_style_names, page_choice_expected));
    if (!index) {
        return std::unexpected(index.error());
    }
    const auto style = parse_red_style(red_style_names[*index]);
    if (!style) {
        return std::unexpected(style.error());
    }
    // The arguments are kelvin, brightness and style; nullopt marks a part that this action does
    // not supply.
    engine.set_target(std::nullopt, std::nullopt, *style);
    return ActionOutcome{};
}

// Accepts any value. Without an object, or with members of the wrong type, it pauses with no
// minutes and no next phase, the same call that restore_action makes; {"minutes": 30} passes 30
// and false.
ActionResult pause_action(Engine& engine, const json::Value& value) {
    std::optional<double> minutes;
    bool next_phase = false;
    if (value.is_object()) {
        if (const json::Value* given = value.find("minutes")) {
            minutes = number_of(*given);
        }
        if (const json::Value* given = value.find("nextPhase"); given && given->is_bool()) {
            next_phase = given->as_bool();
        }
    }
    engine.pause_colors(minutes, next_phase);
    return ActionOutcome{};
}

ActionResult prefs_action(Engine& engine, const json::Value& value) {
    apply_preferences_patch(engine, value);
    ActionOutcome outcome;
    // Read after the patch and always set, so launch at login is brought into line even when the
    // patch did not mention it.
    outcome.launch_at_login = engine.prefs.launch_at_login;
    return outcome;
}

ActionResult kelvin_action(Engine& engine, const json::Value& value) {
    engine.set_target(number_of(value), std::nullopt, std::nullopt);
    return ActionOutcome{};
}

ActionResult preset_action(Engine& engine, const json::Value& value) {
    const std::string id = value.is_string() ? value.as_string() : std::string();
    // Kept in a local because `preset` may point into it until the target has been built.
    const std::vector<DisplayPreset> builtin = builtin_presets();
    const auto has_id = [&](const DisplayPreset& preset) { return preset.id == id; };
    const DisplayPreset* preset = nullptr;
    // Built-in presets are searched first, so a custom preset with the same id is never reached.
    if (const auto found = std::find_if(builtin.begin(), builtin.end(), has_id);
        found != builtin.end()) {
        preset = &*found;
    } else if (const auto custom = std::find_if(engine.prefs.custom_presets.begin(),
                                                engine.prefs.custom_presets.end(), has_id);
               custom != engine.prefs.custom_presets.end()) {
        preset = &*custom;
    }
    if (preset == nullptr) {
        return ActionOutcome{};  // nothing changes, nothing is saved
    }

    Preferences& prefs = engine.prefs;
    drop_adjustment(engine);
    double kelvin = preset->target.kelvin;
    // Outside manual mode the strict profile caps a preset at the day target's kelvin: with a day
    // of 5000, a preset of 6500 becomes 5000 and one of 3000 stays.
    if (prefs.mode != Mode::Manual && prefs.profile == Profile::Strict) {
        kelvin = std::min(kelvin, phase_targets(prefs).day.kelvin);
    }
    // Copies the values out of the preset, so the pointer is no longer needed when the preferences
    // are changed and saved.
    const RawTarget target = clamp_target(RawTarget{
        .kelvin = kelvin,
        .brightness = preset->target.brightness,
        .red_night = preset->target.red_night,
        .red_only = preset->target.red_only,
    });
    // Manual mode has its own stored target. In the other modes the preset is held over the
    // schedule, and the mode itself stays as it was.
    if (prefs.mode == Mode::Manual) {
        prefs.manual = target;
    } else {
        prefs.held_target = target;
    }
    save_and_refresh(engine);
    return ActionOutcome{};
}

// Changes the profile alone; an adjustment or a held target is not cleared here.
ActionResult profile_action(Engine& engine, const json::Value& value) {
    const auto profile = without_position(read_profile(value, page_choice_expected));
    if (!profile) {
        return std::unexpected(profile.error());
    }
    engine.prefs.profile = *profile;
    save_and_refresh(engine);
    return ActionOutcome{};
}

ActionResult restore_action(Engine& engine, const json::Value&) {
    engine.pause_colors(std::nullopt, false);
    return ActionOutcome{};
}

// Previews a strength without saving it; save_strength_action is the one that stores it. With a
// schedule to follow, the preview is a full evaluation; in manual mode or with a held target it
// becomes a plain kelvin value.
ActionResult strength_action(Engine& engine, const json::Value& value) {
    const double strength = strength_of(value);
    engine.strength_override = strength;
    const Preferences& prefs = engine.prefs;
    if (prefs.mode != Mode::Manual && !prefs.held_target) {
        // The intensity control previews the derived targets at the new
        // strength, so the profile's custom targets must not mask it.
        Preferences preview = clone_preferences(prefs);
        preview.strength = strength;
        if (const auto custom = preview.custom_phases.find(profile_name(prefs.profile));
            custom != preview.custom_phases.end()) {
            preview.custom_phases.erase(custom);
        }
        // Evaluates the changed copy, so the engine's preferences keep their strength and custom
        // targets.
        const std::optional<ScheduleEvaluation> evaluation =
            evaluate_schedule(preview, engine.now, engine.system_zone);
        engine.adjustment =
            evaluation ? std::optional<RawTarget>(evaluation->target) : std::nullopt;
        // The preview lasts until the next change known from the engine's last evaluation, not
        // from the preview's. Without one there is no end time.
        engine.adjustment_until = next_change_of(engine);
        return ActionOutcome{};
    }
    // A straight line from strength to kelvin: 0 gives 6500, 0.5 gives 4250 and 1 gives 2000.
    engine.set_target(6500.0 - 4500.0 * strength, std::nullopt, std::nullopt);
    return ActionOutcome{};
}

// The refusal key of resume_adjustment, if it refused.
std::optional<std::string> resume(Engine& engine) {
    if (const auto resumed = engine.resume_adjustment(); !resumed) {
        return resumed.error().section_key;
    }
    return std::nullopt;
}

// A refusal still counts as a completed action, so the page gets a state object and not an error.
ActionResult activate_action(Engine& engine, const json::Value&) {
    ActionOutcome outcome;
    outcome.refusal_key = resume(engine);
    return outcome;
}

ActionResult brightness_action(Engine& engine, const json::Value& value) {
    engine.set_target(std::nullopt, number_of(value), std::nullopt);
    return ActionOutcome{};
}

// Dropping the adjustment also removes the strength override, so the refresh works from the
// strength just stored instead of an earlier preview.
ActionResult save_strength_action(Engine& engine, const json::Value& value) {
    engine.prefs.strength = strength_of(value);
    drop_adjustment(engine);
    save_and_refresh(engine);
    return ActionOutcome{};
}

ActionResult restart_setup_action(Engine& engine, const json::Value&) {
    // Pauses with no end given before set-up is marked as open; the preferences are then
    // normalized, so what gets saved is already in its normal form.
    engine.pause_colors(std::nullopt, false);
    engine.prefs.completed_setup = false;
    normalize_preferences(engine.prefs, &is_zone_name);
    save_and_refresh(engine);
    return ActionOutcome{};
}

ActionResult complete_setup_action(Engine& engine, const json::Value&) {
    Preferences& prefs = engine.prefs;
    // Settles the mode before set-up counts as complete: manual starts from the day target of the
    // phases, and sun mode without a location falls back to the schedule.
    if (prefs.mode == Mode::Manual) {
        prefs.manual = phase_targets(prefs).day;
    } else if (prefs.mode == Mode::Sun && !prefs.location) {
        prefs.mode = Mode::Schedule;
    }
    prefs.completed_setup = true;
    prefs.pause_until.reset();
    // Saved before the resume, so set-up stays completed even if the resume is refused.
    save_and_refresh(engine);
    ActionOutcome outcome;
    outcome.refusal_key = resume(engine);
    outcome.launch_at_login = engine.prefs.launch_at_login;
    return outcome;
}

// Removes both things that can stand over the schedule, the temporary adjustment and the held
// target. The mode is not changed.
ActionResult return_to_schedule_action(Engine& engine, const json::Value&) {
    drop_adjustment(engine);
    engine.prefs.held_target.reset();
    save_and_refresh(engine);
    return ActionOutcome{};
}

using ActionHandler = ActionResult (*)(Engine&, const json::Value&);

struct ActionEntry {
    std::string_view name;
    ActionHandler run;
};

// The names are the strings the pages send, compared exactly and with case. A new action needs a
// handler and an entry here; the array takes its size from the entries.
constexpr std::array actions{
    ActionEntry{"mode", &mode_action},
    ActionEntry{"style", &style_action},
    ActionEntry{"pause", &pause_action},
    ActionEntry{"prefs", &prefs_action},
    ActionEntry{"kelvin", &kelvin_action},
    ActionEntry{"preset", &preset_action},
    ActionEntry{"profile", &profile_action},
    ActionEntry{"restore", &restore_action},
    ActionEntry{"strength", &strength_action},
    ActionEntry{"activate", &activate_action},
    ActionEntry{"brightness", &brightness_action},
    ActionEntry{"saveStrength", &save_strength_action},
    ActionEntry{"restartSetup", &restart_setup_action},
    ActionEntry{"completeSetup", &complete_setup_action},
    ActionEntry{"returnToSchedule", &return_to_schedule_action},
};

ActionHandler find_action(std::string_view name) {
    for (const ActionEntry& entry : actions) {
        if (entry.name == name) {
            return entry.run;
        }
    }
    return nullptr;
}

}  // namespace

std::expected<AppView, std::string> run_action(const Application& app, SharedEngine& engine,
                                               SharedUpdateState& updates, std::string_view action,
                                               const json::Value& value) {
    // Looked up before the lock is taken, so an unknown name is answered without waiting for the
    // engine.
    const ActionHandler handler = find_action(action);
    if (handler == nullptr) {
        return std::unexpected("Unknown action " + std::string(action));
    }
    ActionOutcome outcome;
    {
        // The enclosing block ends the lock's life. It must be released before the state object is
        // built, because build_app_view locks the same engine again.
        auto locked = engine.lock();
        if (!locked) {
            return std::unexpected(poisoned_state_error("engine"));
        }
        ActionResult done = handler(**locked, value);
        // Returning here skips launch at login, the settings window and the state object; the lock
        // is released on the way out.
        if (!done) {
            return std::unexpected(std::move(done.error()));
        }
        outcome = std::move(*done);
    }
    if (outcome.launch_at_login) {
        sync_launch_at_login(*app.shell, *outcome.launch_at_login);
    }
    return open_section_and_build_view(app, engine, updates, outcome.refusal_key);
}

void sync_launch_at_login(Shell& shell, bool wanted) {
    const ShellResult<bool> enabled = shell.launch_at_login_enabled();
    if (!enabled) {
        if (wanted) {
            (void)shell.enable_launch_at_login();
        }
        return;
    }
    // The shell is called only when its state differs from the wanted one; if they already match,
    // nothing is done.
    if (wanted && !*enabled) {
        (void)shell.enable_launch_at_login();
    } else if (!wanted && *enabled) {
        (void)shell.disable_launch_at_login();
    }
}

std::expected<AppView, std::string> open_section_and_build_view(
    const Application& app, SharedEngine& engine, SharedUpdateState& updates,
    const std::optional<std::string>& refusal_key) {
    if (refusal_key) {
        show_settings_window(*app.shell);
        // The window is looked up after it has been shown and may still be absent, in which case
        // the script is skipped. The script tests that the page has defined its function before
        // calling it, and its result is dropped, so the state object follows either way.
        if (const std::shared_ptr<ShellWindow> settings =
                app.shell->window(settings_window_label)) {
            (void)settings->evaluate_script("window.tawnlitOpen && window.tawnlitOpen('" +
                                            *refusal_key + "')");
        }
    }
    return build_app_view(engine, updates);
}

}  // namespace tawnlit
