// Work that other threads hand to the main thread.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace tawnlit::shell {

class WorkQueue {
public:
    // Queues `work`. True when the queue was empty, so that the caller wakes
    // the main thread (one wake-up serves every item queued before run_all).
    // Any thread.
    [[nodiscard]] bool push(std::function<void()> work);

    // Runs the work queued so far, in order, and destroys it, outside the
    // lock: work queued while it runs waits for the next call. Main thread.
    void run_all();

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

}  // namespace tawnlit::shell
