/*
 * Feeds press and release events of the restore shortcut to the handler. Only the press pauses the
 * adjustment and saves that choice, and without an engine the handler does nothing.
 */
#include "tawnlit/setup/shortcut_handler.h"

#include <gtest/gtest.h>

#include "command_test_support.h"
#include "tawnlit/desktop/shortcut.h"

namespace tawnlit {
namespace {

using testing::CommandRig;

TEST(GlobalShortcut, OnlyThePressRestoresTheOriginalColours) {
    CommandRig rig(testing::active_preferences(Mode::Manual), 1'750'000'000.0);
    const Shortcut shortcut = parse_shortcut(restore_colors_shortcut).value();

    // The release comes first, while nothing is paused or saved yet, so any effect of it would
    // show.
    on_global_shortcut(rig.app, shortcut, ShortcutState::Released);
    EXPECT_FALSE(rig.engine_unlocked().prefs.paused_until_resume);
    EXPECT_FALSE(rig.saved_file().has_value());

    on_global_shortcut(rig.app, shortcut, ShortcutState::Pressed);
    EXPECT_TRUE(rig.engine_unlocked().prefs.paused_until_resume);
    EXPECT_TRUE(rig.saved_file().has_value());
}

TEST(GlobalShortcut, DoesNothingBeforeTheEngineIsPlaced) {
    // Setup never ran on this shell, so its application has no engine to act on.
    auto shell = std::make_shared<testing::FakeShell>();
    on_global_shortcut(shell->application(), Shortcut{}, ShortcutState::Pressed);
    EXPECT_TRUE(shell->calls().empty());
}

}  // namespace
}  // namespace tawnlit
