/*
 * Pins down what parse accepts, what it refuses and what it keeps of the text. Refusals are
 * checked for both the description and the line and column, so moving the point where the reader
 * notices an error breaks tests even if the wording stays. Accepted input is checked for nesting
 * limits, decoded strings, number spelling, member order and the position stored with each key and
 * value. The last test covers how a description and a position are joined into one message.
 */
#include "tawnlit/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tawnlit::json {
namespace {

using namespace std::string_literals;

// One text that must be refused, with the expected error. Lines and columns count from 1, and
// columns count bytes, not characters. The name serves to identify the row in a failure report.
struct Refusal {
    std::string name;
    std::string text;
    std::string description;
    std::uint32_t line;
    std::uint32_t column;
};

// Builds balanced nesting: depth 2 gives "[[]]". The depth must not be negative, as it is
// converted to an unsigned length.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The expected position follows from the kind of error. A bad token is reported at the first byte
// that does not fit, a bad escape at its backslash, invalid UTF-8 at the first byte of the
// sequence, and a number out of range at its first character. Input that ends early is reported
// one column past its last byte, and a trailing comma at the closing bracket after it.
TEST(Parse, RefusesMalformedInputWithWhereItWentWrong) {
    const std::string control = "control character (\\u0000-\\u001F) found while parsing a string";
    const Refusal refusals[] = {
        {"empty input", "", "EOF while parsing a value", 1, 1},
        {"only white space", " \n\t\r\n ", "EOF while parsing a value", 3, 2},
        {"byte-order mark", "\xEF\xBB\xBF{}", "unexpected byte-order mark", 1, 1},
        {"form feed as white space", "\f{}", "expected value", 1, 1},
        {"vertical tab as white space", "[1,\v2]", "expected value", 1, 4},
        {"non-breaking space as white space", "{}\xC2\xA0", "trailing characters", 1, 3},
        {"trailing characters", "{} x", "trailing characters", 1, 4},
        {"second value", "1 2", "trailing characters", 1, 3},
        {"trailing comma in array", "[1,\n 2,\n]", "trailing comma", 3, 1},
        {"trailing comma in object", "{\"a\": 1,}", "trailing comma", 1, 9},
        {"line comment", "{\n  // note\n}", "key must be a string", 2, 3},
        {"block comment", "/* x */ {}", "expected value", 1, 1},
        {"unquoted key", "{a: 1}", "key must be a string", 1, 2},
        {"single-quoted string", "['a']", "expected value", 1, 2},
        {"missing colon", "{\"a\" 1}", "expected `:`", 1, 6},
        {"missing comma in object", "{\"a\": 1 \"b\": 2}", "expected `,` or `}`", 1, 9},
        {"missing comma in array", "[1 2]", "expected `,` or `]`", 1, 4},
        {"unclosed array", "[1", "EOF while parsing a list", 1, 3},
        {"unclosed empty array", "[", "EOF while parsing a list", 1, 2},
        {"unclosed object", "{\"a\": 1", "EOF while parsing an object", 1, 8},
        {"value missing after comma", "[1,", "EOF while parsing a value", 1, 4},
        {"value missing after colon", "{\"a\":", "EOF while parsing a value", 1, 6},
        {"unclosed string", "\"abc", "EOF while parsing a string", 1, 5},
        {"leading zero", "01", "invalid number", 1, 2},
        {"negative leading zero", "[-012]", "invalid number", 1, 4},
        {"point without fraction digits", "1.", "invalid number", 1, 3},
        {"point without whole digits", ".5", "expected value", 1, 1},
        {"plus sign", "+1", "expected value", 1, 1},
        {"lone minus", "-", "invalid number", 1, 2},
        {"minus before letter", "-x", "invalid number", 1, 2},
        {"exponent without digits", "1e", "invalid number", 1, 3},
        {"exponent sign without digits", "1e+", "invalid number", 1, 4},
        {"fraction before exponent without digits", "1.e5", "invalid number", 1, 3},
        {"hexadecimal", "0x10", "trailing characters", 1, 2},
        {"infinity", "Infinity", "expected value", 1, 1},
        {"NaN", "NaN", "expected value", 1, 1},
        {"number too large", "[1e400]", "number out of range", 1, 2},
        {"negative number too large", "-1e400", "number out of range", 1, 1},
        {"misspelt literal", "[tru]", "invalid literal", 1, 5},
        {"capitalised literal", "True", "expected value", 1, 1},
        {"truncated literal", "nul", "EOF while parsing a value", 1, 4},
        {"129 levels", nested_arrays(129), "recursion limit exceeded", 1, 129},
        {"129 mixed levels", std::string(64, '[') + "{\"a\":" + std::string(64, '['), "recursion limit exceeded", 1,
         133},
        {"overlong slash", "\"\xC0\xAF\"", "invalid UTF-8", 1, 2},
        {"overlong three-byte form", "\"\xE0\x80\xAF\"", "invalid UTF-8", 1, 2},
        {"overlong four-byte form", "\"\xF0\x80\x80\xAF\"", "invalid UTF-8", 1, 2},
        {"surrogate encoded in UTF-8", "\"a\xED\xA0\x80\"", "invalid UTF-8", 1, 3},
        {"trailing surrogate encoded in UTF-8", "\"\xED\xBF\xBF\"", "invalid UTF-8", 1, 2},
        {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", "invalid UTF-8", 1, 2},
        {"truncated sequence before quote", "\"\xE2\x82\"", "invalid UTF-8", 1, 2},
        {"truncated sequence at end", "\"\xE2\x82", "invalid UTF-8", 1, 2},
        {"lone continuation byte", "\"\x80\"", "invalid UTF-8", 1, 2},
        {"byte 0xFF", "\"\xFF\"", "invalid UTF-8", 1, 2},
        {"byte 0xFE in a key", "{\"\xFE\": 1}", "invalid UTF-8", 1, 3},
        {"non-ASCII byte outside strings", "\xFF", "expected value", 1, 1},
        {"lone leading surrogate", R"(["\ud83d"])", "invalid unicode code point", 1, 3},
        {"leading surrogate before other text", R"("a\ud83dx")", "invalid unicode code point", 1, 3},
        {"leading surrogate before other escape", R"("\ud83d\n")", "invalid unicode code point", 1, 2},
        {"two leading surrogates", R"("\ud83d\ud83d")", "invalid unicode code point", 1, 2},
        {"lone trailing surrogate", R"("\ude00")", "invalid unicode code point", 1, 2},
        {"short unicode escape", R"("\u12")", "invalid escape", 1, 2},
        {"non-hex unicode escape", R"("\u12g4")", "invalid escape", 1, 2},
        {"bad second half of a pair", R"("\ud83d\uzzzz")", "invalid escape", 1, 8},
        {"unknown escape", R"("\x41")", "invalid escape", 1, 2},
        {"escaped single quote", R"("\'")", "invalid escape", 1, 2},
        {"raw tab in string", "\"a\tb\"", control, 1, 3},
        {"raw line feed in string", "{\n\"a\": \"x\ny\"}", control, 2, 8},
        {"raw NUL in string", "\"\0\""s, control, 1, 2},
        {"positions count bytes", "{\"é\": tx}", "invalid literal", 1, 9},
        {"CR is not a line break", "\r\r{\r\n x}", "key must be a string", 2, 2},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        const auto result = parse(r.text);
        // Must hold before error() is read. It also ends the test at the first text that is
        // wrongly accepted, so later rows do not run in that case.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description, r.description);
        EXPECT_EQ(result.error().position, (Position{r.line, r.column}));
    }
}

// Objects and arrays share one depth count: an empty object inside max_depth - 1 arrays just fits,
// and inside max_depth arrays it is one level too many.
TEST(Parse, AcceptsNestingUpToTheLimit) {
    EXPECT_TRUE(parse(nested_arrays(max_depth)));
    EXPECT_TRUE(parse(std::string(max_depth - 1, '[') + "{}" + std::string(max_depth - 1, ']')));
    EXPECT_FALSE(parse(std::string(max_depth, '[') + "{}" + std::string(max_depth, ']')));
}

TEST(Parse, DeepNestingIsRefusedWithoutRecursingFurther) {
    // None of the brackets is closed, so a reader that went through them all would report the end
    // of input. Getting the recursion error instead shows that it stopped at the limit, before a
    // million levels could use up the stack.
    const auto result = parse(std::string(1'000'000, '['));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "recursion limit exceeded");
}

TEST(Parse, ReadsScalarsWithSurroundingWhiteSpace) {
    EXPECT_TRUE(parse(" \t\r\nnull\n")->is_null());
    EXPECT_TRUE(parse("true")->as_bool());
    EXPECT_FALSE(parse("false")->as_bool());
    EXPECT_EQ(parse("\"x\"")->as_string(), "x");
    // -1.25 has an exact binary form, so comparing with equality is sound here.
    EXPECT_EQ(parse("-12.5e-1")->as_double(), -1.25);
}

TEST(Parse, DecodesEscapesAndKeepsValidUtf8) {
    const struct {
        const char* text;
        // A std::string rather than a C string, because the decoded U+0000 is a zero byte that
        // would otherwise end the text.
        std::string decoded;
    } cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\u0000")", "\0"s},
        {R"("\ud83c\udf05")", "\xF0\x9F\x8C\x85"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {"\"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF\"",
         "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF"},
        {"\"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \x7F\"", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \x7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parse(c.text);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->as_string(), c.decoded);
    }
}

// Whether a number is an integer depends on its spelling, not its value: "4e2" is 400 but has an
// exponent, so it is not one, while a 30-digit whole number is one although it fits no 64-bit
// type. Values too small for a double become zero and keep their sign, unlike values too large,
// which are refused. In the long row the 1 stands in the 401st decimal place, so the value is
// 1e-401 * 10 = 1e-400, which also becomes zero.
TEST(Parse, KeepsNumberTextAndIntegerness) {
    const struct {
        std::string text;
        bool integer;
        double value;
    } cases[] = {
        {"0", true, 0.0},
        {"-0", true, -0.0},
        {"420", true, 420.0},
        {"-2147483648", true, -2147483648.0},
        {"420.0", false, 420.0},
        {"4e2", false, 400.0},
        {"4E+2", false, 400.0},
        {"0.5", false, 0.5},
        {"123456789012345678901234567890", true, 1.2345678901234568e29},
        {"1e-400", false, 0.0},
        {"-1e-400", false, -0.0},
        {"0." + std::string(400, '0') + "1e1", false, 0.0},
        {"1.7976931348623157e308", false, 1.7976931348623157e308},
        {"5e-324", false, 5e-324},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parse(c.text);
        ASSERT_TRUE(result) << result.error().message();
        ASSERT_TRUE(result->is_number());
        EXPECT_EQ(result->is_integer(), c.integer);
        // The spelling survives parsing unchanged, so "4E+2" is not turned into "400".
        EXPECT_EQ(result->number_text(), c.text);
        EXPECT_EQ(result->as_double(), c.value);
        // -0.0 equals 0.0, so the comparison above cannot see a lost sign; this one can.
        EXPECT_EQ(std::signbit(result->as_double()), std::signbit(c.value));
    }
}

TEST(Parse, KeepsMemberOrderDuplicatesAndPositions) {
    // The indentation is part of the test: the expected columns are counted from it, and the tab
    // before the second "mode" counts as one column.
    const std::string text =
        "{\n"
        "  \"mode\": \"sun\",\n"
        "  \"list\": [1, {\"x\": null}],\n"
        "\t\"mode\": \"manual\"\n"
        "}";
    const auto result = parse(text);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->position(), (Position{1, 1}));
    const auto& members = result->as_object();
    // Guards the indexing below, which needs three members. Both "mode" entries are counted.
    ASSERT_EQ(members.size(), 3u);

    EXPECT_EQ(members[0].key, "mode");
    // A key's position is that of its opening quote; a value's is that of its first character,
    // such as the opening quote or bracket.
    EXPECT_EQ(members[0].key_position, (Position{2, 3}));
    EXPECT_EQ(members[0].value.position(), (Position{2, 11}));
    EXPECT_EQ(members[1].key, "list");
    EXPECT_EQ(members[2].key, "mode");
    EXPECT_EQ(members[2].key_position, (Position{4, 2}));
    EXPECT_EQ(members[2].value.as_string(), "manual");
    // With duplicate keys, find returns the first one; the later one can be reached through the
    // member list.
    EXPECT_EQ(result->find("mode")->as_string(), "sun");

    const auto& list = members[1].value.as_array();
    EXPECT_EQ(members[1].value.position(), (Position{3, 11}));
    EXPECT_EQ(list[0].position(), (Position{3, 12}));
    EXPECT_EQ(list[1].position(), (Position{3, 15}));
    EXPECT_EQ(list[1].as_object()[0].key_position, (Position{3, 16}));
    EXPECT_EQ(list[1].as_object()[0].value.position(), (Position{3, 21}));
}

TEST(ParseError, MessageNamesLineAndColumn) {
    const auto result = parse("{\n  \"a\": 1,\n}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "trailing comma at line 3 column 1");
    // describe_at gives a caller's own complaint the same ending as a parse error, so a field that
    // is well-formed JSON but unacceptable can be reported in the same style.
    EXPECT_EQ(describe_at("duplicate field `mode`", Position{4, 3}), "duplicate field `mode` at line 4 column 3");
}

}  // namespace
}  // namespace tawnlit::json
