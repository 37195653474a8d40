/*
 * Sends tray icon events to on_tray_icon_event against a fake shell and reads back the panel's
 * state. The fixture sets up one monitor and a panel window; the first test runs a table of
 * events, each from a hidden panel, and the second follows two clicks in a row, so there the state
 * carries over from one to the next.
 */
#include "tawnlit/desktop/tray_icon.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_shell.h"

namespace tawnlit {
namespace {

using testing::FakeMonitor;
using testing::FakeShell;

struct IconEventCase {
    const char* name;
    TrayIconEvent event;
    bool toggles;
};

// Shared by all events here; the position expected in the last test is worked out from it.
constexpr PanelAnchor icon{1800, 1000, 24, 24};

// Each row after the first differs from it in one field only, so a wrong toggle points to the
// condition that failed.
constexpr IconEventCase icon_event_cases[] = {
    {"left release", {TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Up, icon}, true},
    {"left press", {TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Down, icon}, false},
    {"right release", {TrayIconEventKind::Click, MouseButton::Right, MouseButtonState::Up, icon}, false},
    {"middle release",
     {TrayIconEventKind::Click, MouseButton::Middle, MouseButtonState::Up, icon}, false},
    {"double click",
     {TrayIconEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up, icon}, false},
    {"enter", {TrayIconEventKind::Enter, MouseButton::Left, MouseButtonState::Up, icon}, false},
    {"move", {TrayIconEventKind::Move, MouseButton::Left, MouseButtonState::Up, icon}, false},
    {"leave", {TrayIconEventKind::Leave, MouseButton::Left, MouseButtonState::Up, icon}, false},
};

class TrayIconTest : public ::testing::Test {
protected:
    TrayIconTest() {
        // A 1920 x 1080 screen with the taskbar at the bottom.
        shell->monitors.push_back(FakeMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1032}, true});
        shell->add_window("panel", {360, 620});
    }
    // Initialised before the constructor body runs, which already uses it.
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
};

TEST_F(TrayIconTest, OnlyTheReleaseOfTheLeftButtonTogglesThePanel) {
    for (const IconEventCase& c : icon_event_cases) {
        SCOPED_TRACE(c.name);
        // The row that toggles leaves the panel visible, so each row starts hidden again and with
        // an empty call record.
        shell->window_state("panel").visible = false;
        shell->clear_calls();
        on_tray_icon_event(shell->application(), c.event);
        EXPECT_EQ(shell->window_state("panel").visible, c.toggles);
        // A panel that stays hidden is not enough for these rows: the shell must not have been
        // called at all.
        if (!c.toggles) {
            EXPECT_TRUE(shell->calls().empty());
        }
    }
}

TEST_F(TrayIconTest, TheLeftClickOpensThePanelAboveTheIconAndClosesItAgain) {
    const TrayIconEvent click{TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Up,
                              icon};
    // Centring gives x = 1800 + 12 - 180 = 1632, but the right edge would be 1992, past 1920 - 8 =
    // 1912, so x becomes 1912 - 360 = 1552. The top is 1000 - 8 - 620 = 372.
    on_tray_icon_event(shell->application(), click);
    // Centred on the icon, its bottom edge 8 pixels above the icon's top, and
    // kept 8 pixels inside the work area's right edge.
    EXPECT_EQ(shell->window_state("panel").position, (PhysicalPosition{1552, 372}));
    EXPECT_TRUE(shell->window_state("panel").visible);

    // The same event again, now with the panel visible, must hide it.
    on_tray_icon_event(shell->application(), click);
    EXPECT_FALSE(shell->window_state("panel").visible);
}

}  // namespace
}  // namespace tawnlit
