/*
 * Runs the window operations against a FakeShell and checks what they asked of it. A test adds
 * windows, monitors and failing operations first, then calls the operation, then compares the
 * recorded calls or the resulting window state. Calls are recorded as text with their arguments,
 * such as "panel.set_position 1532,412", so one list comparison covers which calls were made,
 * their order and their coordinates. An operation told to fail is still expected in the record,
 * which shows what was attempted after it.
 */
#include "tawnlit/shell_api/window_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_shell.h"

namespace tawnlit {
namespace {

using ::testing::ElementsAre;
using testing::FakeMonitor;
using testing::FakeShell;
using ::testing::IsEmpty;

// Two monitors side by side, each with a 40-pixel taskbar at the bottom; the
// left one is the primary.
void add_two_monitors(FakeShell& shell) {
    // The first rectangle is the whole monitor, the second its work area. The second monitor
    // starts at x 1920, so an icon at x 3600 belongs to it.
    shell.monitors = {
        FakeMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
        FakeMonitor{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, false},
    };
}

TEST(ShowSettingsWindowTest, UnminimizesShowsAndFocusesEvenWhenAStepFails) {
    const char* const failing[] = {nullptr, "settings.unminimize", "settings.show",
                                   "settings.set_focus"};
    // The null entry is the run without a failure; it must not reach the trace text or fail().
    for (const char* operation : failing) {
        SCOPED_TRACE(operation == nullptr ? "nothing fails" : operation);
        // A new shell for each round, since recorded calls and failures would otherwise carry over
        // to the next.
        FakeShell shell;
        shell.add_window("settings");
        if (operation != nullptr) {
            shell.fail(operation);
        }
        show_settings_window(shell);
        EXPECT_THAT(shell.calls(),
                    ElementsAre("settings.unminimize", "settings.show", "settings.set_focus"));
    }
}

TEST(ShowSettingsWindowTest, DoesNothingWithoutTheWindow) {
    FakeShell shell;
    shell.add_window("panel");
    show_settings_window(shell);
    // Hiding the panel leaves one known entry, so the list shows both that recording works and
    // that the settings call added nothing.
    hide_panel(shell);
    EXPECT_THAT(shell.calls(), ElementsAre("panel.hide"));
}

// One row of the toggle table: the state before the toggle, the operations that fail, and the
// exact calls expected.
struct ToggleCase {
    const char* name;
    std::vector<std::string> failing;
    bool visible = false;
    bool monitors = true;
    // The icon's rectangle, or none when the toggle comes from the menu, which places the panel at
    // the corner of the primary work area.
    std::optional<PanelAnchor> anchor;
    std::vector<std::string> expected;
};

TEST(TogglePanelTest, HidesAVisiblePanelElsePlacesShowsAndFocusesIt) {
    // With a 360x620 panel, x centres on the icon: 1700 + 12 - 180 = 1532. The icon lies in the
    // taskbar, so y is held 8 pixels inside the work area: 1040 - 620 - 8 = 412.
    const PanelAnchor on_primary{1700, 1048, 24, 24};
    const PanelAnchor on_second{3600, 1048, 24, 24};
    // Left of and above both monitors, so the position is clamped to the primary work area's near
    // corner with the 8-pixel margin, giving 8,8.
    const PanelAnchor off_screen{-500, -500, 24, 24};
    // Without an anchor the margin is 12 pixels: 1920 - 360 - 12 = 1548 and 1040 - 620 - 12 = 408.
    // When the second monitor's icon falls back to the primary, x is clamped to 1920 - 360 - 8 =
    // 1552.
    const ToggleCase cases[] = {
        {"visible", {}, true, true, on_primary, {"panel.is_visible", "panel.hide"}},
        {"a failed hide is the end of it",
         {"panel.hide"},
         true,
         true,
         on_primary,
         {"panel.is_visible", "panel.hide"}},
        {"beside the icon",
         {},
         false,
         true,
         on_primary,
         {"panel.is_visible", "panel.outer_size", "monitor_from_point 1700,1048",
          "panel.set_position 1532,412", "panel.show", "panel.set_focus"}},
        {"beside an icon on the second monitor",
         {},
         false,
         true,
         on_second,
         {"panel.is_visible", "panel.outer_size", "monitor_from_point 3600,1048",
          "panel.set_position 3432,412", "panel.show", "panel.set_focus"}},
        // No monitor under the point: the primary monitor's work area serves.
        {"icon on no monitor",
         {},
         false,
         true,
         off_screen,
         {"panel.is_visible", "panel.outer_size", "monitor_from_point -500,-500", "primary_monitor",
          "panel.set_position 8,8", "panel.show", "panel.set_focus"}},
        {"the monitor at the icon cannot be had",
         {"monitor_from_point"},
         false,
         true,
         on_second,
         {"panel.is_visible", "panel.outer_size", "monitor_from_point 3600,1048", "primary_monitor",
          "panel.set_position 1552,412", "panel.show", "panel.set_focus"}},
        {"from the menu",
         {},
         false,
         true,
         std::nullopt,
         {"panel.is_visible", "panel.outer_size", "primary_monitor", "panel.set_position 1548,408",
          "panel.show", "panel.set_focus"}},
        {"visibility unknown counts as hidden",
         {"panel.is_visible"},
         true,
         true,
         std::nullopt,
         {"panel.is_visible", "panel.outer_size", "primary_monitor", "panel.set_position 1548,408",
          "panel.show", "panel.set_focus"}},
        // Without its size or a monitor the panel is shown where it is.
        {"size unknown",
         {"panel.outer_size"},
         false,
         true,
         on_primary,
         {"panel.is_visible", "panel.outer_size", "panel.show", "panel.set_focus"}},
        {"no monitor at all",
         {},
         false,
         false,
         on_primary,
         {"panel.is_visible", "panel.outer_size", "monitor_from_point 1700,1048", "primary_monitor",
          "panel.show", "panel.set_focus"}},
        {"the primary monitor cannot be had",
         {"primary_monitor"},
         false,
         true,
         std::nullopt,
         {"panel.is_visible", "panel.outer_size", "primary_monitor", "panel.show",
          "panel.set_focus"}},
        {"the move fails",
         {"panel.set_position", "panel.show"},
         false,
         true,
         std::nullopt,
         {"panel.is_visible", "panel.outer_size", "primary_monitor", "panel.set_position 1548,408",
          "panel.show", "panel.set_focus"}},
    };
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        // The expected coordinates in the table depend on this size.
        shell.add_window("panel", {360, 620}, c.visible);
        if (c.monitors) {
            add_two_monitors(shell);
        }
        for (const std::string& operation : c.failing) {
            shell.fail(operation);
        }
        toggle_panel(shell, c.anchor);
        EXPECT_EQ(shell.calls(), c.expected);
    }
}

TEST(TogglePanelTest, TwoTogglesOpenAndCloseThePanel) {
    FakeShell shell;
    add_two_monitors(shell);
    shell.add_window("panel");
    toggle_panel(shell, PanelAnchor{1700, 1048, 24, 24});
    EXPECT_TRUE(shell.window_state("panel").visible);
    EXPECT_TRUE(shell.window_state("panel").focused);
    // The same anchor again: the panel's visibility, not the anchor, decides between opening and
    // closing.
    toggle_panel(shell, PanelAnchor{1700, 1048, 24, 24});
    EXPECT_FALSE(shell.window_state("panel").visible);
}

// The page sets the panel's height after it is shown: every height is placed
// as the opening was, beside the icon or at the corner, inside the work area.
TEST(TogglePanelTest, APlacedPanelFollowsItsPlacementForEveryHeight) {
    struct Case {
        const char* name;
        std::optional<PanelAnchor> anchor;
        // The size handed to the placement rule after the panel has opened at 360x620.
        PhysicalSize later;
        PhysicalPosition expected;
    };
    // Above the icon there is an 8-pixel gap: 1000 - 711 - 8 = 281. Below an icon at the top it is
    // 4 + 24 + 8 = 36. A panel of height 1100 cannot fit in 1040, so it starts at the work area's
    // top, 0, without a margin.
    const Case cases[] = {
        {"taller, above the icon", PanelAnchor{1700, 1000, 24, 24}, {360, 711}, {1532, 281}},
        {"shorter, above the icon", PanelAnchor{1700, 1000, 24, 24}, {360, 300}, {1532, 692}},
        {"above an icon in the taskbar", PanelAnchor{1700, 1048, 24, 24}, {360, 711}, {1532, 321}},
        {"taller than the work area", PanelAnchor{1700, 1048, 24, 24}, {360, 1100}, {1532, 0}},
        {"below an icon at the top", PanelAnchor{1700, 4, 24, 24}, {360, 711}, {1532, 36}},
        {"at the corner", std::nullopt, {360, 711}, {1548, 317}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        add_two_monitors(shell);
        shell.add_window("panel", {360, 620}, false);
        toggle_panel(shell, c.anchor);
        const ShellWindow::PlacementRule& rule = shell.window_state("panel").placement;
        // Stops the test here if no rule was stored, before the next line calls it.
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule(c.later), c.expected);
    }
}

TEST(TogglePanelTest, APanelShownWhereItIsFollowsNoPlacement) {
    FakeShell shell;
    // No monitors are added, so there is no work area to place the panel in; it is still shown,
    // but no rule is left to move it later.
    shell.add_window("panel", {360, 620}, false);
    toggle_panel(shell, PanelAnchor{1700, 1048, 24, 24});
    EXPECT_TRUE(shell.window_state("panel").visible);
    EXPECT_FALSE(shell.window_state("panel").placement);
}

TEST(TogglePanelTest, DoesNothingWithoutThePanel) {
    FakeShell shell;
    add_two_monitors(shell);
    shell.add_window("settings");
    toggle_panel(shell, std::nullopt);
    // An empty record means that not even a monitor was asked for, although monitors and another
    // window exist.
    EXPECT_THAT(shell.calls(), IsEmpty());
}

}  // namespace
}  // namespace tawnlit
