// Start-up work that needs a thread of its own with a stack of a given size.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace tawnlit {

// Runs `body` on a new thread whose stack is `stack_bytes` large and waits for
// it to end. The error is the system's reason when no such thread could be
// started (the body then never ran). An exception that leaves `body` ends the
// process, as on any thread. Any thread.
[[nodiscard]] std::expected<void, std::string> run_on_startup_thread(
    std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace tawnlit
