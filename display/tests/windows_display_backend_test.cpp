#include "windows/windows_display_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "simulated/simulated_display_system.h"
#include "support/printers.h"
#include "support/simulated_displays.h"
#include "support/temp_dir.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using simulated::identity_ramp;
using simulated::SimulatedDisplay;
using simulated::SimulatedPlatform;
using testing_support::flat_ramp;
using testing_support::key1;
using testing_support::key2;
using testing_support::key3;
using testing_support::read_file;
using testing_support::TempDir;

// The Windows error code whose system text is "Access is denied.", the words that the expected
// messages below contain.
constexpr std::uint32_t access_denied = 5;

constexpr std::string_view limit_start =
    "Windows limits how far the gamma ramp can move, so the screen can only go to about ";
constexpr std::string_view limit_end =
    "% brightness. An administrator can lift the limit by setting the registry value "
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\GdiIcmGammaRange to 256 (DWORD) "
    "and signing out.";

// Puts the two numbers between the fixed halves: (2700, 35) reads "about 2700 K and 35%
// brightness". The percent sign belongs to limit_end, so the number must stand directly before it.
std::string limit_text(int kelvin, int percent) {
    return std::string(limit_start) + std::to_string(kelvin) + " K and " + std::to_string(percent) +
           std::string(limit_end);
}

// A numbered display that also has a friendly name.
SimulatedDisplay display(int number, std::string key, const std::string& name) {
    // The friendly name differs from the plain one, so a test can tell which of the two the
    // backend reported.
    SimulatedDisplay d = testing_support::display(number, std::move(key), name);
    d.friendly_name = name + " (friendly)";
    return d;
}

// A ramp holds 256 red, 256 green and 256 blue values in that order, so index 767 is the last blue
// one. The identity ramp ends at 65535 there; a blue gain of 0.5 leaves about 32768, and 32768 /
// 65535 is 0.5 within the tolerance of 1e-4.
double blue_multiplier(const GammaRamp& ramp) { return ramp[767] / 65535.0; }

// The tests vary the three multipliers alone. Temperature and brightness go along as constants,
// and no expected value here is computed from them.
ApplyRequest gains(double red, double green, double blue) {
    return {.red = red, .green = green, .blue = blue, .kelvin = 3000, .brightness = 0.8};
}

// Two displays are plugged in before a test body runs. The backends are locals of the test bodies,
// so they are gone before the fixture shuts the magnification down and destroys the simulation,
// and the folder is destroyed last because it is declared first.
class WindowsDisplayBackendTest : public testing::Test {
protected:
    WindowsDisplayBackendTest() {
        sim_.displays->plug(display(1, key1, "Monitor One"));
        sim_.displays->plug(display(2, key2, "Monitor Two"));
    }
    ~WindowsDisplayBackendTest() override { sim_.magnification->shut_down(); }

    // Each call uses the same folder and the same simulation, so a second backend in one test
    // meets whatever the first one left there.
    std::unique_ptr<DisplayBackend> start(bool fresh_start = true) {
        return start_display_backend(dir(), fresh_start, sim_.platform());
    }
    // Gamma ramps from the start, because the effect cannot initialise.
    std::unique_ptr<DisplayBackend> start_with_gamma() {
        // This has to come before start(), because the choice between the effect and gamma ramps
        // at startup is made inside that call.
        sim_.magnification->fail_initialize(access_denied);
        return start();
    }
    [[nodiscard]] fs::path dir() const { return temp_.path() / "display"; }
    [[nodiscard]] fs::path file() const { return dir() / baseline_file_name; }
    // Hands out a reference into the simulation, so a test can change a display's faults while a
    // backend is running and then read the ramp and the writes it recorded.
    SimulatedDisplay& d(int number) {
        return sim_.displays->display("\\\\.\\DISPLAY" + std::to_string(number));
    }

    TempDir temp_;
    SimulatedPlatform sim_;
    const std::vector<std::string> none_;
};

// One effect covers the whole desktop, which is why per_display is false and excluding key1 does
// not hold the matrix back. Gamma ramps stay untouched, so no baseline file appears, and restoring
// means sending the matrix for gains of 1.
TEST_F(WindowsDisplayBackendTest, StartsWithTheEffectWhichIgnoresExcludedDisplays) {
    auto backend = start();
    const Capabilities expected{.method = ColorMethod::Magnification,
                                .per_display = false,
                                .dimming = true,
                                .red_styles = true,
                                .min_kelvin = 1500.0,
                                .note = std::nullopt};
    EXPECT_EQ(backend->capabilities(), expected);

    const std::vector<std::string> excluded{key1};
    ASSERT_TRUE(backend->apply(gains(0.9, 0.7, 0.4), excluded).has_value());
    EXPECT_EQ(sim_.magnification->effects().back(), build_color_matrix(0.9, 0.7, 0.4));
    EXPECT_TRUE(d(1).writes.empty());
    EXPECT_FALSE(fs::exists(file()));

    ASSERT_TRUE(backend->restore().has_value());
    EXPECT_EQ(sim_.magnification->effects().back(), build_color_matrix(1, 1, 1));
}

TEST_F(WindowsDisplayBackendTest, ListsTheDisplaysInEitherMode) {
    const std::vector<DisplayInfo> expected{
        {.key = key1, .name = "Monitor One (friendly)", .built_in = false},
        {.key = key2, .name = "Monitor Two (friendly)", .built_in = false}};
    // The backend is a temporary that dies at the end of this statement, so the simulation can be
    // shut down and started again in the other mode below.
    EXPECT_EQ(start()->displays(), expected);
    sim_.magnification->shut_down();
    EXPECT_EQ(start_with_gamma()->displays(), expected);
}

// Friendly names need the slower configuration query, while the keys must come without it. Both
// steps of that query are made to fail, and the keys still arrive and still follow an unplugged
// display at once.
TEST_F(WindowsDisplayBackendTest, TheKeysAskedEveryTickNeedNoDisplayConfiguration) {
    auto backend = start_with_gamma();
    EXPECT_EQ(backend->display_keys(), (std::vector<std::string>{key1, key2}));
    // The configuration (friendly names) is not asked for the keys.
    sim_.displays->config_sizes_fail = true;
    sim_.displays->config_query_fails = true;
    EXPECT_EQ(backend->display_keys(), (std::vector<std::string>{key1, key2}));
    sim_.displays->unplug("\\\\.\\DISPLAY2");
    EXPECT_EQ(backend->display_keys(), (std::vector<std::string>{key1}));
}

TEST_F(WindowsDisplayBackendTest, WhereTheSystemSendsNoticesTheKeysAreReadAgainOnlyAfterOne) {
    sim_.displays->change_notices = 0;
    auto backend = start_with_gamma();
    EXPECT_EQ(backend->display_keys(), (std::vector<std::string>{key1, key2}));
    const int calls = sim_.displays->calls();
    EXPECT_EQ(backend->display_keys(), (std::vector<std::string>{key1, key2}));
    EXPECT_EQ(sim_.displays->calls(), calls) << "no notice, no enumeration";

    sim_.displays->plug(display(3, key3, "Monitor Three"));
    EXPECT_EQ(backend->display_keys().size(), 2U) << "not seen before its notice";
    sim_.displays->change_notices = 1;
    EXPECT_EQ(backend->display_keys(), (std::vector<std::string>{key1, key2, key3}));

    // A notice that never comes is made up for after a while.
    sim_.displays->unplug("\\\\.\\DISPLAY3");
    sim_.clock->advance(display_keys_refresh - std::chrono::milliseconds(1));
    EXPECT_EQ(backend->display_keys().size(), 3U);
    sim_.clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(backend->display_keys(), (std::vector<std::string>{key1, key2}));
}

TEST_F(WindowsDisplayBackendTest, WhereNoNoticeIsEverMissedTheKeysAreNotReadAgainAfterAWhile) {
    sim_.displays->change_notices = 0;
    sim_.displays->notices_always_sent = true;
    auto backend = start_with_gamma();
    const std::vector<std::string> both{key1, key2};
    EXPECT_TRUE(backend->displays_are(both));
    const int calls = sim_.displays->calls();
    sim_.clock->advance(display_keys_refresh * 10);
    EXPECT_TRUE(backend->displays_are(both));
    EXPECT_EQ(sim_.displays->calls(), calls) << "no notice, no enumeration";

    sim_.displays->unplug("\\\\.\\DISPLAY2");
    sim_.displays->change_notices = 1;
    EXPECT_FALSE(backend->displays_are(both));
    EXPECT_TRUE(backend->displays_are(std::vector<std::string>{key1}));
    EXPECT_EQ(backend->display_keys(), (std::vector<std::string>{key1}));
}

TEST_F(WindowsDisplayBackendTest, AFirstRefusedEffectSwitchesToGammaRampsWithinTheCall) {
    auto backend = start();
    // Set after start(), so the effect initializes normally and the refusal is first met by apply.
    // That one call then has to open the gamma ramps, save the baselines and set the ramps, and
    // still report success.
    sim_.magnification->refuse_effects(access_denied);
    const std::vector<std::string> excluded{key2};
    ASSERT_TRUE(backend->apply(gains(1.0, 0.8, 0.5), excluded).has_value());

    const Capabilities caps = backend->capabilities();
    EXPECT_EQ(caps.method, ColorMethod::GammaRamp);
    EXPECT_TRUE(caps.per_display);
    EXPECT_EQ(caps.min_kelvin, 1500.0);
    EXPECT_EQ(caps.note,
              "Using gamma ramps because the Magnification API failed (Windows refused the "
              "full-screen color effect (Access is denied.)).");
    EXPECT_NEAR(blue_multiplier(d(1).ramp), 0.5, 1e-4);
    EXPECT_EQ(d(2).ramp, identity_ramp());  // excluded now that displays count separately
    EXPECT_TRUE(fs::exists(file()));
    // Switching also ends the effect's thread and uninitializes the API exactly once, so the two
    // methods do not run side by side.
    EXPECT_EQ(sim_.magnification->running_threads(), 0);
    EXPECT_EQ(sim_.magnification->uninitializations(), 1);
}

TEST_F(WindowsDisplayBackendTest, WhenGammaRampsCannotStartTheEffectIsTriedAgain) {
    auto backend = start();
    sim_.magnification->refuse_effects(access_denied);
    // With no readable ramp there is nothing to give back later, so gamma mode cannot start. The
    // caller then gets the effect's error, not the one about the ramps, and the method stays
    // Magnification.
    d(1).ramp_readable = false;
    d(2).ramp_readable = false;
    const DisplayResult result = backend->apply(gains(1.0, 0.8, 0.5), none_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (DisplayError{DisplayErrorKind::Refused,
                            "Windows refused the full-screen color effect (Access is denied.)"}));
    EXPECT_EQ(backend->capabilities().method, ColorMethod::Magnification);

    // The simulation records refused effects too. One more entry shows that the next apply tries
    // the effect again before it turns to gamma ramps.
    const std::size_t effects = sim_.magnification->effects().size();
    EXPECT_FALSE(backend->apply(gains(1.0, 0.8, 0.5), none_).has_value());
    EXPECT_EQ(sim_.magnification->effects().size(), effects + 1);

    // One readable display is enough for gamma mode to start; display 2 stays unreadable.
    d(1).ramp_readable = true;
    EXPECT_TRUE(backend->apply(gains(1.0, 0.8, 0.5), none_).has_value());
    EXPECT_EQ(backend->capabilities().method, ColorMethod::GammaRamp);
}

// A first successful apply confirms the effect. From then on a timeout or a refusal comes back as
// an error and no gamma ramp is written, in contrast to a refusal on the very first apply.
TEST_F(WindowsDisplayBackendTest, OnceTheEffectWorkedLaterFailuresAreReported) {
    auto backend = start();
    ASSERT_TRUE(backend->apply(gains(0.9, 0.9, 0.9), none_).has_value());

    sim_.magnification->stall_effects();
    // The apply blocks on the simulated clock, so it needs its own thread. The order below
    // matters: the effect must be stalled and the caller waiting before the clock moves 500 ms, or
    // the step could pass before the wait begins.
    auto late = std::async(std::launch::async, [&] { return backend->apply(gains(0.5, 0.5, 0.5), none_); });
    sim_.magnification->await_stall();
    sim_.clock->await_waiters();
    sim_.clock->advance(500ms);
    EXPECT_EQ(late.get().error().message, "Windows did not answer the screen color change in time.");
    sim_.magnification->release();
    EXPECT_EQ(backend->capabilities().method, ColorMethod::Magnification);

    sim_.magnification->refuse_effects(access_denied);
    EXPECT_EQ(backend->apply(gains(0.4, 0.4, 0.4), none_).error().kind, DisplayErrorKind::Refused);
    EXPECT_EQ(backend->capabilities().method, ColorMethod::Magnification);
    EXPECT_TRUE(d(1).writes.empty());
}

// Only an apply decides about the method. A refused restore returns its error without switching,
// and a successful one does not count as proof that the effect works, so the refused apply at the
// end still switches to gamma ramps.
TEST_F(WindowsDisplayBackendTest, AFailedRestoreNeitherConfirmsNorSwitches) {
    auto backend = start();
    sim_.magnification->refuse_effects(access_denied);
    EXPECT_EQ(backend->restore().error().kind, DisplayErrorKind::Refused);
    EXPECT_EQ(backend->capabilities().method, ColorMethod::Magnification);
    EXPECT_TRUE(d(1).writes.empty());

    // A restore that succeeds does not confirm the effect either.
    sim_.magnification->refuse_effects(std::nullopt);
    ASSERT_TRUE(backend->restore().has_value());
    sim_.magnification->refuse_effects(access_denied);
    ASSERT_TRUE(backend->apply(gains(0.5, 0.5, 0.5), none_).has_value());
    EXPECT_EQ(backend->capabilities().method, ColorMethod::GammaRamp);
}

TEST_F(WindowsDisplayBackendTest, AnEffectThatDoesNotStartInTimeLeavesGammaRamps) {
    sim_.magnification->stall_initialize();
    // Starting blocks until the initialization answers or the simulated 3 seconds are over, so it
    // runs on a second thread while this one moves the clock.
    auto started = std::async(std::launch::async, [&] { return start(); });
    sim_.clock->await_waiters();
    sim_.clock->advance(3s);
    auto backend = started.get();
    const Capabilities caps = backend->capabilities();
    EXPECT_EQ(caps.method, ColorMethod::GammaRamp);
    EXPECT_EQ(caps.min_kelvin, 1500.0);
    EXPECT_EQ(caps.note, "Using gamma ramps because the Magnification API did not start in time.");
    ASSERT_TRUE(backend->apply(gains(1.0, 0.5, 0.3), none_).has_value());
    EXPECT_NEAR(blue_multiplier(d(2).ramp), 0.3, 1e-4);
}

TEST_F(WindowsDisplayBackendTest, FloorsSetTheLowestTemperatureAndTheLimitText) {
    d(1).refuse_below = 0.2;
    d(2).refuse_below = 0.35;
    auto backend = start_with_gamma();
    ASSERT_TRUE(backend->apply(gains(0.1, 0.1, 0.1), none_).has_value());
    const Capabilities caps = backend->capabilities();
    EXPECT_EQ(caps.method, ColorMethod::GammaRamp);
    EXPECT_EQ(caps.min_kelvin, 2700.0);
    EXPECT_EQ(caps.note, "Using gamma ramps because the Magnification API is unavailable (Access "
                         "is denied.). " + limit_text(2700, 35));
}

TEST_F(WindowsDisplayBackendTest, DestructionGivesTheOriginalRampsBackAndDeletesTheFile) {
    {
        auto backend = start_with_gamma();
        ASSERT_TRUE(backend->apply(gains(0.5, 0.5, 0.5), none_).has_value());
        ASSERT_TRUE(backend->restore().has_value());
        EXPECT_EQ(d(1).ramp, identity_ramp());
        EXPECT_TRUE(fs::exists(file()));  // restoring keeps the file
        // Applied again after the restore, so the ramps are changed when the scope ends and the
        // destructor has something to undo.
        ASSERT_TRUE(backend->apply(gains(0.5, 0.5, 0.5), none_).has_value());
    }
    EXPECT_EQ(d(1).ramp, identity_ramp());
    EXPECT_EQ(d(2).ramp, identity_ramp());
    EXPECT_FALSE(fs::exists(file()));
}

// Destroying the backend sends the neutral matrix first and then ends the thread that owns the
// effect. The last recorded effect is therefore the one for gains of 1.
TEST_F(WindowsDisplayBackendTest, DestructionStopsTheEffectsThread) {
    {
        auto backend = start();
        ASSERT_TRUE(backend->apply(gains(0.5, 0.5, 0.5), none_).has_value());
    }
    EXPECT_EQ(sim_.magnification->running_threads(), 0);
    EXPECT_EQ(sim_.magnification->effects().back(), build_color_matrix(1, 1, 1));
    EXPECT_EQ(sim_.magnification->uninitializations(), 1);
}

// The same sentence serves as the note and as the error of apply, and it carries the reason of
// each method that failed.
TEST_F(WindowsDisplayBackendTest, WithNeitherMethodTheUnavailableBackendNamesBothReasons) {
    d(1).ramp_readable = false;
    d(2).ramp_readable = false;
    auto backend = start_with_gamma();
    const std::string reason =
        "Tawnlit can't change the screen colors on this computer: the Magnification API is "
        "unavailable (Access is denied.), and gamma ramps are unavailable (Windows did not allow "
        "reading any display's gamma ramp.).";
    EXPECT_EQ(backend->capabilities().method, ColorMethod::Unsupported);
    EXPECT_EQ(backend->capabilities().note, reason);
    EXPECT_EQ(backend->apply(gains(1, 1, 1), none_).error().message, reason);
}

// The logic is the Windows program's; each system it runs on names itself in
// the reasons and notes: the Windows texts on Windows, X11's for the stand-in.
TEST(PlatformWordsTest, EachSystemsMessagesNameThatSystem) {
    struct Case {
        const char* name;
        const PlatformWords* words;
        std::string effect_note;
        std::string refused;
        std::string limit;
        std::string unavailable;
    };
    const Case cases[] = {
        {"Windows",
         &windows_platform_words,
         "Using gamma ramps because the Magnification API is unavailable (Access is denied.).",
         "Windows refused to change the colors of: Monitor One.",
         limit_text(2700, 35),
         "Tawnlit can't change the screen colors on this computer: the Magnification API is "
         "unavailable (Access is denied.), and gamma ramps are unavailable (Windows did not allow "
         "reading any display's gamma ramp.)."},
        {"X11",
         &x11_platform_words,
         "Using gamma ramps because X11 has no full-screen color effect.",
         "X11 refused to change the colors of: Monitor One.",
         "X11 limits how far the gamma ramp can move, so the screen can only go to about 2700 K "
         "and 35% brightness.",
         "Tawnlit can't change the screen colors on this computer: X11 has no full-screen color "
         "effect, and gamma ramps are unavailable (X11 did not allow reading any output's gamma "
         "ramp.)."},
    };
    const std::vector<std::string> none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        const auto start = [&](SimulatedPlatform& sim) {
            sim.displays->platform_words = c.words;
            sim.magnification->platform_words = c.words;
            sim.magnification->fail_initialize(access_denied);
            return start_display_backend(temp.path() / "display", true, sim.platform());
        };
        {
            SimulatedPlatform sim;
            sim.displays->plug(display(1, key1, "Monitor One"));
            auto backend = start(sim);
            EXPECT_EQ(backend->capabilities().note, c.effect_note);
            sim.displays->display("\\\\.\\DISPLAY1").refuse_all = true;
            const DisplayResult refused = backend->apply(gains(0.9, 0.8, 0.7), none);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().message, c.refused);
            sim.magnification->shut_down();
        }
        {
            SimulatedPlatform sim;
            sim.displays->plug(display(1, key1, "Monitor One")).refuse_below = 0.35;
            auto backend = start(sim);
            ASSERT_TRUE(backend->apply(gains(0.1, 0.1, 0.1), none).has_value());
            EXPECT_EQ(backend->capabilities().note, c.effect_note + " " + c.limit);
            sim.magnification->shut_down();
        }
        {
            SimulatedPlatform sim;
            sim.displays->plug(display(1, key1, "Monitor One")).ramp_readable = false;
            auto backend = start(sim);
            EXPECT_EQ(backend->capabilities().note, c.unavailable);
            sim.magnification->shut_down();
        }
    }
}

TEST_F(WindowsDisplayBackendTest, CapabilitiesAskNothingOfTheSystem) {
    // A floor is learned first, so the capabilities contain a computed limit. Reading them must
    // use what is already stored and leave the call counter as it was.
    d(1).refuse_below = 0.35;
    auto backend = start_with_gamma();
    ASSERT_TRUE(backend->apply(gains(0.1, 0.1, 0.1), none_).has_value());
    const int calls = sim_.displays->calls();
    (void)backend->capabilities();
    EXPECT_EQ(sim_.displays->calls(), calls);
}

// Apply is called on every tick, mostly with the same values. Repeating the gains of the last
// successful apply has to return success without a new effect or a display call.
TEST_F(WindowsDisplayBackendTest, UnchangedGainsCostNoCallIntoTheSystem) {
    auto backend = start();
    ASSERT_TRUE(backend->apply(gains(0.9, 0.7, 0.4), none_).has_value());
    const std::size_t effects = sim_.magnification->effects().size();
    const int display_calls = sim_.displays->calls();
    for (int tick = 0; tick < 4; ++tick) {
        ASSERT_TRUE(backend->apply(gains(0.9, 0.7, 0.4), none_).has_value());
        (void)backend->capabilities();
    }
    EXPECT_EQ(sim_.magnification->effects().size(), effects);
    EXPECT_EQ(sim_.displays->calls(), display_calls);
}

// The highest floor sets both numbers of the limit text, and the reason, if there is one, comes
// before it. Without a usable floor the lowest temperature is 1500 K and the limit text is left
// out.
TEST(GammaCapabilitiesTest, NoteAndLowestTemperatureFollowTheHighestFloor) {
    struct Case {
        const char* what;
        std::map<std::string, double> floors;
        std::optional<std::string> reason;
        double min_kelvin;
        std::optional<std::string> note;
    };
    // Comparisons with NaN are false, so it could upset a search for the maximum. The table
    // expects it to be skipped: alone it counts as no floor, and beside 0.2 the result is 2210 K
    // and 20%.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"no floor, a reason", {}, "r", 1500.0, "Using gamma ramps because r."},
        {"no floor, no reason", {}, std::nullopt, 1500.0, std::nullopt},
        {"floors 0.2 and 0.35", {{"a", 0.2}, {"b", 0.35}}, std::nullopt, 2700.0, limit_text(2700, 35)},
        {"floor 1", {{"a", 1.0}}, "r", 6500.0, "Using gamma ramps because r. " + limit_text(6500, 100)},
        {"smallest floor", {{"a", 0.05}}, std::nullopt, 1930.0, limit_text(1930, 5)},
        {"a floor that is not a number", {{"a", nan}}, std::nullopt, 1500.0, std::nullopt},
        {"a number beside one that is not", {{"a", nan}, {"b", 0.2}}, std::nullopt, 2210.0,
         limit_text(2210, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Capabilities caps = gamma_capabilities(c.floors, c.reason);
        EXPECT_EQ(caps.method, ColorMethod::GammaRamp);
        EXPECT_TRUE(caps.per_display && caps.dimming && caps.red_styles);
        EXPECT_EQ(caps.min_kelvin, c.min_kelvin);
        EXPECT_EQ(caps.note, c.note);
    }
}

// The crash recovery of a session that did not end cleanly.
class RecoverGammaBaselinesTest : public testing::Test {
protected:
    // The flat ramps 100 and 200 play what a session left on the screens. They differ from each
    // other and from the saved ramps, so a restored display can be told from an untouched one.
    RecoverGammaBaselinesTest() {
        system_.plug(display(1, key1, "Monitor One")).ramp = flat_ramp(100);
        system_.plug(display(2, key2, "Monitor Two")).ramp = flat_ramp(200);
        fs::create_directories(dir());
    }
    // ASSERT_TRUE needs a function that returns void, and a failure leaves this helper only, not
    // the test that called it.
    void save(const BaselineMap& baselines) { ASSERT_TRUE(save_baselines(file(), baselines).has_value()); }
    [[nodiscard]] fs::path dir() const { return temp_.path() / "display"; }
    [[nodiscard]] fs::path file() const { return dir() / baseline_file_name; }
    simulated::SimulatedDisplay& d(int number) {
        return system_.display("\\\\.\\DISPLAY" + std::to_string(number));
    }

    TempDir temp_;
    simulated::SimulatedDisplaySystem system_;
};

TEST_F(RecoverGammaBaselinesTest, AMissingFileChangesNothing) {
    EXPECT_EQ(recover_gamma_baselines(dir(), system_), GammaRecovery{});
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(d(1).writes.empty());
    EXPECT_TRUE(d(2).writes.empty());
}

// A display key as a JSON string.
std::string json_key(std::string_view key) {
    std::string out = "\"";
    for (const char c : key) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A ramp in the file's notation.
std::string ramp_values(const GammaRamp& ramp) {
    std::string out = "[";
    for (std::size_t j = 0; j < ramp.size(); ++j)
        out += (j == 0 ? "" : ",") + std::to_string(ramp[j]);
    return out + "]";
}

// A baseline file with these members of `displays`, already in JSON.
std::string file_with(const std::string& members) {
    return R"({"version":1,"displays":{)" + members + "}}";
}

// A file that gives a display nothing usable leaves that display's current
// ramp, which the crashed session may have written, untrusted: it is reset to
// the identity, while a display with a usable entry gets that entry back.
TEST_F(RecoverGammaBaselinesTest, ADisplayTheFileGivesNothingUsableIsResetToTheIdentity) {
    const std::string gone = "\\\\?\\DISPLAY#GONE#9";
    GammaRamp usable{};  // rising to 51000: a ramp a display could have
    for (std::size_t j = 0; j < usable.size(); ++j) {
        usable[j] = static_cast<std::uint16_t>((j % 256) * 200);
    }
    GammaRamp zeros{};
    GammaRamp decreasing{};
    for (std::size_t j = 0; j < decreasing.size(); ++j) {
        decreasing[j] = static_cast<std::uint16_t>((255 - j % 256) * 257);
    }
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> reset;
        std::optional<BaselineMap> left;  // none: the file is deleted
    };
    const std::vector<Case> cases{
        {"garbage", "garbage", {key1, key2}, std::nullopt},
        {"an empty file", "", {key1, key2}, std::nullopt},
        {"no displays", file_with(""), {key1, key2}, std::nullopt},
        {"ramps of zeros",
         file_with(json_key(key1) + ":" + ramp_values(zeros) + "," + json_key(key2) + ":" +
                   ramp_values(zeros)),
         {key1, key2},
         std::nullopt},
        {"a short ramp", file_with(json_key(key1) + ":[0,1,2]"), {key1, key2}, std::nullopt},
        {"a decreasing ramp",
         file_with(json_key(key1) + ":" + ramp_values(decreasing)),
         {key1, key2},
         std::nullopt},
        {"a file above the size read",
         file_with(json_key(key1) + ":" + ramp_values(identity_ramp())) +
             std::string(max_baseline_file_bytes, ' '),
         {key1, key2},
         std::nullopt},
        {"only a display not attached",
         file_with(json_key(gone) + ":" + ramp_values(usable)),
         {key1, key2},
         BaselineMap{{gone, usable}}},
        {"one display's ramp",
         file_with(json_key(key2) + ":" + ramp_values(usable)),
         {key1},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d(1).ramp = flat_ramp(100);
        d(2).ramp = flat_ramp(200);
        testing_support::write_file(file(), c.content);

        const GammaRecovery recovery = recover_gamma_baselines(dir(), system_);

        EXPECT_EQ(recovery.reset_to_neutral, c.reset);
        EXPECT_EQ(d(1).ramp, identity_ramp());
        EXPECT_EQ(d(2).ramp, c.reset.size() == 2 ? identity_ramp() : usable);
        if (c.left) {
            EXPECT_EQ(load_baselines(file()), *c.left);
        } else {
            EXPECT_FALSE(fs::exists(file()));
        }
        fs::remove(file());
    }
}

// A display whose identity ramp could not be written keeps it as its entry, so
// that a gamma start takes the identity, not the ramp left on the screen, as
// the display's original.
TEST_F(RecoverGammaBaselinesTest, AnIdentityThatCouldNotBeWrittenStaysInTheFile) {
    testing_support::write_file(file(), "garbage");
    d(1).refuse_all = true;
    d(2).dc_opens = false;
    const GammaRecovery recovery = recover_gamma_baselines(dir(), system_);
    EXPECT_EQ(recovery.reset_to_neutral, (std::vector<std::string>{key1, key2}));
    EXPECT_EQ(load_baselines(file()),
              (BaselineMap{{key1, identity_ramp()}, {key2, identity_ramp()}}));

    d(1).refuse_all = false;
    d(2).dc_opens = true;
    auto state = open_gamma_state(std::shared_ptr<DisplayApi>(&system_, [](DisplayApi*) {}), dir(),
                                  /*fresh_start=*/false);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)->baselines(),
              (BaselineMap{{key1, identity_ramp()}, {key2, identity_ramp()}}));
}

TEST_F(RecoverGammaBaselinesTest, RestoresAttachedDisplaysAndKeepsTheRest) {
    save({{key1, identity_ramp()}, {key3, flat_ramp(3)}});
    // The second display, which the file does not know, cannot be trusted to
    // show its own ramp.
    EXPECT_EQ(recover_gamma_baselines(dir(), system_).reset_to_neutral,
              std::vector<std::string>{key2});
    EXPECT_EQ(d(1).ramp, identity_ramp());
    EXPECT_EQ(d(2).ramp, identity_ramp());
    EXPECT_EQ(load_baselines(file()), (BaselineMap{{key3, flat_ramp(3)}}));
}

TEST_F(RecoverGammaBaselinesTest, DeletesTheFileWhenEveryEntryWasRestored) {
    save({{key1, identity_ramp()}, {key2, flat_ramp(5)}});
    EXPECT_EQ(recover_gamma_baselines(dir(), system_), GammaRecovery{});
    EXPECT_EQ(d(1).ramp, identity_ramp());
    EXPECT_EQ(d(2).ramp, flat_ramp(5));
    EXPECT_FALSE(fs::exists(file()));
}

// An entry may leave the file only after its ramp was really set. One display refuses the ramp and
// the other does not open, so both entries stay, and no device context is left open on either
// path.
TEST_F(RecoverGammaBaselinesTest, KeepsEntriesThatWereRefusedOrCouldNotBeOpened) {
    const BaselineMap saved{{key1, identity_ramp()}, {key2, flat_ramp(5)}};
    save(saved);
    d(1).refuse_all = true;
    d(2).dc_opens = false;
    recover_gamma_baselines(dir(), system_);
    EXPECT_EQ(load_baselines(file()), saved);
    EXPECT_EQ(system_.open_dcs(), 0);
}

TEST_F(RecoverGammaBaselinesTest, AGammaStartAfterwardsTakesTheEntriesLeft) {
    save({{key3, flat_ramp(3)}});
    recover_gamma_baselines(dir(), system_);
    auto& later = system_.plug(display(3, key3, "Monitor Three"));
    later.ramp = flat_ramp(999);
    // The deleter does nothing because the fixture owns the system. Without a fresh start the
    // saved entry wins over the ramp now on the display, so the baseline is 3 and not 999.
    auto state = open_gamma_state(std::shared_ptr<DisplayApi>(&system_, [](DisplayApi*) {}), dir(),
                                  /*fresh_start=*/false);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)->baselines().at(key3), flat_ramp(3));
}

}  // namespace
}  // namespace tawnlit
