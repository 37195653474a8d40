/*
 * Checks the queue that hands work to the thread running it: push tells whether that thread needs
 * waking, and run_all runs what is waiting. Each test has its own queue and calls run_all itself,
 * so no message loop is needed.
 */
#include "work_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tawnlit::shell {
namespace {

TEST(WorkQueue, OneWakeUpPerBatchAndWorkRunsInOrder) {
    WorkQueue queue;
    std::vector<int> ran;
    EXPECT_TRUE(queue.push([&] { ran.push_back(1); }));
    EXPECT_FALSE(queue.push([&] { ran.push_back(2); }));
    queue.run_all();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // The queue was emptied by run_all, so this push opens a new batch.
    EXPECT_TRUE(queue.push([&] { ran.push_back(3); }));
}

TEST(WorkQueue, WorkQueuedWhileRunningWaitsForTheNextRun) {
    WorkQueue queue;
    std::vector<std::string> ran;
    bool woke = false;
    (void)queue.push([&] {
        ran.push_back("first");
        woke = queue.push([&] { ran.push_back("queued by first"); });
    });
    queue.run_all();
    // The added item is left for later; were it run in the same pass, work that queues itself
    // again would keep run_all from returning.
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_TRUE(woke);  // the new item asks for its own wake-up
    queue.run_all();
    EXPECT_EQ(ran.back(), "queued by first");
}

TEST(WorkQueue, WorkFromOtherThreadsIsNeitherLostNorRunTwice) {
    WorkQueue queue;
    // A plain int is enough: the pushed work runs only in run_all, on this thread, after the
    // others are joined. The total is 4 * 250 = 1000.
    int count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                (void)queue.push([&] { ++count; });
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    queue.run_all();
    EXPECT_EQ(count, 1000);
}

}  // namespace
}  // namespace tawnlit::shell
