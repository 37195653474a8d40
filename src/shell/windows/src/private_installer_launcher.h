// The program's way of starting a verified installer on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tawnlit/setup/installer.h"

namespace tawnlit::shell {

class PrivateInstallerLauncher final : public InstallerLauncher {
public:
    // `temp_root` holds the installers' folders (the user's temporary folder
    // in the program); `arguments` follow the installer's path.
    PrivateInstallerLauncher(std::filesystem::path temp_root, std::vector<std::string> arguments);

    // launch_private_installer with these. Any thread.
    [[nodiscard]] std::expected<void, std::string> launch(std::span<const std::uint8_t> installer) override;

private:
    std::filesystem::path temp_root_;
    std::vector<std::string> arguments_;
};

}  // namespace tawnlit::shell
