// What one notification of the tray icon means to the program, in version 4
// of the notification protocol: the event code arrives in the low word of the
// message's lParam, the pointer's position in its wParam.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tawnlit/shell_api/desktop_shell.h"

namespace tawnlit::shell {

struct TrayNotification {
    // The event for the icon handler (its rectangle still to be filled in);
    // none for codes that the handler does not see.
    std::optional<TrayIconEvent> event;
    // The menu opens (the right button was released, or the menu key pressed).
    bool open_menu = false;
};

// Reads one event code. A left click reaches the handler once, released, as
// the selection that follows the button's release; the release itself is
// not reported a second time. Pure.
[[nodiscard]] TrayNotification read_tray_notification(std::uint32_t event_code);

// A rectangle in screen pixels as Win32 gives it.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// The icon's rectangle as the panel's anchor; when the tray cannot say where
// the icon is, the point of the notification as a rectangle without size.
// Pure.
[[nodiscard]] PanelAnchor tray_anchor(const std::optional<ScreenRect>& icon_rect,
                                      std::int32_t point_x, std::int32_t point_y);

// Whether a button held down at the point is a press on the program's tray
// icon: inside the icon's rectangle when the tray gives it, else anywhere on
// the taskbar or its overflow of icons, told by the class of the top-level
// window under the point. Pure.
[[nodiscard]] bool press_on_tray_icon(const std::optional<ScreenRect>& icon_rect, std::int32_t point_x,
                                      std::int32_t point_y, std::wstring_view window_class);

}  // namespace tawnlit::shell
