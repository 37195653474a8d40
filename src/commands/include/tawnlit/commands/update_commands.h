// The two page commands that act on updates. Both block for the network, so
// the dispatcher runs them as tasks, never on the shell's main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "tawnlit/commands/app_view.h"
#include "tawnlit/engine/engine.h"
#include "tawnlit/shell_api/shell.h"
#include "tawnlit/updates/update_state.h"
#include "tawnlit/updates/updater.h"
#include "tawnlit/schedule/clock.h"

namespace tawnlit {

// Runs a downloaded installer. Implemented by the shell, which knows how the
// program ends on this platform.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Verifies the installer's signature once more, starts it so that it
    // installs without questions and starts the program again when it is
    // done, lets the shell clean up and ends the process with status 0. The
    // error, a lower-case clause, comes back only when that failed. Any thread.
    [[nodiscard]] virtual std::expected<void, std::string> install(
        const UpdateRecord& update, std::span<const std::uint8_t> installer) = 0;

    UpdateInstaller() = default;
    UpdateInstaller(const UpdateInstaller&) = delete;
    UpdateInstaller& operator=(const UpdateInstaller&) = delete;
};

// The command check_update: asks the feed now (run_update_check), then builds
// the state object. A failed check shows in its updateError; the only error
// is a poisoned state. Task thread; holds no lock during the check.
[[nodiscard]] std::expected<AppView, std::string> check_update(const UpdaterFactory& updaters,
                                                               const Clock& clock,
                                                               SharedEngine& engine,
                                                               SharedUpdateState& updates);

// The command install_update: takes the pending update out of `updates` (it
// is gone whatever follows; "No update is available." when there is none),
// downloads and verifies its installer ("Download failed: {}"), ends the
// colour session under `engine`, and hands the installer to `installer`
// ("Install failed: {}"). When the install returns without ending the
// process, the shell restarts the program. Never holds both locks. Task
// thread.
[[nodiscard]] std::expected<void, std::string> install_update(Shell& shell,
                                                              const UpdaterFactory& updaters,
                                                              UpdateInstaller& installer,
                                                              SharedEngine& engine,
                                                              SharedUpdateState& updates);

}  // namespace tawnlit
