// preferences.json in the application-data folder: loading at start and saving
// after each change, through preferences.tmp and a rename.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tawnlit/model/preferences.h"
#include "tawnlit/model/preferences_json.h"

namespace tawnlit {

inline constexpr std::string_view preferences_file_name = "preferences.json";
inline constexpr std::string_view preferences_temp_file_name = "preferences.tmp";

// What setup puts into the engine: the record, the notice for the banner and
// whether saves may write the file for the rest of the process.
struct LoadedPreferences {
    Preferences prefs;
    std::optional<std::string> notice;
    bool saving_enabled = true;
};

// Reads config_dir/preferences.json once, at start.
// - no file (or no folder): the defaults, no notice, saving enabled;
// - a file that cannot be read: the defaults, "Your saved settings could not be
//   read. {system text (os error N)}", saving disabled;
// - a file that cannot be parsed: the defaults, "Your saved settings could not
//   be read. They have been kept as they are. {reader error}", saving disabled;
// - otherwise the record read, normalised with `is_zone_name`.
// Never writes anything. Any thread; blocking file I/O.
[[nodiscard]] LoadedPreferences load_preferences(const std::filesystem::path& config_dir,
                                                 ZoneNameCheck is_zone_name);

// Writes `prefs` as config_dir/preferences.json while `saving_enabled`: creates
// the folder, writes and flushes preferences.tmp to disk, renames it onto
// preferences.json. Returns the notice to show when that fails ("Could not save
// local settings: {system text (os error N)}"), else none; with saving disabled
// it does nothing and returns none. A failed save leaves preferences.json as it
// was. Runs on the thread holding the engine lock; blocking file I/O.
[[nodiscard]] std::optional<std::string> save_preferences(const Preferences& prefs,
                                                          const std::filesystem::path& config_dir,
                                                          bool saving_enabled);

}  // namespace tawnlit
