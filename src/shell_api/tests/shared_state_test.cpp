/*
 * Exercises Shared through lock() and its guards: changes that last, poisoning by an exception, an
 * unwinding that must not poison, and exclusion between threads.
 */
#include "tawnlit/shell_api/shared_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tawnlit {
namespace {

TEST(SharedState, AGuardGivesTheValueAndKeepsChanges) {
    Shared<std::vector<int>> shared(std::vector<int>{1});
    {
        // The inner scope ends this guard before the next lock(); std::mutex is not recursive, so
        // one thread must not hold both.
        auto guard = shared.lock();
        ASSERT_TRUE(guard.has_value());
        (*guard)->push_back(2);
    }
    auto guard = shared.lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(**guard, (std::vector<int>{1, 2}));
}

TEST(SharedState, AHolderThatThrowsPoisonsTheValueForEveryLaterLock) {
    Shared<std::string> shared;
    try {
        auto guard = shared.lock();
        ASSERT_TRUE(guard.has_value());
        **guard = "half";
        // Unwinding destroys the guard with one uncaught exception against none at the lock, which
        // marks the value poisoned.
        throw std::runtime_error("failed halfway");
    } catch (const std::runtime_error&) {
    }
    // The second attempt would block if the first refusal kept the mutex.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(shared.lock().has_value());
    }
}

TEST(SharedState, LockingCleanlyDuringAnotherUnwindingDoesNotPoison) {
    Shared<int> shared;
    struct LocksWhileUnwinding {
        Shared<int>& shared;
        ~LocksWhileUnwinding() {
            // The count is already 1 when this guard is made and still 1 when it goes, so nothing
            // is marked.
            auto guard = shared.lock();
            if (guard) {
                **guard = 7;
            }
        }
    };
    try {
        LocksWhileUnwinding locker{shared};
        throw std::runtime_error("unrelated failure");
    } catch (const std::runtime_error&) {
    }
    auto guard = shared.lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(**guard, 7);
}

TEST(SharedState, GuardsExcludeEachOther) {
    Shared<long> shared(0);
    constexpr int per_thread = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < per_thread; ++i) {
                auto guard = shared.lock();
                ++**guard;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 4 * 20000 = 80000; lost updates would leave less.
    EXPECT_EQ(**shared.lock(), 4 * per_thread);
}

}  // namespace
}  // namespace tawnlit
