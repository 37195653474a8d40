// The X11 stand-in against a real X server: Xorg with the dummy driver and two
// outputs that keep their own CRTC gamma.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <thread>

#include "support/dummy_xorg.h"
#include "support/killed_session.h"
#include "support/printers.h"
#include "support/temp_dir.h"
#include "support/xorg_fixture.h"
#include "support/xrandr_probe.h"
#include "tawnlit/display/display_backend.h"
#include "windows/math/baseline_file.h"
#include "windows/math/display_list.h"
#include "windows/windows_display_backend.h"
#include "x11/x11_platform.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;
using testing_support::Gammas;
using testing_support::TempDir;

// `original` with each channel scaled by its gain, rounded as the ramps are.
std::vector<std::uint16_t> scaled(const std::vector<std::uint16_t>& original,
                                  std::array<double, 3> gains) {
    std::vector<std::uint16_t> out = original;
    // The vector holds the red, green and blue channels back to back, so `j / channel` is 0, 1 or
    // 2. With 768 values a channel is 256 long, and index 300 takes gains[1]. The length must be a
    // multiple of 3, or the last values would index past the gains.
    const std::size_t channel = original.size() / 3;
    for (std::size_t j = 0; j < out.size(); ++j) {
        // std::round takes halves away from zero, so 65535 at gain 0.5 is 32767.5 and becomes
        // 32768. The cast needs the product to fit 16 bits, which holds for gains from 0 to 1.
        out[j] = static_cast<std::uint16_t>(std::round(original[j] * gains[j / channel]));
    }
    return out;
}

// Turns the vector form that the probe reports into the array form that the baseline file holds,
// so the two can be compared. The copy does not check the length: a longer vector would write past
// the array, and a shorter one leaves zeros at the end.
GammaRamp as_ramp(const std::vector<std::uint16_t>& values) {
    GammaRamp ramp{};
    std::copy(values.begin(), values.end(), ramp.begin());
    return ramp;
}

// The tests change the gamma through a backend or a helper process, then compare what `probe_`
// reads with `original_`. Both come from the base fixture, as does `server_`, whose display name
// ties every part to the same X server.
class XorgTest : public testing_support::DistinctOutputsTest {
protected:
    // Each call builds a new set of parts. The display API gets the server's name directly, so a
    // backend made from it does not depend on the DISPLAY variable.
    [[nodiscard]] DisplayPlatform platform() const {
        return {x11::make_x11_display_api(server_->display_name().c_str()),
                x11::make_x11_magnification_api(), std::make_shared<SteadyWaitClock>()};
    }
    // Only the path is formed here. A test that writes the file before any backend has run must
    // create the directory itself.
    [[nodiscard]] fs::path dir() const { return temp_.path() / "display"; }
    [[nodiscard]] fs::path file() const { return dir() / baseline_file_name; }

    // Runs the helper that applies these gains and waits; kills it once it has
    // applied them.
    void apply_in_a_process_and_kill_it(const char* red, const char* green, const char* blue) {
        // The gtest macro evaluates the streamed text only on failure, so `error()` is not called
        // on a result that holds a value. A failed expectation does not stop the calling test.
        const auto killed = testing_support::apply_in_a_killed_process(
            TAWNLIT_APPLY_AND_WAIT, server_->display_name(), dir(), {red, green, blue});
        EXPECT_TRUE(killed.has_value()) << killed.error();
    }

    TempDir temp_;
    // The empty exclusion list: an apply given this one changes both outputs.
    const std::vector<std::string> none_;
};

TEST_F(XorgTest, EachConnectedOutputIsADisplayNamedAfterIt) {
    const auto api = platform().displays;
    // The key equals the connector name on these outputs, which is why later tests exclude outputs
    // and look up baselines by "DUMMY0" and "DUMMY1". The vectors compare in order.
    const std::vector<DisplayInfo> expected{{.key = "DUMMY0", .name = "DUMMY0", .built_in = false},
                                            {.key = "DUMMY1", .name = "DUMMY1", .built_in = false}};
    EXPECT_EQ(list_named_displays(*api), expected);
}

TEST_F(XorgTest, ApplyExcludeAndRestoreChangeTheCrtcGamma) {
    auto backend = start_display_backend(dir(), /*fresh_start=*/true, platform());
    const Capabilities caps = backend->capabilities();
    EXPECT_EQ(caps.method, ColorMethod::GammaRamp);
    EXPECT_EQ(caps.note, "Using gamma ramps because X11 has no full-screen color effect.");

    const std::vector<std::string> excluded{"DUMMY1"};
    // The expected ramps follow from red, green and blue alone; the kelvin value does not enter
    // into them.
    ASSERT_TRUE(backend->apply({.red = 1.0, .green = 0.6, .blue = 0.3, .kelvin = 3000, .brightness = 1},
                               excluded)
                    .has_value());
    Gammas now = probe_->read();
    EXPECT_EQ(now.at("DUMMY0"), scaled(original_.at("DUMMY0"), {1.0, 0.6, 0.3}));
    EXPECT_EQ(now.at("DUMMY1"), original_.at("DUMMY1"));

    // Gains replace the earlier ones and do not build on them: green on DUMMY0 must end at 0.8 of
    // the original, not at 0.6 * 0.8 = 0.48. DUMMY1, left out before, is now changed too.
    ASSERT_TRUE(backend->apply({.red = 0.9, .green = 0.8, .blue = 0.5, .kelvin = 4000, .brightness = 1},
                               none_)
                    .has_value());
    now = probe_->read();
    EXPECT_EQ(now.at("DUMMY0"), scaled(original_.at("DUMMY0"), {0.9, 0.8, 0.5}));
    EXPECT_EQ(now.at("DUMMY1"), scaled(original_.at("DUMMY1"), {0.9, 0.8, 0.5}));
    EXPECT_TRUE(fs::exists(file()));

    // An explicit restore puts the ramps back while the backend lives on and can apply again.
    ASSERT_TRUE(backend->restore().has_value());
    EXPECT_EQ(probe_->read(), original_);

    // This apply gives the destructor something to undo; without it the next check would pass on
    // ramps that were already restored.
    ASSERT_TRUE(backend->apply({.red = 0.5, .green = 0.5, .blue = 0.5, .kelvin = 2000, .brightness = 1},
                               none_)
                    .has_value());
    // Destroying the backend restores both outputs and, with nothing left to give back, removes
    // the file.
    backend.reset();
    EXPECT_EQ(probe_->read(), original_);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(XorgTest, AnOutputTurnedOffLeavesTheListAndKeepsItsOriginalRampOnDisk) {
    auto backend = start_display_backend(dir(), /*fresh_start=*/true, platform());
    ASSERT_TRUE(backend->apply({.red = 1.0, .green = 0.7, .blue = 0.4, .kelvin = 3000, .brightness = 1},
                               none_)
                    .has_value());
    // The output goes off while its ramp is scaled, so its original is still owed to it.
    ASSERT_EQ(testing_support::run_with_display(server_->display_name(),
                                                {"xrandr", "--output", "DUMMY1", "--off"}),
              0);
    EXPECT_EQ(backend->displays(),
              (std::vector<DisplayInfo>{{.key = "DUMMY0", .name = "DUMMY0", .built_in = false}}));
    ASSERT_TRUE(backend->apply({.red = 1.0, .green = 0.9, .blue = 0.8, .kelvin = 5000, .brightness = 1},
                               none_)
                    .has_value());
    // DUMMY0 gets its ramp back and its entry goes. DUMMY1 cannot be written while off, so its
    // entry stays in the file.
    backend.reset();
    EXPECT_EQ(probe_->read().at("DUMMY0"), original_.at("DUMMY0"));
    EXPECT_EQ(load_baselines(file()), (BaselineMap{{"DUMMY1", as_ramp(original_.at("DUMMY1"))}}));
}

// The outputs are kept between applies; a change that XRandR reports between
// two applies is seen by the second.
TEST_F(XorgTest, AnOutputSwitchedOffAndOnBetweenAppliesIsSeenByTheNextApply) {
    auto backend = start_display_backend(dir(), /*fresh_start=*/true, platform());
    const std::array<double, 3> first{1.0, 0.7, 0.4};
    const std::array<double, 3> second{1.0, 0.9, 0.8};
    const std::array<double, 3> third{0.8, 0.6, 0.5};
    const auto apply = [&](const std::array<double, 3>& gains) {
        return backend->apply({.red = gains[0], .green = gains[1], .blue = gains[2], .kelvin = 4000,
                               .brightness = 1},
                              none_);
    };
    const auto xrandr = [&](const char* state) {
        return testing_support::run_with_display(server_->display_name(),
                                                 {"xrandr", "--output", "DUMMY1", state});
    };
    ASSERT_TRUE(apply(first).has_value());

    ASSERT_EQ(xrandr("--off"), 0);
    ASSERT_TRUE(apply(second).has_value());
    // The probe reports only outputs that are on, hence one entry here.
    Gammas now = probe_->read();
    EXPECT_EQ(now.size(), 1u);
    EXPECT_EQ(now.at("DUMMY0"), scaled(original_.at("DUMMY0"), second));
    EXPECT_EQ(backend->displays().size(), 1u);

    ASSERT_EQ(xrandr("--auto"), 0);
    // The gains must scale the ramp captured at the start. If the ramp from the first apply were
    // taken as the original on return, green would be 0.7 * 0.6 = 0.42 instead of 0.6.
    ASSERT_TRUE(apply(third).has_value());
    now = probe_->read();
    // An assertion, because `at("DUMMY1")` below throws when the output is missing.
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now.at("DUMMY0"), scaled(original_.at("DUMMY0"), third));
    EXPECT_EQ(now.at("DUMMY1"), scaled(original_.at("DUMMY1"), third));
    EXPECT_EQ(backend->displays().size(), 2u);
}

TEST_F(XorgTest, TheWatchNotesAnOutputChangedDuringItsWaitAndStillWaitsItsFullTime) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        const char* change;  // what xrandr does to DUMMY1 during the wait; null: nothing
        std::size_t displays_after;
    };
    // The cases build on each other: the third switches on what the second switched off, so their
    // order matters.
    const Case cases[] = {
        {"nothing changes", nullptr, 2},
        {"an output is switched off", "--off", 1},
        {"it is switched on again", "--auto", 2},
    };
    auto backend = start_display_backend(dir(), /*fresh_start=*/true, platform());
    const std::shared_ptr<DisplayChangeWatch> watch = backend->change_watch();
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(backend->change_watch(), watch) << "one watch for the connection";
    std::vector<std::string> keys = backend->display_keys();
    ASSERT_EQ(keys.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        // The change starts about 50 ms into a one-second wait, so a watch that returned at the
        // first event would miss the deadline check below.
        const auto deadline = started + 1s;
        std::jthread change;
        if (c.change != nullptr) {
            change = std::jthread([&] {
                std::this_thread::sleep_for(50ms);
                EXPECT_EQ(testing_support::run_with_display(server_->display_name(),
                                                            {"xrandr", "--output", "DUMMY1", c.change}),
                          0);
            });
        }
        watch->wait_until(deadline);
        EXPECT_GE(std::chrono::steady_clock::now(), deadline);
        // Assigning an empty jthread joins the running one, so xrandr has finished before the
        // second wait begins and before `c`, captured by reference, goes away.
        change = {};
        // On a loaded machine xrandr may end only after the deadline; a second
        // wait then takes its events, as the ticker's next pause would.
        if (c.change != nullptr) watch->wait_until(std::chrono::steady_clock::now() + 100ms);
        // `keys` still holds the list from before this round, so it matches only when nothing
        // changed.
        EXPECT_EQ(backend->displays_are(keys), c.change == nullptr);
        // Renewed each round. With the first list kept, the third case would have both outputs
        // back, match it, and hide the change.
        keys = backend->display_keys();
        EXPECT_EQ(keys.size(), c.displays_after);
    }
}

TEST_F(XorgTest, AKilledSessionLeavesItsBaselinesAndTheRecoveryRestoresThem) {
    apply_in_a_process_and_kill_it("0.9", "0.6", "0.3");
    // The killed process had no chance to restore, so the scaled ramps are still on the server.
    const Gammas changed = probe_->read();
    EXPECT_EQ(changed.at("DUMMY0"), scaled(original_.at("DUMMY0"), {0.9, 0.6, 0.3}));
    EXPECT_EQ(changed.at("DUMMY1"), scaled(original_.at("DUMMY1"), {0.9, 0.6, 0.3}));

    ASSERT_TRUE(fs::exists(file()));
    const BaselineMap saved = load_baselines(file());
    // The file must hold the ramps from before the apply, not the scaled ones. This is read first
    // because a full recovery deletes the file.
    EXPECT_EQ(saved, (BaselineMap{{"DUMMY0", as_ramp(original_.at("DUMMY0"))},
                                  {"DUMMY1", as_ramp(original_.at("DUMMY1"))}}));

    // The recovery is given only a directory, so the server is named through DISPLAY. The variable
    // stays set for the rest of this process.
    ASSERT_EQ(setenv("DISPLAY", server_->display_name().c_str(), 1), 0);
    recover_gamma_baselines(dir());
    EXPECT_EQ(probe_->read(), original_);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(XorgTest, TheRecoveryKeepsTheEntriesOfOutputsNotConnected) {
    apply_in_a_process_and_kill_it("0.7", "0.7", "0.7");
    BaselineMap saved = load_baselines(file());
    ASSERT_EQ(saved.size(), 2u);
    std::vector<std::uint16_t> values(768, 4321);
    // These are the last entries of the three 256-value channels.
    values[255] = values[511] = values[767] = 65535;  // a ramp a display could have
    const GammaRamp elsewhere = as_ramp(values);
    // The key matches neither output, so the recovery has no display to write this ramp to.
    saved.emplace("HDMI-9:GSM5B7F:0001E240", elsewhere);
    ASSERT_TRUE(save_baselines(file(), saved).has_value());

    ASSERT_EQ(setenv("DISPLAY", server_->display_name().c_str(), 1), 0);
    recover_gamma_baselines(dir());
    EXPECT_EQ(probe_->read(), original_);
    // The two restored entries are gone, and the remaining one keeps the file from being deleted.
    EXPECT_EQ(load_baselines(file()), (BaselineMap{{"HDMI-9:GSM5B7F:0001E240", elsewhere}}));
}

// The identity ramp as the X server keeps it, red, green and blue.
std::vector<std::uint16_t> identity_values() {
    // Given as a vector so that it compares directly with what the probe reads.
    const GammaRamp identity = identity_ramp();
    return {identity.begin(), identity.end()};
}

TEST_F(XorgTest, ABaselineFileOfBlackRampsIsNotWrittenBackAfterACrash) {
    fs::create_directories(dir());
    // Builds the text of a JSON array of 768 zeros, with a comma before each but the first.
    const std::string zeros = "[" + [] {
        std::string out;
        for (int i = 0; i < 768; ++i) out += i == 0 ? "0" : ",0";
        return out;
    }() + "]";
    testing_support::write_file(file(),
                                R"({"version":1,"displays":{"DUMMY0":)" + zeros + R"(,"DUMMY1":)" + zeros + "}}");

    ASSERT_EQ(setenv("DISPLAY", server_->display_name().c_str(), 1), 0);
    const GammaRecovery recovery = recover_gamma_baselines(dir());
    // What the outputs show may be what the crashed session left, so neither
    // the file nor the outputs give their originals: they become neutral.
    EXPECT_EQ(recovery.reset_to_neutral, (std::vector<std::string>{"DUMMY0", "DUMMY1"}));
    // The outputs still had their usual ramps before the recovery, yet they too are replaced by
    // the identity.
    const Gammas neutral{{"DUMMY0", identity_values()}, {"DUMMY1", identity_values()}};
    EXPECT_EQ(probe_->read(), neutral);

    auto backend = start_display_backend(dir(), /*fresh_start=*/false, platform());
    ASSERT_TRUE(backend->apply({.red = 1.0, .green = 0.8, .blue = 0.6, .kelvin = 4000, .brightness = 1},
                               none_)
                    .has_value());
    // The baseline is now the identity, so destroying the backend returns to neutral and not to
    // `original_`.
    EXPECT_EQ(load_baselines(file()),
              (BaselineMap{{"DUMMY0", identity_ramp()}, {"DUMMY1", identity_ramp()}}));
    backend.reset();
    EXPECT_EQ(probe_->read(), neutral);
}

TEST_F(XorgTest, AScreenLeftBlackIsCapturedAsTheIdentityAndGivenBackSo) {
    // A session that blacked the screens out and was killed; its baseline file
    // is gone, so the next start sees only the black ramps.
    apply_in_a_process_and_kill_it("0", "0", "0");
    EXPECT_EQ(probe_->read().at("DUMMY0"), std::vector<std::uint16_t>(768, 0));
    // With the file goes the only saved copy of the real originals.
    fs::remove(file());

    auto backend = start_display_backend(dir(), /*fresh_start=*/true, platform());
    // Checked before any apply: the capture happens when the backend starts, and the black ramp is
    // already replaced there.
    EXPECT_EQ(load_baselines(file()),
              (BaselineMap{{"DUMMY0", identity_ramp()}, {"DUMMY1", identity_ramp()}}));
    // Gains of 1 show which baseline is in use: the identity times 1 is the identity, while a
    // black ramp would stay at 0.
    ASSERT_TRUE(backend->apply({.red = 1.0, .green = 1.0, .blue = 1.0, .kelvin = 6500, .brightness = 1},
                               none_)
                    .has_value());
    EXPECT_EQ(probe_->read().at("DUMMY1"), identity_values());
    backend.reset();
    EXPECT_EQ(probe_->read(), (Gammas{{"DUMMY0", identity_values()}, {"DUMMY1", identity_values()}}));
}

TEST_F(XorgTest, TheBaselineFileIsTheOwnersOnly) {
    auto backend = start_display_backend(dir(), /*fresh_start=*/true, platform());
    ASSERT_TRUE(fs::exists(file()));
    // The mask keeps the nine permission bits and drops set-id and sticky bits. The directory must
    // be 0700 and the file 0600, right from the start and without an apply.
    EXPECT_EQ(fs::status(dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace tawnlit
