/*
 * Checks the signature of a downloaded installer, launches it only if the signature holds, and
 * then ends the program. A failed step returns its error at once and skips the steps after it, so
 * the program goes on running unless the launch succeeded.
 */
#include "tawnlit/setup/installer.h"

#include <utility>

#include "tawnlit/updates/update_signature.h"

namespace tawnlit {

SignedUpdateInstaller::SignedUpdateInstaller(std::string public_key,
                                             std::shared_ptr<InstallerLauncher> launcher,
                                             std::function<void()> end_program)
    : public_key_(std::move(public_key)),
      launcher_(std::move(launcher)),
      end_program_(std::move(end_program)) {}

std::expected<void, std::string> SignedUpdateInstaller::install(
    const UpdateRecord& update, std::span<const std::uint8_t> installer) {
    // The bytes were verified when they were downloaded; they are checked again
    // here, right before they run.
    const auto key = read_signing_public_key(public_key_);
    if (!key) {
        return std::unexpected(key.error());
    }
    if (auto verified = verify_signature(installer, update.signature, *key); !verified) {
        return std::unexpected(verified.error());
    }
    if (auto launched = launcher_->launch(installer); !launched) {
        return std::unexpected(launched.error());
    }
    // Comes after the launch, because a program that had already ended could not report a launch
    // error to its caller.
    end_program_();
    return {};
}

}  // namespace tawnlit
