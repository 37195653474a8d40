/*
 * Translates what the tray reports into the program's own terms: event codes into icon events or a
 * request for the menu, and the icon's rectangle into a panel anchor or a hit test. The functions
 * keep no state. Both rectangle functions have a second way for when the tray gives no rectangle.
 */
#include "tray_notifications.h"

#include <windows.h>
#include <shellapi.h>

namespace tawnlit::shell {
namespace {

// Builds an event that leaves the menu closed; the menu request is the one case that does not come
// through here.
TrayNotification event_of(TrayIconEventKind kind, MouseButton button, MouseButtonState state) {
    return TrayNotification{
        .event = TrayIconEvent{.kind = kind, .button = button, .button_state = state, .icon_rect = {}},
        .open_menu = false,
    };
}

TrayNotification click(MouseButton button, MouseButtonState state) {
    return event_of(TrayIconEventKind::Click, button, state);
}

}  // namespace

TrayNotification read_tray_notification(std::uint32_t event_code) {
    using enum MouseButton;
    using enum MouseButtonState;
    switch (event_code) {
        // Moving, entering and leaving involve no button, so Left and Up merely fill the fields.
        case WM_MOUSEMOVE: return event_of(TrayIconEventKind::Move, Left, Up);
        case NIN_POPUPOPEN: return event_of(TrayIconEventKind::Enter, Left, Up);
        case NIN_POPUPCLOSE: return event_of(TrayIconEventKind::Leave, Left, Up);
        case WM_LBUTTONDOWN: return click(Left, Down);
        case NIN_SELECT: return click(Left, Up);
        // The second press of a double click, hence Down.
        case WM_LBUTTONDBLCLK: return event_of(TrayIconEventKind::DoubleClick, Left, Down);
        case WM_RBUTTONDOWN: return click(Right, Down);
        case WM_RBUTTONUP: return click(Right, Up);
        case WM_RBUTTONDBLCLK: return event_of(TrayIconEventKind::DoubleClick, Right, Down);
        case WM_MBUTTONDOWN: return click(Middle, Down);
        case WM_MBUTTONUP: return click(Middle, Up);
        case WM_MBUTTONDBLCLK: return event_of(TrayIconEventKind::DoubleClick, Middle, Down);
        // Only the menu opens and the handler gets no event; the right button's own press and
        // release are reported by their separate codes.
        case WM_CONTEXTMENU: return TrayNotification{.event = std::nullopt, .open_menu = true};
        // WM_LBUTTONUP is followed by NIN_SELECT; NIN_KEYSELECT is the keyboard's.
        default: return TrayNotification{};
    }
}

PanelAnchor tray_anchor(const std::optional<ScreenRect>& icon_rect, std::int32_t point_x,
                        std::int32_t point_y) {
    // Notification at (1810, 1050) without a rectangle: the anchor is that point with width and
    // height 0.
    if (!icon_rect) {
        return PanelAnchor{static_cast<double>(point_x), static_cast<double>(point_y), 0.0, 0.0};
    }
    // Edges become a corner and a size: left 1800, right 1824 gives x 1800 and width 24. The first
    // operand is a double, so the subtraction cannot overflow an integer.
    return PanelAnchor{static_cast<double>(icon_rect->left), static_cast<double>(icon_rect->top),
                       static_cast<double>(icon_rect->right) - icon_rect->left,
                       static_cast<double>(icon_rect->bottom) - icon_rect->top};
}

bool press_on_tray_icon(const std::optional<ScreenRect>& icon_rect, std::int32_t point_x, std::int32_t point_y,
                        std::wstring_view window_class) {
    // Right and bottom are exclusive, as in Win32: with left 1800 and right 1824, x 1823 hits and
    // 1824 misses. A known rectangle decides alone; the window class is then not looked at.
    if (icon_rect) {
        return point_x >= icon_rect->left && point_x < icon_rect->right && point_y >= icon_rect->top &&
               point_y < icon_rect->bottom;
    }
    // The taskbar, the overflow of icons (older and newer forms), and wine's
    // own notification area.
    for (const std::wstring_view tray : {std::wstring_view(L"Shell_TrayWnd"), std::wstring_view(L"NotifyIconOverflowWindow"),
                                         std::wstring_view(L"TopLevelWindowForOverflowXamlIsland"),
                                         std::wstring_view(L"Shell_SecondaryTrayWnd")}) {
        if (window_class == tray) {
            return true;
        }
    }
    return false;
}

}  // namespace tawnlit::shell
