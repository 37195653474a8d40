#include "tawnlit/shell_api/task_runner.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace tawnlit {

std::expected<void, std::string> ThreadTaskRunner::spawn(std::function<void()> task) {
    try {
        std::thread([task = std::move(task)]() noexcept {
            try {
                task();
            } catch (...) {
                // Only memory exhaustion gets here; the task is given up.
            }
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
    return {};
}

}  // namespace tawnlit
