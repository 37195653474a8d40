/*
 * Callers append under the mutex, and the main thread swaps out the whole vector at once.
 */
#include "work_queue.h"

#include <utility>

namespace tawnlit::shell {

bool WorkQueue::push(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
    return pending_.size() == 1;
}

void WorkQueue::run_all() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
    }
    for (auto& work : batch) {
        work();
        // Frees what this item captured before the next one runs.
        work = nullptr;
    }
}

}  // namespace tawnlit::shell
