// Launch at login through an XDG autostart entry: a desktop entry in the
// user's autostart folder that starts the program with its launch arguments.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/shell_api/shell.h"

namespace tawnlit {

// The desktop entry that starts `program` with `arguments`, named `name`. The
// Exec line quotes every argument and escapes what the format reserves, so
// that any path starts exactly that program. Pure.
[[nodiscard]] std::string autostart_desktop_entry(std::string_view name,
                                                  const std::filesystem::path& program,
                                                  std::span<const std::string> arguments);

class XdgLaunchAtLogin {
public:
    // The entry is `entry_file` in `autostart_dir`.
    XdgLaunchAtLogin(std::filesystem::path autostart_dir, std::string entry_file,
                     std::string name, std::filesystem::path program,
                     std::vector<std::string> arguments);

    // Whether the entry exists.
    [[nodiscard]] ShellResult<bool> enabled() const;
    // Writes the entry (creating the folder) through a temporary file and a
    // rename.
    [[nodiscard]] ShellResult<> enable() const;
    // Removes the entry; an entry that is not there is no error.
    [[nodiscard]] ShellResult<> disable() const;

private:
    std::filesystem::path entry_path_;
    std::string name_;
    std::filesystem::path program_;
    std::vector<std::string> arguments_;
};

}  // namespace tawnlit
