// What the GUI tests see of the X server and do on it, through Xlib: the
// tray host, the program's tray icon and panel, popups, and pointer clicks.
#pragma once

#include <optional>
#include <string>

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Whether a tray host owns the system tray of the display's first screen.
[[nodiscard]] bool tray_host_ready(const std::string& display);

// The program's icon as the tray host shows it: a viewable window of the
// icon's class ("tawnlit") inside another window.
[[nodiscard]] std::optional<ScreenRect> embedded_tray_icon(const std::string& display);

// The quick-controls panel while it is shown: the viewable top-level window
// titled "Tawnlit" that is 360 pixels wide.
[[nodiscard]] std::optional<ScreenRect> shown_panel(const std::string& display);

// How many viewable windows the X server shows above every other without a
// window manager's say (menus and tooltips).
[[nodiscard]] int shown_popups(const std::string& display);

// Asks each of the program's shown top-level windows to close, as a window
// manager's close button does; how many were asked.
int close_program_windows(const std::string& display);

// A click of `button` (1 left, 3 right) at the point, played through XTEST.
bool click_at(const std::string& display, int x, int y, unsigned button);
