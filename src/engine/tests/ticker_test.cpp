/*
 * Tests the ticker's loop, the thread around it, the detached update check and SteadySleeper. The
 * loop tests need no real waiting: SteppingSleeper moves a ManualClock by a quarter second per
 * sleep and requests the stop itself. The loop sleeps first and looks at the stop before it ticks,
 * so a limit of N sleeps gives N - 1 ticks. The fixture shares the backend script, the clock and
 * the update state with the ticker, and the tests read the outcome from them.
 */
#include "tawnlit/engine/ticker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_test_support.h"

namespace tawnlit {
namespace {

using testing::active_preferences;
using testing::BackendCall;
using testing::BackendScript;
using testing::make_engine;
using testing::ManualClock;
using testing::TempDir;

// 20250 whole days and 43200 seconds, so midday in UTC, the zone make_engine fixes by default.
constexpr double noon = 1'749'643'200.0;

// Moves the clock on by one tick period per sleep, and asks the ticker to stop
// after a given number of sleeps; a real pause of `real_pause` keeps the
// thread test honest without making it slow.
class SteppingSleeper final : public Sleeper {
public:
    SteppingSleeper(ManualClock& clock, std::stop_source& stop, int sleeps_before_stop,
                    std::chrono::milliseconds real_pause = std::chrono::milliseconds(0))
        : clock_(clock), stop_(stop), sleeps_before_stop_(sleeps_before_stop), real_pause_(real_pause) {}

    void sleep(std::chrono::milliseconds period, std::stop_token) override {
        EXPECT_EQ(period, tick_period);
        if (real_pause_.count() > 0) {
            std::this_thread::sleep_for(real_pause_);
        }
        // In seconds, and it must follow tick_period: expected times such as noon + 0.25 rest on
        // it.
        clock_.advance(0.25);
        if (++sleeps_ >= sleeps_before_stop_) {
            stop_.request_stop();
        }
    }

    [[nodiscard]] int sleeps() const { return sleeps_.load(); }

private:
    ManualClock& clock_;
    std::stop_source& stop_;
    int sleeps_before_stop_;
    std::chrono::milliseconds real_pause_;
    // Atomic because the thread test reads the count while the ticker's thread is still sleeping
    // and ticking.
    std::atomic<int> sleeps_{0};
};

class TickerTest : public ::testing::Test {
protected:
    // Each call builds a new engine, but the script, clock, update state and counter are the
    // fixture's, so a test with several cases has to reset what it changes. The launcher captures
    // the fixture, which must outlive the ticker.
    TickerParts parts_for(const Preferences& prefs, std::shared_ptr<Sleeper> sleeper) {
        return TickerParts{
            .engine = std::make_shared<SharedEngine>(make_engine(prefs, dir.path(), script, noon)),
            .updates = updates,
            .clock = clock,
            .sleeper = std::move(sleeper),
            .start_update_check = [this] { ++checks_started; },
        };
    }

    TempDir dir;
    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(noon);
    std::shared_ptr<SharedUpdateState> updates = std::make_shared<SharedUpdateState>();
    std::atomic<int> checks_started{0};
    std::stop_source stop;
};

TEST_F(TickerTest, ThreadTicksTheEngineAndStartsTheFirstDailyCheckAtOnce) {
    // The limit of a million sleeps is out of reach here, so the stop comes from the jthread's
    // destructor.
    auto sleeper = std::make_shared<SteppingSleeper>(*clock, stop, 1'000'000,
                                                     std::chrono::milliseconds(1));
    TickerParts parts = parts_for(active_preferences(Mode::Schedule), sleeper);
    const auto engine = parts.engine;
    {
        auto ticker = start_ticker_thread(std::move(parts));
        ASSERT_TRUE(ticker.has_value()) << ticker.error();
        // The count rises inside a sleep, so a sixth sleep means that five ticks and their check
        // passes are done.
        while (sleeper->sleeps() < 6) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }  // the jthread asks for a stop and joins

    const auto calls = script->take_calls();
    // Nothing is applied at first, so the first tick sends even neutral gains; later ticks find
    // gains, exclusions and displays unchanged and return early.
    ASSERT_EQ(calls.size(), 1u) << "the neutral gains once, then nothing";
    EXPECT_EQ(calls[0].kind, BackendCall::Kind::Apply);
    EXPECT_EQ(checks_started.load(), 1) << "the first check follows the first tick";
    auto state = updates->lock();
    ASSERT_TRUE(state.has_value());
    EXPECT_GT((*state)->last_checked, noon);
    auto locked = engine->lock();
    ASSERT_TRUE(locked.has_value());
    EXPECT_GT((*locked)->now, noon) << "ticks run at the clock's now";
}

TEST_F(TickerTest, DailyCheckWaitsForSetupAndForMoreThanADay) {
    struct Case {
        const char* name;
        bool completed_setup;
        double since_last_check;   // seconds before the first tick
        int checks;
    };
    // The times count back from noon, but the check runs after one sleep, at noon + 0.25. The
    // interval less 0.25 is therefore exactly the interval by then, which the strict comparison
    // refuses, while the full interval has become 0.25 more and starts a check.
    const Case cases[] = {
        {"setup not completed", false, 1e9, 0},
        {"checked exactly a day before", true, update_check_interval_seconds - 0.25, 0},
        {"checked more than a day before", true, update_check_interval_seconds, 1},
        {"checked an hour before", true, 3600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checks_started = 0;
        // A stop source cannot be reset once a stop is requested, so each case needs its own.
        std::stop_source case_stop;
        clock->set(noon);
        {
            // The guard has to be released before ticker_thread_main locks the same state on this
            // very thread.
            auto state = updates->lock();
            ASSERT_TRUE(state.has_value());
            (*state)->last_checked = noon - c.since_last_check;
        }
        Preferences prefs = active_preferences(Mode::Schedule);
        prefs.completed_setup = c.completed_setup;
        // One tick, then the stop.
        const TickerParts parts =
            parts_for(prefs, std::make_shared<SteppingSleeper>(*clock, case_stop, 2));

        EXPECT_EQ(ticker_thread_main(case_stop.get_token(), parts), TickerEnd::Stopped);
        EXPECT_EQ(checks_started.load(), c.checks);
    }
}

// Eight sleeps give seven ticks. The first starts the check at noon + 0.25, and the last sees only
// 1.5 seconds gone since. The clock stands still between sleeps, so the recorded time can be
// compared exactly.
TEST_F(TickerTest, CheckRecordsItsStartSoThatTheNextWaitsADay) {
    const TickerParts parts =
        parts_for(active_preferences(Mode::Schedule), std::make_shared<SteppingSleeper>(*clock, stop, 8));
    EXPECT_EQ(ticker_thread_main(stop.get_token(), parts), TickerEnd::Stopped);
    EXPECT_EQ(checks_started.load(), 1);
    auto state = updates->lock();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)->last_checked, noon + 0.25);
}

TEST_F(TickerTest, TickThatThrowsPoisonsTheEngineAndEndsTheTicker) {
    script->throw_on_apply = true;
    // The limit of 100 sleeps is a backstop: a ticker that survived the throw would end as Stopped
    // and fail the test instead of hanging it.
    const TickerParts parts =
        parts_for(active_preferences(Mode::Schedule), std::make_shared<SteppingSleeper>(*clock, stop, 100));

    EXPECT_EQ(ticker_thread_main(stop.get_token(), parts), TickerEnd::Failed);
    EXPECT_FALSE(parts.engine->lock().has_value()) << "the half-done tick left the engine poisoned";
    EXPECT_EQ(checks_started.load(), 0);
}

TEST_F(TickerTest, PoisonedLocksEndTheTicker) {
    // The guard lives inside the try block, so the exception unwinds through it while the lock is
    // held, and that is what poisons the lock.
    const auto poison = [](auto& shared) {
        try {
            auto guard = shared.lock();
            throw std::runtime_error("failed while holding the lock");
        } catch (const std::runtime_error&) {
        }
    };
    {
        SCOPED_TRACE("engine");
        std::stop_source case_stop;
        const TickerParts parts = parts_for(active_preferences(Mode::Schedule),
                                            std::make_shared<SteppingSleeper>(*clock, case_stop, 100));
        poison(*parts.engine);
        EXPECT_EQ(ticker_thread_main(case_stop.get_token(), parts), TickerEnd::EngineFailed);
    }
    {
        SCOPED_TRACE("updates");
        std::stop_source case_stop;
        const TickerParts parts = parts_for(active_preferences(Mode::Schedule),
                                            std::make_shared<SteppingSleeper>(*clock, case_stop, 100));
        poison(*updates);
        EXPECT_EQ(ticker_thread_main(case_stop.get_token(), parts), TickerEnd::UpdatesFailed);
        EXPECT_EQ(checks_started.load(), 0);
        // The engine case ends before it reaches the backend, so the one call in the shared script
        // belongs to this case.
        EXPECT_EQ(script->take_calls().size(), 1u) << "the tick before the check still ran";
    }
}

// Fails before any updater exists, so the check ends with a known error text and needs no network.
class OfflineUpdaters final : public UpdaterFactory {
public:
    [[nodiscard]] std::expected<std::unique_ptr<Updater>, std::string> make_updater() const override {
        return std::unexpected(std::string("the network is down"));
    }
};

TEST(DetachedUpdateCheck, RunsTheCheckOnItsOwnThread) {
    auto updates = std::make_shared<SharedUpdateState>();
    const auto clock = std::make_shared<ManualClock>(noon);
    const UpdateCheckLauncher launch =
        detached_update_check(std::make_shared<OfflineUpdaters>(), clock, updates);
    launch();

    // A detached thread cannot be joined, so the test polls for its result. If ten seconds pass
    // without one, the error is still empty and the comparison below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<std::string> error;
    while (!error && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto state = updates->lock();
        ASSERT_TRUE(state.has_value());
        error = (*state)->check_error;
    }
    EXPECT_EQ(error, "Could not check for updates: the network is down");
}

TEST(SteadySleeper, SleepsThePeriodWhenNothingCanStopIt) {
    SteadySleeper sleeper;
    const auto started = std::chrono::steady_clock::now();
    // A default stop_token can never be stopped, which selects the plain sleep.
    sleeper.sleep(std::chrono::milliseconds(20), std::stop_token{});
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20));
}

TEST(SteadySleeper, WakesAtOnceWhenStopped) {
    SteadySleeper sleeper;
    std::stop_source stop;
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    sleeper.sleep(std::chrono::hours(1), stop.get_token());
    // A minute lies far above the 20 ms until the stop and far below the hour asked for, so a slow
    // machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
}

// Records the deadlines it is asked to wait until, and returns at once.
class RecordingWatch final : public DisplayChangeWatch {
public:
    void wait_until(std::chrono::steady_clock::time_point deadline) override {
        deadlines.push_back(deadline);
    }
    std::vector<std::chrono::steady_clock::time_point> deadlines;
};

TEST(SteadySleeper, GivenAWatchWaitsTheWholePeriodOnItEvenWhereAStopCouldCutItShort) {
    const auto watch = std::make_shared<RecordingWatch>();
    SteadySleeper sleeper(watch);
    std::stop_source stop;
    const std::stop_token tokens[] = {std::stop_token{}, stop.get_token()};
    for (const std::stop_token& token : tokens) {
        SCOPED_TRACE(token.stop_possible() ? "a stop is possible" : "no stop is possible");
        watch->deadlines.clear();
        const auto before = std::chrono::steady_clock::now();
        sleeper.sleep(tick_period, token);
        const auto after = std::chrono::steady_clock::now();
        ASSERT_EQ(watch->deadlines.size(), 1u);
        // The sleeper reads the clock between before and after, so its deadline must lie between
        // those two plus one period.
        EXPECT_GE(watch->deadlines[0], before + tick_period);
        EXPECT_LE(watch->deadlines[0], after + tick_period);
    }
}

}  // namespace
}  // namespace tawnlit
