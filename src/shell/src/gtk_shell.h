// The desktop shell on Linux: GTK 3 windows each hosting a WebKitGTK view of
// an embedded page, a GtkStatusIcon tray, the global shortcut on X11, single
// instance through GApplication, launch at login by an XDG autostart entry.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "program_hooks.h"
#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/setup/launch_at_login.h"
#include "tawnlit/setup/program.h"
#include "tawnlit/config/app_config.h"

namespace tawnlit::shell {

struct GtkShellOptions {
    std::string channel_key;         // embedded in every page's bridge; never logged
    const AppContext* context = nullptr;  // never null; outlives the shell
    std::vector<std::string> arguments;   // the process's command line
    std::expected<std::filesystem::path, std::string> roaming;  // the roaming folder or why none
    // Null when the user's configuration folder is unknown; launch at login
    // then fails with that reason.
    std::shared_ptr<const XdgLaunchAtLogin> launch_at_login;
};

class GtkDesktopShell final : public DesktopShell,
                              public std::enable_shared_from_this<GtkDesktopShell> {
public:
    GtkDesktopShell(GtkShellOptions options, ProgramHooks hooks);
    ~GtkDesktopShell() override;
    GtkDesktopShell(const GtkDesktopShell&) = delete;
    GtkDesktopShell& operator=(const GtkDesktopShell&) = delete;

    // Runs the application on the calling (main) thread. When another instance
    // runs, hands over to it and returns 0; when the application cannot be
    // built, returns 101 after writing "Tawnlit failed to start: {reason}" to
    // standard error. Otherwise it does not return: after the exit event the
    // process ends with the status given to exit(), and a failed setup ends
    // it at once with 101.
    [[nodiscard]] int run();

    // Shell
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

}  // namespace tawnlit::shell
