// The desktop shell as start-up and setup see it: beyond the windows and
// facilities that the commands use (Shell), the application-data folder, the
// shared states, the global shortcut, the tray menu and icon, and the events
// of the windows. The program runs on a toolkit shell; tests run on a
// recording fake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tawnlit/shell_api/application.h"
#include "tawnlit/shell_api/screen_geometry.h"
#include "tawnlit/shell_api/shell.h"

namespace tawnlit {

// ---- Global shortcuts

// Modifier keys of a shortcut, as bits.
enum class ShortcutModifier : std::uint8_t {
    Ctrl = 1,
    Alt = 2,
    Shift = 4,
    Super = 8,
};

// A key combination: modifier bits and the key's W3C key code ("KeyR").
struct Shortcut {
    std::uint8_t modifiers = 0;
    std::string code;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

[[nodiscard]] constexpr bool has_modifier(const Shortcut& shortcut, ShortcutModifier modifier) {
    return (shortcut.modifiers & static_cast<std::uint8_t>(modifier)) != 0;
}

enum class ShortcutState : std::uint8_t { Pressed = 0, Released = 1 };

// The one handler of every registered shortcut, for press and release. Main
// thread.
using ShortcutHandler =
    std::function<void(const Application& app, const Shortcut& shortcut, ShortcutState state)>;

// ---- Tray

enum class TrayMenuEntryKind : std::uint8_t { Item = 0, Separator = 1 };

// One entry of the tray menu: an enabled item without keyboard accelerator,
// or a separator (whose id and text are empty).
struct TrayMenuEntry {
    TrayMenuEntryKind kind = TrayMenuEntryKind::Item;
    std::string_view id;
    std::string_view text;
};

// A menu that the shell has built; handed back to it with the tray icon.
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    TrayMenu() = default;
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;
};

enum class TrayIconEventKind : std::uint8_t {
    Click = 0,
    DoubleClick = 1,
    Enter = 2,
    Move = 3,
    Leave = 4,
};

enum class MouseButton : std::uint8_t { Left = 0, Right = 1, Middle = 2 };
enum class MouseButtonState : std::uint8_t { Down = 0, Up = 1 };

// What happened at the tray icon, with the icon's rectangle as the tray
// reports it.
struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState button_state = MouseButtonState::Up;
    PanelAnchor icon_rect{};
};

// Called with the id of the chosen item. Main thread.
using TrayMenuHandler = std::function<void(const Application& app, std::string_view item_id)>;
// Called for every event at the icon. Main thread.
using TrayIconHandler = std::function<void(const Application& app, const TrayIconEvent& event)>;

// The tray icon to create. Its image is the application's default window
// icon.
struct TrayIconSpec {
    std::string id;
    std::string tooltip;
    std::shared_ptr<TrayMenu> menu;
    // False: a left click goes to on_icon only; the shell opens the menu when
    // the right button is released.
    bool menu_on_left_click = false;
    TrayMenuHandler on_menu;
    TrayIconHandler on_icon;
};

// ---- Window events

enum class WindowEventKind : std::uint8_t {
    CloseRequested = 0,
    Focused = 1,
    Unfocused = 2,
    Other = 3,
};

// One event of a window. A handler vetoes a close request with prevent_close.
class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
    [[nodiscard]] WindowEventKind kind() const { return kind_; }
    void prevent_close() { close_prevented_ = true; }
    [[nodiscard]] bool close_prevented() const { return close_prevented_; }

private:
    WindowEventKind kind_;
    bool close_prevented_ = false;
};

using WindowEventHandler = std::function<void(WindowEvent& event)>;

// ---- The shell

class DesktopShell : public Shell {
public:
    // This shell with the shared states placed so far. Main thread.
    [[nodiscard]] virtual Application application() = 0;
    // Places the shared states; later application() handles and page
    // commands see them. Main thread.
    virtual void manage_states(AppStates states) = 0;

    // The user's roaming application-data folder (not yet joined with the
    // program's identifier). Main thread.
    [[nodiscard]] virtual ShellResult<std::filesystem::path> roaming_app_data_dir() = 0;

    // Registers a system-wide shortcut; its presses and releases go to the
    // shell's shortcut handler. Fails when the system refuses it (another
    // program holds it, or the key has no equivalent here). Main thread.
    [[nodiscard]] virtual ShellResult<> register_global_shortcut(const Shortcut& shortcut) = 0;

    // Creates each entry in order, then the menu that holds them; the first
    // creation that fails is the error. Main thread.
    [[nodiscard]] virtual ShellResult<std::shared_ptr<TrayMenu>> create_tray_menu(
        std::span<const TrayMenuEntry> entries) = 0;
    // Whether the application has a default window icon (the tray icon's
    // image). Any thread.
    [[nodiscard]] virtual bool has_default_window_icon() const = 0;
    // Creates the tray icon; it lives as long as the application. Main thread.
    [[nodiscard]] virtual ShellResult<> create_tray_icon(TrayIconSpec spec) = 0;

    // Sends the events of the window with this label to `handler`, which
    // replaces any earlier one; nothing when there is no such window. Main
    // thread.
    virtual void hook_window_events(std::string_view label, WindowEventHandler handler) = 0;
};

}  // namespace tawnlit
