// The desktop shell on Windows: the event loop of the main thread with work
// handed to it through a message-only window, the single-instance guard, the
// notification-area icon and its menu, global hotkeys, launch at login by the
// Run key, monitors in physical pixels, and the end of the session. The
// pages' windows come from a web-view host when there is one.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_hooks.h"
#include "run_key_launch_at_login.h"
#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/config/app_config.h"
#include "web_view_host.h"

namespace tawnlit::shell {

struct Win32ShellOptions {
    const AppContext* context = nullptr;  // never null; outlives the shell
    std::vector<std::string> arguments;   // the process's command line, program path first
    std::shared_ptr<const RunKeyLaunchAtLogin> launch_at_login;  // never null
    // The key that every page's command bridge carries; never logged.
    std::string channel_key;
    // The pages' windows; null gives a shell without windows, whose command
    // handler has no page to serve.
    std::shared_ptr<WebViewHost> web_views;
    // Tells the user why the program cannot start, beside standard error,
    // which a program without a console shows nobody. Empty: standard error
    // only.
    std::function<void(const std::string& message)> tell_start_failure;
    // Ends the process with the status once the exit event has run; never
    // returns. Empty: the process ends at once.
    std::function<void(const Application&, int status)> end_process;
};

class Win32DesktopShell final : public DesktopShell,
                                public std::enable_shared_from_this<Win32DesktopShell> {
public:
    Win32DesktopShell(Win32ShellOptions options, ProgramHooks hooks);
    ~Win32DesktopShell() override;
    Win32DesktopShell(const Win32DesktopShell&) = delete;
    Win32DesktopShell& operator=(const Win32DesktopShell&) = delete;

    // Runs the application on the calling (main) thread. When another
    // instance runs in the user's session, hands the command line and working
    // directory over to it and returns 0 before any window or icon exists
    // (101 when it cannot be reached). When the application cannot be built,
    // returns 101 after writing "Tawnlit failed to start: {reason}" to
    // standard error. Otherwise it does not return: after the exit event (on
    // exit() and when Windows ends the session) the process ends with the
    // status given to exit() (0 at the session's end), and a failed setup
    // ends it at once with 101.
    [[nodiscard]] int run();

    // Shell
    [[nodiscard]] std::shared_ptr<ShellWindow> window(std::string_view label) override;
    [[nodiscard]] ShellResult<std::optional<Monitor>> monitor_from_point(double x, double y) override;
    [[nodiscard]] ShellResult<std::optional<Monitor>> primary_monitor() override;
    [[nodiscard]] ShellResult<bool> launch_at_login_enabled() override;
    [[nodiscard]] ShellResult<> enable_launch_at_login() override;
    [[nodiscard]] ShellResult<> disable_launch_at_login() override;
    [[nodiscard]] ShellResult<> open_url(std::string_view url) override;
    void exit(int status) override;
    void restart() override;

    // DesktopShell
    [[nodiscard]] Application application() override;
    void manage_states(AppStates states) override;
    [[nodiscard]] ShellResult<std::filesystem::path> roaming_app_data_dir() override;
    [[nodiscard]] ShellResult<> register_global_shortcut(const Shortcut& shortcut) override;
    [[nodiscard]] ShellResult<std::shared_ptr<TrayMenu>> create_tray_menu(
        std::span<const TrayMenuEntry> entries) override;
    [[nodiscard]] bool has_default_window_icon() const override;
    [[nodiscard]] ShellResult<> create_tray_icon(TrayIconSpec spec) override;
    void hook_window_events(std::string_view label, WindowEventHandler handler) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The running program's own file. Any thread.
[[nodiscard]] std::filesystem::path running_program_path();

// The process's command line as UTF-8 arguments, program path first. Any
// thread.
[[nodiscard]] std::vector<std::string> process_arguments();

}  // namespace tawnlit::shell
