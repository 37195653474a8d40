/*
 * Checks what a JSON patch does to an engine's preferences: one bad editable value leaves the
 * whole patch unapplied, yet the record is still normalised, saved and evaluated again. A table
 * pairs each patch text with the change expected on an already normalised record. One loop runs
 * the rows, each with its own engine and folder, and compares the record in memory, the record
 * loaded back from disk and the evaluation. The remaining tests cover the saved file's key count,
 * an adjustment that outlives a mode change, and an engine with saving turned off.
 */
#include "tawnlit/engine/preferences_patch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine_test_support.h"
#include "tawnlit/model/preferences_file.h"

namespace tawnlit {
namespace {

using testing::active_preferences;
using testing::BackendScript;
using testing::make_engine;
using testing::TempDir;

// Seconds since the Unix epoch: 20250 whole days of 86400 s plus 43200 s, so exactly 12:00 in UTC,
// the zone the expected evaluation uses.
constexpr double noon = 1'749'643'200.0;

// A record with something in every field a patch may clear, and one value
// out of range, which only normalisation repairs.
Preferences before_patch() {
    Preferences prefs = active_preferences(Mode::Sun);
    prefs.location = GeoLocation{"Tokyo, Japan", 35.6895, 139.69171, "Asia/Tokyo"};
    // Gives the switch to manual mode something to drop; the manual target below differs in every
    // number, so a mix-up of the two would show.
    prefs.held_target = RawTarget{4500, 0.9, false, false};
    prefs.manual = RawTarget{3000, 0.8, true, false};
    prefs.custom_phases["comfort"] = PhaseSettings{
        {6000, 1.0, false, false}, {3500, 0.9, false, false}, {2000, 0.6, true, true}};
    prefs.excluded_displays = {"DISPLAY2"};
    prefs.weekday_wake = -5;
    return prefs;
}

// Returns the raw bytes, so the test sees the keys really on disk rather than what the preferences
// loader makes of them. A file that can't be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The patch must be valid JSON even where it is to be refused, because the loop asserts that it
// parses. The change is a plain function pointer, so a lambda in the table can't capture anything.
struct PatchCase {
    const char* name;
    const char* patch;
    // Applies to the normalised record before the patch what the patch should change.
    void (*change)(Preferences& expected);
};

// For patches that are refused or hold nothing to apply. The expected record is still the
// normalised one, so the wake time goes from -5 to 0 even here.
void nothing(Preferences&) {}

// Each change writes the final value, after any clamping: a bed time of 1500 is expected as 1439,
// the last minute of a day (24 * 60 - 1). Rows with a repeated key rely on the parser accepting
// duplicates, so that the refusal comes from applying the patch.
const PatchCase patch_cases[] = {
    {"one clock time", R"({"weekdayBed": 1320})", [](Preferences& p) { p.weekday_bed = 1320; }},
    {"a clock time out of range is clamped", R"({"weekdayBed": 1500})",
     [](Preferences& p) { p.weekday_bed = 1439; }},
    {"a clock time with a fraction refuses the patch", R"({"weekdayBed": 420.0})", nothing},
    {"a clock time beyond 32 bits refuses the patch", R"({"weekdayBed": 3000000000})", nothing},
    {"one wrong type refuses the whole patch", R"({"mode": "schedule", "weekdayBed": "late"})", nothing},
    {"an unknown mode refuses the patch", R"({"mode": "night"})", nothing},
    {"a null location clears it", R"({"location": null})", [](Preferences& p) { p.location.reset(); }},
    {"a location in an unknown zone is read, then removed",
     R"({"location": {"name": "Base", "latitude": 1, "longitude": 2, "timeZone": "Mars/Base"}})",
     [](Preferences& p) { p.location.reset(); }},
    {"a location missing a key refuses the patch",
     R"({"location": {"name": "Berlin", "latitude": 52.5, "longitude": 13.4}})", nothing},
    {"a location replaces the old one",
     R"({"location": {"name": "Berlin, Germany", "latitude": 52.52437, "longitude": 13.41053, "timeZone": "Europe/Berlin"}})",
     [](Preferences& p) { p.location = GeoLocation{"Berlin, Germany", 52.52437, 13.41053, "Europe/Berlin"}; }},
    {"keys of their own actions are ignored, the others apply",
     R"({"completedSetup": false, "pausedUntilResume": true, "pauseUntil": 1900000000,
         "customPresets": [{"id": "x", "name": "X", "target": {"kelvin": 3000, "brightness": 1}}],
         "manual": {"kelvin": 2000, "brightness": 0.5}, "heldTarget": null, "version": 9,
         "weekendWake": 540})",
     [](Preferences& p) { p.weekend_wake = 540; }},
    {"keys the record does not have are ignored", R"({"redNight": true, "colour": "blue"})",
     [](Preferences& p) { p.red_night = true; }},
    {"a strict day above 6000 K is capped",
     R"({"customPhases": {"strict": {"day": {"kelvin": 6500, "brightness": 1},
         "evening": {"kelvin": 6500, "brightness": 0.9}, "night": {"kelvin": 1800, "brightness": 0.5, "redOnly": true}}}})",
     [](Preferences& p) {
         // Assigns the whole map, so the "comfort" set from before the patch must be gone. Only
         // the day is capped, from 6500 to 6000; the evening keeps its 6500.
         p.custom_phases = {{"strict", PhaseSettings{{6000, 1.0, false, false},
                                                     {6500, 0.9, false, false},
                                                     {1800, 0.5, true, true}}}};
     }},
    {"empty custom phases remove every set", R"({"customPhases": {}})",
     [](Preferences& p) { p.custom_phases.clear(); }},
    {"manual mode drops the held target and keeps manual", R"({"mode": "manual"})",
     [](Preferences& p) {
         p.mode = Mode::Manual;
         p.held_target.reset();
     }},
    {"a strength above range is clamped", R"({"strength": 2})", [](Preferences& p) { p.strength = 1.0; }},
    {"a null strength refuses the patch", R"({"strength": null})", nothing},
    {"the excluded displays are replaced whole", R"({"excludedDisplays": ["A", "B"]})",
     [](Preferences& p) { p.excluded_displays = {"A", "B"}; }},
    {"launch at login off", R"({"launchAtLogin": false})", [](Preferences& p) { p.launch_at_login = false; }},
    {"an editable key given twice refuses the patch", R"({"eveningTime": 1000, "eveningTime": 1100})",
     nothing},
    {"a key given twice inside a location refuses the patch",
     R"({"location": {"name": "A", "name": "B", "latitude": 1, "longitude": 2, "timeZone": "UTC"}})",
     nothing},
    {"a key the record does not have may come twice", R"({"colour": 1, "colour": 2, "eveningTime": 1000})",
     [](Preferences& p) { p.evening_time = 1000; }},
    {"null", "null", nothing},
    {"a string", R"("weekdayBed")", nothing},
    {"an array", R"([{"weekdayBed": 1320}])", nothing},
};

TEST(PreferencesPatch, MergesWholeOrNotAtAllThenNormalisesSavesAndRefreshes) {
    const auto script = std::make_shared<BackendScript>();
    for (const PatchCase& c : patch_cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so a file saved by an earlier row can't satisfy the check on
        // the saved record.
        TempDir dir;
        Engine engine = make_engine(before_patch(), dir.path(), script, noon);
        Preferences expected = before_patch();
        // Normalised before the change and not after it, so the table itself has to state the
        // repaired values instead of having them computed here.
        normalize_preferences(expected, &is_zone_name);
        c.change(expected);
        const auto patch = json::parse(c.patch);
        ASSERT_TRUE(patch.has_value()) << patch.error().message();

        apply_preferences_patch(engine, *patch);
        EXPECT_EQ(engine.prefs, expected);
        // The expected record got its 0 from normalize_preferences, so comparing the two records
        // alone would miss a -5 left standing on both sides. The literal catches that.
        EXPECT_EQ(engine.prefs.weekday_wake, 0) << "normalised in every case";

        const LoadedPreferences saved = load_preferences(dir.path(), &is_zone_name);
        EXPECT_EQ(saved.prefs, expected) << "saved in every case";
        EXPECT_EQ(engine.now, noon);
        // Computed from the expected record, so a stale evaluation from before the patch fails in
        // rows that alter the schedule. Where the location is cleared in sun mode, both sides are
        // empty.
        EXPECT_EQ(engine.evaluation, evaluate_schedule(expected, noon, Zone::utc()))
            << "refreshed in every case";
    }
}

TEST(PreferencesPatch, RewritesTheFileWithEveryKey) {
    TempDir dir;
    Engine engine = make_engine(active_preferences(Mode::Schedule), dir.path(),
                                std::make_shared<BackendScript>(), noon);
    apply_preferences_patch(engine, *json::parse(R"({"weekdayBed": 1320})"));

    const auto file = json::parse(read_file(dir.path() / preferences_file_name));
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->is_object());
    // The patch names one key, yet the whole record is written. Adding or removing a saved key
    // means changing this count.
    EXPECT_EQ(file->as_object().size(), 25u);
    EXPECT_EQ(file->find("weekdayBed")->as_int64(), 1320);
}

TEST(PreferencesPatch, ModeLeavesTheAdjustmentAlone) {
    TempDir dir;
    Engine engine = make_engine(active_preferences(Mode::Schedule), dir.path(),
                                std::make_shared<BackendScript>(), noon);
    engine.set_target(4000.0, std::nullopt, std::nullopt);
    // Taken after set_target, so the comparison below covers the patch alone and not whatever
    // setting the target did.
    const RawTarget manual_before = engine.prefs.manual;

    apply_preferences_patch(engine, *json::parse(R"({"mode": "sun"})"));
    EXPECT_EQ(engine.prefs.mode, Mode::Sun);
    EXPECT_TRUE(engine.adjustment);
    EXPECT_EQ(engine.prefs.manual, manual_before) << "unlike the mode action, nothing is copied";
    EXPECT_FALSE(engine.evaluation) << "sun mode without a city has no evaluation";
}

TEST(PreferencesPatch, TakesEffectInMemoryWhileSavingIsDisabled) {
    TempDir dir;
    Engine engine = make_engine(active_preferences(Mode::Schedule), dir.path(),
                                std::make_shared<BackendScript>(), noon);
    // Switched off before the patch, since applying it would otherwise write the file. The new
    // ramp must still reach the record, with no file and no notice left behind.
    engine.saving_enabled = false;
    apply_preferences_patch(engine, *json::parse(R"({"morningRamp": 30})"));
    EXPECT_EQ(engine.prefs.morning_ramp, 30);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / preferences_file_name));
    EXPECT_FALSE(engine.notice);
}

}  // namespace
}  // namespace tawnlit
