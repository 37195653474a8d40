/*
 * Loads the preferences at start and saves them by way of a temporary file. Loading reads the
 * bytes, parses them and normalises the record, and any failure other than a missing file turns
 * saving off. The caller keeps that flag and passes it to each save_preferences call, which is how
 * an unreadable file stays protected for the session. Saving stops at the first step that fails.
 */
#include "tawnlit/model/preferences_file.h"

#include <utility>

#include "tawnlit/files/file_system.h"

namespace tawnlit {

LoadedPreferences load_preferences(const std::filesystem::path& config_dir, ZoneNameCheck is_zone_name) {
    auto bytes = files::read_file(config_dir / preferences_file_name, max_preferences_file_bytes);
    if (!bytes) {
        // The one failure that leaves saving on, because there is no file that a save could
        // overwrite.
        if (bytes.error().not_found) {
            return LoadedPreferences{Preferences{}, std::nullopt, true};
        }
        return LoadedPreferences{Preferences{}, "Your saved settings could not be read. " + bytes.error().text,
                                 false};
    }
    auto prefs = preferences_from_text(*bytes);
    if (!prefs) {
        // Saving stays off, so the file the user may want to repair by hand
        // survives this session untouched.
        return LoadedPreferences{
            Preferences{}, "Your saved settings could not be read. They have been kept as they are. " + prefs.error(),
            false};
    }
    // The reader checks types but not ranges: an evening_time of 2000 parses and becomes 1439
    // here.
    normalize_preferences(*prefs, is_zone_name);
    return LoadedPreferences{std::move(*prefs), std::nullopt, true};
}

std::optional<std::string> save_preferences(const Preferences& prefs, const std::filesystem::path& config_dir,
                                            bool saving_enabled) {
    if (!saving_enabled) {
        return std::nullopt;
    }
    const auto failure = [](const files::FileError& error) {
        return std::optional<std::string>("Could not save local settings: " + error.text);
    };
    if (auto created = files::create_folders(config_dir); !created) {
        return failure(created.error());
    }
    // In the same folder as its target, because a rename cannot cross file systems.
    const std::filesystem::path temporary = config_dir / preferences_temp_file_name;
    if (auto written = files::write_file_flushed(temporary, preferences_to_text(prefs)); !written) {
        return failure(written.error());
    }
    if (auto replaced = files::replace_file(temporary, config_dir / preferences_file_name); !replaced) {
        return failure(replaced.error());
    }
    return std::nullopt;
}

void remove_unfinished_preferences_save(const std::filesystem::path& config_dir) {
    (void)files::remove_file(config_dir / preferences_temp_file_name);
}

}  // namespace tawnlit
