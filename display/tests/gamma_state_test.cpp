/*
 * Exercises the life of a GammaState over simulated displays and a temporary folder: opening
 * captures each readable display's ramp as its baseline and saves it, applying writes scaled
 * baselines, and ending writes the baselines back. The baseline file is the second copy of that
 * state, so many tests compare it with the map in memory. Refusals, unreadable ramps and unplugged
 * displays are switched on at chosen moments, before or after opening, to decide which of these
 * steps meets them.
 */
#include "windows/gamma_state.h"

#include <gtest/gtest.h>

#include "support/printers.h"

#include <cmath>
#include <limits>

#include "simulated/simulated_display_system.h"
#include "support/simulated_displays.h"
#include "support/temp_dir.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;
using simulated::identity_ramp;
using simulated::SimulatedDisplay;
using simulated::SimulatedDisplaySystem;
using testing_support::display;
using testing_support::flat_ramp;
using testing_support::key1;
using testing_support::key2;
using testing_support::key3;
using testing_support::read_file;
using testing_support::TempDir;

// The multiplier of each channel in a ramp written over the identity.
std::array<double, 3> multipliers_of(const GammaRamp& ramp) {
    // Reads the last entry of each 256-entry channel. This gives the gain only when the baseline
    // ends at 65535 there, as the identity and flat_ramp do.
    return {ramp[255] / 65535.0, ramp[511] / 65535.0, ramp[767] / 65535.0};
}

class GammaStateTest : public testing::Test {
protected:
    // Both displays are attached before a test opens the state, so they belong to the first
    // capture.
    GammaStateTest() {
        system_->plug(display(1, key1, "Monitor One"));
        system_->plug(display(2, key2, "Monitor Two"));
    }

    std::unique_ptr<GammaState> open(bool fresh_start = true) {
        // The folder does not exist yet; opening creates it. Tests that put a file there first
        // must create it themselves.
        auto state = open_gamma_state(system_, dir(), fresh_start);
        EXPECT_TRUE(state.has_value()) << (state ? "" : state.error().message);
        return state ? std::move(*state) : nullptr;
    }
    [[nodiscard]] fs::path dir() const { return temp_.path() / "display"; }
    [[nodiscard]] fs::path file() const { return dir() / baseline_file_name; }
    SimulatedDisplay& d(int number) { return system_->display("\\\\.\\DISPLAY" + std::to_string(number)); }

    // A test's GammaState is a local of the test body, so it ends before these members go. Its
    // destructor still needs the folder and the displays, to write ramps back and to delete or
    // rewrite the file.
    TempDir temp_;
    std::shared_ptr<SimulatedDisplaySystem> system_ = std::make_shared<SimulatedDisplaySystem>();
    // The empty list of excluded displays.
    const std::vector<std::string> none_;
};

TEST_F(GammaStateTest, ScalesEachChannelOfTheBaselineWhenEveryRampIsAccepted) {
    const GammaRamp baseline = identity_ramp();
    // Must be set before open, which captures the current ramp as the baseline that gains are
    // multiplied with.
    d(1).ramp = baseline;
    auto state = open();
    ASSERT_TRUE(state);
    ASSERT_TRUE(apply_gamma(*state, {0.5, 0.25, 1.0}, none_).has_value());

    const GammaRamp& written = d(1).ramp;
    EXPECT_EQ(written[255], 32768);  // 65535 × 0.5 = 32767.5 rounds up
    EXPECT_EQ(written[1], 129);      // 257 × 0.5 = 128.5 rounds up
    // 65535 × 0.25 = 16383.75, so 16384. The third channel has gain 1 and must keep its exact
    // values.
    EXPECT_EQ(written[256 + 255], std::lround(65535 * 0.25));
    EXPECT_EQ(written[512 + 100], baseline[512 + 100]);
    EXPECT_EQ(d(1).writes.size(), 1u);
    // A floor is stored only after a refusal, so acceptance at the first attempt leaves the map
    // empty.
    EXPECT_TRUE(state->floors().empty());
    EXPECT_EQ(system_->open_dcs(), 0);
}

TEST_F(GammaStateTest, NeutralGainsShowTheOriginalColours) {
    d(1).ramp = flat_ramp(1234);
    auto state = open();
    ASSERT_TRUE(apply_gamma(*state, {1, 1, 1}, none_).has_value());
    EXPECT_EQ(d(1).ramp, flat_ramp(1234));
    EXPECT_EQ(d(2).ramp, identity_ramp());
}

TEST_F(GammaStateTest, GainsThatAreNotFiniteCountAsOneAndOthersAreClamped) {
    auto state = open();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Minus infinity also becomes 1, not 0, so the check for finite values has to come before the
    // clamp. 2.0 is clamped to 1, which makes all three gains neutral.
    ASSERT_TRUE(apply_gamma(*state, {nan, -inf, 2.0}, none_).has_value());
    EXPECT_EQ(d(1).ramp, identity_ramp());
    ASSERT_TRUE(apply_gamma(*state, {-0.5, inf, 0.5}, none_).has_value());
    EXPECT_EQ(multipliers_of(d(1).ramp)[0], 0.0);
    EXPECT_EQ(multipliers_of(d(1).ramp)[1], 1.0);
}

TEST_F(GammaStateTest, RaisesTheFloorInStepsUntilTheSystemAccepts) {
    d(1).refuse_below = 0.35;
    auto state = open();
    ASSERT_TRUE(apply_gamma(*state, {1.0, 0.5, 0.2}, none_).has_value());

    // Floors 0, 0.05, ..., 0.3 refused, 0.35 accepted.
    ASSERT_EQ(d(1).writes.size(), 8u);
    for (std::size_t i = 0; i < d(1).writes.size(); ++i) {
        SCOPED_TRACE(i);
        const auto m = multipliers_of(d(1).writes[i]);
        EXPECT_NEAR(m[0], 1.0, 1e-9);
        EXPECT_NEAR(m[1], 0.5, 1e-4);
        // The floor lifts only channels below it. Writes 0 to 4 all carry 0.2, because the floor
        // passes that gain only at write 5 with 0.25; the other two channels never change.
        EXPECT_NEAR(m[2], std::max(0.2, 0.05 * static_cast<double>(i)), 1e-4);
    }
    EXPECT_EQ(d(1).accepted_writes, 1);
    ASSERT_TRUE(state->floors().contains(key1));
    EXPECT_NEAR(state->floors().at(key1), 0.35, 1e-12);
    EXPECT_FALSE(state->floors().contains(key2));

    // The stored floor makes the next call start there: one write.
    ASSERT_TRUE(apply_gamma(*state, {1.0, 0.9, 0.8}, none_).has_value());
    // One more write, since 0.8 lies above the stored floor and is accepted at once.
    EXPECT_EQ(d(1).writes.size(), 9u);
    EXPECT_NEAR(multipliers_of(d(1).ramp)[2], 0.8, 1e-4);
    EXPECT_NEAR(state->floors().at(key1), 0.35, 1e-12);

    // A floor keeps raising later gains below it.
    ASSERT_TRUE(apply_gamma(*state, {0.1, 0.1, 0.1}, none_).has_value());
    // Starting from floor 0.35 instead of 0, the gain 0.1 is raised before the write.
    EXPECT_NEAR(multipliers_of(d(1).ramp)[0], 0.35, 1e-4);
}

TEST_F(GammaStateTest, AStoredFloorRisesByOneStepOnTheNextRefusal) {
    d(1).refuse_below = 0.35;
    auto state = open();
    ASSERT_TRUE(apply_gamma(*state, {0.0, 0.0, 0.0}, none_).has_value());
    // Now the stored floor of 0.35 is no longer enough: the call tries 0.35, is refused, and
    // succeeds with 0.35 + 0.05 = 0.4. That is two writes, not a new climb from 0.
    d(1).refuse_below = 0.4;
    // Drops the attempts of the first call so that the count covers only the second.
    d(1).writes.clear();
    ASSERT_TRUE(apply_gamma(*state, {0.0, 0.0, 0.0}, none_).has_value());
    ASSERT_EQ(d(1).writes.size(), 2u);
    EXPECT_NEAR(multipliers_of(d(1).writes[1])[0], 0.4, 1e-4);
    EXPECT_NEAR(state->floors().at(key1), 0.4, 1e-12);
}

TEST_F(GammaStateTest, APartialFailureNamesOnlyTheFailedDisplays) {
    d(1).refuse_all = true;
    auto state = open();
    const DisplayResult result = apply_gamma(*state, {1.0, 0.6, 0.3}, none_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (DisplayError{DisplayErrorKind::Refused,
                                            "Windows refused to change the colors of: Monitor One."}));
    // Steps of 0.05 from 0 to 1 with both ends included: 20 + 1 attempts. When even the last is
    // refused, no floor is stored.
    EXPECT_EQ(d(1).writes.size(), 21u);  // floors 0 to 1
    EXPECT_FALSE(state->floors().contains(key1));
    EXPECT_NEAR(multipliers_of(d(2).ramp)[2], 0.3, 1e-4);  // the other display changed

    d(2).refuse_all = true;
    EXPECT_EQ(apply_gamma(*state, {1.0, 0.6, 0.3}, none_).error().message,
              "Windows refused to change the colors of: Monitor One, Monitor Two.");
}

TEST_F(GammaStateTest, AnExcludedDisplayGetsExactlyItsBaseline) {
    d(2).ramp = flat_ramp(40000);
    d(2).reference = flat_ramp(40000);
    // Scaled gains would have to climb to 0.9 here. The single write and the missing floor show
    // that the exclusion bypasses both the gains and the floors.
    d(2).refuse_below = 0.9;
    auto state = open();
    const std::vector<std::string> excluded{key2};
    ASSERT_TRUE(apply_gamma(*state, {0.0, 0.1, 0.2}, excluded).has_value());
    EXPECT_EQ(d(2).ramp, flat_ramp(40000));
    EXPECT_EQ(d(2).writes.size(), 1u);
    EXPECT_FALSE(state->floors().contains(key2));
    EXPECT_NEAR(multipliers_of(d(1).ramp)[2], 0.2, 1e-4);
}

TEST_F(GammaStateTest, AnExcludedDisplayThatRefusesItsBaselineIsAFailure) {
    d(2).refuse_all = true;
    auto state = open();
    const std::vector<std::string> excluded{key2};
    const DisplayResult result = apply_gamma(*state, {0.5, 0.5, 0.5}, excluded);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Windows refused to change the colors of: Monitor Two.");
    EXPECT_EQ(d(2).writes.size(), 1u);  // no floors for an excluded display
}

TEST_F(GammaStateTest, ExcludedKeysMatchExactly) {
    auto state = open();
    std::string other_case = key1;
    other_case[4] = 'd';  // "display"
    // A key that belongs to no attached display has no effect and is not an error.
    const std::vector<std::string> excluded{other_case, "\\\\?\\DISPLAY#NOT#ATTACHED"};
    ASSERT_TRUE(apply_gamma(*state, {0.5, 0.5, 0.5}, excluded).has_value());
    EXPECT_NEAR(multipliers_of(d(1).ramp)[0], 0.5, 1e-4);
    EXPECT_NEAR(multipliers_of(d(2).ramp)[0], 0.5, 1e-4);
}

TEST_F(GammaStateTest, ADisplayPluggedInLaterIsCapturedAndSaved) {
    auto state = open();
    const std::string before = read_file(file());
    auto& later = system_->plug(display(3, key3, "Monitor Three"));
    // Set before the next apply, which is the call that first sees this display.
    later.ramp = flat_ramp(500);
    ASSERT_TRUE(apply_gamma(*state, {0.5, 0.5, 0.5}, none_).has_value());

    // The capture happens before the scaled ramp is written; in the other order the baseline would
    // already be halved.
    EXPECT_EQ(state->baselines().at(key3), flat_ramp(500));
    // 500 × 0.5 = 250 everywhere except at the last entry of each channel, where flat_ramp holds
    // 65535.
    GammaRamp halved = flat_ramp(250);
    halved[255] = halved[511] = halved[767] = 32768;  // 65535 × 0.5 rounds up
    EXPECT_EQ(d(3).ramp, halved);
    EXPECT_NE(read_file(file()), before);
    EXPECT_EQ(load_baselines(file()), state->baselines());
}

TEST_F(GammaStateTest, ASaveFailureAfterANewDisplayFailsTheCall) {
    auto state = open();
    fs::remove(file());
    fs::create_directory(file());  // the rename can no longer replace it
    // The new display is what makes apply_gamma save at all, and so meet the directory standing in
    // the file's place.
    system_->plug(display(3, key3, "Monitor Three"));
    const DisplayResult result = apply_gamma(*state, {0.5, 0.5, 0.5}, none_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, DisplayErrorKind::Storage);
    EXPECT_TRUE(result.error().message.starts_with("Could not save the display baseline: "));
    EXPECT_NEAR(multipliers_of(d(3).ramp)[0], 0.5, 1e-4);  // the ramps were written all the same
    // Frees the path before the state ends, because its destructor works on the same file.
    fs::remove(file());
}

TEST_F(GammaStateTest, UnreadableOrUnopenableDisplaysAreSkippedWithoutFailure) {
    // Without a readable ramp there is no baseline to scale, so the display is not written to at
    // all, and the call still succeeds for the others.
    system_->plug(display(3, key3, "Monitor Three")).ramp_readable = false;
    system_->plug(display(4, "", "")).dc_opens = false;
    auto state = open();
    ASSERT_TRUE(apply_gamma(*state, {0.5, 0.5, 0.5}, none_).has_value());
    EXPECT_TRUE(d(3).writes.empty());
    EXPECT_EQ(state->baselines().size(), 2u);
    EXPECT_EQ(system_->open_dcs(), 0);
}

TEST_F(GammaStateTest, NoOpenableDisplayIsUnavailable) {
    auto state = open();
    // Closed only after opening, so baselines exist and the error comes from apply_gamma itself.
    // The kind is Unavailable, not Refused, because no ramp was ever offered to a display.
    d(1).dc_opens = false;
    d(2).dc_opens = false;
    EXPECT_EQ(apply_gamma(*state, {0.5, 0.5, 0.5}, none_).error(),
              (DisplayError{DisplayErrorKind::Unavailable,
                            "No display could be opened to change its gamma ramp."}));
}

TEST_F(GammaStateTest, ADetachedDisplayKeepsItsBaselineAndRestoreSkipsIt) {
    auto state = open();
    ASSERT_TRUE(apply_gamma(*state, {0.5, 0.5, 0.5}, none_).has_value());
    system_->unplug("\\\\.\\DISPLAY2");
    ASSERT_TRUE(apply_gamma(*state, {0.4, 0.4, 0.4}, none_).has_value());
    EXPECT_TRUE(state->baselines().contains(key2));
    EXPECT_TRUE(load_baselines(file()).contains(key2));
    // A baseline without an attached display is passed over and does not make the restore fail.
    ASSERT_TRUE(restore_baselines(state->api(), state->baselines()).has_value());
    EXPECT_EQ(d(1).ramp, identity_ramp());
    EXPECT_TRUE(fs::exists(file()));  // restoring leaves the file alone
}

TEST_F(GammaStateTest, ARefusedRestoreNamesTheDisplays) {
    auto state = open();
    ASSERT_TRUE(apply_gamma(*state, {0.5, 0.5, 0.5}, none_).has_value());
    d(1).refuse_all = true;
    // An attached display that cannot be opened counts as a failure when restoring, although
    // apply_gamma skips it as long as another display opens.
    d(2).dc_opens = false;
    EXPECT_EQ(restore_baselines(state->api(), state->baselines()).error(),
              (DisplayError{DisplayErrorKind::Refused,
                            "Could not restore the colors of: Monitor One, Monitor Two."}));
}

TEST_F(GammaStateTest, ARampNoDisplayCouldHaveIsCapturedAsTheIdentity) {
    GammaRamp black{};
    d(1).ramp = black;  // left by a program that blacked the screen out
    GammaRamp dimmed = flat_ramp(100);
    // The top entries reach only 20000. Taking this ramp as the baseline would keep the screen dim
    // even at neutral gains, so the identity replaces it.
    dimmed[255] = dimmed[511] = dimmed[767] = 20000;
    d(2).ramp = dimmed;
    auto state = open();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->baselines().at(key1), identity_ramp());
    EXPECT_EQ(state->baselines().at(key2), identity_ramp());
    EXPECT_EQ(load_baselines(file()), state->baselines());

    // Neutral gains and the end of the session show the identity, not black.
    ASSERT_TRUE(apply_gamma(*state, {1.0, 1.0, 1.0}, none_).has_value());
    EXPECT_EQ(d(1).ramp, identity_ramp());
    // Blackens the display once more, so that the identity seen after the reset can only come from
    // the destructor.
    d(1).ramp = black;
    state.reset();
    EXPECT_EQ(d(1).ramp, identity_ramp());
}

TEST_F(GammaStateTest, AFreshStartIgnoresTheFileAndOverwritesIt) {
    BaselineMap old;
    old.emplace(key1, flat_ramp(7));
    // key3 is not attached. A fresh start drops its entry, while opening without one keeps it, as
    // the next test shows.
    old.emplace(key3, flat_ramp(9));
    fs::create_directories(dir());
    ASSERT_TRUE(save_baselines(file(), old).has_value());

    auto state = open(/*fresh_start=*/true);
    EXPECT_EQ(state->baselines().at(key1), identity_ramp());
    EXPECT_FALSE(state->baselines().contains(key3));
    EXPECT_EQ(load_baselines(file()), state->baselines());
}

TEST_F(GammaStateTest, WithoutAFreshStartAStoredBaselineWins) {
    BaselineMap old;
    old.emplace(key1, flat_ramp(7));
    old.emplace(key3, flat_ramp(9));
    fs::create_directories(dir());
    ASSERT_TRUE(save_baselines(file(), old).has_value());

    auto state = open(/*fresh_start=*/false);
    // The stored ramp wins over the one the display shows now, the identity. Displays without an
    // entry are captured, and entries of detached displays are carried over.
    EXPECT_EQ(state->baselines().at(key1), flat_ramp(7));
    EXPECT_EQ(state->baselines().at(key2), identity_ramp());
    EXPECT_EQ(state->baselines().at(key3), flat_ramp(9));
    EXPECT_EQ(load_baselines(file()), state->baselines());
    ASSERT_TRUE(apply_gamma(*state, {0.5, 1, 1}, none_).has_value());
    EXPECT_EQ(d(1).ramp[0], 4);  // 7 × 0.5 = 3.5 rounds away from zero
}

TEST_F(GammaStateTest, TheFolderThatCannotBeCreatedIsAStorageError) {
    // A plain file where a parent folder is needed makes creating the folder fail. The end of the
    // message is the system's own text, so only its beginning is compared.
    testing_support::write_file(temp_.path() / "blocker", "");
    const fs::path blocked = temp_.path() / "blocker" / "display";
    auto state = open_gamma_state(system_, blocked, true);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().kind, DisplayErrorKind::Storage);
    EXPECT_TRUE(state.error().message.starts_with("Could not create " + blocked.string() + ": "))
        << state.error().message;
}

TEST_F(GammaStateTest, NoReadableDisplayFailsAndWritesTheStoredBaselinesBack) {
    BaselineMap old;
    old.emplace(key1, flat_ramp(7));
    fs::create_directories(dir());
    ASSERT_TRUE(save_baselines(file(), old).has_value());
    d(1).ramp_readable = false;
    d(2).ramp_readable = false;
    // Differs from the stored ramp of 7, so a write-back of the stored baseline would show up in
    // the check below.
    d(1).ramp = flat_ramp(3000);

    // With a fresh start nothing is stored: nothing written back, the file goes.
    auto fresh = open_gamma_state(system_, dir(), true);
    ASSERT_FALSE(fresh.has_value());
    EXPECT_EQ(fresh.error(), (DisplayError{DisplayErrorKind::Unavailable,
                                           "Windows did not allow reading any display's gamma ramp."}));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(d(1).ramp, flat_ramp(3000));

    // The file is gone by now and nothing is attached, so opening fails without a fresh start too.
    system_->unplug("\\\\.\\DISPLAY1");
    system_->unplug("\\\\.\\DISPLAY2");
    EXPECT_FALSE(open_gamma_state(system_, dir(), false).has_value());
}

TEST_F(GammaStateTest, EndingGivesTheBaselinesBackAndDeletesTheFile) {
    {
        auto state = open();
        ASSERT_TRUE(apply_gamma(*state, {0.5, 0.5, 0.5}, none_).has_value());
        // The file exists for as long as the state does; it goes only when every baseline was
        // written back.
        ASSERT_TRUE(fs::exists(file()));
    }
    EXPECT_EQ(d(1).ramp, identity_ramp());
    EXPECT_EQ(d(2).ramp, identity_ramp());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(system_->open_dcs(), 0);
}

// The only copy of a detached display's original ramp is in the file: ending
// the state must not delete it, but keep exactly the entries not written back.
TEST_F(GammaStateTest, EndingKeepsTheEntriesOfDisplaysNotWrittenBack) {
    {
        auto state = open();
        ASSERT_TRUE(apply_gamma(*state, {0.5, 0.5, 0.5}, none_).has_value());
        // Unplugged before the block ends, so the destructor cannot reach the display and must
        // leave its entry in the file.
        system_->unplug("\\\\.\\DISPLAY2");
    }
    EXPECT_EQ(d(1).ramp, identity_ramp());
    const BaselineMap left = load_baselines(file());
    ASSERT_EQ(left.size(), 1u);
    // The entry is the original ramp, not the halved one that was last shown.
    EXPECT_EQ(left.at(key2), identity_ramp());
}

TEST_F(GammaStateTest, EndingKeepsTheEntriesOfRefusedDisplays) {
    {
        auto state = open();
        ASSERT_TRUE(apply_gamma(*state, {0.5, 0.5, 0.5}, none_).has_value());
        // Refusal starts after the gains were applied, so it is the destructor's write-back that
        // fails. Display 2 is restored, and its entry leaves the file.
        d(1).refuse_all = true;
    }
    const BaselineMap left = load_baselines(file());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.contains(key1));
    EXPECT_EQ(d(2).ramp, identity_ramp());
}

TEST_F(GammaStateTest, AFailedStartKeepsTheStoredBaselinesOfDetachedDisplays) {
    BaselineMap old;
    old.emplace(key1, flat_ramp(7));
    old.emplace(key3, flat_ramp(9));  // a display that is not attached now
    fs::create_directories(dir());
    ASSERT_TRUE(save_baselines(file(), old).has_value());
    // One display cannot be read and the other is detached, so no ramp can be captured and opening
    // fails. Neither stored entry could be written back, so the file must still hold both.
    d(2).ramp_readable = false;
    system_->unplug("\\\\.\\DISPLAY1");

    EXPECT_FALSE(open_gamma_state(system_, dir(), false).has_value());
    const BaselineMap left = load_baselines(file());
    EXPECT_EQ(left, old);
}

}  // namespace
}  // namespace tawnlit
