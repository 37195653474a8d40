/*
 * These tests fix the JSON form of the preferences in both directions: the exact text a record is
 * written as, the looser forms a reader accepts, and the exact words and position of each refusal.
 * Text is parsed to a JSON value and the record is built from that value, while writing goes the
 * other way. Reading clamps targets but leaves other out-of-range values alone, as the load from
 * disk normalises those later. The last tests skip the parser and call the readers on values built
 * in code.
 */
#include "tawnlit/model/preferences_json.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tawnlit {
namespace {

// A missing file is reported by the expectation, but the function goes on and returns empty text,
// so the caller's comparison fails as well.
std::string read_fixture(const char* name) {
    const std::filesystem::path path = std::filesystem::path(TAWNLIT_SOURCE_DIR) / "src/model/tests/data" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The record that full_preferences.json holds.
Preferences full_record() {
    Preferences prefs;
    prefs.completed_setup = true;
    prefs.mode = Mode::Sun;
    prefs.profile = Profile::Strict;
    prefs.manual = {4500.0, 0.95, true, false};
    // The reader turns the third member on whenever the fourth is set. A target written with false
    // and true there would not compare equal after reading back, so both are true.
    prefs.held_target = RawTarget{2000.0, 0.6, true, true};
    prefs.strength = 0.75;
    prefs.adjust_brightness = false;
    prefs.red_night = true;
    prefs.location = GeoLocation{"Berlin, Germany", 52.52437, 13.41053, "Europe/Berlin"};
    prefs.weekday_bed = 1320;
    prefs.weekday_wake = 390;
    // 0 is midnight, a valid time and not a sign that the value is missing.
    prefs.weekend_bed = 0;
    prefs.weekend_wake = 540;
    prefs.evening_time = 1110;
    prefs.morning_ramp = 5;
    prefs.evening_ramp = 180;
    prefs.sunset_offset = -120;
    prefs.wind_down_minutes = 0;
    // Inserted out of order: the file lists them in key order.
    prefs.custom_phases["strict"] = {
        {6000.0, 1.0, false, false}, {2700.0, 0.7, false, false}, {1500.0, 0.2, true, true}};
    prefs.custom_phases["comfort"] = {
        {6500.0, 1.0, false, false}, {3400.0, 0.85, false, false}, {1900.0, 0.5, true, false}};
    // The quotes, the backslash and the tab each need an escape in JSON, so this name tests
    // escaping on the way out and back.
    prefs.custom_presets = {{"custom-1", "Film \"night\"\\tab\t", {3200.0, 0.8, false, false}}};
    // In these raw strings each backslash is a single character. JSON needs it doubled, so the
    // fixture holds twice as many.
    prefs.excluded_displays = {
        R"(\\?\DISPLAY#DEL4321#5&1a2b3c&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7})",
        R"(\\.\DISPLAY2)",
    };
    prefs.paused_until_resume = false;
    // The half second makes sure the fraction is neither rounded nor cut off.
    prefs.pause_until = 1766150400.5;
    prefs.launch_at_login = false;
    return prefs;
}

TEST(PreferencesText, DefaultsAreWrittenByteForByte) {
    // The same fixture is what a first save must produce on disk, so a change to the defaults or
    // the layout needs the fixture changed too.
    EXPECT_EQ(preferences_to_text(Preferences{}), read_fixture("default_preferences.json"));
}

TEST(PreferencesText, EveryMemberIsWrittenInRecordOrderAndReadsBack) {
    const std::string text = preferences_to_text(full_record());
    EXPECT_EQ(text, read_fixture("full_preferences.json"));
    // Reading back guards against a fixture and a writer that agree on text the reader would
    // refuse or change.
    const auto read = preferences_from_text(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, full_record());
}

// JSON has no form for infinity or NaN. For pauseUntil null reads back as no value, but for
// strength the reader refuses null, so a record with such a strength would not load again.
TEST(PreferencesJson, NumbersThatAreNotFiniteBecomeNull) {
    Preferences prefs;
    prefs.pause_until = std::numeric_limits<double>::infinity();
    prefs.strength = std::numeric_limits<double>::quiet_NaN();
    const json::Value value = preferences_to_json(prefs);
    EXPECT_TRUE(value.find("pauseUntil")->is_null());
    EXPECT_TRUE(value.find("strength")->is_null());
}

TEST(PreferencesReader, AcceptsTheLenientForms) {
    struct Case {
        const char* what;
        const char* text;
        std::function<void(Preferences&)> expect;  // changes the defaults into the expected record
    };
    // The cases start from the defaults, so a member that the text leaves out must keep its
    // default value.
    const Case cases[] = {
        {"an empty object", "{}", [](Preferences&) {}},
        {"white space around the value", " \t\r\n{}\n ", [](Preferences&) {}},
        {"keys the record does not have", R"({"theme": {"deep": [1, {"x": null}]}, "Mode": 3, "mode": "sun"})",
         [](Preferences& p) { p.mode = Mode::Sun; }},
        {"an integer where a float is wanted", R"({"strength": 1, "pauseUntil": 17})",
         [](Preferences& p) {
             // An integer is accepted for a float, but not the reverse: 420.0 is refused for an
             // i32 in the table of errors below.
             p.strength = 1.0;
             p.pause_until = 17.0;
         }},
        {"a version beyond 2", R"({"version": 4294967295})", [](Preferences& p) { p.version = 4294967295U; }},
        {"integers at the ends of the i32 range", R"({"weekdayBed": -2147483648, "weekendBed": 2147483647})",
         [](Preferences& p) {
             // The reader checks only that the number fits an i32. Cutting it to a minute of the
             // day is left to the load.
             p.weekday_bed = -2147483648;
             p.weekend_bed = 2147483647;
         }},
        {"a target clamped while read", R"({"manual": {"kelvin": 9000, "brightness": 0, "redOnly": true}})",
         [](Preferences& p) { p.manual = {6500.0, 0.2, true, true}; }},
        {"a target with a low kelvin", R"({"heldTarget": {"kelvin": 1000, "brightness": 1.5}})",
         [](Preferences& p) { p.held_target = RawTarget{1500.0, 1.0, false, false}; }},
        {"null optionals", R"({"heldTarget": null, "location": null, "pauseUntil": null})", [](Preferences&) {}},
        {"a location that is not checked while read",
         R"({"location": {"name": "X", "latitude": 95, "longitude": 0, "timeZone": "nowhere"}})",
         [](Preferences& p) { p.location = GeoLocation{"X", 95.0, 0.0, "nowhere"}; }},
        {"mode and profile as objects", R"({"mode": {"manual": null}, "profile": {"strict": null}})",
         [](Preferences& p) {
             // An enum may also be an object whose single key is the name and whose value is null.
             // Another value or an empty object is refused.
             p.mode = Mode::Manual;
             p.profile = Profile::Strict;
         }},
        {"a short array of values in key order", R"([5, true, "manual", "strict", [3000, 0.5]])",
         [](Preferences& p) {
             // An array fills the members in record order and may stop early, as here after five.
             // Inside a target the first two values are required, and the flags left out are
             // false.
             p.version = 5;
             p.completed_setup = true;
             p.mode = Mode::Manual;
             p.profile = Profile::Strict;
             p.manual = {3000.0, 0.5, false, false};
         }},
        {"member records as arrays",
         R"({"location": ["Y", 1, 2, "UTC"], "customPresets": [["a", "A", [2000, 0.5, false, true]]],
             "customPhases": {"comfort": [[6000, 1], [3000, 1, true], [2000, 1, false, false]]}})",
         [](Preferences& p) {
             // The same array form works at every depth. In the preset the flags are false and
             // true, and the third member comes out true because the fourth is set.
             p.location = GeoLocation{"Y", 1.0, 2.0, "UTC"};
             p.custom_presets = {{"a", "A", {2000.0, 0.5, true, true}}};
             p.custom_phases["comfort"] = {
                 {6000.0, 1.0, false, false}, {3000.0, 1.0, true, false}, {2000.0, 1.0, false, false}};
         }},
        {"a custom phase key given twice keeps the last",
         R"({"customPhases": {"x": [[2000, 1], [2000, 1], [2000, 1]], "x": [[3000, 1], [3000, 1], [3000, 1]]}})",
         [](Preferences& p) {
             // Keys of this map are free names, so a repeated one replaces the earlier entry. A
             // repeated member of a record is an error instead.
             const RawTarget t{3000.0, 1.0, false, false};
             p.custom_phases["x"] = {t, t, t};
         }},
        {"a whole array of 25 values",
         R"([2, false, "schedule", "comfort", [6500, 1], null, 0.5, true, false, null, 1380, 420, 1410, 480,
             1080, 45, 60, 0, 180, {}, [], ["k"], true, null, false])",
         [](Preferences& p) {
             // All the other values in the array equal the defaults, so only these two members
             // change. One value more is refused below.
             p.excluded_displays = {"k"};
             p.launch_at_login = false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences expected;
        c.expect(expected);
        const auto read = preferences_from_text(c.text);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, expected);
    }
}

// Compares the whole error text, so a change of wording or of the reported position breaks this
// test.
TEST(PreferencesReader, RefusesWithTheDescriptionAndPosition) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Columns count from 1 and point at the start of what is wrong. In the first case the second
    // "mode" opens at column 18. A missing field has no place of its own, so the enclosing
    // object's is given: `{"manual":` takes 10 characters, hence column 11. An array that is too
    // short is reported where it opens, one that is too long at its first extra element. Numbers
    // are quoted as spelled, so 4.2e2 is not turned into 420.
    const Case cases[] = {
        {R"({"mode":"manual","mode":"sun"})", "duplicate field `mode` at line 1 column 18"},
        {"{\n  \"manual\": {\"kelvin\": 1, \"brightness\": 1,\n    \"kelvin\": 2}\n}",
         "duplicate field `kelvin` at line 3 column 5"},
        {R"({"weekdayBed":420.0})", "invalid type: floating point `420.0`, expected i32 at line 1 column 15"},
        {R"({"weekdayBed":4.2e2})", "invalid type: floating point `4.2e2`, expected i32 at line 1 column 15"},
        {R"({"windDownMinutes":2147483648})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 20"},
        {R"({"sunsetOffset":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 17"},
        {R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 12"},
        {R"({"completedSetup":1})", "invalid type: integer `1`, expected a boolean at line 1 column 19"},
        {R"({"manual":{"kelvin":1}})", "missing field `brightness` at line 1 column 11"},
        {R"({"location":{"name":"X","latitude":1,"longitude":2}})", "missing field `timeZone` at line 1 column 13"},
        {R"({"mode":"Manual"})",
         "unknown variant `Manual`, expected one of `manual`, `schedule`, `sun` at line 1 column 9"},
        {R"({"mode":{"night":null}})",
         "unknown variant `night`, expected one of `manual`, `schedule`, `sun` at line 1 column 10"},
        {R"({"profile":"x"})", "unknown variant `x`, expected `comfort` or `strict` at line 1 column 12"},
        {R"({"mode":{"sun":1}})", "invalid type: integer `1`, expected unit variant at line 1 column 16"},
        {R"({"mode":{}})", "invalid value: map, expected map with a single key at line 1 column 9"},
        {R"({"mode":2})", "invalid type: integer `2`, expected enum Mode at line 1 column 9"},
        {R"({"manual":"warm"})", "invalid type: string \"warm\", expected struct RawTarget at line 1 column 11"},
        {R"({"manual":null})", "invalid type: null, expected struct RawTarget at line 1 column 11"},
        {R"({"manual":[6500]})", "invalid length 1, expected struct RawTarget with 4 elements at line 1 column 11"},
        {R"({"manual":[1,2,true,false,5]})", "invalid length 5, expected fewer elements in array at line 1 column 27"},
        {R"({"location":["a",1,2]})", "invalid length 3, expected struct GeoLocation with 4 elements at line 1 column 13"},
        {R"({"customPresets":[["a","b"]]})",
         "invalid length 2, expected struct DisplayPreset with 3 elements at line 1 column 19"},
        {R"({"customPhases":{"comfort":[[2000,1]]}})",
         "invalid length 1, expected struct PhaseSettings with 3 elements at line 1 column 28"},
        {R"({"customPhases":{"comfort":{"day":[2000,1],"evening":[2000,1]}}})",
         "missing field `night` at line 1 column 28"},
        {R"({"customPhases":[]})", "invalid type: sequence, expected a map at line 1 column 17"},
        {R"({"customPresets":[{"id":"a","name":"b","target":{"kelvin":"hot","brightness":1}}]})",
         "invalid type: string \"hot\", expected f64 at line 1 column 59"},
        {R"({"excludedDisplays":[1]})", "invalid type: integer `1`, expected a string at line 1 column 22"},
        {R"({"excludedDisplays":"all"})", "invalid type: string \"all\", expected a sequence at line 1 column 21"},
        {R"({"strength":null})", "invalid type: null, expected f64 at line 1 column 13"},
        {R"({"pauseUntil":"soon"})", "invalid type: string \"soon\", expected f64 at line 1 column 15"},
        {"true", "invalid type: boolean `true`, expected struct Preferences at line 1 column 1"},
        {"[2,false,\"schedule\",\"comfort\",[6500,1],null,0.5,true,false,null,1380,420,1410,480,1080,45,60,0,180,"
         "{},[],[],true,null,true,0]",
         "invalid length 26, expected fewer elements in array at line 1 column 124"},
        // A wrong type fails the whole read even after good keys.
        {R"({"mode":"sun","weekdayBed":"late"})", "invalid type: string \"late\", expected i32 at line 1 column 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = preferences_from_text(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(PreferencesReader, MemberRecordsReadFromBuiltValues) {
    // The preferences patch and the state object work on values built in code.
    const auto target = raw_target_from_json(raw_target_to_json({1200.0, 0.1, false, true}));
    // Values built in code get the same clamping as parsed text: 1200 becomes 1500, 0.1 becomes
    // 0.2, and the fourth member switches the third on.
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, (RawTarget{1500.0, 0.2, true, true}));

    const GeoLocation place{"Tokyo, Japan", 35.6895, 139.69171, "Asia/Tokyo"};
    // The reader returns a result that may hold an error. It equals the record only if it holds a
    // value, so a refusal fails here too.
    EXPECT_EQ(geo_location_from_json(geo_location_to_json(place)), place);
    const DisplayPreset preset{"id", "Name", {3000.0, 0.5, true, false}};
    EXPECT_EQ(display_preset_from_json(display_preset_to_json(preset)), preset);
    const PhaseSettings phases{{6000.0, 1.0, false, false}, {3000.0, 0.8, false, false}, {2000.0, 0.5, true, true}};
    EXPECT_EQ(phase_settings_from_json(phase_settings_to_json(phases)), phases);

    json::Value merged = preferences_to_json(Preferences{});
    // Swaps one member's value in place, which gives a complete object with a single wrong type.
    for (json::Member& member : merged.as_object()) {
        if (member.key == "weekdayBed") {
            member.value = json::Value::string("late");
        }
    }
    EXPECT_EQ(preferences_from_json(merged).error(), "invalid type: string \"late\", expected i32 at line 1 column 1");
}

// The page actions read their choices with the same reader, giving their own
// words for a value of another type.
TEST(NamedChoice, ReadsTheIndexOfANameAndListsTheAcceptedNames) {
    // "red" is also the beginning of "redOnly", so a reader that matched prefixes could confuse
    // the two.
    constexpr std::array<std::string_view, 3> styles{"warm", "red", "redOnly"};
    for (const char* text : {R"("red")", R"({"red":null})"}) {
        SCOPED_TRACE(text);
        const auto value = json::parse(text);
        ASSERT_TRUE(value);
        // The result is the place in the list, counted from 0, so the order of the names matters
        // to callers.
        EXPECT_EQ(read_named_choice(*value, styles, "a style"), 1u);
    }
    const auto wrong_type = read_named_choice(json::Value::integer(3), styles, "a style");
    ASSERT_FALSE(wrong_type);
    // The description stands apart from the position here, and the caller's own words follow
    // "expected".
    EXPECT_EQ(wrong_type.error().description, "invalid type: integer `3`, expected a style");

    // The wording depends on the number of names: one stands alone, two are joined by "or", as in
    // the profile error above, and three follow "one of".
    constexpr std::array<std::string_view, 1> single{"only"};
    EXPECT_EQ(unknown_variant_text("x", single), "unknown variant `x`, expected `only`");
    EXPECT_EQ(unknown_variant_text("x", styles), "unknown variant `x`, expected one of `warm`, `red`, `redOnly`");
}

}  // namespace
}  // namespace tawnlit
