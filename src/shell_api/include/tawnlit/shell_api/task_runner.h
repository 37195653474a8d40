// Where the commands that wait for the network run: off the shell's main
// thread, so that the event loop never waits for them.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace tawnlit {

class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    // Runs `task` once, in the background; the caller does not wait for it.
    // The error is the system's reason when the task cannot be started, in
    // which case it never runs. Any thread.
    [[nodiscard]] virtual std::expected<void, std::string> spawn(std::function<void()> task) = 0;

    TaskRunner() = default;
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
};

// Each task on a thread of its own that nobody joins: a task may outlast the
// event loop (a download when the program quits), so it must own, or share
// ownership of, everything it uses. A task that throws is dropped without
// taking the process down.
class ThreadTaskRunner final : public TaskRunner {
public:
    [[nodiscard]] std::expected<void, std::string> spawn(std::function<void()> task) override;
};

}  // namespace tawnlit
