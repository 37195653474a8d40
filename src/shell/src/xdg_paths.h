// The user's configuration folder by the XDG base-directory rules.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tawnlit::shell {

// Reads one environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's environment.
[[nodiscard]] std::optional<std::string> process_environment(std::string_view name);

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when HOME is
// an absolute path; the error says that neither is usable. Pure over `lookup`.
[[nodiscard]] std::expected<std::filesystem::path, std::string> xdg_config_home(
    const EnvironmentLookup& lookup);

}  // namespace tawnlit::shell
