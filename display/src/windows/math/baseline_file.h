// The baseline file: the gamma ramp every display had before the program first
// changed it, kept on disk so that a session that did not end cleanly can be
// undone at the next start.
#pragma once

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

// The entry for a stored list of ramp values: only a list of exactly 768 values
// is a ramp; anything else gives nothing.
[[nodiscard]] std::optional<std::pair<std::string, GammaRamp>> baseline_from_saved(
    std::string key, std::span<const std::uint16_t> values);

// Reads the baselines from `path`. Never fails: a file that is missing,
// unreadable, not UTF-8, not JSON or not of the expected shape gives an empty
// map, and a ramp of the wrong length loses only its own entry. Touches nothing.
[[nodiscard]] BaselineMap load_baselines(const std::filesystem::path& path);

// Writes every entry (with version 1) through a temporary sibling ending in
// ".json.tmp" and a rename over `path`. Does not create the folder. Fails with
// Storage: "Could not save the display baseline: {system text}".
[[nodiscard]] DisplayResult save_baselines(const std::filesystem::path& path,
                                           const BaselineMap& baselines);

}  // namespace tawnlit
