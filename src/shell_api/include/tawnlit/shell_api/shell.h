// The desktop shell as the commands and handlers see it: windows by label,
// monitors, launch at login, the URL opener, exit and restart. The program
// runs on a toolkit shell (the web-view shell); tests run on a recording fake.
//
// Every operation may fail and says so as a value, so that each caller can
// drop the failure at the step where the program ignores it. Nothing here
// throws.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tawnlit/shell_api/screen_geometry.h"

namespace tawnlit {

// Why a shell operation failed, in the shell's words.
struct ShellError {
    std::string message;
    friend bool operator==(const ShellError&, const ShellError&) = default;
};

template <typename T = void>
using ShellResult = std::expected<T, ShellError>;

// The labels of the program's two windows.
inline constexpr std::string_view settings_window_label = "settings";
inline constexpr std::string_view panel_window_label = "panel";

// One window of the shell. A handle stays valid as long as it is held, also
// after the window is gone (its operations then fail). Called on the shell's
// main thread.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;

    [[nodiscard]] virtual std::string_view label() const = 0;

    [[nodiscard]] virtual ShellResult<> show() = 0;
    [[nodiscard]] virtual ShellResult<> hide() = 0;
    [[nodiscard]] virtual ShellResult<> unminimize() = 0;
    // Gives the window the keyboard focus.
    [[nodiscard]] virtual ShellResult<> set_focus() = 0;
    [[nodiscard]] virtual ShellResult<bool> is_visible() = 0;
    // The outer size, decorations included, in physical pixels.
    [[nodiscard]] virtual ShellResult<PhysicalSize> outer_size() = 0;
    // Resizes the window in scale-independent units.
    [[nodiscard]] virtual ShellResult<> set_size(LogicalSize size) = 0;
    // Moves the window's outer top-left corner, in physical pixels.
    [[nodiscard]] virtual ShellResult<> set_position(PhysicalPosition position) = 0;
    // Runs a script in the window's page without waiting for its result.
    [[nodiscard]] virtual ShellResult<> evaluate_script(std::string_view script) = 0;

    // Where a window goes for a given outer size: its outer top-left corner.
    using PlacementRule = std::function<PhysicalPosition(PhysicalSize outer_size)>;
    // Until the window is next hidden, moves it by `rule` whenever its size
    // changes while it is shown, so that a window whose size follows its
    // content stays where its placement puts it. A shell that resizes windows
    // only when asked to may keep the rule unused.
    virtual void follow_placement(PlacementRule rule) { (void)rule; }

    ShellWindow() = default;
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;
};

// A monitor: only its work area matters to the program.
struct Monitor {
    WorkArea work_area;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

class Shell {
public:
    virtual ~Shell() = default;

    // The window with exactly this label, or null when there is none. Main
    // thread.
    [[nodiscard]] virtual std::shared_ptr<ShellWindow> window(std::string_view label) = 0;

    // The monitor that contains the point (physical pixels), none when no
    // monitor does. Main thread.
    [[nodiscard]] virtual ShellResult<std::optional<Monitor>> monitor_from_point(double x,
                                                                                 double y) = 0;
    // The primary monitor, none when the system names none. Main thread.
    [[nodiscard]] virtual ShellResult<std::optional<Monitor>> primary_monitor() = 0;

    // Launch at login with the program's launch arguments ("--background").
    // Main thread.
    [[nodiscard]] virtual ShellResult<bool> launch_at_login_enabled() = 0;
    [[nodiscard]] virtual ShellResult<> enable_launch_at_login() = 0;
    [[nodiscard]] virtual ShellResult<> disable_launch_at_login() = 0;

    // Opens an address in the user's default browser. Main thread.
    [[nodiscard]] virtual ShellResult<> open_url(std::string_view url) = 0;

    // Asks the event loop to exit with `status`; the exit event follows. Any
    // thread; returns once the request is made.
    virtual void exit(int status) = 0;
    // Starts the program afresh and ends this process. Any thread.
    virtual void restart() = 0;

    Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
};

}  // namespace tawnlit
