/*
 * Checks the engine's operations and its tick against a scripted display backend and a temporary
 * settings folder. Time is a plain number handed to the engine, so fades and pauses of many
 * seconds run without waiting. A test builds an engine from preferences, calls operations or ticks
 * at chosen instants, and then looks at the engine's fields, at the settings read back from disk
 * and at the calls the script recorded. Taking the calls also empties the record, so tests do this
 * after their preparation to see just what the next ticks send.
 */
#include "tawnlit/engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "engine_test_support.h"
#include "tawnlit/model/preferences_file.h"
#include "tawnlit/schedule/day_plan.h"

namespace tawnlit {
namespace {

using testing::active_preferences;
using testing::BackendCall;
using testing::BackendScript;
using testing::make_engine;
using testing::TempDir;

// Wednesday 2025-06-11 12:00 UTC: Daylight in the default schedule (6500 K),
// next change at 17:00.
constexpr double noon = 1'749'643'200.0;
// 17:00 UTC, 18,000 seconds after noon.
constexpr double warming_at = noon + 5 * 3600.0;
// The same Wednesday at 07:20 in Berlin, 20 minutes into the Morning ramp.
constexpr double berlin_morning = 1'749'619'200.0;

constexpr double infinity = std::numeric_limits<double>::infinity();

Preferences saved_preferences(const std::filesystem::path& config_dir) {
    // Goes through the settings loader, so an expectation on the result covers both the writing
    // and the reading of the file.
    return load_preferences(config_dir, &is_zone_name).prefs;
}

void expect_gains(const ApplyRequest& request, double red, double green, double blue) {
    // The tolerance covers rounding in the blend; it is far below the steps of 0.01 and more that
    // the tests tell apart.
    EXPECT_NEAR(request.red, red, 1e-9);
    EXPECT_NEAR(request.green, green, 1e-9);
    EXPECT_NEAR(request.blue, blue, 1e-9);
}

void expect_gray(const BackendCall& call, double level) {
    // A failed ASSERT leaves this helper but not the test that called it, so the later
    // expectations of that test still run.
    ASSERT_EQ(call.kind, BackendCall::Kind::Apply);
    expect_gains(call.request, level, level, level);
}

class EngineTest : public ::testing::Test {
protected:
    // The defaults suit the schedule tests at Wednesday noon. Tests of a ramp pass their own
    // instant and zone, and both must match for the expected phase to come out.
    Engine engine_for(const Preferences& prefs, double now = noon, std::string_view zone = "UTC") {
        return make_engine(prefs, dir.path(), script, now, zone);
    }

    TempDir dir;
    // Shared with the engine's backend, so that a test can change the scripted displays and
    // failures, and read the calls, while the engine owns the backend.
    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
};

// ---- Operations ----------------------------------------------------------

TEST_F(EngineTest, FreshInstallationIsInactiveAndActivateAsksForSetup) {
    // Default preferences have setup not completed, which alone is enough for is_paused to hold.
    Engine engine = engine_for(Preferences{});
    EXPECT_TRUE(engine.is_paused());

    const auto refused = engine.resume_adjustment();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().section_key, "setup");
    EXPECT_TRUE(engine.prefs.paused_until_resume);
    // The refusal returns before anything is changed or saved, so no settings file appears.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / preferences_file_name));
}

TEST_F(EngineTest, ActivateClearsPausesErrorAndBannerAndSaves) {
    Preferences prefs = active_preferences(Mode::Schedule);
    prefs.paused_until_resume = true;
    // Both kinds of pause are set because either one alone would keep the colours inactive; a
    // resume that cleared just one would fail here.
    prefs.pause_until = noon + 600;
    Engine engine = engine_for(prefs);
    engine.apply_error = "Windows refused the colors.";
    engine.apply_error_until = noon + 30;
    engine.notice = "Could not restore colors: no";
    // Set without adjustment_until, so the refresh inside resume_adjustment has no end to reach
    // and must leave it in place.
    engine.adjustment = RawTarget{4000, 0.9, false, false};

    ASSERT_TRUE(engine.resume_adjustment().has_value());
    EXPECT_FALSE(engine.is_paused());
    EXPECT_FALSE(engine.apply_error);
    EXPECT_FALSE(engine.notice);
    EXPECT_TRUE(engine.adjustment) << "the adjustment is not activate's business";
    const Preferences saved = saved_preferences(dir.path());
    EXPECT_FALSE(saved.paused_until_resume);
    EXPECT_FALSE(saved.pause_until);
}

TEST_F(EngineTest, PauseSetsBothPausePreferencesAndSavesThem) {
    struct Case {
        const char* name;
        Mode mode;
        std::optional<double> minutes;
        bool next_phase;
        bool paused_until_resume;
        std::optional<double> pause_until;
    };
    // Manual mode supplies the cases without a next change. The expected values are those after
    // the closing refresh: zero minutes store an end at noon, and five minutes ago one at noon -
    // 300, and the refresh clears both as already reached. 1e308 minutes overflow to infinity when
    // multiplied by 60, and the sign then decides between holding until activated and ending at
    // once.
    const Case cases[] = {
        {"minutes", Mode::Schedule, 15.0, false, false, noon + 900},
        {"minutes and next phase", Mode::Schedule, 15.0, true, false, warming_at},
        {"minutes and next phase without a next change", Mode::Manual, 15.0, true, false, std::nullopt},
        {"next phase", Mode::Schedule, std::nullopt, true, false, warming_at},
        {"next phase without a next change", Mode::Manual, std::nullopt, true, true, std::nullopt},
        {"until activated", Mode::Schedule, std::nullopt, false, true, std::nullopt},
        {"zero minutes end at once", Mode::Schedule, 0.0, false, false, std::nullopt},
        {"negative minutes end at once", Mode::Schedule, -5.0, false, false, std::nullopt},
        {"minutes without a finite end: until activated", Mode::Schedule, 1e308, false, true,
         std::nullopt},
        {"infinite minutes: until activated", Mode::Schedule, infinity, false, true, std::nullopt},
        {"minutes infinitely in the past end at once", Mode::Schedule, -1e308, false, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that the file read back cannot be one left by the case
        // before.
        TempDir case_dir;
        Engine engine = make_engine(active_preferences(c.mode), case_dir.path(), script, noon);

        engine.pause_colors(c.minutes, c.next_phase);
        EXPECT_EQ(engine.prefs.paused_until_resume, c.paused_until_resume);
        EXPECT_EQ(engine.prefs.pause_until, c.pause_until);
        // Setup is completed and no apply has failed, so the two pause preferences alone decide
        // the answer.
        EXPECT_EQ(engine.is_paused(), c.paused_until_resume || c.pause_until.has_value());
        EXPECT_EQ(engine.now, noon) << "operations refresh at the stored instant";
        const Preferences saved = saved_preferences(case_dir.path());
        EXPECT_EQ(saved.paused_until_resume, c.paused_until_resume);
        EXPECT_EQ(saved.pause_until, c.pause_until);
    }
}

TEST_F(EngineTest, PauseEndsAtTheRefreshThatReachesIt) {
    Engine engine = engine_for(active_preferences(Mode::Schedule));
    engine.pause_colors(1.0, false);
    EXPECT_TRUE(engine.is_paused());

    // The one-minute pause ends at noon + 60, so half a second before that it still holds.
    engine.refresh(noon + 59.5);
    EXPECT_TRUE(engine.is_paused());
    engine.now = noon + 60;  // a pause that ends now no longer pauses
    EXPECT_FALSE(engine.is_paused());
    // is_paused just compares the end with the clock and changes nothing; clearing the field and
    // saving it is left to refresh.
    EXPECT_TRUE(engine.prefs.pause_until);
    engine.refresh(noon + 60);
    EXPECT_FALSE(engine.prefs.pause_until);
    EXPECT_FALSE(saved_preferences(dir.path()).pause_until) << "the ended pause is saved";
}

TEST_F(EngineTest, RefreshReadsTheSystemZoneAgainAndEvaluatesInIt) {
    // The user moves the computer to another zone while the program runs.
    auto zone = std::make_shared<Zone>(Zone::utc());
    // Built by hand instead of through engine_for, because the zone reader has to be replaced. The
    // reader holds the same pointer as the test and returns whatever zone it points to at the time
    // of the call.
    const Preferences prefs = active_preferences(Mode::Schedule);
    Engine engine(EngineStart{
        .preferences = LoadedPreferences{prefs, std::nullopt, true},
        .config_dir = dir.path(),
        .backend = std::make_unique<testing::RecordingBackend>(script),
        .now = noon,
        .system_zone = Zone::utc(),
        .read_system_zone = [zone] { return *zone; },
    });
    engine.refresh(noon);
    // Fixes the starting point, so that the change seen below can come from nothing but the zone.
    ASSERT_EQ(engine.evaluation, evaluate_schedule(prefs, noon, Zone::utc()));

    *zone = testing::zone_named("Asia/Tokyo");
    engine.refresh(noon);
    EXPECT_EQ(engine.system_zone.name(), "Asia/Tokyo");
    const auto in_tokyo = evaluate_schedule(prefs, noon, *zone);
    // Guards the test itself: if both zones gave the same evaluation at this instant, the last
    // expectation would hold even for an engine that kept the old zone. Noon UTC is 21:00 in
    // Tokyo.
    ASSERT_NE(in_tokyo, evaluate_schedule(prefs, noon, Zone::utc()));
    EXPECT_EQ(engine.evaluation, in_tokyo);
}

TEST_F(EngineTest, SetTargetClampsAndKeepsOrClearsRedFlags) {
    struct Case {
        const char* name;
        RawTarget manual;
        std::optional<double> kelvin;
        std::optional<double> brightness;
        std::optional<RedStyle> style;
        RawTarget stored;
    };
    // Targets are written as kelvin, brightness, red_night, red_only. The limits that show are
    // 1500 to 6500 K and 0.2 to 1.0 brightness, and a value that is not finite becomes the upper
    // one. In the case with kelvin and style, the kelvin first clears the flags and the style then
    // sets red_night, which gives a red 4000 K.
    const Case cases[] = {
        {"kelvin above range", {5000, 0.8, false, false}, 9000.0, {}, {}, {6500, 0.8, false, false}},
        {"kelvin below range", {5000, 0.8, false, false}, 100.0, {}, {}, {1500, 0.8, false, false}},
        {"kelvin not finite", {5000, 0.8, false, false}, std::nan(""), {}, {}, {6500, 0.8, false, false}},
        {"brightness below range", {5000, 0.8, false, false}, {}, 0.0, {}, {5000, 0.2, false, false}},
        {"brightness infinite", {5000, 0.8, false, false}, {}, infinity, {}, {5000, 1.0, false, false}},
        {"kelvin makes a red target warm", {3000, 0.8, true, true}, 4000.0, {}, {}, {4000, 0.8, false, false}},
        {"brightness keeps red only", {3000, 0.8, true, true}, {}, 0.5, {}, {3000, 0.5, true, true}},
        {"style red", {3000, 0.8, false, false}, {}, {}, RedStyle::Red, {3000, 0.8, true, false}},
        {"style red only", {3000, 0.8, false, false}, {}, {}, RedStyle::RedOnly, {3000, 0.8, true, true}},
        {"style warm", {3000, 0.8, true, true}, {}, {}, RedStyle::Warm, {3000, 0.8, false, false}},
        {"kelvin then style", {3000, 0.8, false, false}, 4000.0, {}, RedStyle::Red, {4000, 0.8, true, false}},
        {"nothing given stores the target itself", {3000, 0.8, true, false}, {}, {}, {}, {3000, 0.8, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In manual mode set_target writes straight into the manual target, which is why no
        // adjustment may appear further down.
        Preferences prefs = active_preferences(Mode::Manual);
        prefs.manual = c.manual;
        Engine engine = engine_for(prefs);

        engine.set_target(c.kelvin, c.brightness, c.style);
        EXPECT_EQ(engine.prefs.manual, c.stored);
        EXPECT_FALSE(engine.adjustment);
        // The cases share one folder; each set_target saves again, so the file holds the current
        // case's target.
        EXPECT_EQ(saved_preferences(dir.path()).manual, c.stored);
        EXPECT_EQ(engine.current_target(), c.stored) << "the refresh evaluates the new target";
    }
}

TEST_F(EngineTest, SetTargetOutsideManualModeAdjustsUntilTheNextChange) {
    Engine engine = engine_for(active_preferences(Mode::Schedule));
    // Set by hand to show two things: set_target leaves the temporary strength alone, and the end
    // of the adjustment takes it away.
    engine.strength_override = 0.3;

    engine.set_target(4000.0, std::nullopt, std::nullopt);
    // The brightness of 1.0 is not given in the call; it comes from the daylight target in force
    // at noon, which set_target starts from.
    EXPECT_EQ(engine.adjustment, (RawTarget{4000, 1.0, false, false}));
    EXPECT_EQ(engine.adjustment_until, warming_at);
    EXPECT_EQ(engine.strength_override, 0.3);
    EXPECT_EQ(engine.current_target().kelvin, 4000);
    EXPECT_EQ(engine.prefs.manual, RawTarget{}) << "the manual target is left alone";

    // The adjustment ends, with the temporary strength, at the refresh that
    // reaches its end, and not before.
    engine.refresh(warming_at - 0.001);
    EXPECT_TRUE(engine.adjustment);
    engine.refresh(warming_at);
    EXPECT_FALSE(engine.adjustment);
    EXPECT_FALSE(engine.adjustment_until);
    EXPECT_FALSE(engine.strength_override);
}

TEST_F(EngineTest, SetTargetUnderStrictCapsTheKelvinOutsideManualModeOnly) {
    Preferences prefs = active_preferences(Mode::Schedule);
    prefs.profile = Profile::Strict;
    const double strict_day = phase_targets(prefs).day.kelvin;  // 4800 at strength 0.5
    // The kelvin asked for must lie above the cap, or the expectation on the adjustment would
    // prove nothing.
    ASSERT_LT(strict_day, 6000);

    Engine scheduled = engine_for(prefs);
    scheduled.set_target(6000.0, std::nullopt, std::nullopt);
    EXPECT_EQ(scheduled.adjustment->kelvin, strict_day);

    // Same profile and same request, but the manual branch of set_target does not go through the
    // cap, so 6000 K is stored as given.
    prefs.mode = Mode::Manual;
    Engine manual = engine_for(prefs);
    manual.set_target(6000.0, std::nullopt, std::nullopt);
    EXPECT_EQ(manual.prefs.manual.kelvin, 6000);
}

TEST_F(EngineTest, HeldTargetTakesSetTargetAndRulesOutsideManualMode) {
    Preferences prefs = active_preferences(Mode::Schedule);
    prefs.profile = Profile::Strict;
    // 6500 K lies above the strict day, so the cap has something to do. It works on the value
    // handed out by current_target and not on the stored one.
    prefs.held_target = RawTarget{6500, 0.9, true, false};
    Engine engine = engine_for(prefs);
    const double strict_day = phase_targets(prefs).day.kelvin;

    EXPECT_EQ(engine.current_target(), (RawTarget{strict_day, 0.9, true, false}))
        << "a held kelvin is capped under strict; brightness and flags stay";

    engine.set_target(std::nullopt, 0.5, std::nullopt);
    // Just the brightness was given, yet the stored kelvin has dropped to the strict day:
    // set_target begins with current_target, which is already capped, and writes the whole target
    // back.
    EXPECT_EQ(engine.prefs.held_target, (RawTarget{strict_day, 0.5, true, false}));
    // With a held target present the change goes into it, so there is no adjustment that would run
    // out at the next phase.
    EXPECT_FALSE(engine.adjustment);
    EXPECT_EQ(saved_preferences(dir.path()).held_target, engine.prefs.held_target);

    engine.prefs.mode = Mode::Manual;
    engine.prefs.manual = RawTarget{3000, 0.7, false, false};
    // Needed because the fields were changed directly. In manual mode current_target takes the
    // evaluation's target, which until this refresh is still the one made for the schedule.
    engine.refresh(engine.now);
    EXPECT_EQ(engine.current_target(), engine.prefs.manual) << "manual mode ignores a held target";
}

TEST_F(EngineTest, ParseRedStyleIsExact) {
    EXPECT_EQ(parse_red_style("warm"), RedStyle::Warm);
    EXPECT_EQ(parse_red_style("red"), RedStyle::Red);
    EXPECT_EQ(parse_red_style("redOnly"), RedStyle::RedOnly);
    // Other letter case, an empty text and a leading space are each refused; the text is neither
    // trimmed nor folded before the comparison.
    for (const char* text : {"Red", "redonly", "", " warm"}) {
        SCOPED_TRACE(text);
        const auto parsed = parse_red_style(text);
        ASSERT_FALSE(parsed.has_value());
        // The message quotes the text as it was given and lists the names in the order of
        // red_style_names.
        EXPECT_EQ(parsed.error(), "unknown variant `" + std::string(text) +
                                      "`, expected one of `warm`, `red`, `redOnly`");
    }
}

TEST_F(EngineTest, EndSessionRestoresAndThenDeletesTheMarker) {
    const std::filesystem::path marker = dir.path() / session_marker_file_name;
    // Creates an empty file; end_session looks at nothing but its path.
    std::ofstream(marker).close();
    Engine engine = engine_for(active_preferences(Mode::Schedule));
    // Set by hand, so that the test can see end_session forget the gains without first ticking the
    // engine.
    engine.applied = ChannelGains{1.0, 0.8, 0.6};

    engine.end_session();
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, BackendCall::Kind::Restore);
    EXPECT_FALSE(engine.applied);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(EngineTest, EndSessionKeepsTheMarkerWhenTheRestoreFailed) {
    // Without the marker the next start would take the still-changed ramps for
    // the originals and the user's own colours would be lost.
    const std::filesystem::path marker = dir.path() / session_marker_file_name;
    std::ofstream(marker).close();
    Engine engine = engine_for(active_preferences(Mode::Schedule));
    engine.applied = ChannelGains{1.0, 0.8, 0.6};
    // Makes the scripted backend's restore return this message as an error instead of succeeding.
    script->fail_restores_with = "Windows refused to restore the colors of: DISPLAY1.";

    engine.end_session();
    // The applied gains are forgotten whether or not the restore worked; just the marker depends
    // on the result.
    EXPECT_FALSE(engine.applied);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(EngineTest, EndSessionWithoutAMarkerCompletes) {
    Engine engine = engine_for(active_preferences(Mode::Schedule));
    // Removing a file that does not exist is no error for std::filesystem::remove, so the session
    // ends as usual with its one restore.
    engine.end_session();
    EXPECT_EQ(script->call_count(), 1u);
}

TEST_F(EngineTest, DisabledSavingWritesNothingAndAFailedSaveBecomesTheBanner) {
    Engine engine = engine_for(active_preferences(Mode::Schedule));
    engine.saving_enabled = false;
    engine.pause_colors(std::nullopt, false);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / preferences_file_name));
    // Saving that is switched off does not count as a failed save, so no banner appears.
    EXPECT_FALSE(engine.notice);

    engine.saving_enabled = true;
    std::ofstream(dir.path() / "not-a-folder").close();
    // A regular file stands where the settings folder should be, so nothing can be created beneath
    // it and the save has to fail.
    engine.config_dir = dir.path() / "not-a-folder";
    engine.set_target(3000.0, std::nullopt, std::nullopt);
    ASSERT_TRUE(engine.notice);
    EXPECT_TRUE(engine.notice->starts_with("Could not save local settings: ")) << *engine.notice;
    // set_target changes the state before it saves, and a failed save undoes nothing; it just
    // fills the notice.
    EXPECT_EQ(engine.adjustment->kelvin, 3000) << "the change stays in memory";
}

// ---- Tick ----------------------------------------------------------------

TEST(BlendGains, SmoothstepsAndClampsItsWeight) {
    // Red falls by 1, green rises by 0.5 and blue rises by 1, so blue shows the weight itself and
    // the other two show its direction and scale.
    const ChannelGains from{1.0, 0.5, 0.0};
    const ChannelGains to{0.0, 1.0, 1.0};
    struct Case {
        double t;
        double w;
    };
    // The weight is t * t * (3 - 2t): for 0.25 that is 0.0625 * 2.5 = 0.15625. Finite values
    // outside 0 to 1 go to the nearer end, while those that are not finite count as a finished
    // blend, minus infinity included.
    const Case cases[] = {{-1.0, 0.0}, {0.0, 0.0}, {0.25, 0.15625}, {0.5, 0.5},
                          {1.0, 1.0},  {2.0, 1.0}, {std::nan(""), 1.0}, {infinity, 1.0},
                          {-infinity, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const ChannelGains mixed = blend_gains(from, to, c.t);
        EXPECT_DOUBLE_EQ(mixed.red, 1.0 - c.w);
        EXPECT_DOUBLE_EQ(mixed.green, 0.5 + 0.5 * c.w);
        EXPECT_DOUBLE_EQ(mixed.blue, c.w);
    }
}

class TickTest : public EngineTest {
protected:
    // Manual mode at 6500 K, so that a brightness b gives the gains (b, b, b).
    Engine neutral_manual_engine() {
        Engine engine = engine_for(active_preferences(Mode::Manual));
        // Puts the neutral gains on screen and drops the call that did it, so that a test starts
        // from applied gains of 1.0 and an empty record.
        engine.tick(noon);
        script->take_calls();
        return engine;
    }
};

TEST_F(TickTest, FirstActiveTickAppliesNeutralGainsOnce) {
    Engine engine = engine_for(active_preferences(Mode::Schedule));
    engine.prefs.excluded_displays = {"\\\\?\\DISPLAY#B"};

    engine.tick(noon + 0.25);
    auto calls = script->take_calls();
    // The target equals the neutral gains, so no fade starts, but nothing is recorded as applied
    // yet and the tick therefore still sends them once.
    ASSERT_EQ(calls.size(), 1u);
    expect_gray(calls[0], 1.0);
    EXPECT_EQ(calls[0].request.kelvin, 6500);
    EXPECT_EQ(calls[0].request.brightness, 1.0);
    EXPECT_EQ(calls[0].excluded, engine.prefs.excluded_displays);
    EXPECT_FALSE(engine.transition);

    // Ticks from 0.5 to 2 seconds after noon. Gains, excluded keys and displays all equal what was
    // applied last, so they return before the backend's apply.
    for (int i = 2; i <= 8; ++i) {
        engine.tick(noon + 0.25 * i);
    }
    EXPECT_TRUE(script->take_calls().empty()) << "an idle engine makes no backend call";
}

TEST_F(TickTest, ColoursBecomingActiveWithNothingAppliedFadeInFromTheNeutralGains) {
    Preferences prefs = active_preferences(Mode::Manual);
    prefs.manual.brightness = 0.5;
    Engine engine = engine_for(prefs);

    // Five ticks at 0, 0.25, 0.5, 0.75 and 1 second of the fade. With weights 0.15625, 0.5 and
    // 0.84375 the levels in between are 0.921875, 0.75 and 0.578125.
    for (int i = 0; i <= 4; ++i) {
        engine.tick(noon + 0.25 * i);
    }
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 5u);
    expect_gray(calls[0], 1.0);   // the fade's start, shown since nothing is on screen
    expect_gray(calls[1], 1.0 - 0.5 * 0.15625);
    expect_gray(calls[2], 1.0 - 0.5 * 0.5);
    expect_gray(calls[3], 1.0 - 0.5 * 0.84375);
    expect_gray(calls[4], 0.5);
    // A tick at or past the full second shows the end value itself instead of a blend, and drops
    // the fade.
    EXPECT_FALSE(engine.transition);
}

TEST_F(TickTest, NothingIsAppliedWhileSetupIsNotCompleted) {
    Engine engine = engine_for(Preferences{});
    for (int i = 1; i <= 4; ++i) {
        engine.tick(noon + 0.25 * i);
    }
    // No restore is recorded either: with neither applied gains nor a fade there is nothing to
    // undo, and the tick returns early.
    EXPECT_TRUE(script->take_calls().empty());
}

TEST_F(TickTest, ChangeBeyondTheThresholdFadesOverOneSecond) {
    Engine engine = neutral_manual_engine();
    // A step of 0.03 lies above the fade threshold; the 0.015 of the next test lies below it.
    engine.prefs.manual.brightness = 0.97;

    const double start = noon + 0.25;
    // Six ticks give four calls. The first shows the level already on screen, and the last, at
    // 1.25 seconds, finds the fade finished and nothing changed.
    for (int i = 0; i <= 5; ++i) {
        engine.tick(start + 0.25 * i);
    }
    const auto calls = script->take_calls();
    // The fade's first tick shows its start, which is on screen already; then
    // the smoothstep at 0.25, 0.5 and 0.75 s, and the end at 1 s.
    ASSERT_EQ(calls.size(), 4u);
    expect_gray(calls[0], 1.0 - 0.03 * 0.15625);
    expect_gray(calls[1], 1.0 - 0.03 * 0.5);
    expect_gray(calls[2], 1.0 - 0.03 * 0.84375);
    expect_gray(calls[3], 0.97);
    // The request carries the target's own kelvin and brightness next to the gains; during a fade
    // just the gains are blended.
    EXPECT_EQ(calls[3].request.brightness, 0.97);
    EXPECT_FALSE(engine.transition);
}

TEST_F(TickTest, ChangeWithinTheThresholdIsAppliedAtOnce) {
    Engine engine = neutral_manual_engine();
    engine.prefs.manual.brightness = 0.985;

    engine.tick(noon + 0.25);
    const auto calls = script->take_calls();
    // Too small to fade but above the tolerance, so the new gains are sent whole by the first tick
    // that sees them.
    ASSERT_EQ(calls.size(), 1u);
    expect_gray(calls[0], 0.985);
    EXPECT_FALSE(engine.transition);
}

TEST_F(TickTest, ChangeWithinTheToleranceIsNotApplied) {
    Engine engine = neutral_manual_engine();
    // A difference of 0.00005 counts as no change, so no fade starts, and the comparison with the
    // applied gains also passes as equal.
    engine.prefs.manual.brightness = 0.99995;
    engine.tick(noon + 0.25);
    EXPECT_TRUE(script->take_calls().empty());
}

TEST_F(TickTest, NewTargetDuringAFadeFadesAgainFromTheGainsOnScreen) {
    Engine engine = neutral_manual_engine();
    engine.prefs.manual.brightness = 0.97;
    engine.tick(noon + 0.25);   // the fade starts
    engine.tick(noon + 0.75);   // halfway: 0.985
    script->take_calls();

    // 0.9 is 0.07 from the old end and 0.085 from the level on screen. Both exceed the fade
    // threshold, so a new fade starts from the screen instead of the old one having its end moved.
    engine.prefs.manual.brightness = 0.9;
    engine.tick(noon + 1.0);
    ASSERT_TRUE(engine.transition);
    EXPECT_DOUBLE_EQ(engine.transition->from.red, 0.985);
    EXPECT_DOUBLE_EQ(engine.transition->to.red, 0.9);
    EXPECT_EQ(engine.transition->started_at, noon + 1.0);
    EXPECT_TRUE(script->take_calls().empty()) << "the new fade begins with what is on screen";

    // Half a second into the new fade its weight is 0.5, which gives 0.985 - 0.0425 = 0.9425.
    engine.tick(noon + 1.5);
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_gray(calls[0], 0.985 - 0.085 * 0.5);
}

TEST_F(TickTest, TargetCloseToTheFadesEndLeavesTheFadeRunning) {
    Engine engine = neutral_manual_engine();
    engine.prefs.manual.brightness = 0.97;
    engine.tick(noon + 0.25);
    // A copy, since the next tick may change or drop the fade inside the engine.
    const Transition before = *engine.transition;

    engine.prefs.manual.brightness = 0.97005;
    engine.tick(noon + 0.75);
    ASSERT_TRUE(engine.transition);
    EXPECT_EQ(engine.transition->started_at, before.started_at);
    // The new target differs from the end by 0.00005, within the tolerance, so the end is not even
    // moved: it stays at 0.97 and not at 0.97005.
    EXPECT_DOUBLE_EQ(engine.transition->to.red, 0.97);
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_gray(calls[0], 0.985);
}

TEST_F(TickTest, TargetWithinTheThresholdOfTheFadesEndMovesTheEndAndKeepsTheClock) {
    Engine engine = neutral_manual_engine();
    engine.prefs.manual.brightness = 0.95;
    engine.tick(noon + 0.25);   // the fade starts from 1.0
    script->take_calls();

    struct Step {
        double brightness;  // the new target
        double at;          // seconds after the fade began
    };
    // Each step moves the target by 0.01, as a schedule ramp does, while the
    // fade runs on its own clock to its end.
    constexpr Step steps[] = {{0.94, 0.25}, {0.93, 0.5}, {0.92, 0.75}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        engine.prefs.manual.brightness = step.brightness;
        engine.tick(noon + 0.25 + step.at);
        ASSERT_TRUE(engine.transition);
        // Start and clock stay those of the first tick; just the end follows the target. A fade
        // begun anew at each step would have its start on screen every time.
        EXPECT_DOUBLE_EQ(engine.transition->from.red, 1.0);
        EXPECT_EQ(engine.transition->started_at, noon + 0.25);
        EXPECT_DOUBLE_EQ(engine.transition->to.red, step.brightness);
        const auto calls = script->take_calls();
        ASSERT_EQ(calls.size(), 1u);
        // The same smoothstep as in blend_gains, worked out here on its own. The three levels are
        // 0.990625, 0.965 and 0.9325.
        const double w = step.at * step.at * (3.0 - 2.0 * step.at);
        expect_gray(calls[0], 1.0 + (step.brightness - 1.0) * w);
    }
    // One second after the fade began, so it ends on time at the last target even though its end
    // was moved three times.
    engine.tick(noon + 1.25);
    EXPECT_FALSE(engine.transition);
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_gray(calls[0], 0.92);
}

TEST_F(TickTest, SmallChangeDuringAFadeEndsItAndIsAppliedAtOnce) {
    Engine engine = neutral_manual_engine();
    engine.prefs.manual.brightness = 0.9;
    engine.tick(noon + 0.25);
    engine.tick(noon + 0.75);   // halfway: 0.95 on screen
    script->take_calls();

    engine.prefs.manual.brightness = 0.96;   // 0.01 from the screen, 0.06 from the fade's end
    engine.tick(noon + 1.0);
    // The target is too far from the old end to move it and too near the screen to need a fade.
    // Were the old fade kept, it would carry on towards 0.9.
    EXPECT_FALSE(engine.transition);
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_gray(calls[0], 0.96);
}

// What the gains alone never show: which displays they reach.
TEST_F(TickTest, OtherExcludedKeysOrAttachedDisplaysApplyOnceWithTheSameGains) {
    const DisplayInfo one{"\\\\?\\DISPLAY#ONE", "One", false};
    const DisplayInfo two{"\\\\?\\DISPLAY#TWO", "Two", false};
    struct Step {
        const char* what;
        std::vector<std::string> excluded;
        std::vector<DisplayInfo> displays;
        bool applies;
    };
    // Each step is compared with the state the step before it left behind, so the order matters.
    // Excluding a display and switching one on or off must each cause one call, although the gains
    // stay at 0.6 throughout.
    const Step steps[] = {
        {"nothing changed", {}, {one}, false},
        {"a display un-ticked", {two.key}, {one}, true},
        {"still un-ticked", {two.key}, {one}, false},
        {"an output switched on", {two.key}, {one, two}, true},
        {"ticked again", {}, {one, two}, true},
        {"an output switched off", {}, {two}, true},
        {"idle again", {}, {two}, false},
    };
    // Set before the first tick, so that the display list stored with the applied gains is the one
    // the first step finds unchanged.
    script->displays = {one};
    Preferences prefs = active_preferences(Mode::Manual);
    prefs.manual.brightness = 0.6;
    Engine engine = engine_for(prefs);
    for (int i = 0; i <= 4; ++i) engine.tick(noon + 0.25 * i);  // faded in
    script->take_calls();

    // Follows the last fade-in tick at noon + 1 second; the clock then moves on half a second with
    // each step.
    double now = noon + 1.25;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        engine.prefs.excluded_displays = step.excluded;
        script->displays = step.displays;
        engine.tick(now);
        engine.tick(now + 0.25);  // applied once only
        now += 0.5;
        const auto calls = script->take_calls();
        ASSERT_EQ(calls.size(), step.applies ? 1u : 0u);
        if (step.applies) {
            expect_gray(calls[0], 0.6);
            EXPECT_EQ(calls[0].excluded, step.excluded);
        }
        EXPECT_FALSE(engine.transition);
    }
}

TEST_F(TickTest, FailedApplyHoldsTheColoursInactiveForThirtySeconds) {
    Engine engine = neutral_manual_engine();
    // A change of 0.01 needs no fade, so a single tick makes exactly one attempt, and no recorded
    // fade can cause a restore later.
    engine.prefs.manual.brightness = 0.99;
    script->fail_applies_with = "Windows refused to change the colors of: DISPLAY1.";
    const double failed_at = noon + 0.25;

    engine.tick(failed_at);
    ASSERT_EQ(script->take_calls().size(), 1u);
    EXPECT_EQ(engine.apply_error, "Windows refused to change the colors of: DISPLAY1.");
    EXPECT_EQ(engine.apply_error_until, failed_at + 30);
    EXPECT_FALSE(engine.applied);
    EXPECT_TRUE(engine.is_paused());

    script->fail_applies_with.reset();
    // The last tick here comes at 29.75 seconds. A failed apply forgets the applied gains, so
    // these inactive ticks find nothing to restore.
    for (double t = failed_at + 0.25; t < failed_at + 30; t += 0.25) {
        engine.tick(t);
    }
    EXPECT_TRUE(script->take_calls().empty()) << "nothing applied or restored while held";
    EXPECT_TRUE(engine.apply_error);

    // The tick clears the error before it asks whether the engine is paused, so the retry happens
    // in this same tick. It counts from the neutral gains, and 0.01 is again applied at once.
    engine.tick(failed_at + 30);
    EXPECT_FALSE(engine.apply_error);
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_gray(calls[0], 0.99);
}

TEST_F(TickTest, FailedApplyDuringAFadeLeadsToOneRestore) {
    Engine engine = neutral_manual_engine();
    engine.prefs.manual.brightness = 0.9;
    // Sends nothing, because the fade's first level is what the screen already shows. The failure
    // therefore meets the second tick.
    engine.tick(noon + 0.25);   // the fade starts
    script->fail_applies_with = "refused";
    engine.tick(noon + 0.5);    // its first step fails
    ASSERT_TRUE(engine.transition) << "the fade is left as it is";
    script->fail_applies_with.reset();
    script->take_calls();

    // The failure has already cleared the applied gains, so this inactive tick finds the fade
    // alone, drops it and restores. The next one finds neither and returns.
    engine.tick(noon + 0.75);
    engine.tick(noon + 1.0);
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, BackendCall::Kind::Restore);
    EXPECT_FALSE(engine.transition);
}

TEST_F(TickTest, BecomingInactiveDuringAFadeRestoresTwice) {
    Engine engine = neutral_manual_engine();
    engine.prefs.manual.brightness = 0.9;
    engine.tick(noon + 0.25);
    // A quarter second into the fade a blended level is applied, so both the gains and the fade
    // are recorded when the pause begins.
    engine.tick(noon + 0.5);
    ASSERT_TRUE(engine.applied);
    ASSERT_TRUE(engine.transition);
    script->take_calls();

    engine.pause_colors(std::nullopt, false);
    engine.tick(noon + 0.75);
    EXPECT_FALSE(engine.applied);
    EXPECT_TRUE(engine.transition) << "the first inactive tick keeps the fade recorded";
    engine.tick(noon + 1.0);
    EXPECT_FALSE(engine.transition);
    engine.tick(noon + 1.25);

    const auto calls = script->take_calls();
    // One restore for the applied gains at 0.75 seconds and one for the fade at 1 second; the tick
    // at 1.25 seconds has nothing left and adds none.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, BackendCall::Kind::Restore);
    EXPECT_EQ(calls[1].kind, BackendCall::Kind::Restore);
}

TEST_F(TickTest, ColoursActiveAgainRightAfterAnInactiveTickContinueTheRecordedFade) {
    Engine engine = neutral_manual_engine();
    engine.prefs.manual.brightness = 0.9;
    engine.tick(noon + 0.25);
    engine.tick(noon + 0.5);
    // Set directly and without pause_colors, so there is no save or refresh in between; the tick
    // does its own refresh.
    engine.prefs.paused_until_resume = true;
    engine.tick(noon + 0.75);   // restores, the fade stays recorded
    engine.prefs.paused_until_resume = false;
    script->take_calls();

    engine.tick(noon + 1.0);   // the fade's step at 0.75 s, from the neutral gains again
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The target still equals the fade's end, so the fade is not restarted, and its clock kept
    // running during the inactive tick: 1 - 0.084375 = 0.915625.
    expect_gray(calls[0], 1.0 - 0.1 * 0.84375);
}

TEST_F(TickTest, FailedRestoreBecomesTheBanner) {
    Engine engine = neutral_manual_engine();
    script->fail_restores_with = "the colour thread has stopped";
    engine.pause_colors(std::nullopt, false);

    engine.tick(noon + 0.25);
    EXPECT_EQ(engine.notice, "Could not restore colors: the colour thread has stopped");
    // The gains are forgotten before the restore is tried, so a failed restore is reported once
    // and not repeated by the next tick.
    EXPECT_FALSE(engine.applied);
    engine.tick(noon + 0.5);
    // The record was not emptied between the two ticks, so the single call is the failed restore
    // of the first one.
    EXPECT_EQ(script->take_calls().size(), 1u) << "no gains applied, no fade: nothing to restore";
}

TEST_F(TickTest, RedStyleRampBlendsTheGainsOfBothEnds) {
    Preferences prefs = active_preferences(Mode::Schedule);
    prefs.red_night = true;
    Engine engine = engine_for(prefs, berlin_morning, "Europe/Berlin");
    ASSERT_TRUE(engine.evaluation);
    ASSERT_TRUE(engine.evaluation->previous_target);
    // Refers into the engine, whose tick evaluates again. The tick below uses the same instant and
    // zone, so the values compared afterwards stay the same.
    const ScheduleEvaluation& evaluation = *engine.evaluation;
    const RawTarget previous = *evaluation.previous_target;
    ASSERT_TRUE(previous.red_night);
    ASSERT_FALSE(evaluation.target.red_night);
    // 20 minutes of a 45-minute ramp, about 0.444.
    ASSERT_NEAR(evaluation.fraction, 1200.0 / 2700.0, 1e-9);

    const ChannelGains expected = blend_gains(
        kelvin_to_gains(previous.kelvin, previous.brightness, TAWNLIT_RED_STYLE_RED),
        kelvin_to_gains(evaluation.target.kelvin, evaluation.target.brightness, TAWNLIT_RED_STYLE_WARM),
        evaluation.fraction);
    // What the tick would send if it turned just the current target into gains and ignored the red
    // style at the ramp's start.
    const ChannelGains interpolated =
        kelvin_to_gains(evaluation.target.kelvin, evaluation.target.brightness, TAWNLIT_RED_STYLE_WARM);
    // Makes sure the two ways differ clearly in blue, so that the final expectation can tell them
    // apart.
    ASSERT_GT(std::abs(expected.blue - interpolated.blue), 0.05);

    // With gains 0.01 from the blend on screen, the tick shows the blend at once.
    engine.applied = ChannelGains{expected.red, expected.green - 0.01, expected.blue};
    engine.tick(berlin_morning);
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_gains(calls[0].request, expected.red, expected.green, expected.blue);
    // Kelvin and brightness in the request come from the evaluated target; the blend of both ends
    // appears in the gains alone.
    EXPECT_EQ(calls[0].request.kelvin, evaluation.target.kelvin);
    EXPECT_EQ(calls[0].request.brightness, evaluation.target.brightness);
}

TEST_F(TickTest, AnAdjustmentTakesTheScheduleOutOfCharge) {
    Preferences prefs = active_preferences(Mode::Schedule);
    prefs.red_night = true;
    Engine engine = engine_for(prefs, berlin_morning, "Europe/Berlin");
    // No kelvin or brightness is given, so the adjustment keeps those of the ramp's current target
    // and changes the style alone.
    engine.set_target(std::nullopt, std::nullopt, RedStyle::RedOnly);
    const RawTarget target = engine.current_target();
    const ChannelGains gains = kelvin_to_gains(target.kelvin, target.brightness, TAWNLIT_RED_STYLE_RED_ONLY);
    // A difference of 0.01 in green is enough to be sent but too small for a fade, so one tick
    // shows the adjustment's gains directly.
    engine.applied = ChannelGains{gains.red, gains.green + 0.01, gains.blue};

    engine.tick(berlin_morning);
    const auto calls = script->take_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Red only means that red carries the brightness while green and blue are zero. A schedule
    // still in charge would have blended in the other end of the ramp.
    expect_gains(calls[0].request, target.brightness, 0.0, 0.0);
}

}  // namespace
}  // namespace tawnlit
