/*
 * Drives the program's run events and its second-instance handler over a rig with a fake shell and
 * backend. The session marker on disk and the backend's counters show the effects. Only the Exit
 * event restores the colours and removes the marker, while a second start touches nothing but the
 * settings window.
 */
#include "tawnlit/setup/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "command_test_support.h"

namespace tawnlit {
namespace {

using testing::CommandRig;

class ProgramTest : public ::testing::Test {
protected:
    // The rig is built before this body runs, so its folder exists when the empty marker is
    // created in it.
    ProgramTest() { std::ofstream{marker()}; }
    [[nodiscard]] std::filesystem::path marker() const {
        return rig.folder.path() / std::string(session_marker_file_name);
    }
    CommandRig rig{testing::active_preferences(Mode::Manual), 1'750'000'000.0};
};

TEST_F(ProgramTest, TheExitEventEndsTheColourSession) {
    on_run_event(rig.app, RunEvent::Ready);
    // A requested exit is not yet the end, so the marker must survive it. A crash after this point
    // would still be noticed.
    on_run_event(rig.app, RunEvent::ExitRequested);
    EXPECT_TRUE(std::filesystem::exists(marker()));
    EXPECT_EQ(rig.backend->restores, 0);

    on_run_event(rig.app, RunEvent::Exit);
    EXPECT_FALSE(std::filesystem::exists(marker()));
    EXPECT_EQ(rig.backend->restores, 1);
    // After "Quit Tawnlit" it runs a second time, which is harmless.
    on_run_event(rig.app, RunEvent::Exit);
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(ProgramTest, TheExitEventBeforeSetupPlacedTheEngineDoesNothing) {
    // The empty second member stands for an application whose setup has not placed the engine yet.
    on_run_event(Application{rig.shell, {}}, RunEvent::Exit);
    EXPECT_TRUE(std::filesystem::exists(marker()));
    EXPECT_EQ(rig.backend->restores, 0);
}

TEST_F(ProgramTest, ASecondStartOnlyBringsTheSettingsWindowForward) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/usr/bin/tawnlit"},
          std::vector<std::string>{"/usr/bin/tawnlit", "--background"}}) {
        SCOPED_TRACE(arguments.size());
        // Both rounds share one shell, so the log is emptied to keep the first round's calls out
        // of the second comparison.
        rig.shell->clear_calls();
        rig.shell->window_state("settings").minimized = true;
        on_second_instance(rig.app, arguments, "/home/user");
        EXPECT_EQ(rig.shell->calls(), (std::vector<std::string>{
                                          "settings.unminimize", "settings.show",
                                          "settings.set_focus"}));
        EXPECT_TRUE(rig.shell->window_state("settings").visible);
    }
    // A second start neither saves the settings nor applies colours.
    EXPECT_FALSE(rig.saved_file().has_value());
    EXPECT_EQ(rig.backend->applies, 0);
}

}  // namespace
}  // namespace tawnlit
