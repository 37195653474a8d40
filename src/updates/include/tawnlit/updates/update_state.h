// What the program knows about updates, shared between the pages' commands,
// the ticker and the checks as `updates`, and the check that fills it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tawnlit/shell_api/shared_state.h"
#include "tawnlit/updates/updater.h"
#include "tawnlit/schedule/clock.h"

namespace tawnlit {

struct UpdateState {
    // The release that the last successful check offered; install takes it out.
    std::optional<UpdateRecord> pending_update;
    // "Could not check for updates: {}" from the last check, when it failed.
    std::optional<std::string> check_error;
    // Unix seconds when the last check ended (or when the ticker started it).
    double last_checked = 0.0;
};

using SharedUpdateState = Shared<UpdateState>;

// Builds an updater from `updaters`, asks it to check the feed with no lock
// held, then stores the outcome in `updates`: last_checked becomes the clock's
// now; a success replaces pending_update (with none when nothing newer is
// offered) and clears check_error; a failure, building the updater included,
// sets check_error and keeps pending_update. Nothing is stored when `updates`
// is poisoned. Blocks for the network: run it on a worker thread, never on the
// shell's main thread, and never while holding `engine`.
void run_update_check(const UpdaterFactory& updaters, const Clock& clock,
                      SharedUpdateState& updates);

// The daily check, as the body of a task that nobody waits for: the ticker
// starts it on a detached std::thread, which therefore shares ownership of
// what the check uses. Ends quietly; a check that fails by an exception
// (memory exhaustion) is dropped without taking the process down.
void background_update_check(std::shared_ptr<const UpdaterFactory> updaters,
                             std::shared_ptr<const Clock> clock,
                             std::shared_ptr<SharedUpdateState> updates) noexcept;

}  // namespace tawnlit
