/*
 * Looks up XDG_CONFIG_HOME and then HOME, and accepts only a non-empty absolute value. The result
 * is built from text alone, so the folder need not exist. process_environment is a lookup that
 * reads the real environment.
 */
#include "xdg_paths.h"

#include <cstdlib>

namespace tawnlit::shell {

std::optional<std::string> process_environment(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    // A variable set to nothing gives an empty string, not nullopt.
    return std::string(value);
}

std::expected<std::filesystem::path, std::string> xdg_config_home(const EnvironmentLookup& lookup) {
    // Relative values are invalid by the XDG rules and are ignored.
    if (const auto config = lookup("XDG_CONFIG_HOME"); config && !config->empty() &&
                                                        std::filesystem::path(*config).is_absolute()) {
        return std::filesystem::path(*config);
    }
    if (const auto home = lookup("HOME");
        home && !home->empty() && std::filesystem::path(*home).is_absolute()) {
        return std::filesystem::path(*home) / ".config";
    }
    return std::unexpected(
        std::string("the user's configuration folder is unknown: neither XDG_CONFIG_HOME nor HOME "
                    "names an absolute folder"));
}

}  // namespace tawnlit::shell
