/*
 * Calls the update commands directly, without the dispatcher, to check their effects on the
 * session, the update state and the shell. An install takes the pending update, downloads it, ends
 * the session, runs the installer and then restarts; the tests stop it at several of these steps
 * and look at what has changed by then. The fake updaters read a shared script, so a test sets the
 * answers before the call and reads the recorded requests after it.
 */
#include "tawnlit/commands/update_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_test_support.h"

namespace tawnlit {
namespace {

using testing::active_preferences;
using testing::CommandRig;
using ::testing::ElementsAre;
using testing::FakeInstaller;
using testing::FakeUpdaterFactory;
using testing::instant_at;
using testing::ManualClock;
using testing::release;
using testing::UpdaterScript;

const double noon = instant_at("UTC", 2025, 6, 11, 12, 0);
// Compared with what the installer received, to show that the downloaded bytes arrive unchanged.
const std::vector<std::uint8_t> installer_bytes{0x4d, 0x5a, 0x90};

// A session with the colours on, its marker written, and one update on offer.
struct InstallRig {
    // The body runs once all members exist, so it can already use the rig's folder and the script.
    // Tests that need a failure or no pending update change this working setup afterwards.
    InstallRig() : rig(active_preferences(Mode::Schedule), noon) {
        std::ofstream(marker()).close();
        rig.updates_unlocked().pending_update = release("1.2.0");
        script->download = installer_bytes;
    }

    [[nodiscard]] std::filesystem::path marker() const {
        return rig.folder.path() / "session.active";
    }

    std::expected<void, std::string> install() {
        return install_update(*rig.shell, updaters, installer, *rig.engine, *rig.updates);
    }

    CommandRig rig;
    std::shared_ptr<UpdaterScript> script = std::make_shared<UpdaterScript>();
    // Must stay declared after script, which it is initialised from.
    FakeUpdaterFactory updaters{script};
    FakeInstaller installer;
};

TEST(InstallUpdateTest, EndsTheSessionBeforeTheInstallerRunsAndRestarts) {
    InstallRig rig;
    bool session_ended_first = false;
    // The order can only be seen from inside the installer, as both effects would also be there
    // after a late session end. The hook therefore notes whether the display was restored and the
    // marker removed at that moment.
    rig.installer.during_install = [&] {
        session_ended_first =
            rig.rig.backend->restores == 1 && !std::filesystem::exists(rig.marker());
    };
    EXPECT_TRUE(rig.install().has_value());
    EXPECT_TRUE(session_ended_first);
    ASSERT_EQ(rig.installer.installs.size(), 1u);
    EXPECT_EQ(rig.installer.installs[0].first, release("1.2.0"));
    EXPECT_EQ(rig.installer.installs[0].second, installer_bytes);
    EXPECT_THAT(rig.script->downloads, ElementsAre(release("1.2.0")));
    EXPECT_TRUE(rig.rig.shell->restarted);
    // A finished install leaves nothing pending.
    EXPECT_EQ(rig.rig.updates_unlocked().pending_update, std::nullopt);
}

// Errors up to the end of the download are prefixed with `Download failed`, even when no updater
// could be built, and leave the session running. A failing installer is reported as `Install
// failed` and comes after the session has ended. In each case the pending update is used up and no
// restart follows.
TEST(InstallUpdateTest, FailuresNameTheirStepAndTheUpdateIsGone) {
    const struct {
        const char* name;
        std::optional<std::string> make_error;
        std::optional<std::string> download_error;
        std::optional<std::string> install_error;
        std::string error;
        bool session_ended;
    } cases[] = {
        {"no updater", "the update public key cannot be read", std::nullopt, std::nullopt,
         "Download failed: the update public key cannot be read", false},
        {"a signature that does not verify", std::nullopt,
         "the installer's signature does not match the update key", std::nullopt,
         "Download failed: the installer's signature does not match the update key", false},
        {"the installer does not start", std::nullopt, std::nullopt, "access denied",
         "Install failed: access denied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRig rig;
        rig.script->make_error = c.make_error;
        if (c.download_error) {
            rig.script->download = std::unexpected(*c.download_error);
        }
        if (c.install_error) {
            rig.installer.result = std::unexpected(*c.install_error);
        }
        const auto result = rig.install();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(rig.rig.updates_unlocked().pending_update, std::nullopt);
        // One restore and a missing marker mean that the session ended; no restore and a marker
        // still in place mean that it goes on.
        EXPECT_EQ(rig.rig.backend->restores, c.session_ended ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(rig.marker()), !c.session_ended);
        EXPECT_FALSE(rig.rig.shell->restarted);

        // The release is gone until the next check finds it again.
        const auto again = rig.install();
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error(), "No update is available.");
    }
}

// The refusal has to come before any side effect: no download, no restore, and the marker stays.
TEST(InstallUpdateTest, WithNothingPendingNothingHappens) {
    InstallRig rig;
    rig.rig.updates_unlocked().pending_update.reset();
    const auto result = rig.install();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "No update is available.");
    EXPECT_TRUE(rig.script->downloads.empty());
    EXPECT_EQ(rig.rig.backend->restores, 0);
    EXPECT_TRUE(std::filesystem::exists(rig.marker()));
}

// A failed check is not an error of the command. It returns the state with the error text set and
// keeps the version offered by the earlier check, so the update can still be installed.
TEST(CheckUpdateTest, RepliesWithTheOutcomeInTheStateObject) {
    CommandRig rig(active_preferences(Mode::Schedule), noon);
    auto script = std::make_shared<UpdaterScript>();
    const FakeUpdaterFactory updaters(script);
    const ManualClock clock(noon + 30);

    script->check = UpdateCheckResult{release("1.2.0")};
    const auto offered = check_update(updaters, clock, *rig.engine, *rig.updates);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->update_version, "1.2.0");
    EXPECT_EQ(offered->update_error, std::nullopt);

    // Only the script changes between the two calls; the engine and update state are the same,
    // which is why the version from the first check can still be seen.
    script->check = std::unexpected(std::string("could not connect to the update server"));
    const auto failed = check_update(updaters, clock, *rig.engine, *rig.updates);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->update_version, "1.2.0");
    EXPECT_EQ(failed->update_error,
              "Could not check for updates: could not connect to the update server");
    // The time comes from the clock passed in, noon + 30, and not from the noon at which the
    // engine was set up.
    EXPECT_EQ(rig.updates_unlocked().last_checked, noon + 30);
}

}  // namespace
}  // namespace tawnlit
