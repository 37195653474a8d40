/*
 * Runs tables of plain values through three functions: one turns a notification code into an icon
 * event or a menu request, one picks the panel's anchor, and one decides whether a press landed on
 * the icon. No window or tray icon is created, so the tests depend on nothing in the desktop's
 * state.
 */
#include "tray_notifications.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

namespace tawnlit::shell {
namespace {

// Where has_event is false, kind, button and state are not compared; such rows only fill them in.
struct NotificationCase {
    std::uint32_t code;
    bool has_event;
    TrayIconEventKind kind;
    MouseButton button;
    MouseButtonState state;
    bool open_menu;
};

using enum TrayIconEventKind;
using enum MouseButton;
using enum MouseButtonState;

// One left click brings both WM_LBUTTONUP and NIN_SELECT, so only the latter becomes an Up event;
// taking both would report the click twice. For the right button, the release is an event and
// WM_CONTEXTMENU alone opens the menu.
constexpr NotificationCase notification_cases[] = {
    {NIN_SELECT, true, Click, Left, Up, false},
    {WM_LBUTTONDOWN, true, Click, Left, Down, false},
    {WM_LBUTTONUP, false, Click, Left, Up, false},  // NIN_SELECT follows
    {WM_LBUTTONDBLCLK, true, DoubleClick, Left, Down, false},
    {WM_RBUTTONDOWN, true, Click, Right, Down, false},
    {WM_RBUTTONUP, true, Click, Right, Up, false},
    {WM_MBUTTONUP, true, Click, Middle, Up, false},
    {WM_MOUSEMOVE, true, Move, Left, Up, false},
    {NIN_POPUPOPEN, true, Enter, Left, Up, false},
    {NIN_POPUPCLOSE, true, Leave, Left, Up, false},
    {WM_CONTEXTMENU, false, Click, Left, Up, true},
    {NIN_KEYSELECT, false, Click, Left, Up, false},
    {NIN_BALLOONSHOW, false, Click, Left, Up, false},
};

TEST(TrayNotifications, EventCodesBecomeIconEventsOrTheMenu) {
    for (const NotificationCase& c : notification_cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
        const TrayNotification read = read_tray_notification(c.code);
        EXPECT_EQ(read.open_menu, c.open_menu);
        // ASSERT leaves the test on a mismatch, so the dereferences below never meet an empty
        // optional.
        ASSERT_EQ(read.event.has_value(), c.has_event);
        if (c.has_event) {
            EXPECT_EQ(read.event->kind, c.kind);
            EXPECT_EQ(read.event->button, c.button);
            EXPECT_EQ(read.event->button_state, c.state);
        }
    }
}

TEST(TrayNotifications, TheAnchorIsTheIconRectangleElseThePoint) {
    // Edges become a corner and a size: 1224 - 1200 = 24 wide and 794 - 770 = 24 high. The point
    // 5, 6 is ignored.
    EXPECT_EQ(tray_anchor(ScreenRect{1200, 770, 1224, 794}, 5, 6), (PanelAnchor{1200, 770, 24, 24}));
    EXPECT_EQ(tray_anchor(ScreenRect{-1920, -30, -1896, -6}, 0, 0), (PanelAnchor{-1920, -30, 24, 24}));
    EXPECT_EQ(tray_anchor(std::nullopt, 1210, 780), (PanelAnchor{1210, 780, 0, 0}));
}

TEST(TrayNotifications, APressOnTheIconIsToldByItsRectangleElseByTheTaskbar) {
    struct Case {
        std::optional<ScreenRect> icon;
        std::int32_t x;
        std::int32_t y;
        const wchar_t* window_class;
        bool on_icon;
    };
    // With a rectangle, only the point counts, even over the taskbar. Without one, the window
    // class decides: the point 300, 300 is on the icon for the overflow window but not for a page.
    const Case cases[] = {
        {ScreenRect{1200, 770, 1224, 794}, 1210, 780, L"Shell_TrayWnd", true},
        {ScreenRect{1200, 770, 1224, 794}, 1224, 780, L"Shell_TrayWnd", false},  // right edge is outside
        {ScreenRect{1200, 770, 1224, 794}, 1100, 780, L"Shell_TrayWnd", false},  // elsewhere on the taskbar
        {std::nullopt, 1210, 780, L"Shell_TrayWnd", true},
        {std::nullopt, 300, 300, L"NotifyIconOverflowWindow", true},
        {std::nullopt, 300, 300, L"app.tawnlit.desktop.page.settings", false},
        {std::nullopt, 300, 300, L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(press_on_tray_icon(c.icon, c.x, c.y, c.window_class), c.on_icon) << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace tawnlit::shell
