// A recording stand-in for the desktop shell: it keeps every call in order as
// a line of text, can be told to fail any operation, and has the windows,
// monitors and launch-at-login state that a test gives it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/app/shell.h"
#include "tawnlit/app/task_runner.h"

namespace tawnlit::testing {

class FakeShell;

struct FakeMonitor {
    WorkArea bounds;  // the whole monitor, for the look-up by point
    WorkArea work_area;
    bool primary = false;
};

// The state of one fake window; the shell's log records what was done to it.
struct FakeWindowState {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    PhysicalSize outer_size{};
    std::optional<PhysicalPosition> position;
    std::optional<LogicalSize> logical_size;
    std::vector<std::string> scripts;
};

class FakeShell final : public Shell {
public:
    // Adds a window; a second one with the same label replaces the first.
    FakeWindowState& add_window(std::string_view label, PhysicalSize outer_size = {360, 620},
                                bool visible = false);
    [[nodiscard]] FakeWindowState& window_state(std::string_view label);

    // Makes every later call of the operation fail. Operations are named as
    // in the log without arguments: "panel.show", "settings.unminimize",
    // "primary_monitor", "launch_at_login_enabled", "open_url", ...
    void fail(std::string operation);

    // Every call so far, in order ("panel.set_position 1104,412",
    // "open_url https://...", "exit 0"); failed calls included.
    [[nodiscard]] std::vector<std::string> calls() const;
    void clear_calls();

    std::vector<FakeMonitor> monitors;
    bool launch_at_login = false;
    std::optional<int> exit_status;
    bool restarted = false;

    [[nodiscard]] std::shared_ptr<ShellWindow> window(std::string_view label) override;
    [[nodiscard]] ShellResult<std::optional<Monitor>> monitor_from_point(double x,
                                                                         double y) override;
    [[nodiscard]] ShellResult<std::optional<Monitor>> primary_monitor() override;
    [[nodiscard]] ShellResult<bool> launch_at_login_enabled() override;
    [[nodiscard]] ShellResult<> enable_launch_at_login() override;
    [[nodiscard]] ShellResult<> disable_launch_at_login() override;
    [[nodiscard]] ShellResult<> open_url(std::string_view url) override;
    void exit(int status) override;
    void restart() override;

    // Records `call` and answers whether `operation` is to fail.
    [[nodiscard]] bool record(std::string_view operation, std::string_view arguments = {});

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string, std::less<>> failing_;
    std::map<std::string, std::shared_ptr<FakeWindowState>, std::less<>> windows_;
};

// Runs each task at once, on the caller's thread; or refuses to start any.
class InlineTaskRunner final : public TaskRunner {
public:
    std::optional<std::string> refuse_with;
    [[nodiscard]] std::expected<void, std::string> spawn(std::function<void()> task) override;
};

}  // namespace tawnlit::testing
