// The baseline file: the gamma ramp every display had before the program first
// changed it, kept on disk so that a session that did not end cleanly can be
// undone at the next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "tawnlit/display/display_backend.h"
#include "windows/platform.h"

namespace tawnlit {

// Display key to original ramp, sorted by key in ascending byte order.
using BaselineMap = std::map<std::string, GammaRamp>;

// The file's name inside the display folder.
inline constexpr std::string_view baseline_file_name = "windows-gamma-baseline.json";

// The largest baseline file that is read: a display's entry takes about 5 KB,
// so this holds some two hundred displays.
inline constexpr std::size_t max_baseline_file_bytes = 1024 * 1024;

// The lowest value that the last entry of each channel may have in a ramp
// taken as a display's own: half of full scale.
inline constexpr std::uint16_t min_ramp_top = 32768;

// Whether a display could have this ramp as its own original colours, so that
// writing it back gives the user a usable screen: every channel rises or stays
// level from entry to entry (a calibration curve never inverts), and ends at
// min_ramp_top or above (a calibration curve ends near white; a top below half
// is a screen left dimmed, warmed to red or blacked out by some program, which
// must not become the "original" given back). Pure.
[[nodiscard]] bool is_plausible_baseline(const GammaRamp& ramp);

// The ramp that leaves the colours as the display shows them: entry i of each
// channel is i × 257, 0 to 65535. Pure.
[[nodiscard]] GammaRamp identity_ramp();

// The entry for a stored list of ramp values: only a list of exactly 768 values
// that is_plausible_baseline accepts is a ramp; anything else gives nothing.
[[nodiscard]] std::optional<std::pair<std::string, GammaRamp>> baseline_from_saved(
    std::string key, std::span<const std::uint16_t> values);

// Reads the baselines from `path`. Never fails: a file that is missing,
// unreadable, not a regular file, above max_baseline_file_bytes, not UTF-8, not
// JSON or not of the expected shape gives an empty map, and a ramp of the wrong
// length or one that no display could have loses only its own entry. Touches
// nothing.
[[nodiscard]] BaselineMap load_baselines(const std::filesystem::path& path);

// Writes every entry (with version 1) through a temporary sibling ending in
// ".json.tmp", flushed to the disk (owner-only on Linux), and a rename over
// `path` whose folder entry is flushed too. Does not create the folder. Fails
// with Storage: "Could not save the display baseline: {system text}".
[[nodiscard]] DisplayResult save_baselines(const std::filesystem::path& path,
                                           const BaselineMap& baselines);

// The temporary sibling that save_baselines writes before its rename.
[[nodiscard]] std::filesystem::path baseline_temp_path(const std::filesystem::path& path);

}  // namespace tawnlit
