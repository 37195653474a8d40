/*
 * Fixes the exact output of the writers, byte for byte. One sample document is built in code and
 * compared with a pretty and a compact text, and both texts are then parsed and written again to
 * show that reading and writing agree. Smaller tables cover string escaping, scalars and empty
 * containers at top level, and numbers that came from parsed text. A change to the sample has to
 * be made in the builder and in both expected texts.
 */
#include "tawnlit/json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tawnlit::json {
namespace {

using namespace std::string_literals;

// Both sides are std::string so that an input with a zero byte keeps its full length.
struct StringCase {
    std::string input;
    std::string written;
};

TEST(AppendString, EscapesQuotesBackslashesAndControlCharactersOnly) {
    const StringCase cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\Users", R"("C:\\Users")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
        {"nul\0byte"s, R"("nul\u0000byte")"},
        {"a/b", R"("a/b")"},
        {"\x7f", "\"\x7f\""},
        {"Zürich · 東京 🌅", "\"Zürich · 東京 🌅\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // The "x" must still be in front afterwards, which shows that append_string leaves
        // existing content alone.
        std::string out = "x";
        append_string(out, c.input);
        EXPECT_EQ(out, "x" + c.written);

        // Parsing the expected text must give the input back, so the table cannot demand an escape
        // that the reader does not understand.
        const auto back = parse(c.written);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->as_string(), c.input);
    }
}

// Members are written in the order they are added, so the order of these calls has to match the
// expected texts.
Value raw_target(double kelvin, double brightness) {
    Value target = Value::object();
    target.add("kelvin", Value::number(kelvin));
    target.add("brightness", Value::number(brightness));
    target.add("redNight", Value::boolean(false));
    target.add("redOnly", Value::boolean(false));
    return target;
}

// Covers nesting in both kinds of container, empty ones, null, a negative integer and a number
// with no JSON form. Each reference returned by add or push_back is finished with before its
// parent gets another member, so keep that order when extending the sample.
Value sample_document() {
    Value root = Value::object();
    root.add("version", Value::unsigned_integer(2));
    root.add("mode", Value::string("schedule"));
    root.add("manual", raw_target(6500.0, 1.0));
    root.add("heldTarget", Value::null());
    root.add("sunsetOffset", Value::integer(-30));
    Value& phases = root.add("customPhases", Value::object());
    Value& comfort = phases.add("comfort", Value::object());
    comfort.add("day", raw_target(4500.0, 0.95));
    Value& presets = root.add("customPresets", Value::array());
    Value& preset = presets.push_back(Value::object());
    preset.add("id", Value::string("custom-1"));
    preset.add("target", raw_target(2700.0, 0.8));
    root.add("excludedDisplays", Value::array({Value::string("\\\\?\\DISPLAY#1"), Value::string("b")}));
    root.add("nested", Value::array({Value::array({Value::integer(1)}), Value::array()}));
    root.add("emptyObject", Value::object());
    // JSON has no NaN, so this number is written as null.
    root.add("pauseUntil", Value::number(std::numeric_limits<double>::quiet_NaN()));
    root.add("launchAtLogin", Value::boolean(true));
    return root;
}

// Compared exactly, white space included: two spaces per level, one space after each colon, empty
// containers kept on one line and no line feed at the end.
constexpr std::string_view sample_pretty = R"({
  "version": 2,
  "mode": "schedule",
  "manual": {
    "kelvin": 6500.0,
    "brightness": 1.0,
    "redNight": false,
    "redOnly": false
  },
  "heldTarget": null,
  "sunsetOffset": -30,
  "customPhases": {
    "comfort": {
      "day": {
        "kelvin": 4500.0,
        "brightness": 0.95,
        "redNight": false,
        "redOnly": false
      }
    }
  },
  "customPresets": [
    {
      "id": "custom-1",
      "target": {
        "kelvin": 2700.0,
        "brightness": 0.8,
        "redNight": false,
        "redOnly": false
      }
    }
  ],
  "excludedDisplays": [
    "\\\\?\\DISPLAY#1",
    "b"
  ],
  "nested": [
    [
      1
    ],
    []
  ],
  "emptyObject": {},
  "pauseUntil": null,
  "launchAtLogin": true
})";

// The compiler joins these adjacent literals without adding anything between them, so the line
// breaks in the source are not part of the text.
constexpr std::string_view sample_compact =
    R"({"version":2,"mode":"schedule","manual":{"kelvin":6500.0,"brightness":1.0,"redNight":false,)"
    R"("redOnly":false},"heldTarget":null,"sunsetOffset":-30,"customPhases":{"comfort":{"day":{)"
    R"("kelvin":4500.0,"brightness":0.95,"redNight":false,"redOnly":false}}},"customPresets":[{)"
    R"("id":"custom-1","target":{"kelvin":2700.0,"brightness":0.8,"redNight":false,"redOnly":false}}],)"
    R"("excludedDisplays":["\\\\?\\DISPLAY#1","b"],"nested":[[1],[]],"emptyObject":{},)"
    R"("pauseUntil":null,"launchAtLogin":true})";

TEST(WritePretty, LaysOutTheSettingsFileForm) {
    EXPECT_EQ(write_pretty(sample_document()), sample_pretty);
}

TEST(WriteCompact, HasNoWhiteSpace) {
    EXPECT_EQ(write_compact(sample_document()), sample_compact);
}

// Each form is read and written in both forms, so neither may lose anything the other needs. The
// NaN of the sample is no obstacle, because its null reads back as null and is written as null
// again.
TEST(Writers, ReadBackTheirOwnOutputUnchanged) {
    for (const std::string_view text : {sample_pretty, sample_compact}) {
        const auto parsed = parse(text);
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(write_pretty(*parsed), sample_pretty);
        EXPECT_EQ(write_compact(*parsed), sample_compact);
    }
}

// Scalars and empty containers look the same in both forms. The two differ once a container has
// elements, as the last check shows.
TEST(Writers, WriteScalarsAndEmptyContainersAtTopLevel) {
    const struct {
        Value value;
        const char* text;
    } cases[] = {
        {Value::null(), "null"},
        {Value::boolean(false), "false"},
        {Value::string("a\"b"), R"("a\"b")"},
        {Value::number(5.0), "5.0"},
        {Value::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value::unsigned_integer(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Value::object(), "{}"},
        {Value::array(), "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(write_compact(c.value), c.text);
        EXPECT_EQ(write_pretty(c.value), c.text);
    }
    EXPECT_EQ(write_pretty(Value::array({Value::integer(1), Value::object()})), "[\n  1,\n  {}\n]");
}

// A parsed integer keeps its digits, so a 23-digit one is not rounded to the precision of a double
// and "-0" keeps its sign. Other numbers get the usual double form: 1.50 becomes 1.5, 1E2 becomes
// 100.0 and 0.1e1 becomes 1.0.
TEST(Writers, KeepParsedIntegersAsWrittenAndReformatOtherNumbers) {
    const auto parsed = parse(R"([-0, 12345678901234567890123, 1.50, 1E2, 0.1e1, -0.0])");
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(write_compact(*parsed), "[-0,12345678901234567890123,1.5,100.0,1.0,-0.0]");
}

}  // namespace
}  // namespace tawnlit::json
