/*
 * Tests values directly, both built in code and parsed from text. Numbers are checked for the
 * integer conversions they allow, with an empty result where the value does not fit or is not
 * spelled as an integer. Containers are checked for returning references to what they stored and
 * for lookup by key.
 */
#include "tawnlit/json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tawnlit::json {
namespace {

TEST(Value, BuiltNumbersKnowWhetherTheyAreIntegers) {
    // A value built from a double gets the text "5.0", so it is no integer and as_int64 refuses it
    // even though 5 would fit.
    const Value whole_double = Value::number(5.0);
    EXPECT_FALSE(whole_double.is_integer());
    EXPECT_EQ(whole_double.number_text(), "5.0");
    EXPECT_EQ(whole_double.as_int64(), std::nullopt);

    const Value integer = Value::integer(-7);
    EXPECT_TRUE(integer.is_integer());
    EXPECT_EQ(integer.number_text(), "-7");
    EXPECT_EQ(integer.as_double(), -7.0);
    EXPECT_EQ(integer.as_int64(), -7);
    // A negative number gives no unsigned result instead of wrapping round to a large one.
    EXPECT_EQ(integer.as_uint64(), std::nullopt);

    const Value large = Value::unsigned_integer(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(large.as_uint64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(large.as_int64(), std::nullopt);
}

// The rows sit at the limits: 9223372036854775808 is 2^63, one too large for the signed type but
// fine for the unsigned one, and 18446744073709551616 is 2^64, too large for both. "-0" converts
// to plain 0 in both types, as integers have no negative zero.
TEST(Value, ParsedIntegersConvertOnlyWhenTheyFit) {
    const struct {
        const char* text;
        std::optional<std::int64_t> as_int64;
        std::optional<std::uint64_t> as_uint64;
    } cases[] = {
        {"0", 0, 0},
        {"-0", 0, 0},
        {"4294967295", 4294967295, 4294967295u},
        {"-1", -1, std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 9223372036854775807u},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {"9223372036854775808", std::nullopt, 9223372036854775808u},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = parse(c.text);
        ASSERT_TRUE(value) << value.error().message();
        EXPECT_EQ(value->as_int64(), c.as_int64);
        EXPECT_EQ(value->as_uint64(), c.as_uint64);
    }
}

TEST(Value, BuildersReturnTheAddedElementAndKeepDuplicates) {
    Value root = Value::object();
    Value& list = root.add("list", Value::array());
    // The position is set through the returned reference and read back from the root below, which
    // fails if push_back hands out a copy. The list is finished before the root gains further
    // members, so nothing here relies on the reference staying valid after that.
    list.push_back(Value::integer(1)).set_position(Position{2, 3});
    root.add("key", Value::string("first"));
    root.add("key", Value::string("second"));

    ASSERT_EQ(root.as_object().size(), 3u);
    EXPECT_EQ(root.find("key")->as_string(), "first");
    EXPECT_EQ(root.as_object()[2].value.as_string(), "second");
    EXPECT_EQ(root.find("list")->as_array()[0].position(), (Position{2, 3}));
    EXPECT_EQ(root.find("missing"), nullptr);
    // Keys are compared with letter case included.
    EXPECT_EQ(root.find("List"), nullptr);
}

TEST(Value, NamesItsKind) {
    EXPECT_EQ(Value().kind_name(), "null");
    EXPECT_EQ(Value::boolean(true).kind_name(), "a boolean");
    EXPECT_EQ(Value::number(1.5).kind_name(), "a number");
    EXPECT_EQ(Value::string("").kind_name(), "a string");
    EXPECT_EQ(Value::array().kind_name(), "an array");
    EXPECT_EQ(Value::object().kind_name(), "an object");
}

}  // namespace
}  // namespace tawnlit::json
