/*
 * Checks the rules that bring colour targets, locations and whole Preferences into their permitted
 * ranges, along with mode and profile names, red style codes and the built-in presets. Larger
 * tests walk a table of cases and use SCOPED_TRACE so that a failure names its row. The
 * normalisation tests go through one helper that works on a copy and supplies a fixed zone check,
 * so results do not depend on the zone data of the machine. Expected values, doubles included, are
 * compared exactly.
 */
#include "tawnlit/model/preferences.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tawnlit {
namespace {

// Used for inputs only: NaN is unequal even to itself, so an expected value holding it could never
// match.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A stand-in for the zone database: exact names only.
bool known_zone(std::string_view name) {
    return name == "UTC" || name == "Europe/Berlin" || name == "Asia/Tokyo";
}

// Takes its argument by value because normalize_preferences edits in place; a caller can therefore
// still compare the result with the untouched original.
Preferences normalized(Preferences prefs) {
    normalize_preferences(prefs, &known_zone);
    return prefs;
}

TEST(ClampTarget, ClampsNumbersAndImpliesRedFromRedOnly) {
    struct Case {
        RawTarget in;
        RawTarget out;
    };
    // Each target lists kelvin, brightness, red, red only. Finite numbers go to the nearest bound
    // of 1500 to 6500 K and 0.2 to 1.0, but a non-finite one takes the upper bound whatever its
    // sign: -inf kelvin becomes 6500, not 1500.
    const Case cases[] = {
        {{1000.0, 0.5, false, false}, {1500.0, 0.5, false, false}},
        {{9000.0, 0.5, false, false}, {6500.0, 0.5, false, false}},
        {{4000.0, 0.0, false, false}, {4000.0, 0.2, false, false}},
        {{4000.0, 1.5, false, false}, {4000.0, 1.0, false, false}},
        {{nan, nan, false, false}, {6500.0, 1.0, false, false}},
        {{inf, -inf, false, false}, {6500.0, 1.0, false, false}},
        {{-inf, inf, false, false}, {6500.0, 1.0, false, false}},
        {{1500.0, 0.2, false, true}, {1500.0, 0.2, true, true}},
        {{6500.0, 1.0, true, false}, {6500.0, 1.0, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.kelvin << " K, " << c.in.brightness << ", redOnly " << c.in.red_only);
        EXPECT_EQ(clamp_target(c.in), c.out);
    }
}

TEST(RedStyleCode, RedOnlyWinsOverRed) {
    EXPECT_EQ(red_style_code({4000.0, 1.0, false, false}), 0);
    EXPECT_EQ(red_style_code({4000.0, 1.0, true, false}), 1);
    EXPECT_EQ(red_style_code({4000.0, 1.0, true, true}), 2);
    // Red only without red is a combination that clamp_target would have changed, yet the code
    // must still be 2 for a target that was never clamped.
    EXPECT_EQ(red_style_code({4000.0, 1.0, false, true}), 2);
}

TEST(ModeAndProfileNames, RoundTripAndMatchExactly) {
    for (const Mode mode : {Mode::Manual, Mode::Schedule, Mode::Sun}) {
        EXPECT_EQ(parse_mode(mode_name(mode)), mode);
    }
    for (const Profile profile : {Profile::Comfort, Profile::Strict}) {
        EXPECT_EQ(parse_profile(profile_name(profile)), profile);
    }
    // The round trips above would pass with any consistent spelling, so the literal text is pinned
    // separately.
    EXPECT_EQ(mode_name(Mode::Sun), "sun");
    EXPECT_EQ(profile_name(Profile::Strict), "strict");
    EXPECT_FALSE(parse_mode("Manual"));
    EXPECT_FALSE(parse_mode("sun "));
    EXPECT_FALSE(parse_profile(""));
}

TEST(IsValidLocation, ChecksRangesFinitenessAndExactZoneName) {
    struct Case {
        const char* what;
        GeoLocation location;
        bool valid;
    };
    // The bounds are inclusive: 90.0 passes and 90.0001 fails. NaN needs its own row because every
    // ordered comparison with it is false, so a check written only as "below minimum or above
    // maximum" would let it through. The zone rows require the name to reach the zone check
    // unaltered; trimming or case folding beforehand would make them valid.
    const Case cases[] = {
        {"both bounds", {"", 90.0, -180.0, "UTC"}, true},
        {"other bounds", {"", -90.0, 180.0, "Asia/Tokyo"}, true},
        {"latitude beyond 90", {"", 90.0001, 0.0, "UTC"}, false},
        {"latitude 95", {"", 95.0, 0.0, "UTC"}, false},
        {"longitude beyond 180", {"", 0.0, -180.5, "UTC"}, false},
        {"latitude not a number", {"", nan, 0.0, "UTC"}, false},
        {"infinite longitude", {"", 0.0, inf, "UTC"}, false},
        {"zone in other letter case", {"", 52.5, 13.4, "europe/berlin"}, false},
        {"zone with a trailing blank", {"", 52.5, 13.4, "Europe/Berlin "}, false},
        {"empty zone", {"", 52.5, 13.4, ""}, false},
        {"unknown zone", {"", 52.5, 13.4, "Mars/Olympus"}, false},
        {"name is not looked at", {"\x01 anything", 52.5, 13.4, "Europe/Berlin"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_valid_location(c.location, &known_zone), c.valid);
    }
}

TEST(NormalizePreferences, DefaultsStayAsTheyAre) {
    // Defaults being a fixed point lets the tests below change one field and put any difference
    // down to that field.
    EXPECT_EQ(normalized(Preferences{}), Preferences{});
}

TEST(NormalizePreferences, ClampsIntegersIntoTheirRanges) {
    struct Case {
        // A pointer to member lets a single loop set and read whichever field the row names.
        std::int32_t Preferences::*member;
        const char* name;
        std::int32_t in;
        std::int32_t out;
    };
    // Clock times are minutes of the day, 0 to 1439, so 1440 becomes 1439 and does not wrap to 0.
    // The ramps have a floor of 5, whereas a wind-down of 0 is a legal value and stays.
    const Case cases[] = {
        {&Preferences::weekday_bed, "weekdayBed", -5, 0},
        {&Preferences::weekday_bed, "weekdayBed", 2000, 1439},
        {&Preferences::weekday_wake, "weekdayWake", 1440, 1439},
        {&Preferences::weekend_bed, "weekendBed", std::numeric_limits<std::int32_t>::min(), 0},
        {&Preferences::weekend_wake, "weekendWake", std::numeric_limits<std::int32_t>::max(), 1439},
        {&Preferences::evening_time, "eveningTime", -1, 0},
        {&Preferences::morning_ramp, "morningRamp", 0, 5},
        {&Preferences::morning_ramp, "morningRamp", 500, 120},
        {&Preferences::evening_ramp, "eveningRamp", 2, 5},
        {&Preferences::evening_ramp, "eveningRamp", 200, 180},
        {&Preferences::sunset_offset, "sunsetOffset", -500, -120},
        {&Preferences::sunset_offset, "sunsetOffset", 121, 120},
        {&Preferences::wind_down_minutes, "windDownMinutes", -1, 0},
        {&Preferences::wind_down_minutes, "windDownMinutes", 240, 180},
        {&Preferences::wind_down_minutes, "windDownMinutes", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.in);
        Preferences prefs;
        prefs.*c.member = c.in;
        EXPECT_EQ(normalized(prefs).*c.member, c.out);
    }
}

TEST(NormalizePreferences, RepairsStrengthAndVersion) {
    struct Case {
        double in;
        double out;
    };
    // A non-finite strength falls back to 0.5 and not to a bound: inf gives 0.5, while the finite
    // 1.7 gives 1.0.
    for (const Case c : {Case{nan, 0.5}, Case{inf, 0.5}, Case{-0.3, 0.0}, Case{1.7, 1.0}, Case{0.25, 0.25}}) {
        SCOPED_TRACE(c.in);
        Preferences prefs;
        prefs.strength = c.in;
        EXPECT_EQ(normalized(prefs).strength, c.out);
    }
    Preferences prefs;
    prefs.version = 7;
    // A version above 2 is brought down to 2 as well, not kept.
    EXPECT_EQ(normalized(prefs).version, 2U);
}

TEST(NormalizePreferences, HeldTargetOnlyOutsideManualMode) {
    const RawTarget held{3000.0, 0.8, false, false};
    for (const Mode mode : {Mode::Manual, Mode::Schedule, Mode::Sun}) {
        SCOPED_TRACE(mode_name(mode));
        Preferences prefs;
        prefs.mode = mode;
        prefs.held_target = held;
        const Preferences out = normalized(prefs);
        if (mode == Mode::Manual) {
            EXPECT_FALSE(out.held_target);
        } else {
            // Comparing an optional with a plain value is true only if it holds an equal value, so
            // a dropped target fails here too.
            EXPECT_EQ(out.held_target, held);
        }
    }
}

TEST(NormalizePreferences, RemovesOnlyInvalidLocations) {
    struct Case {
        const char* what;
        GeoLocation location;
        bool kept;
    };
    // An invalid location is removed as a whole; latitude 95 is not pulled back to 90 as an
    // integer setting would be.
    const Case cases[] = {
        {"latitude 95", {"North", 95.0, 10.0, "Europe/Berlin"}, false},
        {"unknown zone", {"Nowhere", 10.0, 10.0, "Europe/Nowhere"}, false},
        {"latitude exactly 90", {"Pole", 90.0, 0.0, "UTC"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences prefs;
        prefs.location = c.location;
        const Preferences out = normalized(prefs);
        // ASSERT leaves the test on a mismatch, so the dereference below never meets an empty
        // optional.
        ASSERT_EQ(out.location.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(*out.location, c.location);
        }
    }
}

TEST(NormalizePreferences, RepairsCustomDayAndEveningButNotNight) {
    const RawTarget red_only_target{6500.0, 1.0, true, true};
    // The evening brightness of 0.1 and the night kelvin of 1000 lie below the clamp's minimums,
    // which shows which of the phases get repaired.
    const PhaseSettings phases{red_only_target, {6500.0, 0.1, true, false}, {1000.0, 1.0, true, true}};
    Preferences prefs;
    prefs.custom_phases = {{"comfort", phases}, {"strict", phases}, {"mine", phases}};
    // This key merely starts with "strict", so its day must end at 6500 and not at the strict cap
    // of 6000.
    prefs.custom_phases["strict-ish"] = {{nan, nan, false, false}, {nan, 2.0, false, false}, {}};
    prefs.custom_phases["strict"].day.kelvin = nan;
    prefs.custom_phases.insert({"z", {{7000.0, 1.0, false, false}, {}, {}}});

    const Preferences out = normalized(prefs);

    // Both red flags have to be cleared; with red only left set, clamping would turn red on again.
    EXPECT_EQ(out.custom_phases.at("comfort").day, (RawTarget{6500.0, 1.0, false, false}));
    EXPECT_EQ(out.custom_phases.at("comfort").evening, (RawTarget{6500.0, 0.2, false, false}));
    // The night target is left as it is, even out of range.
    EXPECT_EQ(out.custom_phases.at("comfort").night, phases.night);
    // Only the "strict" day is capped, and a NaN day kelvin takes the cap.
    EXPECT_EQ(out.custom_phases.at("strict").day, (RawTarget{6000.0, 1.0, false, false}));
    EXPECT_EQ(out.custom_phases.at("strict").evening.kelvin, 6500.0);
    EXPECT_EQ(out.custom_phases.at("strict-ish").day, (RawTarget{6500.0, 1.0, false, false}));
    EXPECT_EQ(out.custom_phases.at("strict-ish").evening, (RawTarget{6500.0, 1.0, false, false}));
    // Other keys are clamped like the rest and kept.
    EXPECT_EQ(out.custom_phases.at("mine").day, (RawTarget{6500.0, 1.0, false, false}));
    EXPECT_EQ(out.custom_phases.at("z").day.kelvin, 6500.0);
    // The five keys are comfort, strict, mine, strict-ish and z: none is dropped and none added.
    EXPECT_EQ(out.custom_phases.size(), 5U);

    // Here the strict day starts at a finite 6500, so the cap is shown to lower an ordinary value
    // too, with no other profile stored.
    Preferences strict_only;
    strict_only.custom_phases["strict"] = phases;
    EXPECT_EQ(normalized(strict_only).custom_phases.at("strict").day.kelvin, 6000.0);
}

TEST(NormalizePreferences, LeavesManualHeldAndPresetTargetsAlone) {
    // Those were clamped when read or set; normalisation does not revisit them.
    Preferences prefs;
    // The mode must not be Manual, or the held target would be dropped before it could be
    // compared.
    prefs.mode = Mode::Schedule;
    prefs.manual = {9000.0, 0.0, false, true};
    prefs.held_target = RawTarget{100.0, 5.0, false, true};
    prefs.custom_presets = {{"p", "P", {1.0, 9.0, false, true}}};
    const Preferences out = normalized(prefs);
    EXPECT_EQ(out.manual, prefs.manual);
    EXPECT_EQ(out.held_target, prefs.held_target);
    EXPECT_EQ(out.custom_presets, prefs.custom_presets);
}

TEST(BuiltinPresets, FiveFixedPresetsInAFreshListEachCall) {
    const std::vector<DisplayPreset> expected{
        {"daylight", "Daylight", {6500.0, 1.0, false, false}},
        {"coding", "Coding", {5000.0, 0.95, false, false}},
        {"reading", "Reading", {4500.0, 0.9, false, false}},
        {"evening", "Evening", {3000.0, 0.8, false, false}},
        {"bedtime", "Bedtime", {2000.0, 0.6, false, false}},
    };
    std::vector<DisplayPreset> first = builtin_presets();
    // Vector equality fixes the order of the presets as well as their contents.
    EXPECT_EQ(first, expected);
    first[0].name = "Changed";
    first.pop_back();
    EXPECT_EQ(builtin_presets(), expected);
}

}  // namespace
}  // namespace tawnlit
