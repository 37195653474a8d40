// A session that never ends cleanly: a helper process that starts the screen
// output, applies gains and is then killed with SIGKILL.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>

namespace tawnlit::testing_support {

// Runs `helper` (the apply-and-wait program) on the X display `display` with
// the display folder and the red, green and blue gains given (as its command
// line takes them), waits up to 20 s until it says it applied them, then kills
// it with SIGKILL and reaps it. The error says what went otherwise.
[[nodiscard]] std::expected<void, std::string> apply_in_a_killed_process(
    const std::string& helper, const std::string& display, const std::filesystem::path& folder,
    const std::array<std::string, 3>& gains);

}  // namespace tawnlit::testing_support
