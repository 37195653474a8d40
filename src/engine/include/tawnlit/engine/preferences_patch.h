// The preferences patch of the settings page: a small JSON object of editable
// preference keys merged into the engine's record.
#pragma once

#include <array>
#include <string_view>

#include "tawnlit/engine/engine.h"
#include "tawnlit/json/json.h"

namespace tawnlit {

// The keys a patch may change, in the order they are taken from it. Every other
// key of the record (version, completedSetup, manual, heldTarget,
// customPresets, pausedUntilResume, pauseUntil) changes only through its own
// action, and is ignored in a patch like any key the record does not have.
inline constexpr std::array<std::string_view, 18> patchable_preference_keys{
    "mode",          "profile",     "location",      "weekdayBed",       "weekdayWake",
    "weekendBed",    "weekendWake", "eveningTime",   "morningRamp",      "eveningRamp",
    "sunsetOffset",  "windDownMinutes", "adjustBrightness", "redNight",  "strength",
    "excludedDisplays", "launchAtLogin", "customPhases",
};

// Merges `patch` into engine.prefs through the record's JSON form: each
// patchable key that the patch object holds replaces the record's value, and
// the merged object is read back with the settings file's reader rules. The
// merge is all or nothing: when the read fails, the patch gives a patchable key
// twice, or the patch is not an object, the record stays as it was and nothing is reported. In every case the record
// is then normalised, saved and refreshed at the engine's `now`, so that the
// evaluation reflects it. Never fails towards the caller; runs with the engine
// lock held (the save and refresh included). Touches nothing but the record
// (and what saving and refreshing change).
void apply_preferences_patch(Engine& engine, const json::Value& patch);

}  // namespace tawnlit
