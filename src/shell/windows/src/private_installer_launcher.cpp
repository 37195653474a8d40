/*
 * Binds launch_private_installer to one folder and argument list, so that users of the
 * InstallerLauncher interface pass the installer's bytes alone.
 */
#include "private_installer_launcher.h"

#include <utility>

#include "win32_installer.h"

namespace tawnlit::shell {

PrivateInstallerLauncher::PrivateInstallerLauncher(std::filesystem::path temp_root,
                                                   std::vector<std::string> arguments)
    : temp_root_(std::move(temp_root)), arguments_(std::move(arguments)) {}

std::expected<void, std::string> PrivateInstallerLauncher::launch(std::span<const std::uint8_t> installer) {
    // The folder and path in the result are dropped: the interface reports success or the error
    // text.
    auto launched = launch_private_installer(temp_root_, installer, arguments_);
    if (!launched) {
        return std::unexpected(launched.error());
    }
    return {};
}

}  // namespace tawnlit::shell
