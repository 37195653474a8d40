/*
 * Runs run_update_check and background_update_check against a scripted factory, updater and clock,
 * so no network or real time is involved. A test sets the factory's next outcome and the clock,
 * runs a check, and reads what was stored back through the lock of a SharedUpdateState. The
 * factory passes the outcome and an optional hook to a new updater, whose check() runs the hook
 * before it answers. The hook lets a test look at the lock, or throw, in the middle of a check.
 */
#include "tawnlit/updates/update_state.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>
#include <variant>

namespace tawnlit {
namespace {

using namespace std::chrono_literals;

// The fields besides the version are constant, so two calls with the same version give equal
// records and a test can compare a whole record at once.
UpdateRecord release(std::string version) {
    return UpdateRecord{std::move(version), "notes", "2026-11-02T09:00:00Z",
                        "https://tawnlit.app/download/installer", "c2lnbmF0dXJl"};
}

class ManualClock final : public Clock {
public:
    double now = 0.0;
    double now_unix_seconds() const override { return now; }
};

// What the next check gives: a failure to build the updater, or the
// updater's answer.
struct BuildFails {
    std::string error;
};
using Outcome = std::variant<BuildFails, std::expected<UpdateCheckResult, std::string>>;

class ScriptedUpdater final : public Updater {
public:
    ScriptedUpdater(std::expected<UpdateCheckResult, std::string> answer,
                    std::function<void()> during_check)
        : answer_(std::move(answer)), during_check_(std::move(during_check)) {}

    // The hook runs first, so a hook that throws leaves check() without an answer.
    std::expected<UpdateCheckResult, std::string> check() override {
        if (during_check_) {
            during_check_();
        }
        return answer_;
    }
    std::expected<std::vector<std::uint8_t>, std::string> download(const UpdateRecord&) override {
        return std::unexpected(std::string("not used"));
    }

private:
    std::expected<UpdateCheckResult, std::string> answer_;
    std::function<void()> during_check_;
};

class ScriptedFactory final : public UpdaterFactory {
public:
    // Unless a test sets it, a check succeeds and finds nothing newer.
    Outcome next = std::expected<UpdateCheckResult, std::string>(std::nullopt);
    std::function<void()> during_check;

    // The outcome and hook are copied into the updater, so a later change to next affects only
    // updaters made after it.
    std::expected<std::unique_ptr<Updater>, std::string> make_updater() const override {
        if (const auto* fails = std::get_if<BuildFails>(&next)) {
            return std::unexpected(fails->error);
        }
        return std::make_unique<ScriptedUpdater>(
            std::get<std::expected<UpdateCheckResult, std::string>>(next), during_check);
    }
};

Outcome offers(std::string version) {
    return std::expected<UpdateCheckResult, std::string>(release(std::move(version)));
}
Outcome offers_nothing() { return std::expected<UpdateCheckResult, std::string>(std::nullopt); }
// The updater is built and its check() then fails; use BuildFails for a failure before that.
Outcome fails(std::string error) {
    return std::expected<UpdateCheckResult, std::string>(std::unexpected(std::move(error)));
}

// Copies the state while the lock is held and lets go on return, so callers compare without
// blocking anyone. A poisoned state fails the test but gives a default state, because
// dereferencing the empty result would be undefined.
UpdateState snapshot(SharedUpdateState& updates) {
    auto state = updates.lock();
    EXPECT_TRUE(state.has_value());
    return state ? **state : UpdateState{};
}

TEST(UpdateCheck, EachCheckStoresItsOutcomeAndTheTimeItEnded) {
    struct Step {
        std::string_view what;
        Outcome outcome;
        std::optional<std::string> pending_version;
        std::optional<std::string> error;
    };
    const std::array<Step, 7> steps = {{
        {"a newer release is offered", offers("1.2.0"), "1.2.0", std::nullopt},
        {"an unreachable feed keeps the release on offer",
         fails("Could not resolve host: tawnlit.app"), "1.2.0",
         "Could not check for updates: Could not resolve host: tawnlit.app"},
        {"a later release replaces it and clears the error", offers("1.3.0"), "1.3.0",
         std::nullopt},
        {"an updater that cannot be built is a failed check",
         BuildFails{"the public key is not Base64 text"}, "1.3.0",
         "Could not check for updates: the public key is not Base64 text"},
        {"nothing newer empties the offer", offers_nothing(), std::nullopt, std::nullopt},
        {"a failure with nothing on offer", fails("HTTP status 500"), std::nullopt,
         "Could not check for updates: HTTP status 500"},
        {"nothing newer again clears the error", offers_nothing(), std::nullopt, std::nullopt},
    }};

    ScriptedFactory factory;
    ManualClock clock;
    // Shared by all the steps on purpose: each starts from what the one before left, so their
    // order in the table matters.
    SharedUpdateState updates;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.what);
        factory.next = step.outcome;
        // Every step gets its own time, 100 s after the last (the third runs at 1'800'000'200), so
        // a matching last_checked was stored by this step, failed checks included.
        clock.now = 1'800'000'000.0 + 100.0 * static_cast<double>(i);
        run_update_check(factory, clock, updates);

        const UpdateState state = snapshot(updates);
        EXPECT_EQ(state.last_checked, clock.now);
        EXPECT_EQ(state.check_error, step.error);
        // Stops the test on a mismatch, since the comparison below dereferences the offer.
        ASSERT_EQ(state.pending_update.has_value(), step.pending_version.has_value());
        if (step.pending_version) {
            EXPECT_EQ(*state.pending_update, release(*step.pending_version));
        }
    }
}

TEST(UpdateCheck, HoldsNoLockWhileTheUpdaterWorks) {
    ScriptedFactory factory;
    ManualClock clock;
    SharedUpdateState updates;
    factory.next = offers("1.2.0");
    bool lockable_during_check = false;
    factory.during_check = [&] {
        // From another thread, as a page command would; a held lock would
        // keep it waiting until the check returned.
        auto probe = std::async(std::launch::async, [&] { return updates.lock().has_value(); });
        // The short circuit calls get() only on a probe that has finished.
        lockable_during_check = probe.wait_for(5s) == std::future_status::ready && probe.get();
    };
    run_update_check(factory, clock, updates);
    EXPECT_TRUE(lockable_during_check);
}

TEST(UpdateCheck, APoisonedStateIsLeftAlone) {
    ScriptedFactory factory;
    ManualClock clock;
    SharedUpdateState updates;
    try {
        // The guard must still be alive at the throw: unwinding destroys it, and that leaves the
        // state poisoned.
        auto state = updates.lock();
        throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
    factory.next = offers("1.2.0");
    run_update_check(factory, clock, updates);
    // The check has to return normally and must not clear the poison, even though a release was on
    // offer.
    EXPECT_FALSE(updates.lock().has_value());
}

TEST(BackgroundUpdateCheck, RunsTheCheckOnItsOwnThread) {
    auto factory = std::make_shared<ScriptedFactory>();
    factory->next = offers("1.2.0");
    auto clock = std::make_shared<ManualClock>();
    clock->now = 1'800'000'000.0;
    auto updates = std::make_shared<SharedUpdateState>();

    // Joining first means the check has ended before its result is read.
    std::thread(background_update_check, factory, clock, updates).join();
    const UpdateState state = snapshot(*updates);
    EXPECT_EQ(state.pending_update, release("1.2.0"));
    EXPECT_EQ(state.last_checked, 1'800'000'000.0);
}

TEST(BackgroundUpdateCheck, AnExceptionEndsOnlyTheCheck) {
    auto factory = std::make_shared<ScriptedFactory>();
    // Thrown inside check(), after the updater was built. An exception that left the thread's
    // function would end the whole process through std::terminate, so reaching the lines after
    // join() shows that it was caught.
    factory->during_check = [] { throw std::bad_alloc(); };
    auto updates = std::make_shared<SharedUpdateState>();

    std::thread(background_update_check, factory, std::make_shared<ManualClock>(), updates).join();
    const UpdateState state = snapshot(*updates);
    EXPECT_EQ(state.last_checked, 0.0);
    EXPECT_FALSE(state.pending_update.has_value());
}

}  // namespace
}  // namespace tawnlit
