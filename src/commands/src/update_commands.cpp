/*
 * Checks for an update and installs the one that was found. install_update takes the pending
 * record out under the lock, downloads with no lock held, ends the engine's session, installs, and
 * asks the shell to restart. A step that fails returns its error text at once, and the later steps
 * do not run.
 */
#include "tawnlit/commands/update_commands.h"

#include <optional>
#include <utility>
#include <vector>

#include "tawnlit/shell_api/shell_errors.h"

namespace tawnlit {

std::expected<AppView, std::string> check_update(const UpdaterFactory& updaters, const Clock& clock,
                                                 SharedEngine& engine, SharedUpdateState& updates) {
    // Runs before the view is built, so that the view shows the outcome of this check.
    run_update_check(updaters, clock, updates);
    return build_app_view(engine, updates);
}

std::expected<void, std::string> install_update(Shell& shell, const UpdaterFactory& updaters,
                                                UpdateInstaller& installer, SharedEngine& engine,
                                                SharedUpdateState& updates) {
    std::optional<UpdateRecord> update;
    {
        auto state = updates.lock();
        if (!state) {
            return std::unexpected(poisoned_state_error("updates"));
        }
        // Taking the record out leaves none for a second call, which then ends with "No update is
        // available."
        update = std::exchange((*state)->pending_update, std::nullopt);
    }
    if (!update) {
        return std::unexpected(std::string("No update is available."));
    }

    auto updater = updaters.make_updater();
    if (!updater) {
        return std::unexpected("Download failed: " + updater.error());
    }
    const auto installer_bytes = (*updater)->download(*update);
    if (!installer_bytes) {
        return std::unexpected("Download failed: " + installer_bytes.error());
    }

    {
        // Reached with the download in hand, so a failed download does not end the session.
        auto state = engine.lock();
        if (!state) {
            return std::unexpected(poisoned_state_error("engine"));
        }
        (*state)->end_session();
    }

    if (const auto installed = installer.install(*update, *installer_bytes); !installed) {
        return std::unexpected("Install failed: " + installed.error());
    }
    shell.restart();
    return {};
}

}  // namespace tawnlit
