#include "tawnlit/engine/ticker.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tawnlit {
namespace {

// What one pass of the loop found; Continue keeps the loop going.
enum class Pass : std::uint8_t { Continue, EngineFailed, UpdatesFailed };

Pass tick_engine(const TickerParts& parts) {
    auto engine = parts.engine->lock();
    if (!engine) {
        return Pass::EngineFailed;
    }
    (*engine)->tick(parts.clock->now_unix_seconds());
    return Pass::Continue;
}

Pass start_daily_check_when_due(const TickerParts& parts) {
    const double now = parts.clock->now_unix_seconds();
    double last_checked = 0.0;
    {
        auto updates = parts.updates->lock();
        if (!updates) {
            return Pass::UpdatesFailed;
        }
        last_checked = (*updates)->last_checked;
    }
    bool completed_setup = false;
    {
        auto engine = parts.engine->lock();
        if (!engine) {
            return Pass::EngineFailed;
        }
        completed_setup = (*engine)->prefs.completed_setup;
    }
    if (!(now - last_checked > update_check_interval_seconds) || !completed_setup) {
        return Pass::Continue;
    }
    {
        auto updates = parts.updates->lock();
        if (!updates) {
            return Pass::UpdatesFailed;
        }
        (*updates)->last_checked = parts.clock->now_unix_seconds();
    }
    if (parts.start_update_check) {
        parts.start_update_check();
    }
    return Pass::Continue;
}

}  // namespace

void SteadySleeper::sleep(std::chrono::milliseconds period, std::stop_token stop) {
    // The watch's wait is one call to the system, and it replaces the look at
    // the display connection that the tick would make otherwise; the backend
    // relies on it, so it is waited on even where a stop could cut it short.
    if (watch_) {
        watch_->wait_until(std::chrono::steady_clock::now() + period);
        return;
    }
    // A detached ticker has no one left to stop it: a plain sleep is one call
    // to the system, where the wait on a condition costs a second one to wake.
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(period);
        return;
    }
    std::unique_lock lock(mutex_);
    (void)wake_.wait_for(lock, stop, period, [] { return false; });
}

UpdateCheckLauncher detached_update_check(std::shared_ptr<const UpdaterFactory> updaters,
                                          std::shared_ptr<const Clock> clock,
                                          std::shared_ptr<SharedUpdateState> updates) {
    return [updaters = std::move(updaters), clock = std::move(clock),
            updates = std::move(updates)]() noexcept {
        try {
            std::thread(background_update_check, updaters, clock, updates).detach();
        } catch (...) {
            // No thread today: last_checked has moved, so the next try is tomorrow.
        }
    };
}

TickerEnd ticker_thread_main(std::stop_token stop, const TickerParts& parts) {
    try {
        while (true) {
            parts.sleeper->sleep(tick_period, stop);
            if (stop.stop_requested()) {
                return TickerEnd::Stopped;
            }
            Pass pass = tick_engine(parts);
            if (pass == Pass::Continue) {
                pass = start_daily_check_when_due(parts);
            }
            switch (pass) {
                case Pass::Continue:
                    break;
                case Pass::EngineFailed:
                    return TickerEnd::EngineFailed;
                case Pass::UpdatesFailed:
                    return TickerEnd::UpdatesFailed;
            }
        }
    } catch (...) {
        // A tick that throws has left `engine` poisoned on its way out, and the
        // ticker goes the way a poisoned lock goes rather than tick a
        // half-changed engine again. Anything else that throws here (an
        // allocation) ends it the same way instead of ending the process.
        return TickerEnd::Failed;
    }
}

std::expected<std::jthread, std::string> start_ticker_thread(TickerParts parts) {
    try {
        return std::jthread([parts = std::move(parts)](std::stop_token stop) {
            (void)ticker_thread_main(stop, parts);
        });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace tawnlit
