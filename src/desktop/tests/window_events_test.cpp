/*
 * Passes window events to on_window_event with fake windows and checks two results: whether the
 * close was vetoed and whether the window is still visible. A table covers the kinds of event, and
 * a separate test makes the hide fail.
 */
#include "tawnlit/desktop/window_events.h"

#include <gtest/gtest.h>

#include <string_view>

#include "fake_shell.h"

namespace tawnlit {
namespace {

using testing::FakeShell;

struct WindowEventCase {
    std::string_view label;
    WindowEventKind kind;
    bool close_vetoed;
    bool visible_after;  // the window is visible before the event
};

// The two Unfocused rows differ only in the label, which shows that losing focus hides the panel
// but leaves the settings window alone.
constexpr WindowEventCase window_event_cases[] = {
    {"settings", WindowEventKind::CloseRequested, true, false},
    {"panel", WindowEventKind::CloseRequested, true, false},
    {"panel", WindowEventKind::Unfocused, false, false},
    {"settings", WindowEventKind::Unfocused, false, true},
    {"panel", WindowEventKind::Focused, false, true},
    {"settings", WindowEventKind::Other, false, true},
};

TEST(WindowEvents, CloseHidesEitherWindowAndOnlyThePanelHidesOnFocusLoss) {
    for (const WindowEventCase& c : window_event_cases) {
        SCOPED_TRACE(std::string(c.label) + " event " + std::to_string(static_cast<int>(c.kind)));
        // A new shell for each row keeps a window hidden by one row from affecting the next.
        FakeShell shell;
        shell.add_window(c.label, {360, 620}, true);
        WindowEvent event(c.kind);
        on_window_event(*shell.window(c.label), event);
        EXPECT_EQ(event.close_prevented(), c.close_vetoed);
        EXPECT_EQ(shell.window_state(c.label).visible, c.visible_after);
    }
}

TEST(WindowEvents, ACloseIsVetoedEvenWhenHidingFails) {
    FakeShell shell;
    shell.add_window("settings", {920, 700}, true);
    // Makes the hide fail, so the veto has to hold without it.
    shell.fail("settings.hide");
    WindowEvent event(WindowEventKind::CloseRequested);
    on_window_event(*shell.window("settings"), event);
    EXPECT_TRUE(event.close_prevented());
    // The single recorded call shows that the hide was tried once, with no retry or other call
    // after the failure.
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"settings.hide"}));
}

}  // namespace
}  // namespace tawnlit
