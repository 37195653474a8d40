/*
 * Checks what choosing a tray entry does, with a fake shell and an engine from the test rig in
 * place of a real desktop. The fixture builds the rig, adds a monitor and creates the session
 * marker file; each fixture test then passes an entry's id to the tray handler. Results are read
 * from the shell's recorded calls and window states, the engine's preferences and the marker on
 * disk. A derived fixture runs the same path with setup unfinished.
 */
#include "tawnlit/setup/tray_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "command_test_support.h"

namespace tawnlit {
namespace {

using testing::CommandRig;
using testing::FakeMonitor;

constexpr double noon = 1'750'000'000.0;

class TrayMenuTest : public ::testing::Test {
protected:
    explicit TrayMenuTest(bool completed_setup = true) : rig(prefs(completed_setup), noon) {
        rig.shell->monitors.push_back(FakeMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1032}, true});
        // Creates an empty marker, so that the quit test can see it removed and the unknown-id
        // test can see it kept.
        std::ofstream{marker()};
    }
    // Static because the constructor calls it while rig is still being built. The pause flag is
    // the opposite of completed_setup, so an unfinished setup starts paused.
    static Preferences prefs(bool completed_setup) {
        Preferences p = testing::active_preferences(Mode::Manual);
        p.completed_setup = completed_setup;
        p.paused_until_resume = !completed_setup;
        return p;
    }
    [[nodiscard]] std::filesystem::path marker() const {
        return rig.folder.path() / std::string(session_marker_file_name);
    }
    void choose(std::string_view id) { on_tray_menu_event(*rig.engine, rig.app, id); }

    CommandRig rig;
};

TEST(TrayMenuEntries, AreTheSixEntriesInOrder) {
    constexpr std::pair<std::string_view, std::string_view> expected[] = {
        {"controls", "Quick controls"},
        {"settings", "Settings\xE2\x80\xA6"},
        {"restore", "Restore normal colors"},
        {"activate", "Activate"},
        {"", ""},
        {"quit", "Quit Tawnlit"},
    };
    // Stops the test on a mismatch, because the loop runs to the size of tray_menu_entries and
    // would read past expected if that were longer.
    ASSERT_EQ(tray_menu_entries.size(), std::size(expected));
    for (std::size_t i = 0; i < tray_menu_entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tray_menu_entries[i].kind,
                  i == 4 ? TrayMenuEntryKind::Separator : TrayMenuEntryKind::Item);
        EXPECT_EQ(tray_menu_entries[i].id, expected[i].first);
        EXPECT_EQ(tray_menu_entries[i].text, expected[i].second);
    }
    EXPECT_EQ(tray_icon_id, "tawnlit");
    EXPECT_EQ(tray_icon_tooltip, "Tawnlit");
}

TEST_F(TrayMenuTest, QuickControlsOpensThePanelAtTheWorkAreasCorner) {
    choose("controls");
    // Measured from the work area: 1920 - 372 = 1548 and 1032 - 632 = 400. Using the full height
    // of 1080 would give 448 instead.
    EXPECT_EQ(rig.shell->window_state("panel").position, (PhysicalPosition{1548, 400}));
    EXPECT_TRUE(rig.shell->window_state("panel").visible);
    EXPECT_TRUE(rig.shell->window_state("panel").focused);
}

TEST_F(TrayMenuTest, SettingsBringsTheSettingsWindowForward) {
    rig.shell->window_state("settings").minimized = true;
    choose("settings");
    EXPECT_EQ(rig.shell->calls(), (std::vector<std::string>{"settings.unminimize", "settings.show",
                                                            "settings.set_focus"}));
}

TEST_F(TrayMenuTest, RestoreHoldsTheOriginalColoursUntilActivated) {
    choose("restore");
    EXPECT_TRUE(rig.engine_unlocked().prefs.paused_until_resume);
    EXPECT_TRUE(rig.engine_unlocked().is_paused());
    choose("activate");
    EXPECT_FALSE(rig.engine_unlocked().prefs.paused_until_resume);
    EXPECT_FALSE(rig.engine_unlocked().is_paused());
    // Neither choice may touch a window, so the recorded calls stay empty.
    EXPECT_TRUE(rig.shell->calls().empty());
}

TEST_F(TrayMenuTest, QuitEndsTheSessionAndExitsWithStatusZero) {
    choose("quit");
    EXPECT_EQ(rig.shell->exit_status, 0);
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(TrayMenuTest, AnyOtherIdDoesNothing) {
    // Ids must match exactly: these include the separator's empty id, a wrong capital, a trailing
    // space and the icon's own id.
    for (const std::string_view id : {"", "Quit", "quit ", "separator", "tawnlit"}) {
        SCOPED_TRACE(id);
        choose(id);
    }
    EXPECT_TRUE(rig.shell->calls().empty());
    EXPECT_FALSE(rig.engine_unlocked().prefs.paused_until_resume);
    EXPECT_TRUE(std::filesystem::exists(marker()));
}

class TrayMenuBeforeSetupTest : public TrayMenuTest {
protected:
    TrayMenuBeforeSetupTest() : TrayMenuTest(false) {}
};

TEST_F(TrayMenuBeforeSetupTest, ActivateKeepsTheColoursOffAndShowsTheSettingsWindow) {
    choose("activate");
    // The fixture starts paused, so this shows that the choice left the flag set.
    EXPECT_TRUE(rig.engine_unlocked().prefs.paused_until_resume);
    EXPECT_EQ(rig.shell->calls(), (std::vector<std::string>{"settings.unminimize", "settings.show",
                                                            "settings.set_focus"}));
    // The page is not told to open a section from the tray.
    EXPECT_TRUE(rig.shell->window_state("settings").scripts.empty());
}

}  // namespace
}  // namespace tawnlit
