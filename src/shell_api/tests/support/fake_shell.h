// A recording stand-in for the desktop shell: it keeps every call in order as
// a line of text, can be told to fail any operation, and has the windows,
// monitors and launch-at-login state that a test gives it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/shell_api/shell.h"
#include "tawnlit/shell_api/task_runner.h"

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
    ShellWindow::PlacementRule placement;  // the rule last given to follow
};

// One entry of the tray menu as the fake keeps it.
struct FakeMenuEntry {
    TrayMenuEntryKind kind = TrayMenuEntryKind::Item;
    std::string id;
    std::string text;
    friend bool operator==(const FakeMenuEntry&, const FakeMenuEntry&) = default;
};

class FakeShell final : public DesktopShell, public std::enable_shared_from_this<FakeShell> {
public:
    // Adds a window; a second one with the same label replaces the first.
    FakeWindowState& add_window(std::string_view label, PhysicalSize outer_size = {360, 620},
                                bool visible = false);
    [[nodiscard]] FakeWindowState& window_state(std::string_view label);

    // Makes every later call of the operation fail. Operations are named as
    // in the log without arguments: "panel.show", "settings.unminimize",
    // "primary_monitor", "launch_at_login_enabled", "open_url", ...; or with
    // them, to fail one call only: "create_menu_item quit".
    void fail(std::string operation);

    // Every call so far, in order ("panel.set_position 1104,412",
    // "open_url https://...", "exit 0"); failed calls included.
    [[nodiscard]] std::vector<std::string> calls() const;
    void clear_calls();

    std::vector<FakeMonitor> monitors;
    bool launch_at_login = false;
    std::optional<int> exit_status;
    bool restarted = false;

    // The roaming application-data folder; none makes roaming_app_data_dir fail.
    std::optional<std::filesystem::path> roaming;
    bool default_icon = true;
    // What setup left in the shell.
    std::vector<Shortcut> shortcuts;
    std::vector<FakeMenuEntry> menu;
    std::optional<TrayIconSpec> tray;
    [[nodiscard]] AppStates states() const;

    // Delivers an event as the toolkit would, on the caller's thread.
    void choose_menu_item(std::string_view id);
    void tray_icon_event(const TrayIconEvent& event);
    // Whether a hook is on the window; its answer to the event: whether the
    // close was vetoed.
    [[nodiscard]] bool hooked(std::string_view label) const;
    bool window_event(std::string_view label, WindowEventKind kind);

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

    [[nodiscard]] Application application() override;
    void manage_states(AppStates states) override;
    [[nodiscard]] ShellResult<std::filesystem::path> roaming_app_data_dir() override;
    [[nodiscard]] ShellResult<> register_global_shortcut(const Shortcut& shortcut) override;
    [[nodiscard]] ShellResult<std::shared_ptr<TrayMenu>> create_tray_menu(
        std::span<const TrayMenuEntry> entries) override;
    [[nodiscard]] bool has_default_window_icon() const override;
    [[nodiscard]] ShellResult<> create_tray_icon(TrayIconSpec spec) override;
    void hook_window_events(std::string_view label, WindowEventHandler handler) override;

    // Records `call` and answers whether `operation` is to fail.
    [[nodiscard]] bool record(std::string_view operation, std::string_view arguments = {});

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string, std::less<>> failing_;
    std::map<std::string, std::shared_ptr<FakeWindowState>, std::less<>> windows_;
    std::map<std::string, WindowEventHandler, std::less<>> window_hooks_;
    AppStates states_;
};

// Runs each task at once, on the caller's thread; or refuses to start any.
class InlineTaskRunner final : public TaskRunner {
public:
    std::optional<std::string> refuse_with;
    [[nodiscard]] std::expected<void, std::string> spawn(std::function<void()> task) override;
};

}  // namespace tawnlit::testing
