// The ticker thread: every 250 ms it ticks the engine, and once a day after
// setup is completed it starts the background update check.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "tawnlit/display/display_watch.h"
#include "tawnlit/engine/engine.h"
#include "tawnlit/shell_api/shared_state.h"
#include "tawnlit/updates/update_state.h"
#include "tawnlit/updates/updater.h"
#include "tawnlit/schedule/clock.h"

namespace tawnlit {

// Sleep between two ticks.
inline constexpr std::chrono::milliseconds tick_period{250};
// The daily update check follows when more than this many seconds have passed
// since the last check.
inline constexpr double update_check_interval_seconds = 86'400.0;

// The ticker's pause between ticks, injectable so that a test can run real
// ticks quickly.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Waits for `period`, or returns early once `stop` is requested. Called on
    // the ticker thread with no lock held.
    virtual void sleep(std::chrono::milliseconds period, std::stop_token stop) = 0;
};

// Waits on the steady clock, waking at once when a stop is requested; with
// no stop possible (a detached ticker) it just sleeps. Given the display
// backend's watch, it waits the whole period on that instead, a stop
// notwithstanding, so that a change of the displays is noted on the way and
// a tick at rest makes no call to the system of its own. One thread at a
// time; the wait's mutex and condition are kept, since making them allocates.
class SteadySleeper final : public Sleeper {
public:
    explicit SteadySleeper(std::shared_ptr<DisplayChangeWatch> watch = nullptr)
        : watch_(std::move(watch)) {}

    void sleep(std::chrono::milliseconds period, std::stop_token stop) override;

private:
    std::shared_ptr<DisplayChangeWatch> watch_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
};

// Starts the daily update check and returns without waiting for it. Called on
// the ticker thread with no lock held; must not throw.
using UpdateCheckLauncher = std::function<void()>;

// The program's launcher: background_update_check with these on a detached
// thread that shares their ownership. A thread that cannot be started skips
// that day's check.
[[nodiscard]] UpdateCheckLauncher detached_update_check(
    std::shared_ptr<const UpdaterFactory> updaters, std::shared_ptr<const Clock> clock,
    std::shared_ptr<SharedUpdateState> updates);

// What the ticker works with; the thread shares ownership of all of it.
struct TickerParts {
    std::shared_ptr<SharedEngine> engine;
    std::shared_ptr<SharedUpdateState> updates;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<Sleeper> sleeper;
    UpdateCheckLauncher start_update_check;
};

// Why the ticker loop ended.
enum class TickerEnd : std::uint8_t {
    Stopped = 0,          // a stop was requested (tests only; the program never stops it)
    EngineFailed = 1,     // `engine` is poisoned: an earlier holder failed while holding it
    UpdatesFailed = 2,    // `updates` is poisoned likewise
    Failed = 3,           // something threw: a tick (which poisons `engine`) or the loop itself
};

// The body of the ticker thread. Loops until stopped: sleep 250 ms; tick the
// engine at the clock's now under `engine`; read `last_checked` under `updates`
// and `completedSetup` under `engine`, one after the other, never both; when
// setup is completed and more than a day has passed since the last check,
// record the clock's now as `last_checked` and start the check without
// waiting for it. A tick that throws leaves `engine` poisoned; once a lock
// reports poisoned the loop ends, and with it ticks and daily checks for the
// rest of the session. Never throws.
[[nodiscard]] TickerEnd ticker_thread_main(std::stop_token stop, const TickerParts& parts);

// Starts the ticker thread on ticker_thread_main. Setup detaches it; tests let
// the std::jthread request a stop and join when it goes. The error is the
// system's reason why no thread could be started.
[[nodiscard]] std::expected<std::jthread, std::string> start_ticker_thread(TickerParts parts);

}  // namespace tawnlit
