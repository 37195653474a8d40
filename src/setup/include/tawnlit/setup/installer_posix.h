// Starting an installer on Linux: a private copy in a fresh folder only the
// user can enter, run in a session of its own so that it outlives the
// program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tawnlit/setup/installer.h"

namespace tawnlit {

class PosixInstallerLauncher final : public InstallerLauncher {
public:
    // `temp_root` holds the folders of the installers (the system's temporary
    // folder in the program); `arguments` follow the installer's path.
    PosixInstallerLauncher(std::filesystem::path temp_root, std::vector<std::string> arguments);

    // Writes the bytes to a new file of mode 0700 in a new folder of mode 0700
    // and starts it with the arguments; fails when the file cannot be written
    // or the installer cannot be started. Any thread.
    [[nodiscard]] std::expected<void, std::string> launch(
        std::span<const std::uint8_t> installer) override;

private:
    std::filesystem::path temp_root_;
    std::vector<std::string> arguments_;
};

}  // namespace tawnlit
