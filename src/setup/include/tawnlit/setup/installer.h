// Installing a downloaded update: the installer's signature is checked once
// more, the installer is started so that it installs without questions and
// starts the program again, and the program ends.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tawnlit/commands/update_commands.h"

namespace tawnlit {

// The installer's command line after its path: install without questions,
// then start the program again.
inline constexpr std::array<std::string_view, 2> installer_arguments{"--passive", "--restart"};

// Puts an installer's bytes where they can run and starts it so that it
// outlives the program. The error is a lower-case clause. Any thread.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    [[nodiscard]] virtual std::expected<void, std::string> launch(
        std::span<const std::uint8_t> installer) = 0;

    InstallerLauncher() = default;
    InstallerLauncher(const InstallerLauncher&) = delete;
    InstallerLauncher& operator=(const InstallerLauncher&) = delete;
};

// The program's installer: verifies the bytes against the update's signature
// and `public_key` (Base64 of the signing tool's public-key file), launches
// them, then calls `end_program`, which lets the shell clean up and ends the
// process with status 0 (and in the program never returns). Nothing is
// launched when the signature does not verify.
class SignedUpdateInstaller final : public UpdateInstaller {
public:
    SignedUpdateInstaller(std::string public_key, std::shared_ptr<InstallerLauncher> launcher,
                          std::function<void()> end_program);

    [[nodiscard]] std::expected<void, std::string> install(
        const UpdateRecord& update, std::span<const std::uint8_t> installer) override;

private:
    std::string public_key_;
    std::shared_ptr<InstallerLauncher> launcher_;
    std::function<void()> end_program_;
};

}  // namespace tawnlit
