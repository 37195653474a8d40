#include "main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace tawnlit::shell {
namespace {

// Whichever thread queues the work, and whether or not a thread dispatches the
// main context at that moment (nobody does here, as after the event loop has
// ended), it runs and is let go only where the context is dispatched.
TEST(RunOnMain, WorkRunsAndIsDroppedOnlyOnTheDispatchingThread) {
    struct Case {
        const char* name;
        bool from_worker;
    };
    constexpr Case cases[] = {{"from a worker thread", true}, {"from the main thread", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::thread::id main_id = std::this_thread::get_id();
        int runs = 0;
        std::thread::id ran_on;
        auto held = std::make_shared<int>(0);
        auto queue = [&] {
            run_on_main([&runs, &ran_on, held] {
                ++runs;
                ran_on = std::this_thread::get_id();
            });
        };
        if (c.from_worker) {
            std::thread(queue).join();
        } else {
            queue();
        }
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(held.use_count(), 2);

        while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
        }
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(ran_on, main_id);
        EXPECT_EQ(held.use_count(), 1);
    }
}

}  // namespace
}  // namespace tawnlit::shell
