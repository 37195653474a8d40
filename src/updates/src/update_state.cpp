/*
 * Runs one update check and stores its outcome in a lockable shared state. The check finishes
 * before the lock is taken, so holders of the state do not wait for it. background_update_check
 * wraps the run so that no exception leaves it.
 */
#include "tawnlit/updates/update_state.h"

#include <utility>

namespace tawnlit {
namespace {

std::expected<UpdateCheckResult, std::string> check_feed(const UpdaterFactory& updaters) {
    auto updater = updaters.make_updater();
    if (!updater) {
        return std::unexpected(std::move(updater.error()));
    }
    return (*updater)->check();
}

}  // namespace

void run_update_check(const UpdaterFactory& updaters, const Clock& clock,
                      SharedUpdateState& updates) {
    auto outcome = check_feed(updaters);

    auto state = updates.lock();
    // Without the lock the outcome is dropped.
    if (!state) {
        return;
    }
    (*state)->last_checked = clock.now_unix_seconds();
    // A failed check sets only the error and time; an earlier pending_update stays.
    if (outcome) {
        (*state)->pending_update = std::move(*outcome);
        (*state)->check_error.reset();
    } else {
        (*state)->check_error = "Could not check for updates: " + outcome.error();
    }
}

void background_update_check(std::shared_ptr<const UpdaterFactory> updaters,
                             std::shared_ptr<const Clock> clock,
                             std::shared_ptr<SharedUpdateState> updates) noexcept {
    try {
        run_update_check(*updaters, *clock, *updates);
    } catch (...) {
        // Nothing to report to: the next daily check tries again.
    }
}

}  // namespace tawnlit
