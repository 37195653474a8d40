// The state object: the one snapshot of the program that the pages render,
// built afresh for every reply of get_state, act and check_update, and written
// as compact JSON with a fixed key order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tawnlit/engine/engine.h"
#include "tawnlit/updates/update_state.h"
#include "tawnlit/display/display_backend.h"
#include "tawnlit/model/preferences.h"

namespace tawnlit {

// The colour of the day at one of its 96 quarter hours: `start` is the
// sample's index / 96, `kelvin` the schedule's kelvin there (1500 for a red
// target).
struct DaySegment {
    double start = 0.0;
    double kelvin = 0.0;
    friend bool operator==(const DaySegment&, const DaySegment&) = default;
};

inline constexpr int day_segment_count = 96;

// Members in the order of their keys in the JSON form; the key of each is its
// name in lowerCamelCase (next_text is "nextText", ...).
struct AppView {
    Preferences prefs;
    bool paused = false;
    std::string phase;  // the panel's heading
    std::int32_t phase_id = 0;
    std::string next_text;  // the status line
    RawTarget target;       // the target in force
    std::string target_label;
    double strength = 0.5;
    bool has_adjustment = false;
    bool holding_preset = false;
    std::string adjustment_text;
    std::vector<DisplayPreset> presets;  // built-in, then the user's
    Capabilities capabilities;
    std::vector<DisplayInfo> displays;
    std::optional<std::string> banner;
    bool needs_location = false;
    std::string time_zone;          // IANA name of the schedule zone
    std::optional<double> sunrise;  // fractions of the local day, 0..1
    std::optional<double> sunset;
    double now_fraction = 0.0;
    std::vector<DaySegment> segments;  // 96, or none
    std::optional<std::string> fallback;
    std::string version;  // the program's version
    std::optional<std::string> update_version;
    std::optional<std::string> update_error;

    friend bool operator==(const AppView&, const AppView&) = default;
};

// Everything of the view that comes from the engine: the local day of the
// engine's `now` in the schedule zone, today's plan and 96 evaluations of the
// schedule (none in manual mode or without a local day), the texts, the
// presets, and what the backend reports. The update fields stay empty. Never
// fails. Runs with the engine lock held (the backend is asked under it).
[[nodiscard]] AppView view_of_engine(const Engine& engine);

// Fills the update fields from the update state. Runs with `updates` locked.
void add_update_state(AppView& view, const UpdateState& updates);

// The state object: view_of_engine under `engine`, then, after that lock is
// released, add_update_state under `updates`; never both locks at once. Fails
// only when one of the states is poisoned, with poisoned_state_error. Any
// thread; waits for a running tick.
[[nodiscard]] std::expected<AppView, std::string> build_app_view(SharedEngine& engine,
                                                                 SharedUpdateState& updates);

// The compact JSON text: the 25 keys in their order, no white space, numbers
// in the shortest form that reads back (6500.0, 1e-6), absent values null.
// Fails, with the reason, only when a text of the view is not UTF-8, which
// the pages could not read. Pure.
[[nodiscard]] std::expected<std::string, std::string> serialize_app_view(const AppView& view);

}  // namespace tawnlit
