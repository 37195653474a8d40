/*
 * Runs setup_app over a fake shell and a temporary roaming folder, and checks what it did from
 * three sides: the shell's call log, the files left on disk and the published engine. The fixture
 * replaces the services with small functions that write into the same log as the shell, so one
 * list shows the order of all steps. The ticker's parts are captured instead of being run, which
 * leaves the engine still after setup. Tests change the fixture's members first and then call
 * run().
 */
#include "tawnlit/setup/setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "tawnlit/commands/app_view.h"
#include "simulated/simulated_display_system.h"
#include "tawnlit/desktop/shortcut.h"
#include "tawnlit/model/preferences_file.h"
#include "tawnlit/model/preferences_json.h"
#include "windows/math/baseline_file.h"
#include "windows/windows_display_backend.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;
using testing::FakeUpdaterFactory;
using testing::TempDir;
using testing::UpdaterScript;

// In UTC this is 15 June 2025, 15:06:40.
constexpr double start_instant = 1'750'000'000.0;

// A clock that notes every reading in the shell's log, so that the log shows
// where setup reads it.
class LoggedClock final : public Clock {
public:
    // Holds a plain reference, so the shell must outlive the clock. A test that replaces the
    // fixture's shell for good has to make a new clock too.
    explicit LoggedClock(FakeShell& shell) : shell_(shell) {}
    [[nodiscard]] double now_unix_seconds() const override {
        (void)shell_.record("clock");
        return start_instant;
    }

private:
    FakeShell& shell_;
};

// Setup over the fake shell, with seams that log into the shell's call list.
class SetupTest : public ::testing::Test {
protected:
    // The functions capture the fixture and look up its members when they are called, so a test
    // can still exchange the shell, the recovery or the backend's report until run().
    SetupTest() {
        shell->roaming = roaming.path();
        shell->add_window("settings", {920, 700});
        shell->add_window("panel", {360, 620});
        services.arguments = {"/usr/bin/tawnlit"};
        services.clock = std::make_shared<LoggedClock>(*shell);
        services.updaters = std::make_shared<FakeUpdaterFactory>(std::make_shared<UpdaterScript>());
        // Paths are logged relative to the roaming folder, since the temporary folder's own name
        // differs between runs.
        services.recover_baselines = [this](const fs::path& dir) {
            (void)shell->record("recover_baselines", dir.lexically_relative(roaming.path()).generic_string());
            return recovery;
        };
        services.start_backend = [this](const fs::path& dir, bool fresh_start) {
            (void)shell->record("start_backend", dir.lexically_relative(roaming.path()).generic_string() +
                                                     (fresh_start ? " fresh" : " after a crash"));
            // Every backend made here writes to the fixture's one report, which a test can still
            // read after the engine has taken the backend.
            return std::make_unique<testing::ReportingBackend>(backend);
        };
        services.read_system_zone = [this] {
            (void)shell->record("read_system_zone");
            return testing::zone_named("Europe/Berlin");
        };
        services.is_zone_name = &is_zone_name;
        services.start_ticker = [this](TickerParts parts) -> std::expected<void, std::string> {
            // The log's answer is true when the test asked for this operation to fail, which lets
            // the ticker fail in the same way as a shell call.
            if (shell->record("start_ticker")) {
                return std::unexpected(std::string("no thread for the ticker"));
            }
            // Kept, not run: no second thread touches the engine, and no tick happens unless a
            // test makes one.
            ticker = std::move(parts);
            return {};
        };
    }

    // Folder and marker names are written out instead of being taken from the program's constants,
    // so a change of either name shows up as a failing test.
    [[nodiscard]] fs::path folder() const { return roaming.path() / "app.tawnlit.desktop"; }
    [[nodiscard]] fs::path marker() const { return folder() / "session.active"; }

    void write_preferences(const Preferences& prefs) {
        fs::create_directories(folder());
        // The result holds a value when saving failed. The assertion leaves only this helper, so
        // the calling test would go on after a failure.
        ASSERT_FALSE(save_preferences(prefs, folder(), true).has_value());
    }
    void leave_marker() {
        fs::create_directories(folder());
        // The temporary stream creates the empty file and closes it at once. With round brackets
        // the line would declare a function named marker instead.
        std::ofstream{marker()};
    }

    [[nodiscard]] std::expected<void, std::string> run() { return setup_app(*shell, services); }

    // The lock is released on return, although the reference lives on. That works because no
    // ticker runs here, and it leaves the engine free for code that locks it itself, such as
    // build_app_view.
    [[nodiscard]] Engine& engine() {
        auto guard = shell->states().engine->lock();
        EXPECT_TRUE(guard.has_value());
        return **guard;
    }

    // Looks through the whole log, so a test that runs setup several times on one shell has to
    // clear the calls in between.
    [[nodiscard]] bool settings_shown() {
        const std::vector<std::string> calls = shell->calls();
        return std::find(calls.begin(), calls.end(), "settings.show") != calls.end();
    }

    // Declared first and therefore destroyed last, after the shell and the captured ticker parts
    // that hold the engine working in this folder.
    TempDir roaming;
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<testing::BackendReport> backend = std::make_shared<testing::BackendReport>();
    SetupServices services;
    GammaRecovery recovery;  // what the logged crash recovery reports
    // Empty until setup reaches its last step, which makes it the sign of whether the ticker was
    // started.
    std::optional<TickerParts> ticker;
};

// Compares the complete log, so an added, missing or moved call fails the test. The recovery does
// not appear, since no marker existed, and the clock is read exactly once.
TEST_F(SetupTest, RunsItsStepsInOrderOnAFirstStart) {
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(shell->calls(), (std::vector<std::string>{
                                  "roaming_app_data_dir",
                                  "start_backend app.tawnlit.desktop/display fresh",
                                  "clock",
                                  "read_system_zone",  // setup's reading
                                  "read_system_zone",  // the engine's first refresh
                                  "manage_states",
                                  "register_global_shortcut ctrl+alt+shift+KeyR",
                                  "create_menu_item controls",
                                  "create_menu_item settings",
                                  "create_menu_item restore",
                                  "create_menu_item activate",
                                  "create_menu_separator",
                                  "create_menu_item quit",
                                  "create_menu",
                                  "create_tray_icon tawnlit",
                                  "hook_window_events settings",
                                  "hook_window_events panel",
                                  "settings.unminimize",
                                  "settings.show",
                                  "settings.set_focus",
                                  "start_ticker",
                              }));
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(fs::is_regular_file(marker()));
    EXPECT_EQ(fs::file_size(marker()), 0u);
}

// Whether files in `folder` keep POSIX permission bits; Windows keeps access in
// ACLs, which std::filesystem does not show.
bool keeps_permission_bits(const fs::path& folder) {
    // Sets mode 0600 on a probe file and reads it back. A file system that accepts the call but
    // keeps other bits gives a different value and counts as not keeping them.
    const fs::path probe = folder / "permission-probe";
    std::ofstream(probe).close();
    std::error_code error;
    fs::permissions(probe, fs::perms::owner_read | fs::perms::owner_write, error);
    const bool kept = !error && (fs::status(probe).permissions() & fs::perms::all) ==
                                    (fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(probe, error);
    return kept;
}

TEST_F(SetupTest, TheFolderAndTheMarkerAreTheOwnersOnly) {
    if (!keeps_permission_bits(roaming.path())) {
        GTEST_SKIP() << "the file system keeps no permission bits";
    }
    ASSERT_TRUE(run().has_value());
    // The folder must have mode 0700 and the marker 0600, with no bit for group or others.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(marker()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SetupTest, TemporaryFilesOfSavesThatCrashedAreRemovedAndTheFilesStay) {
    // Both kinds of start are tried, because the cleaning must not depend on whether the recovery
    // runs.
    for (const bool marker_left : {false, true}) {
        SCOPED_TRACE(marker_left ? "after a crash" : "after a clean end");
        // The first pass leaves its marker behind; without this the passes would not start from a
        // known folder.
        fs::remove_all(folder());
        write_preferences(testing::active_preferences(Mode::Manual));
        if (marker_left) leave_marker();
        const fs::path display_dir = folder() / "display";
        fs::create_directories(display_dir);
        // Both temporary files stop in the middle of a key, as a save that was cut off would leave
        // them. The complete files beside them must survive.
        std::ofstream(folder() / "preferences.tmp") << "{\"version\": 2, \"comp";
        std::ofstream(display_dir / "windows-gamma-baseline.json.tmp") << "{\"version\":1,\"disp";
        std::ofstream(display_dir / "windows-gamma-baseline.json") << "{}";

        ASSERT_TRUE(run().has_value());
        EXPECT_FALSE(fs::exists(folder() / "preferences.tmp"));
        EXPECT_FALSE(fs::exists(display_dir / "windows-gamma-baseline.json.tmp"));
        EXPECT_TRUE(fs::exists(display_dir / "windows-gamma-baseline.json"));
        // The settings come from the complete preferences file, so the cut-off one neither
        // replaced it nor disabled saving.
        EXPECT_TRUE(engine().prefs.completed_setup);
        EXPECT_TRUE(engine().saving_enabled);
    }
}

TEST_F(SetupTest, PublishesTheEngineRefreshedAtTheClockReadingAndAFreshUpdateState) {
    ASSERT_TRUE(run().has_value());
    const AppStates states = shell->states();
    ASSERT_TRUE(states.engine && states.updates);
    // The engine carries the clock's reading, which shows that the refresh used the same instant
    // as the start.
    EXPECT_EQ(engine().now, start_instant);
    EXPECT_TRUE(engine().evaluation.has_value());
    EXPECT_EQ(engine().config_dir, folder());
    EXPECT_EQ(engine().system_zone.name(), "Europe/Berlin");
    // A fresh installation: the defaults, paused and not set up.
    EXPECT_FALSE(engine().prefs.completed_setup);
    EXPECT_TRUE(engine().prefs.paused_until_resume);
    // Loading the defaults does not write them: the settings file first appears with a later save.
    EXPECT_FALSE(fs::exists(folder() / "preferences.json"));
    {
        auto updates = states.updates->lock();
        ASSERT_TRUE(updates.has_value());
        EXPECT_FALSE((*updates)->pending_update.has_value());
        EXPECT_FALSE((*updates)->check_error.has_value());
        EXPECT_EQ((*updates)->last_checked, 0.0);
    }
    ASSERT_TRUE(ticker.has_value());
    // Compares the pointers: the ticker must work on the very objects the handlers find in the
    // shell, not on copies.
    EXPECT_EQ(ticker->engine, states.engine);
    EXPECT_EQ(ticker->updates, states.updates);
    EXPECT_TRUE(ticker->start_update_check);
    // Nothing reached the screen during setup.
    EXPECT_EQ(backend->applies, 0);
}

// Counts the waits on it, and returns at once.
class CountingWatch final : public DisplayChangeWatch {
public:
    // Ignoring the deadline keeps the test from really waiting for a tick period.
    void wait_until(std::chrono::steady_clock::time_point /*deadline*/) override { ++waits; }
    int waits = 0;
};

// The fixture leaves the sleeper null, so setup builds its own on the backend's watch. One sleep
// must then arrive as one wait on that watch.
TEST_F(SetupTest, TheTickerPausesOnTheBackendsWatchOfDisplayChanges) {
    const auto watch = std::make_shared<CountingWatch>();
    backend->watch = watch;
    ASSERT_TRUE(run().has_value());
    ASSERT_TRUE(ticker.has_value());
    ASSERT_NE(ticker->sleeper, nullptr);
    // A default stop token can never ask for a stop, so the sleep is not cut short before it
    // reaches the watch.
    ticker->sleeper->sleep(tick_period, std::stop_token{});
    EXPECT_EQ(watch->waits, 1);
}

TEST_F(SetupTest, AMarkerLeftBehindRunsTheRecoveryBeforeTheBackendStarts) {
    leave_marker();
    ASSERT_TRUE(run().has_value());
    const std::vector<std::string> calls = shell->calls();
    ASSERT_GE(calls.size(), 3u);
    // Entry 0 is the request for the roaming folder, so the recovery is the first logged step
    // after it and the backend the next.
    EXPECT_EQ(calls[1], "recover_baselines app.tawnlit.desktop/display");
    EXPECT_EQ(calls[2], "start_backend app.tawnlit.desktop/display after a crash");
    // Setup writes the marker again after finding it, so a crash during this run is noticed as
    // well.
    EXPECT_TRUE(fs::exists(marker()));
}

TEST_F(SetupTest, AnUnreadableSettingsFileGivesTheDefaultsANoticeAndNoSaving) {
    fs::create_directories(folder());
    // The file exists but cannot be parsed, which differs from a missing file: there the defaults
    // come without a notice and saving stays on.
    std::ofstream(folder() / "preferences.json") << "{ not json";
    ASSERT_TRUE(run().has_value());
    EXPECT_TRUE(engine().notice.has_value());
    EXPECT_FALSE(engine().saving_enabled);
    EXPECT_FALSE(engine().prefs.completed_setup);
}

TEST_F(SetupTest, WhileSavingIsDisabledEveryStateSaysWhyAlsoAfterActivate) {
    fs::create_directories(folder());
    // Cut off inside the word true, so the parser fails although the version before it is
    // readable.
    const std::string truncated = R"({"version": 2, "completedSetup": tr)";
    std::ofstream(folder() / "preferences.json") << truncated;
    ASSERT_TRUE(run().has_value());
    const std::optional<std::string> reason = engine().saving_disabled_reason;
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->starts_with("Your saved settings could not be read.")) << *reason;

    // Builds the view the page would get, because the banner combines the engine's notice with the
    // reason that saving is disabled.
    const auto banner = [this] {
        const AppStates states = shell->states();
        const auto view = build_app_view(*states.engine, *states.updates);
        EXPECT_TRUE(view.has_value());
        return view ? view->banner : std::nullopt;
    };
    EXPECT_EQ(banner(), reason);  // the setup pages too
    // "Save and activate" clears the notice; the reason stays.
    engine().prefs.completed_setup = true;
    ASSERT_TRUE(engine().resume_adjustment().has_value());
    EXPECT_FALSE(engine().notice.has_value());
    EXPECT_EQ(banner(), reason);

    // The damaged file must still hold the same bytes, so that activating does not overwrite the
    // user's settings with defaults. Binary mode keeps line ends from being translated.
    std::ifstream in(folder() / "preferences.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), truncated);
}

// Displays reset to neutral by the recovery, and zone data that could not be
// loaded, are named in the banner, after whatever else it says, until
// "Activate" clears it.
TEST_F(SetupTest, ARecoveryThatResetDisplaysOrUnloadableZoneDataSaySoInTheBanner) {
    struct Case {
        const char* what;
        const char* settings;  // the content of preferences.json; none when null
        bool reset;
        bool saving_disabled;
        const char* zone_error;  // none when null
    };
    constexpr const char* zones = "The time-zone data folder \"C:\\tzdata\" is missing or incomplete "
                                  "(no file \"MANIFEST\"); times are shown in UTC.";
    // The cases cover each cause alone and two pairs, which also fixes the order of the parts
    // within the banner.
    constexpr Case cases[] = {
        {"nothing reset", nullptr, false, false, nullptr},
        {"a display reset", nullptr, true, false, nullptr},
        {"a display reset, settings unreadable", R"({"version": 2, "completedSetup": tr)", true,
         true, nullptr},
        {"zone data missing", nullptr, false, false, zones},
        {"a display reset, zone data missing", nullptr, true, false, zones},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(folder(), ignored);
        shell = std::make_shared<FakeShell>();
        // The old clock refers to the shell just replaced, so it must be replaced before setup
        // reads the time.
        services.clock = std::make_shared<LoggedClock>(*shell);
        shell->roaming = roaming.path();
        shell->add_window("settings", {920, 700});
        shell->add_window("panel", {360, 620});
        // Without a marker setup skips the recovery, and the reset reported below would never
        // reach the banner.
        leave_marker();
        if (c.settings != nullptr) std::ofstream(folder() / "preferences.json") << c.settings;
        recovery.reset_to_neutral =
            c.reset ? std::vector<std::string>{"DUMMY0"} : std::vector<std::string>{};
        // Captures the current case by reference, which is enough because the function is replaced
        // in each pass before setup calls it.
        services.zone_data_error = [&c]() -> std::optional<std::string> {
            return c.zone_error != nullptr ? std::optional<std::string>(c.zone_error) : std::nullopt;
        };
        ASSERT_TRUE(run().has_value());

        const AppStates states = shell->states();
        const auto view = build_app_view(*states.engine, *states.updates);
        ASSERT_TRUE(view.has_value());
        const std::string banner = view->banner.value_or("");
        const std::optional<std::string> reason = engine().saving_disabled_reason;
        EXPECT_EQ(reason.has_value(), c.saving_disabled);
        // Joins the parts with single spaces and no leading one. For a reset display with
        // unreadable settings that is the reason, a space and the reset notice; with nothing to
        // report it stays empty.
        std::string expected = reason.value_or("");
        if (c.reset) expected += (expected.empty() ? "" : " ") + std::string(colors_reset_notice);
        if (c.zone_error != nullptr) expected += (expected.empty() ? "" : " ") + std::string(c.zone_error);
        EXPECT_EQ(banner, expected);
    }
}

// One start of the program: its command line, the saved state of setup, and whether the settings
// window must appear.
struct WindowCase {
    const char* name;
    std::vector<std::string> arguments;
    bool completed_setup;
    bool shown;
};

TEST_F(SetupTest, ShowsTheSettingsWindowUnlessStartedAtLoginAfterSetup) {
    // Only the second case has both conditions for staying hidden. In the last one "--Background"
    // does not match, so the start counts as one by hand.
    const WindowCase cases[] = {
        {"first start at login", {"/usr/bin/tawnlit", "--background"}, false, true},
        {"at login after setup", {"/usr/bin/tawnlit", "--background"}, true, false},
        {"by hand after setup", {"/usr/bin/tawnlit"}, true, true},
        {"by hand before setup", {"/usr/bin/tawnlit"}, false, true},
        {"other letter case", {"/usr/bin/tawnlit", "--Background"}, true, true},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        Preferences prefs = testing::active_preferences(Mode::Manual);
        prefs.completed_setup = c.completed_setup;
        write_preferences(prefs);
        // The log still holds the previous case's "settings.show", which would make a hidden
        // window look shown.
        shell->clear_calls();
        services.arguments = c.arguments;
        ASSERT_TRUE(run().has_value());
        EXPECT_EQ(settings_shown(), c.shown);
    }
}

TEST(LaunchedInBackground, NeedsTheWholeArgumentExactly) {
    struct Case {
        std::vector<std::string> arguments;
        bool background;
    };
    // The near misses differ by case, an added value, a space at either end, a missing dash or
    // foreign bytes; a prefix or trimmed comparison would accept some of them.
    const Case cases[] = {
        {{"/usr/bin/tawnlit", "--background"}, true},
        {{"--background"}, true},  // the program path counts too
        {{"/usr/bin/tawnlit", "--other", "--background"}, true},
        {{"/usr/bin/tawnlit"}, false},
        {{}, false},
        {{"/usr/bin/tawnlit", "--BACKGROUND"}, false},
        {{"/usr/bin/tawnlit", "--background=1"}, false},
        {{"/usr/bin/tawnlit", " --background"}, false},
        {{"/usr/bin/tawnlit", "--background "}, false},
        {{"/usr/bin/tawnlit", "-background"}, false},
        {{"/usr/bin/tawnlit", "--backgr\xC3\xB6und"}, false},
        {{"/usr/bin/tawnlit", "--background\xFF"}, false},  // not UTF-8
    };
    for (const Case& c : cases) {
        // Calling back() on the empty list is undefined, so that case gets an empty trace.
        SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments.back());
        EXPECT_EQ(launched_in_background(c.arguments), c.background);
    }
}

// What each failing step does to setup.
struct FailureCase {
    const char* operation;   // the shell operation made to fail
    // Where setup fails, the text must be the failing step's own message, passed on unchanged.
    std::optional<std::string> error;  // setup's error; none: setup succeeds
};

TEST_F(SetupTest, FailuresOfTheTrayAreFatalAndOthersAreIgnored) {
    const FailureCase cases[] = {
        {"roaming_app_data_dir", "roaming_app_data_dir failed"},
        {"register_global_shortcut", std::nullopt},
        {"create_menu_item controls", "create_menu_item controls failed"},
        {"create_menu_item settings", "create_menu_item settings failed"},
        {"create_menu_item restore", "create_menu_item restore failed"},
        {"create_menu_item activate", "create_menu_item activate failed"},
        {"create_menu_separator", "create_menu_separator failed"},
        {"create_menu_item quit", "create_menu_item quit failed"},
        {"create_menu", "create_menu failed"},
        {"create_tray_icon", "create_tray_icon failed"},
        {"settings.show", std::nullopt},
        {"settings.unminimize", std::nullopt},
        {"start_ticker", "no thread for the ticker"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.operation);
        auto failing = std::make_shared<FakeShell>();
        // Each case has its own roaming folder, so no marker from an earlier case turns it into a
        // start after a crash.
        failing->roaming = roaming.path() / c.operation;
        failing->add_window("settings", {920, 700});
        failing->add_window("panel", {360, 620});
        failing->fail(c.operation);
        // Puts the failing shell into the fixture for the run, so the replaced services log into
        // it too. The first shell stays alive in the local variable, which the clock needs because
        // it still refers to it.
        std::swap(shell, failing);
        // An earlier case that succeeded has left its parts here, and they would look like a
        // ticker started by this one.
        ticker.reset();
        const auto result = run();
        std::swap(shell, failing);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result.has_value()) << result.error();
        }
        const std::vector<std::string> calls = failing->calls();
        // The prefix covers the menu's entries, the separator, the menu itself and the tray icon.
        const bool tray_failed = std::string_view(c.operation).starts_with("create_");
        if (tray_failed) {
            // Nothing after the failing step: no icon, hooks, window or ticker.
            EXPECT_TRUE(calls.back().starts_with(c.operation)) << calls.back();
            EXPECT_FALSE(failing->tray.has_value());
            EXPECT_FALSE(ticker.has_value());
            // The marker stays for the next start's crash recovery.
            EXPECT_TRUE(fs::exists(roaming.path() / c.operation / "app.tawnlit.desktop" /
                                   "session.active"));
        }
        if (std::string_view(c.operation).starts_with("settings.")) {
            // A failure to show or unminimize the window does not end the sequence: the focus is
            // still requested, once.
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "settings.set_focus"), 1);
        }
    }
}

TEST_F(SetupTest, WithoutARoamingFolderNothingIsWritten) {
    // An empty value makes the shell's request for the folder fail, and setup returns before it
    // has a path to write to.
    shell->roaming.reset();
    const auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(shell->calls(), (std::vector<std::string>{"roaming_app_data_dir"}));
    EXPECT_TRUE(fs::is_empty(roaming.path()));
}

TEST_F(SetupTest, WithoutADefaultWindowIconSetupFailsWithMissingIcon) {
    // The icon is checked after the menu was created but before the tray icon, so neither a tray
    // icon nor a ticker may exist afterwards.
    shell->default_icon = false;
    const auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "missing icon");
    EXPECT_EQ(missing_icon_error(), "missing icon");
    EXPECT_FALSE(shell->tray.has_value());
    EXPECT_FALSE(ticker.has_value());
}

TEST_F(SetupTest, AFolderThatCannotBeWrittenIsIgnored) {
    // The roaming folder is a file, so neither the folder nor the marker can be made.
    const fs::path file = roaming.path() / "not-a-folder";
    std::ofstream(file) << "x";
    shell->roaming = file;
    // Looking for the marker below a regular file finds nothing, so this counts as a fresh start,
    // and the failed writes do not stop it from reaching the ticker.
    ASSERT_TRUE(run().has_value());
    EXPECT_FALSE(fs::exists(file / "app.tawnlit.desktop"));
    const std::vector<std::string> calls = shell->calls();
    EXPECT_EQ(calls.back(), "start_ticker");
}

TEST_F(SetupTest, AMissingWindowIsNotHooked) {
    auto without_panel = std::make_shared<FakeShell>();
    without_panel->roaming = roaming.path();
    without_panel->add_window("settings", {920, 700});
    // Swapped rather than overwritten: the fixture's clock refers to the original shell, which has
    // to stay alive during the run.
    std::swap(shell, without_panel);
    ASSERT_TRUE(run().has_value());
    EXPECT_TRUE(shell->hooked("settings"));
    EXPECT_FALSE(shell->hooked("panel"));
    std::swap(shell, without_panel);
}

TEST_F(SetupTest, TheHooksActOnTheirWindowsAndTheTrayOnTheEngine) {
    ASSERT_TRUE(run().has_value());
    // Closing the settings window is answered with true and hides it; the panel losing the focus
    // is answered with false and hides it as well.
    EXPECT_TRUE(shell->window_event("settings", WindowEventKind::CloseRequested));
    EXPECT_FALSE(shell->window_state("settings").visible);
    // Setup does not show the panel, so it is made visible by hand; otherwise the check that it
    // gets hidden would hold without the hook.
    shell->window_state("panel").visible = true;
    EXPECT_FALSE(shell->window_event("panel", WindowEventKind::Unfocused));
    EXPECT_FALSE(shell->window_state("panel").visible);

    ASSERT_TRUE(shell->tray.has_value());
    EXPECT_FALSE(shell->tray->menu_on_left_click);
    EXPECT_EQ(shell->tray->tooltip, "Tawnlit");
    ASSERT_EQ(shell->menu.size(), 6u);
    // The three bytes are the UTF-8 form of the single ellipsis character in the menu's text.
    EXPECT_EQ(shell->menu[1].text, "Settings\xE2\x80\xA6");

    // A fresh installation starts paused. The flag is cleared first, so that only the menu item
    // can set it again.
    engine().prefs.paused_until_resume = false;
    shell->choose_menu_item("restore");
    EXPECT_TRUE(engine().prefs.paused_until_resume);

    // The left click is free for the panel because the menu does not open on it. The panel was
    // hidden above, so releasing the button shows it.
    shell->tray_icon_event(TrayIconEvent{TrayIconEventKind::Click, MouseButton::Left,
                                         MouseButtonState::Up, PanelAnchor{0, 0, 24, 24}});
    EXPECT_TRUE(shell->window_state("panel").visible);
}

// The crash recovery and the backend over a simulated display system.
TEST_F(SetupTest, TheRecoveryGivesAnAttachedDisplayItsSavedRampBack) {
    simulated::SimulatedPlatform platform;
    simulated::SimulatedDisplay display;
    display.adapter_name = "\\\\.\\DISPLAY1";
    display.monitor_id = "\\\\?\\DISPLAY#AAA0001#1";
    display.monitor_string = "Monitor One";
    GammaRamp tinted;
    // A flat ramp, unlike the identity ramp saved below, so the later comparison can hold only if
    // the recovery wrote to the display.
    tinted.fill(1000);
    display.ramp = tinted;
    platform.displays->plug(display);
    // Runs the real recovery on the simulated displays. The backend remains the reporting one, so
    // it does not change the ramp being checked.
    services.recover_baselines = [&](const fs::path& dir) {
        return recover_gamma_baselines(dir, *platform.displays);
    };

    leave_marker();
    const fs::path display_dir = folder() / "display";
    fs::create_directories(display_dir);
    const GammaRamp original = simulated::identity_ramp();
    // Saves one entry for the attached display and one for a display that is not plugged in, to
    // see both outcomes in a single run.
    ASSERT_TRUE(save_baselines(display_dir / baseline_file_name,
                               BaselineMap{{display.monitor_id, original},
                                           {"\\\\?\\DISPLAY#GONE#9", original}})
                    .has_value());

    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(platform.displays->display(display.adapter_name).ramp, original);
    const BaselineMap left = load_baselines(display_dir / baseline_file_name);
    // The restored display's entry is gone from the file, while the absent display keeps its saved
    // ramp for a later recovery.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.contains("\\\\?\\DISPLAY#GONE#9"));
}

TEST_F(SetupTest, WithoutAMarkerAnOldBaselineFileIsLeftAlone) {
    simulated::SimulatedPlatform platform;
    // This function does not log, so a call to it would leave no entry of its own in the list.
    services.recover_baselines = [&](const fs::path& dir) {
        return recover_gamma_baselines(dir, *platform.displays);
    };
    const fs::path display_dir = folder() / "display";
    fs::create_directories(display_dir);
    ASSERT_TRUE(save_baselines(display_dir / baseline_file_name,
                               BaselineMap{{"\\\\?\\DISPLAY#GONE#9", simulated::identity_ramp()}})
                    .has_value());
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(load_baselines(display_dir / baseline_file_name).size(), 1u);
    // The word "fresh" in the backend's entry shows that setup took the path without recovery,
    // although a baseline file was there.
    EXPECT_EQ(shell->calls()[1], "start_backend app.tawnlit.desktop/display fresh");
}

}  // namespace
}  // namespace tawnlit
