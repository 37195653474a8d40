/*
 * Checks how the state of an engine and its updates becomes an AppView, and how that view is
 * written as JSON. Most tests set up a CommandRig with preferences, an instant and sometimes a
 * time zone, alter the engine or updates behind it, and then build a view. build_app_view takes
 * both shared states and can fail, while view_of_engine needs the engine alone. The results are
 * compared as struct fields or as JSON text, the latter through the helpers serialised and key_of.
 * A rig belongs to one test or one loop round, so changes made to its state do not reach another
 * case.
 */
#include "tawnlit/commands/app_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "tawnlit/json/json.h"
#include "tawnlit/model/preferences_json.h"

namespace tawnlit {
namespace {

using testing::active_preferences;
using testing::CommandRig;
using testing::instant_at;

// Wednesday 2025-06-11 12:00 UTC: Daylight under the default schedule, with
// Warming next at 17:00.
const double wednesday_noon = instant_at("UTC", 2025, 6, 11, 12, 0);

// The compact JSON of one key of a serialised view.
std::string key_of(const std::string& serialised, std::string_view key) {
    // Failures come back as plain text instead of stopping the test, so the caller's EXPECT_EQ
    // prints the parser's message beside the value it wanted.
    const auto parsed = json::parse(serialised);
    if (!parsed) {
        return "unparsable: " + parsed.error().message();
    }
    // An absent key yields the bare word missing, which differs both from null, a key present
    // without a value, and from a JSON string, which keeps its quotes.
    const json::Value* value = parsed->find(key);
    return value == nullptr ? "missing" : json::write_compact(*value);
}

// Uses EXPECT and not ASSERT because gtest's ASSERT macros return without a value and so need a
// void function. After a failure the caller goes on with an empty string. The streamed error() is
// evaluated only when the check fails.
std::string serialised(const AppView& view) {
    const auto text = serialize_app_view(view);
    EXPECT_TRUE(text.has_value()) << text.error();
    return text.value_or("");
}

// Compares the whole document as one string, so a renamed, moved, added or dropped key fails here,
// as does a changed default. A new field in the view or the preferences has to be added to the
// expected text at its place in the order.
TEST(AppViewTest, WritesTheManualStateAsCompactJsonInKeyOrder) {
    Preferences prefs = active_preferences(Mode::Manual);
    prefs.manual = RawTarget{4000.0, 0.8, false, false};
    // The quotes in the name exercise escaping. The preset must show up twice: under customPresets
    // in the preferences, and after the five built-in ones in the view's own presets list.
    prefs.custom_presets = {{"mine", "Mine \"quoted\"", RawTarget{3000.0, 0.5, true, false}}};
    // The extra half second shows that nowFraction keeps parts of a second: 43200.5 / 86400 =
    // 0.500005787037037.
    CommandRig rig(prefs, wednesday_noon + 0.5);
    rig.backend->capabilities =
        Capabilities{ColorMethod::GammaRamp, true, true, true, 1500.0, std::nullopt};
    // The key holds backslashes and the name a non-ASCII letter and a line break. Backslashes are
    // doubled and the break becomes \n in the JSON, while the letter stays as it is.
    rig.backend->displays = {{"\\\\?\\DISPLAY#1", "Bildschirm Süd\n", true}};

    // Raw literals hold the JSON exactly as written, so a backslash here is one character of the
    // output. Whole kelvins carry .0 because they are doubles; minutes such as 1380 and the
    // phaseId are integers and do not.
    const std::string expected =
        R"({"prefs":{"version":2,"completedSetup":true,"mode":"manual","profile":"comfort",)"
        R"("manual":{"kelvin":4000.0,"brightness":0.8,"redNight":false,"redOnly":false},)"
        R"("heldTarget":null,"strength":0.5,"adjustBrightness":true,"redNight":false,)"
        R"("location":null,"weekdayBed":1380,"weekdayWake":420,"weekendBed":1410,)"
        R"("weekendWake":480,"eveningTime":1080,"morningRamp":45,"eveningRamp":60,)"
        R"("sunsetOffset":0,"windDownMinutes":180,"customPhases":{},"customPresets":[)"
        R"({"id":"mine","name":"Mine \"quoted\"","target":{"kelvin":3000.0,"brightness":0.5,)"
        R"("redNight":true,"redOnly":false}}],"excludedDisplays":[],"pausedUntilResume":false,)"
        R"("pauseUntil":null,"launchAtLogin":true},)"
        R"("paused":false,"phase":"Manual","phaseId":0,)"
        R"("nextText":"Your chosen colors stay until you change them.",)"
        R"("target":{"kelvin":4000.0,"brightness":0.8,"redNight":false,"redOnly":false},)"
        R"("targetLabel":"4000 K","strength":0.5,"hasAdjustment":false,"holdingPreset":false,)"
        R"("adjustmentText":"","presets":[)"
        R"({"id":"daylight","name":"Daylight","target":{"kelvin":6500.0,"brightness":1.0,"redNight":false,"redOnly":false}},)"
        R"({"id":"coding","name":"Coding","target":{"kelvin":5000.0,"brightness":0.95,"redNight":false,"redOnly":false}},)"
        R"({"id":"reading","name":"Reading","target":{"kelvin":4500.0,"brightness":0.9,"redNight":false,"redOnly":false}},)"
        R"({"id":"evening","name":"Evening","target":{"kelvin":3000.0,"brightness":0.8,"redNight":false,"redOnly":false}},)"
        R"({"id":"bedtime","name":"Bedtime","target":{"kelvin":2000.0,"brightness":0.6,"redNight":false,"redOnly":false}},)"
        R"({"id":"mine","name":"Mine \"quoted\"","target":{"kelvin":3000.0,"brightness":0.5,"redNight":true,"redOnly":false}}],)"
        R"("capabilities":{"method":"gammaRamp","perDisplay":true,"dimming":true,"redStyles":true,)"
        R"("minKelvin":1500.0,"note":null},)"
        R"("displays":[{"key":"\\\\?\\DISPLAY#1","name":"Bildschirm Süd\n","builtIn":true}],)"
        R"("banner":null,"needsLocation":false,"timeZone":"UTC","sunrise":null,"sunset":null,)"
        R"("nowFraction":0.500005787037037,"segments":[],"fallback":null,"version":"1.1.0",)"
        R"("updateVersion":null,"updateError":null})";
    const auto view = build_app_view(*rig.engine, *rig.updates);
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(serialised(*view), expected);
}

// One engine state, and what the view shows of it: each key's compact JSON.
struct StateCase {
    // Goes into the trace, so a failure tells which state it belongs to.
    const char* name;
    Preferences prefs;
    std::string_view zone;
    // Runs on the finished rig just before the view is built, for state that preferences cannot
    // express or that depends on the engine's now or evaluation.
    std::function<void(Engine&)> arrange;
    // Keys with their compact JSON, so an expected string includes its own quotes. Keys left out
    // are not compared.
    std::vector<std::pair<std::string_view, std::string>> expected;
};

// The same colors as the built-in Reading preset.
RawTarget reading_target() { return RawTarget{4500.0, 0.9, false, false}; }

// Takes the preferences by value, so the change lands on a copy and a case can be written as a
// single expression inside the table.
Preferences with(Preferences prefs, const std::function<void(Preferences&)>& change) {
    change(prefs);
    return prefs;
}

// Covers the texts that depend on which state wins when several could apply. A new state needs a
// case here, and one more if it can coincide with an existing state.
TEST(AppViewTest, ShowsEachEngineStateWithItsTexts) {
    const auto nothing = [](Engine&) {};
    // Several cases fix a precedence or a limit. Unfinished setup wins over an apply error, and a
    // held target counts in schedule mode but not in manual mode. A pause holds only while now is
    // before pause_until, so one ending exactly now is over. Clock times use the case's zone:
    // 12:00 UTC is 14:00 in Berlin in June, and 900 s more gives 14:15.
    const StateCase cases[] = {
        {"following the schedule",
         active_preferences(Mode::Schedule),
         "UTC",
         nothing,
         {{"paused", "false"},
          {"phase", R"("Daylight")"},
          {"phaseId", "2"},
          {"nextText", R"("Warming at 17:00.")"},
          {"targetLabel", R"("6500 K")"},
          {"hasAdjustment", "false"},
          {"adjustmentText", R"("")"},
          {"nowFraction", "0.5"}}},
        {"setup not completed, whatever else holds",
         Preferences{},
         "UTC",
         [](Engine& engine) { engine.apply_error = "Windows refused to change the colors of: A."; },
         {{"paused", "true"},
          {"phase", R"("Paused")"},
          {"nextText", R"("Finish setup to choose how your screen follows the day.")"}}},
        {"sun mode without a city",
         active_preferences(Mode::Sun),
         "Europe/Berlin",
         nothing,
         {{"paused", "true"},
          {"phase", R"("Paused")"},
          {"phaseId", "0"},
          {"nextText", R"("Choose a city for Follow the Sun, or use a clock schedule.")"},
          {"needsLocation", "true"},
          {"segments", "[]"},
          {"sunrise", "null"},
          {"fallback", "null"},
          {"timeZone", R"("Europe/Berlin")"}}},
        {"a held preset",
         with(active_preferences(Mode::Schedule),
              [](Preferences& p) { p.held_target = reading_target(); }),
         "UTC",
         nothing,
         {{"paused", "false"},
          {"phase", R"("Preset held")"},
          {"nextText", R"("Your settings are held until you return to schedule.")"},
          {"holdingPreset", "true"},
          {"hasAdjustment", "true"},
          {"adjustmentText", R"("Held until you return to schedule")"},
          {"targetLabel", R"("4500 K")"}}},
        {"a held preset in manual mode holds nothing",
         with(active_preferences(Mode::Manual),
              [](Preferences& p) { p.held_target = reading_target(); }),
         "UTC",
         nothing,
         {{"phase", R"("Manual")"}, {"holdingPreset", "false"}, {"hasAdjustment", "false"}}},
        {"an apply error",
         active_preferences(Mode::Schedule),
         "UTC",
         [](Engine& engine) { engine.apply_error = "Windows refused to change the colors of: A."; },
         {{"paused", "true"},
          {"phase", R"("Paused")"},
          {"nextText", R"("Windows refused to change the colors of: A.")"}}},
        {"paused until activated",
         with(active_preferences(Mode::Schedule),
              [](Preferences& p) { p.paused_until_resume = true; }),
         "UTC",
         nothing,
         {{"paused", "true"}, {"nextText", R"("Original colors until you activate Tawnlit.")"}}},
        {"paused for a quarter of an hour",
         active_preferences(Mode::Schedule),
         "Europe/Berlin",
         [](Engine& engine) { engine.prefs.pause_until = engine.now + 900.0; },
         {{"paused", "true"}, {"nextText", R"("Resumes at 14:15.")"}}},
        {"a pause that ends now no longer shows",
         active_preferences(Mode::Schedule),
         "UTC",
         [](Engine& engine) { engine.prefs.pause_until = engine.now; },
         {{"paused", "false"}, {"nextText", R"("Warming at 17:00.")"}}},
        {"an adjustment until the next change",
         active_preferences(Mode::Schedule),
         "UTC",
         [](Engine& engine) {
             // Brightness stays at 1.0 and only the kelvin moves, so the label turns to 5000 K
             // while the phase is still Daylight.
             engine.adjustment = RawTarget{5000.0, 1.0, false, false};
             // Dereferences the evaluation, so the rig must already have evaluated the schedule.
             // The next change is the start of Warming, which gives the 17:00 in both texts.
             engine.adjustment_until = engine.evaluation->next_change;
         },
         {{"phase", R"("Daylight")"},
          {"nextText", R"("Your adjustment lasts until 17:00.")"},
          {"adjustmentText", R"("Adjusted until 17:00")"},
          {"hasAdjustment", "true"},
          {"holdingPreset", "false"},
          {"targetLabel", R"("5000 K")"}}},
        {"a banner",
         active_preferences(Mode::Manual),
         "UTC",
         [](Engine& engine) {
             // The text ends in a parenthesis followed by a quote, which would close a plain raw
             // literal early; hence the x delimiter in the expected value.
             engine.notice = "Could not save local settings: disk full (os error 28)";
         },
         {{"banner", R"x("Could not save local settings: disk full (os error 28)")x"}}},
        {"saving disabled: its reason stays after Activate cleared the notice",
         active_preferences(Mode::Manual),
         "UTC",
         [](Engine& engine) {
             engine.saving_enabled = false;
             engine.saving_disabled_reason = "Your saved settings could not be read. x";
             // With the notice gone, the banner can come only from saving_disabled_reason, so
             // dismissing a notice does not hide that saving is off.
             engine.notice.reset();
         },
         {{"banner", R"("Your saved settings could not be read. x")"}}},
        {"saving disabled and its notice: shown once",
         active_preferences(Mode::Manual),
         "UTC",
         [](Engine& engine) {
             engine.saving_disabled_reason = "Your saved settings could not be read. x";
             // Equal texts must collapse into one; joining them blindly would show the same
             // sentence twice.
             engine.notice = engine.saving_disabled_reason;
         },
         {{"banner", R"("Your saved settings could not be read. x")"}}},
        {"saving disabled and a later notice: the reason first",
         active_preferences(Mode::Manual),
         "UTC",
         [](Engine& engine) {
             engine.saving_disabled_reason = "Your saved settings could not be read. x";
             // A different notice is appended to the reason after one space, so neither message
             // hides the other.
             engine.notice = "Could not restore colors: y";
         },
         {{"banner", R"("Your saved settings could not be read. x Could not restore colors: y")"}}},
        {"a temporary strength",
         active_preferences(Mode::Schedule),
         "UTC",
         [](Engine& engine) { engine.strength_override = 0.8; },
         {{"strength", "0.8"}}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, since arrange changes the engine in place.
        CommandRig rig(c.prefs, wednesday_noon, c.zone);
        c.arrange(rig.engine_unlocked());
        const std::string text = serialised(view_of_engine(rig.engine_unlocked()));
        for (const auto& [key, json] : c.expected) {
            SCOPED_TRACE(key);
            // EXPECT lets the remaining keys of the case be checked too, and both traces name the
            // case and the key.
            EXPECT_EQ(key_of(text, key), json);
        }
    }
}

// The kelvin is cut, not rounded: 3999.9 reads 3999 K, where rounding would give 4000 K. Either
// red style replaces the number, and with both flags set Red only wins over Red dominant.
TEST(AppViewTest, TargetLabelNamesTheRedStylesAndTruncatesTheKelvin) {
    const struct {
        RawTarget target;
        const char* label;
    } cases[] = {
        {{3999.9, 1.0, false, false}, "3999 K"},
        {{6500.0, 1.0, false, false}, "6500 K"},
        {{3999.9, 1.0, true, false}, "Red dominant"},
        {{3999.9, 1.0, true, true}, "Red only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Preferences prefs = active_preferences(Mode::Manual);
        prefs.manual = c.target;
        CommandRig rig(prefs, wednesday_noon);
        EXPECT_EQ(view_of_engine(rig.engine_unlocked()).target_label, c.label);
    }
}

// A failed check must not hide an update found earlier, so the two fields are filled independently
// of each other.
TEST(AppViewTest, ShowsAPendingUpdateAndALaterFailedCheckTogether) {
    CommandRig rig(active_preferences(Mode::Manual), wednesday_noon);
    rig.updates_unlocked().pending_update = testing::release("1.2.0");
    rig.updates_unlocked().check_error = "Could not check for updates: HTTP status 503";
    const auto view = build_app_view(*rig.engine, *rig.updates);
    ASSERT_TRUE(view.has_value()) << view.error();
    const std::string text = serialised(*view);
    EXPECT_EQ(key_of(text, "updateVersion"), R"("1.2.0")");
    EXPECT_EQ(key_of(text, "updateError"), R"("Could not check for updates: HTTP status 503")");
}

// An exception that leaves a scope holding the lock marks that state as failed. Building a view
// from it must then return an error naming the state, not a view of data that may be half changed.
TEST(AppViewTest, RefusesAStateWhoseHolderFailed) {
    CommandRig rig(active_preferences(Mode::Manual), wednesday_noon);
    try {
        // The guard needs a name: a temporary would release the lock at the end of this statement,
        // before the throw. As written, it is destroyed during unwinding, so the lock is free
        // again when build_app_view asks for it.
        auto guard = rig.updates->lock();
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
    const auto view = build_app_view(*rig.engine, *rig.updates);
    ASSERT_FALSE(view.has_value());
    EXPECT_THAT(view.error(), ::testing::HasSubstr("`updates`"));
}

TEST(AppViewTest, SamplesTheScheduleEveryQuarterHourFromLocalMidnight) {
    Preferences prefs = active_preferences(Mode::Schedule);
    prefs.red_night = true;
    CommandRig rig(prefs, wednesday_noon);
    const AppView view = view_of_engine(rig.engine_unlocked());
    ASSERT_EQ(view.segments.size(), 96u);
    for (int j = 0; j < 96; ++j) {
        // Exact equality is meant: both sides are the same division, j / 96.0, so a start built by
        // adding up steps could differ in its last bits.
        EXPECT_EQ(view.segments[j].start, j / 96.0) << j;
    }
    EXPECT_EQ(view.segments[48].kelvin, 6500.0);  // 12:00, Daylight
    EXPECT_EQ(view.segments[72].kelvin, 3400.0);  // 18:00, Evening
    EXPECT_EQ(view.segments[93].kelvin, 1500.0);  // 23:15, Bedtime in red: 1500 whatever its kelvin
    EXPECT_EQ(view.segments[0].kelvin, 1500.0);   // 00:00, still last night's Bedtime
    EXPECT_EQ(view.sunrise, std::nullopt);        // no sun times outside sun mode
    EXPECT_EQ(view.fallback, std::nullopt);
}

TEST(AppViewTest, SpansTwentyFourHoursOnADayOfTwentyThreeHours) {
    // 2025-03-30 in Berlin has 23 hours; the samples go on into the next day.
    const double noon = instant_at("Europe/Berlin", 2025, 3, 30, 12, 0);
    CommandRig rig(active_preferences(Mode::Schedule), noon, "Europe/Berlin");
    const AppView view = view_of_engine(rig.engine_unlocked());
    ASSERT_EQ(view.segments.size(), 96u);
    const double midnight = instant_at("Europe/Berlin", 2025, 3, 30, 0, 0);
    // The clock skips an hour that night, so local noon is only 11 hours after midnight: 39600 /
    // 86400 = 0.4583, not 0.5. The divisor stays at 24 hours, which keeps the fraction on the same
    // scale as the segments.
    EXPECT_DOUBLE_EQ(view.now_fraction, (noon - midnight) / 86'400.0);
    // 07:00 local on the next morning lies 23 h after midnight: segment 92,
    // the start of Morning from the night target.
    EXPECT_EQ(view.segments[92].kelvin, 2300.0);
}

TEST(AppViewTest, ClampsSunTimesOutsideTheLocalDay) {
    // Near the polar circle in June the sun is up for about 21 hours, from
    // about 01:30 to 22:30 UTC at longitude 0.
    const struct {
        const char* zone;
        // A pointer to member, so one loop can check the sunset in one case and the sunrise in the
        // other.
        std::optional<double> AppView::*clamped;
        double fraction;
    } cases[] = {
        // Local midnight at 15:00 UTC: the sunset comes more than a day later.
        {"Asia/Tokyo", &AppView::sunset, 1.0},
        // Local midnight at 07:00 UTC: the sunrise comes before it.
        {"America/Los_Angeles", &AppView::sunrise, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        Preferences prefs = active_preferences(Mode::Sun);
        prefs.location = GeoLocation{"Somewhere", 65.0, 0.0, c.zone};
        // No zone is passed to the rig; the local day comes from the location's own zone, as the
        // time_zone check below confirms.
        CommandRig rig(prefs, wednesday_noon);
        const AppView view = view_of_engine(rig.engine_unlocked());
        // Unclamped, the Tokyo sunset would lie about 31.5 hours after midnight, a fraction near
        // 1.31, and the Los Angeles sunrise about 5.5 hours before it, near -0.23. A missing time
        // would fail as well, since an empty optional does not equal a number.
        EXPECT_EQ(view.*c.clamped, c.fraction);
        EXPECT_EQ(view.time_zone, c.zone);
    }
}

// The two rigs differ in strength_override alone. The view's strength must follow it while the
// day's curve stays that of the saved preferences.
TEST(AppViewTest, SegmentsFollowTheSavedStrengthWhileATemporaryOneShows) {
    CommandRig saved(active_preferences(Mode::Schedule), wednesday_noon);
    CommandRig adjusted(active_preferences(Mode::Schedule), wednesday_noon);
    adjusted.engine_unlocked().strength_override = 0.8;
    const AppView adjusted_view = view_of_engine(adjusted.engine_unlocked());
    EXPECT_EQ(adjusted_view.strength, 0.8);
    EXPECT_EQ(adjusted_view.segments, view_of_engine(saved.engine_unlocked()).segments);
}

TEST(AppViewTest, GivesTheSunTimesOfTheDayAsFractions) {
    Preferences prefs = active_preferences(Mode::Sun);
    prefs.location = GeoLocation{"Berlin, Germany", 52.52437, 13.41053, "Europe/Berlin"};
    const double monday = instant_at("Europe/Berlin", 2025, 12, 15, 12, 0);
    // The rig's zone differs from the location's on purpose. Reckoned in UTC, the times would be
    // an hour off in December, far outside the tolerance.
    CommandRig rig(prefs, monday, "UTC");
    const AppView view = view_of_engine(rig.engine_unlocked());
    // Sunrise about 08:10:25, sunset about 15:52:26 local time.
    ASSERT_TRUE(view.sunrise && view.sunset);
    // Turns the fraction back into seconds since local midnight, here 29425, and allows one minute
    // for the approximation.
    EXPECT_NEAR(*view.sunrise * 86'400.0, 8 * 3600 + 10 * 60 + 25, 60.0);
    EXPECT_NEAR(*view.sunset * 86'400.0, 15 * 3600 + 52 * 60 + 26, 60.0);
    EXPECT_EQ(view.time_zone, "Europe/Berlin");
    EXPECT_EQ(view.segments.size(), 96u);
}

TEST(AppViewTest, AnInstantWithoutALocalDayHasNoDay) {
    const struct {
        double now;
        std::size_t segments;
    } cases[] = {
        {1e18, 0},  // beyond the calendar
        // Not a number: the day of instant 0, but no fraction of it.
        {std::numeric_limits<double>::quiet_NaN(), 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        CommandRig rig(active_preferences(Mode::Schedule), wednesday_noon);
        // Set after construction, so the rig itself starts from a valid instant and only the view
        // meets the odd one.
        rig.engine_unlocked().now = c.now;
        const AppView view = view_of_engine(rig.engine_unlocked());
        // Also rules out a NaN result, because NaN does not compare equal to 0.0.
        EXPECT_EQ(view.now_fraction, 0.0);
        EXPECT_EQ(view.segments.size(), c.segments);
    }
}

// Fills a view by hand, without an engine, to reach values a real state would hardly give. The
// expected pieces include the key and usually the following comma, so a number with extra digits
// cannot match by its beginning.
TEST(AppViewTest, WritesNumbersInTheirShortestForm) {
    AppView view;
    view.prefs.pause_until = 1'735'689'600.0;
    view.strength = 0.25;
    // Small numbers switch to an exponent between this value and the sunrise below: 0.00001 is
    // still written out, 1e-6 is not.
    view.now_fraction = 1e-6;
    view.capabilities.min_kelvin = 1e16;
    view.sunrise = 0.00001;
    // JSON has no NaN, so a time that is present but not a number is written as null, just like an
    // absent one.
    view.sunset = std::numeric_limits<double>::quiet_NaN();
    view.segments = {{0.0, 6500.0}, {1 / 96.0, 1500.0}};
    view.phase_id = 6;
    const std::string text = serialised(view);
    EXPECT_THAT(text, ::testing::HasSubstr(R"("pauseUntil":1735689600.0,)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("strength":0.25,)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("nowFraction":1e-6,)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("minKelvin":1e+16,)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("sunrise":0.00001,"sunset":null,)"));
    EXPECT_THAT(
        text,
        ::testing::HasSubstr(
            R"("segments":[{"start":0.0,"kelvin":6500.0},{"start":0.010416666666666666,"kelvin":1500.0}],)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("phaseId":6,)"));
}

TEST(AppViewTest, RefusesToWriteTextThatIsNotUtf8) {
    // Four different ways to break UTF-8: a byte that never occurs in it, a lead byte without its
    // continuation, an overlong form, and an encoded surrogate.
    const char* const names[] = {"\xff", "caf\xc3", "\xc0\xaf", "\xed\xa0\x80"};
    for (const char* name : names) {
        AppView view;
        view.displays = {{"key", name, false}};
        // The whole serialisation fails; the bad bytes are neither dropped nor replaced.
        EXPECT_FALSE(serialize_app_view(view).has_value()) << name;
    }
    AppView view;
    view.displays = {{"key", "Tórshavn 𝄞 \x01", false}};
    const auto text = serialize_app_view(view);
    ASSERT_TRUE(text.has_value());
    EXPECT_THAT(*text, ::testing::HasSubstr(R"("name":"Tórshavn 𝄞 \u0001")"));
}

}  // namespace
}  // namespace tawnlit
