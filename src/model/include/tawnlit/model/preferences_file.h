// preferences.json in the application-data folder: loading at start and saving
// after each change, through preferences.tmp and a rename.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "tawnlit/model/preferences.h"
#include "tawnlit/model/preferences_json.h"

namespace tawnlit {

inline constexpr std::string_view preferences_file_name = "preferences.json";
inline constexpr std::string_view preferences_temp_file_name = "preferences.tmp";

// The largest preferences.json that is read. A real one is a few kilobytes, so
// this leaves room for hundreds of custom presets while a file in the wrong
// place (a link to a device, a huge file) is refused before it fills memory.
inline constexpr std::size_t max_preferences_file_bytes = 1024 * 1024;

// What setup puts into the engine: the record, the notice for the banner and
// whether saves may write the file for the rest of the process.
struct LoadedPreferences {
    Preferences prefs;
    std::optional<std::string> notice;
    bool saving_enabled = true;
};

// Reads config_dir/preferences.json once, at start.
// - no file (or no folder): the defaults, no notice, saving enabled;
// - a file that cannot be read, that is not a regular file (a FIFO is not
//   waited on) or that is larger than max_preferences_file_bytes: the
//   defaults, "Your saved settings could not be read. {why}", saving disabled;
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

// Deletes a preferences.tmp that a save interrupted by a crash left behind.
// Run by setup before the first save; failures are ignored.
void remove_unfinished_preferences_save(const std::filesystem::path& config_dir);

}  // namespace tawnlit
