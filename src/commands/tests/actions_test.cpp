/*
 * Tests run_action and sync_launch_at_login against a fake shell and a fixed time. Two tables
 * drive most of it: one of refused inputs, which must leave everything as it was, and one of
 * actions, where a row gives the starting preferences, a setup step, the input as JSON text and a
 * check of the engine afterwards. Each row of these tables gets a rig of its own, so none depends
 * on another. The other tests cover activation before setup is finished and the launch-at-login
 * calls made to the shell.
 */
#include "tawnlit/commands/actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "command_test_support.h"
#include "tawnlit/json/json.h"

namespace tawnlit {
namespace {

using testing::active_preferences;
using testing::CommandRig;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeShell;
using testing::instant_at;
using ::testing::IsEmpty;

// Wednesday 2025-06-11 in UTC: at noon Daylight (Warming next at 17:00), at
// 19:00 Evening (Wind-down next at 20:00).
const double noon = instant_at("UTC", 2025, 6, 11, 12, 0);
const double seven_pm = instant_at("UTC", 2025, 6, 11, 19, 0);
// The next phase change as seen from noon, and so the end expected for a pause or an adjustment
// made then.
const double five_pm = instant_at("UTC", 2025, 6, 11, 17, 0);

// On bad text the test is marked as failed but goes on with a default Value, so a mistake in a
// table row is reported together with its text.
json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json::Value());
}

// Changes a copy taken by value, which lets a table row state its preferences in one expression.
Preferences with(Preferences prefs, const std::function<void(Preferences&)>& change) {
    change(prefs);
    return prefs;
}

// The values are kelvin, brightness and the two red flags. 4500 K lies below the 4800 K to which
// the strict profile caps the day, so the cap leaves this target alone.
constexpr RawTarget reading{4500.0, 0.9, false, false};
// Differs from `reading` in kelvin, brightness and a red flag, so a check can tell which of the
// two ended up where.
constexpr RawTarget held_red{3000.0, 0.7, true, false};

// `value` is JSON text, and `error` is the whole message, compared for equality.
struct ErrorCase {
    std::string_view action;
    std::string_view value;
    std::string_view error;
};

TEST(RunActionTest, AnUnknownActionOrAnUnreadableValueChangesNothing) {
    // A choice may be sent as a string or as a map with one key whose value is null. The rows
    // cover unknown names in both forms, maps with no key or with two, a key whose value is not
    // null, and other JSON types. Capitals matter: "Restore", "Strict" and "redonly" are all
    // unknown.
    const ErrorCase cases[] = {
        {"Restore", "null", "Unknown action Restore"},
        {"", "null", "Unknown action "},
        {"mode", R"("night")",
         "unknown variant `night`, expected one of `manual`, `schedule`, `sun`"},
        {"mode", R"({"night": null})",
         "unknown variant `night`, expected one of `manual`, `schedule`, `sun`"},
        {"mode", "5", "invalid type: integer `5`, expected a string or map"},
        {"mode", "null", "invalid type: null, expected a string or map"},
        {"mode", "{}", "invalid value: map, expected map with a single key"},
        {"mode", R"({"manual": null, "sun": null})",
         "invalid value: map, expected map with a single key"},
        {"mode", R"({"manual": 1})", "invalid type: integer `1`, expected unit variant"},
        {"profile", R"("Strict")", "unknown variant `Strict`, expected `comfort` or `strict`"},
        {"profile", "[1]", "invalid type: sequence, expected a string or map"},
        {"profile", "true", "invalid type: boolean `true`, expected a string or map"},
        {"style", "1.5", "invalid type: floating point `1.5`, expected a string or map"},
        {"style", R"("blue")", "unknown variant `blue`, expected one of `warm`, `red`, `redOnly`"},
        {"style", R"({"redonly": null})",
         "unknown variant `redonly`, expected one of `warm`, `red`, `redOnly`"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::string(c.value));
        Preferences prefs = active_preferences(Mode::Schedule);
        // A held preset and, below, an adjustment are put in place first, so that an action which
        // clears them before it finds its value unreadable would be caught.
        prefs.held_target = reading;
        CommandRig rig(prefs, noon);
        rig.engine_unlocked().adjustment = held_red;
        const auto result =
            run_action(rig.app, *rig.engine, *rig.updates, c.action, parse(c.value));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(rig.engine_unlocked().prefs, prefs);
        EXPECT_EQ(rig.engine_unlocked().adjustment, held_red);
        // A refused action must reach neither the saved file nor the shell.
        EXPECT_EQ(rig.saved_file(), std::nullopt);
        EXPECT_THAT(rig.shell->calls(), IsEmpty());
    }
}

// One row of the table below. `arrange` changes the engine or the shell after the rig is built and
// before the action runs, and `check` looks at both afterwards.
struct ActionCase {
    const char* name;
    Preferences prefs;
    std::function<void(Engine&, FakeShell&)> arrange;
    std::string_view action;
    std::string_view value;
    std::function<void(const Engine&, const CommandRig&)> check;
    // Rows that leave this out run at noon.
    double now = noon;
};

// For rows whose preferences are all the setup they need.
const auto nothing = [](Engine&, FakeShell&) {};

// Shows that something was saved; the content is not compared.
void expect_saved(const CommandRig& rig) { EXPECT_NE(rig.saved_file(), std::nullopt); }

TEST(RunActionTest, EachActionChangesTheEngineAsItShould) {
    // The rows are grouped by action. Since values are JSON text, a string carries its own quotes
    // inside the raw literal.
    const ActionCase cases[] = {
        // mode
        {"mode manual takes over a held preset, capped under strict",
         with(active_preferences(Mode::Schedule),
              [](Preferences& p) {
                  // The strict cap is 4800 K, so the held 6500 K must arrive in the manual target
                  // as 4800 K, with its brightness of 0.9 unchanged.
                  p.profile = Profile::Strict;
                  p.held_target = RawTarget{6500.0, 0.9, false, false};
              }),
         nothing, "mode", R"("manual")",
         [](const Engine& e, const CommandRig& rig) {
             EXPECT_EQ(e.prefs.mode, Mode::Manual);
             EXPECT_EQ(e.prefs.manual, (RawTarget{4800.0, 0.9, false, false}));
             // The preset has moved into the manual target and must not stay behind as a held one
             // too.
             EXPECT_EQ(e.prefs.held_target, std::nullopt);
             expect_saved(rig);
         }},
        {"mode manual while manual keeps the target and drops the adjustment",
         with(active_preferences(Mode::Manual), [](Preferences& p) { p.manual = reading; }),
         [](Engine& e, FakeShell&) {
             // Temporary values that the action must drop. held_red must not find its way into
             // prefs.manual, which is to stay at `reading`.
             e.adjustment = held_red;
             e.strength_override = 0.3;
         },
         "mode", R"({"manual": null})",
         [](const Engine& e, const CommandRig&) {
             EXPECT_EQ(e.prefs.manual, reading);
             EXPECT_EQ(e.adjustment, std::nullopt);
             EXPECT_EQ(e.strength_override, std::nullopt);
         }},
        {"mode sun from schedule keeps the held preset",
         with(active_preferences(Mode::Schedule), [](Preferences& p) { p.held_target = reading; }),
         [](Engine& e, FakeShell&) {
             // An adjustment with a minute left, which must go although the held preset stays.
             e.adjustment = held_red;
             e.adjustment_until = noon + 60;
         },
         "mode", R"("sun")",
         [](const Engine& e, const CommandRig&) {
             EXPECT_EQ(e.prefs.mode, Mode::Sun);
             // Changing from one scheduled mode to the other keeps the preset held, unlike the
             // change to manual in the first row, which moves it.
             EXPECT_EQ(e.prefs.held_target, reading);
             EXPECT_EQ(e.adjustment, std::nullopt);
             EXPECT_EQ(e.adjustment_until, std::nullopt);
         }},
        // style
        {"style redOnly sets both flags", active_preferences(Mode::Manual), nothing, "style",
         R"("redOnly")",
         [](const Engine& e, const CommandRig&) {
             // Red only needs both flags; the next row sets red_night alone.
             EXPECT_TRUE(e.prefs.manual.red_night);
             EXPECT_TRUE(e.prefs.manual.red_only);
         }},
        {"style red as a map", active_preferences(Mode::Manual), nothing, "style", R"({"red":null})",
         [](const Engine& e, const CommandRig&) {
             // The map form with null must be accepted just as the plain string is in the row
             // above.
             EXPECT_TRUE(e.prefs.manual.red_night);
             EXPECT_FALSE(e.prefs.manual.red_only);
         }},
        // pause
        {"pause for 15 minutes", active_preferences(Mode::Schedule), nothing, "pause",
         R"({"minutes": 15})",
         [](const Engine& e, const CommandRig& rig) {
             // 15 minutes are 900 seconds. A timed pause must not set the open-ended flag as well.
             EXPECT_EQ(e.prefs.pause_until, noon + 900);
             EXPECT_FALSE(e.prefs.paused_until_resume);
             expect_saved(rig);
         }},
        {"pause until the next phase", active_preferences(Mode::Schedule), nothing, "pause",
         R"({"nextPhase": true})",
         [](const Engine& e, const CommandRig&) {
             // At noon the phase is Daylight, whose next change comes at 17:00.
             EXPECT_EQ(e.prefs.pause_until, five_pm);
             EXPECT_FALSE(e.prefs.paused_until_resume);
         }},
        {"pause with an empty value holds until activated", active_preferences(Mode::Schedule),
         nothing, "pause", "{}",
         [](const Engine& e, const CommandRig&) {
             // With neither minutes nor nextPhase there is no end to work out, so the pause is
             // open-ended. The two rows that follow expect the same from values of the wrong type,
             // which are not refused.
             EXPECT_EQ(e.prefs.pause_until, std::nullopt);
             EXPECT_TRUE(e.prefs.paused_until_resume);
         }},
        {"pause with a value of the wrong types", active_preferences(Mode::Schedule), nothing,
         "pause", R"({"minutes": "15", "nextPhase": 1})",
         [](const Engine& e, const CommandRig&) { EXPECT_TRUE(e.prefs.paused_until_resume); }},
        {"pause with a value that is no object", active_preferences(Mode::Schedule), nothing,
         "pause", "15",
         [](const Engine& e, const CommandRig&) { EXPECT_TRUE(e.prefs.paused_until_resume); }},
        // prefs
        {"prefs changes a key and switches launch at login on",
         active_preferences(Mode::Schedule), nothing, "prefs", R"({"weekdayBed": 1320})",
         [](const Engine& e, const CommandRig& rig) {
             EXPECT_EQ(e.prefs.weekday_bed, 1320);
             // The value does not name launchAtLogin, yet the login setting is synced: the shell
             // is asked first, reports it off, and is then told to turn it on.
             EXPECT_THAT(rig.shell->calls(),
                         ElementsAre("launch_at_login_enabled", "enable_launch_at_login"));
             expect_saved(rig);
         }},
        {"prefs with launchAtLogin false switches it off", active_preferences(Mode::Schedule),
         [](Engine&, FakeShell& shell) { shell.launch_at_login = true; }, "prefs",
         R"({"launchAtLogin": false})",
         [](const Engine& e, const CommandRig& rig) {
             // The stored preference and the shell's own switch must both follow.
             EXPECT_FALSE(e.prefs.launch_at_login);
             EXPECT_FALSE(rig.shell->launch_at_login);
         }},
        {"prefs refused as a whole still syncs launch at login",
         active_preferences(Mode::Schedule), nothing, "prefs",
         R"({"mode": "sun", "weekdayBed": "late"})",
         [](const Engine& e, const CommandRig& rig) {
             // One bad key refuses the whole value: the valid "mode" is not applied either, and
             // weekday_bed keeps its 1380. The action itself still succeeds.
             EXPECT_EQ(e.prefs.mode, Mode::Schedule);
             EXPECT_EQ(e.prefs.weekday_bed, 1380);
             // The sync works from the unchanged preferences, in which launch at login is wanted.
             EXPECT_TRUE(rig.shell->launch_at_login);
         }},
        // kelvin and brightness
        {"kelvin in manual mode", active_preferences(Mode::Manual), nothing, "kelvin", "4000",
         [](const Engine& e, const CommandRig& rig) {
             // In manual mode the kelvin goes into the preferences themselves, which is why a save
             // is expected.
             EXPECT_EQ(e.prefs.manual.kelvin, 4000.0);
             expect_saved(rig);
         }},
        {"kelvin without a number stores the target of the moment as an adjustment",
         active_preferences(Mode::Schedule), nothing, "kelvin", "null",
         [](const Engine& e, const CommandRig&) {
             // Without a usable number the day target at noon, 6500 K at full brightness, is
             // stored as it stands.
             EXPECT_EQ(e.adjustment, (RawTarget{6500.0, 1.0, false, false}));
             // The adjustment lasts until the next phase change.
             EXPECT_EQ(e.adjustment_until, five_pm);
         }},
        {"brightness in manual mode keeps the red flags",
         with(active_preferences(Mode::Manual), [](Preferences& p) { p.manual = held_red; }),
         nothing, "brightness", "0.5",
         [](const Engine& e, const CommandRig&) {
             // held_red starts with a brightness of 0.7; that value alone changes, to 0.5.
             EXPECT_EQ(e.prefs.manual, (RawTarget{3000.0, 0.5, true, false}));
         }},
        {"brightness without a number changes nothing in manual mode",
         with(active_preferences(Mode::Manual), [](Preferences& p) { p.manual = held_red; }),
         nothing, "brightness", R"("dim")",
         [](const Engine& e, const CommandRig&) { EXPECT_EQ(e.prefs.manual, held_red); }},
        // preset
        {"preset reading under strict is below the day kelvin",
         with(active_preferences(Mode::Schedule), [](Preferences& p) { p.profile = Profile::Strict; }),
         [](Engine& e, FakeShell&) { e.adjustment = held_red; }, "preset", R"("reading")",
         [](const Engine& e, const CommandRig& rig) {
             EXPECT_EQ(e.prefs.held_target, reading);
             // The chosen preset takes the place of the earlier adjustment.
             EXPECT_EQ(e.adjustment, std::nullopt);
             expect_saved(rig);
         }},
        {"preset reading under comfort", active_preferences(Mode::Schedule), nothing, "preset",
         R"("reading")",
         [](const Engine& e, const CommandRig&) { EXPECT_EQ(e.prefs.held_target, reading); }},
        {"preset daylight under strict is capped at the day kelvin",
         with(active_preferences(Mode::Schedule), [](Preferences& p) { p.profile = Profile::Strict; }),
         nothing, "preset", R"("daylight")",
         [](const Engine& e, const CommandRig&) {
             // The daylight preset is 6500 K at full brightness. The cap lowers the kelvin to 4800
             // and leaves the brightness alone.
             EXPECT_EQ(e.prefs.held_target, (RawTarget{4800.0, 1.0, false, false}));
         }},
        {"preset in manual mode under strict goes uncapped to the manual target",
         with(active_preferences(Mode::Manual), [](Preferences& p) { p.profile = Profile::Strict; }),
         nothing, "preset", R"("daylight")",
         [](const Engine& e, const CommandRig&) {
             // The same preset and profile as in the row before, yet manual mode keeps the full
             // 6500 K. The cap applied in the first row belongs to the change of mode, not to
             // choosing a preset while already in manual mode.
             EXPECT_EQ(e.prefs.manual, (RawTarget{6500.0, 1.0, false, false}));
             EXPECT_EQ(e.prefs.held_target, std::nullopt);
         }},
        {"a custom preset after the built-in ones",
         with(active_preferences(Mode::Schedule),
              [](Preferences& p) { p.custom_presets = {{"night-owl", "Night owl", held_red}}; }),
         nothing, "preset", R"("night-owl")",
         [](const Engine& e, const CommandRig&) { EXPECT_EQ(e.prefs.held_target, held_red); }},
        {"an unknown preset changes nothing and saves nothing",
         active_preferences(Mode::Schedule),
         [](Engine& e, FakeShell&) { e.adjustment = held_red; }, "preset", R"("Reading")",
         [](const Engine& e, const CommandRig& rig) {
             // "Reading" differs from the built-in id "reading" by its capital, so no preset is
             // found. The call still succeeds, and the adjustment must survive it.
             EXPECT_EQ(e.prefs.held_target, std::nullopt);
             EXPECT_EQ(e.adjustment, held_red);
             EXPECT_EQ(rig.saved_file(), std::nullopt);
         }},
        {"a preset id that is no string is the empty id", active_preferences(Mode::Schedule),
         nothing, "preset", "3",
         [](const Engine& e, const CommandRig& rig) {
             // The number 3 is read as an empty id, which matches no preset, and is not refused as
             // an error.
             EXPECT_EQ(e.prefs.held_target, std::nullopt);
             EXPECT_EQ(rig.saved_file(), std::nullopt);
         }},
        // profile, restore
        {"profile strict", active_preferences(Mode::Schedule), nothing, "profile", R"("strict")",
         [](const Engine& e, const CommandRig& rig) {
             // The evaluation must be worked out again within the action: the day target goes from
             // 6500 K under comfort to 4800 K.
             EXPECT_EQ(e.prefs.profile, Profile::Strict);
             EXPECT_EQ(e.evaluation->target.kelvin, 4800.0);  // refreshed
             expect_saved(rig);
         }},
        {"restore holds the original colours until activated",
         with(active_preferences(Mode::Schedule), [](Preferences& p) { p.pause_until = noon + 60; }),
         nothing, "restore", "null",
         [](const Engine& e, const CommandRig&) {
             // The open-ended pause replaces the timed one, which had a minute left.
             EXPECT_TRUE(e.prefs.paused_until_resume);
             EXPECT_EQ(e.prefs.pause_until, std::nullopt);
             EXPECT_TRUE(e.is_paused());
         }},
        // strength
        {"strength previews the derived targets without saving",
         with(active_preferences(Mode::Schedule),
              [](Preferences& p) {
                  // Custom targets that differ from the derived ones. Had the preview used them,
                  // the evening would not come out at 3650 K and 0.95.
                  p.custom_phases["comfort"] = PhaseSettings{
                      {6500.0, 1.0, false, false}, {2000.0, 0.5, false, false},
                      {1800.0, 0.5, false, false}};
              }),
         nothing, "strength", "0.25",
         [](const Engine& e, const CommandRig& rig) {
             // The strength under trial is kept in the override and shown through an adjustment,
             // so that it can be dropped again.
             EXPECT_EQ(e.strength_override, 0.25);
             ASSERT_TRUE(e.adjustment.has_value());
             // The comfort evening at strength 0.25: 3650 K at 0.95.
             EXPECT_DOUBLE_EQ(e.adjustment->kelvin, 3650.0);
             EXPECT_DOUBLE_EQ(e.adjustment->brightness, 0.95);
             // At 19:00 the next change is Wind-down at 20:00, where the preview ends.
             EXPECT_EQ(e.adjustment_until, instant_at("UTC", 2025, 6, 11, 20, 0));
             // The saved strength must keep its 0.5, and no file may be written.
             EXPECT_EQ(e.prefs.strength, 0.5);
             EXPECT_EQ(rig.saved_file(), std::nullopt);
         },
         seven_pm},
        {"strength in manual mode sets the kelvin", active_preferences(Mode::Manual), nothing,
         "strength", "0.5",
         [](const Engine& e, const CommandRig& rig) {
             // Strength 0.5 gives 4250 K, halfway between 6500 K and the 2000 K that strength 1
             // gives in the next row: (6500 + 2000) / 2.
             EXPECT_EQ(e.prefs.manual.kelvin, 4250.0);
             EXPECT_EQ(e.strength_override, 0.5);
             // Unlike the preview in the row above, this changes the preferences, so it is saved.
             expect_saved(rig);
         }},
        {"strength with a held preset sets its kelvin",
         with(active_preferences(Mode::Schedule), [](Preferences& p) { p.held_target = held_red; }),
         nothing, "strength", "1",
         [](const Engine& e, const CommandRig&) {
             // The kelvin goes from 3000 to 2000 and the red flag is cleared, while the brightness
             // of 0.7 stays.
             EXPECT_EQ(e.prefs.held_target, (RawTarget{2000.0, 0.7, false, false}));
             // The held target itself was changed, so no adjustment is laid over it.
             EXPECT_EQ(e.adjustment, std::nullopt);
         }},
        {"strength that is no number counts as 0.5", active_preferences(Mode::Manual), nothing,
         "strength", R"("high")",
         [](const Engine& e, const CommandRig&) {
             // Text counts as 0.5, so the kelvin equals that of the row which sends 0.5.
             EXPECT_EQ(e.strength_override, 0.5);
             EXPECT_EQ(e.prefs.manual.kelvin, 4250.0);
         }},
        {"strength beyond 1 counts as 1", active_preferences(Mode::Manual), nothing, "strength",
         "7", [](const Engine& e, const CommandRig&) { EXPECT_EQ(e.strength_override, 1.0); }},
        // activate and the setup actions
        {"activate clears the pause", 
         with(active_preferences(Mode::Schedule), [](Preferences& p) { p.paused_until_resume = true; }),
         [](Engine& e, FakeShell&) { e.notice = "Could not restore colors: x"; }, "activate", "null",
         [](const Engine& e, const CommandRig& rig) {
             EXPECT_FALSE(e.prefs.paused_until_resume);
             // The notice set up for this row must go together with the pause.
             EXPECT_EQ(e.notice, std::nullopt);
             // Setup is complete here, so the settings window is not opened;
             // ActivateBeforeSetupOpensTheSetupSection covers the other case.
             EXPECT_THAT(rig.shell->calls(), IsEmpty());
         }},
        {"saveStrength 1.7 saves 1 and drops the adjustment", active_preferences(Mode::Schedule),
         [](Engine& e, FakeShell&) {
             e.adjustment = held_red;
             e.strength_override = 0.2;
         },
         "saveStrength", "1.7",
         [](const Engine& e, const CommandRig& rig) {
             // 1.7 lies above the range and is stored as its upper end.
             EXPECT_EQ(e.prefs.strength, 1.0);
             EXPECT_EQ(e.adjustment, std::nullopt);
             // The override has to go, or the view would go on showing it in place of the saved
             // strength.
             EXPECT_EQ(e.strength_override, std::nullopt);
             expect_saved(rig);
         }},
        {"saveStrength that is no number saves 0.5",
         with(active_preferences(Mode::Schedule), [](Preferences& p) { p.strength = 0.9; }),
         nothing, "saveStrength", "[]",
         [](const Engine& e, const CommandRig&) { EXPECT_EQ(e.prefs.strength, 0.5); }},
        {"restartSetup", active_preferences(Mode::Schedule), nothing, "restartSetup", "null",
         [](const Engine& e, const CommandRig& rig) {
             // Setup starts over with an open-ended pause, which the completeSetup rows below show
             // being lifted.
             EXPECT_FALSE(e.prefs.completed_setup);
             EXPECT_TRUE(e.prefs.paused_until_resume);
             EXPECT_TRUE(e.is_paused());
             expect_saved(rig);
         }},
        {"completeSetup in sun mode without a city falls back to the clock",
         with(Preferences{}, [](Preferences& p) { p.mode = Mode::Sun; }), nothing,
         "completeSetup", "null",
         [](const Engine& e, const CommandRig& rig) {
             // The starting preferences ask for sun mode without a location, so the action has to
             // change the mode to Schedule.
             EXPECT_EQ(e.prefs.mode, Mode::Schedule);
             EXPECT_TRUE(e.prefs.completed_setup);
             EXPECT_FALSE(e.prefs.paused_until_resume);
             EXPECT_FALSE(e.is_paused());
             // The default preferences want launch at login, so completing setup turns it on.
             EXPECT_TRUE(rig.shell->launch_at_login);
             expect_saved(rig);
         }},
        {"completeSetup in manual mode takes the day target",
         with(Preferences{},
              [](Preferences& p) {
                  // held_red and the timed pause are leftovers that completing setup must replace
                  // or clear.
                  p.mode = Mode::Manual;
                  p.manual = held_red;
                  p.pause_until = noon + 600;
              }),
         nothing, "completeSetup", "null",
         [](const Engine& e, const CommandRig&) {
             // The day target, 6500 K at full brightness, takes the place of held_red.
             EXPECT_EQ(e.prefs.manual, (RawTarget{6500.0, 1.0, false, false}));
             EXPECT_EQ(e.prefs.pause_until, std::nullopt);
             EXPECT_FALSE(e.is_paused());
         }},
        {"completeSetup keeps launch at login off when unwanted",
         with(Preferences{}, [](Preferences& p) { p.launch_at_login = false; }), nothing,
         "completeSetup", "null",
         [](const Engine&, const CommandRig& rig) {
             // The shell is asked for the present state but not told to change it, as it is off
             // already.
             EXPECT_THAT(rig.shell->calls(), ElementsAre("launch_at_login_enabled"));
         }},
        {"returnToSchedule drops the held preset and the adjustment",
         with(active_preferences(Mode::Schedule), [](Preferences& p) { p.held_target = reading; }),
         [](Engine& e, FakeShell&) {
             // All the temporary values are set, so that each can be seen to go.
             e.adjustment = held_red;
             e.adjustment_until = five_pm;
             e.strength_override = 0.9;
         },
         "returnToSchedule", "null",
         [](const Engine& e, const CommandRig& rig) {
             // The held preset is part of the preferences, which is why returning to the schedule
             // is also expected to save.
             EXPECT_EQ(e.prefs.held_target, std::nullopt);
             EXPECT_EQ(e.adjustment, std::nullopt);
             EXPECT_EQ(e.adjustment_until, std::nullopt);
             EXPECT_EQ(e.strength_override, std::nullopt);
             expect_saved(rig);
         }},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRig rig(c.prefs, c.now);
        c.arrange(rig.engine_unlocked(), *rig.shell);
        const auto result =
            run_action(rig.app, *rig.engine, *rig.updates, c.action, parse(c.value));
        // Has to be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(result.has_value()) << result.error();
        // The returned view must show the preferences as they are after the action, not before it.
        EXPECT_EQ(result->prefs, rig.engine_unlocked().prefs);
        c.check(rig.engine_unlocked(), rig);
    }
}

// Default preferences have setup unfinished. Activation is then refused, but with a normal reply
// holding a paused view and not with an error.
TEST(RunActionTest, ActivateBeforeSetupOpensTheSetupSection) {
    CommandRig rig(Preferences{}, noon);
    const auto result = run_action(rig.app, *rig.engine, *rig.updates, "activate", json::Value());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->paused);
    // The window is brought back, shown and focused before the script runs in it; the order of the
    // calls is part of the check.
    EXPECT_THAT(rig.shell->calls(),
                ElementsAre("settings.unminimize", "settings.show", "settings.set_focus",
                            "settings.evaluate_script window.tawnlitOpen && "
                            "window.tawnlitOpen('setup')"));
    // The refused activation must leave the open-ended pause in place.
    EXPECT_TRUE(rig.engine_unlocked().prefs.paused_until_resume);
}

TEST(RunActionTest, ARefusalWithoutASettingsWindowStillAnswers) {
    CommandRig rig(Preferences{}, noon);
    // A new fake shell that has no settings window. The rig and its app each hold a pointer to the
    // shell, so both are replaced; otherwise the action and the check below would look at
    // different shells.
    rig.shell = std::make_shared<FakeShell>();
    rig.app.shell = rig.shell;
    const auto result = run_action(rig.app, *rig.engine, *rig.updates, "activate", json::Value());
    ASSERT_TRUE(result.has_value());
    EXPECT_THAT(rig.shell->calls(), IsEmpty());
}

// The state is asked for first, and the shell is told to change it when the answer differs from
// what is wanted. If the question itself fails, the state counts as off: a wanted setting is then
// enabled, even though the fake has it on, and an unwanted one is left alone.
TEST(SyncLaunchAtLoginTest, SwitchesOnlyWhatDiffers) {
    const struct {
        const char* name;
        bool wanted;
        bool enabled;
        // The shell call that is made to fail, or null for none.
        const char* failing;
        // The exact calls expected, in order, including one that fails.
        std::vector<std::string> calls;
    } cases[] = {
        {"wanted and off",
         true,
         false,
         nullptr,
         {"launch_at_login_enabled", "enable_launch_at_login"}},
        {"wanted and on", true, true, nullptr, {"launch_at_login_enabled"}},
        {"unwanted and on",
         false,
         true,
         nullptr,
         {"launch_at_login_enabled", "disable_launch_at_login"}},
        {"unwanted and off", false, false, nullptr, {"launch_at_login_enabled"}},
        {"wanted, unknown",
         true,
         true,
         "launch_at_login_enabled",
         {"launch_at_login_enabled", "enable_launch_at_login"}},
        {"unwanted, unknown", false, true, "launch_at_login_enabled", {"launch_at_login_enabled"}},
        {"enabling fails quietly",
         true,
         false,
         "enable_launch_at_login",
         {"launch_at_login_enabled", "enable_launch_at_login"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        shell.launch_at_login = c.enabled;
        if (c.failing != nullptr) {
            shell.fail(c.failing);
        }
        // There is no result to check, so a failed switch shows in the list of calls alone.
        sync_launch_at_login(shell, c.wanted);
        EXPECT_EQ(shell.calls(), c.calls);
    }
}

}  // namespace
}  // namespace tawnlit
