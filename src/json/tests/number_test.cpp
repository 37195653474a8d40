/*
 * Checks the text form of doubles from two sides. A table pins the exact text of chosen values,
 * and a shared helper sends random and boundary values through format_double, std::from_chars and
 * parse and compares the bits that come back. Both sides cover the two layouts: digits with a
 * point for magnitudes from 1e-5 up to but not including 1e16, and an exponent outside that range.
 * Zero and the non-finite values belong in the table, since the helper's layout rule does not hold
 * for zero and "null" is not a number.
 */
#include "tawnlit/json/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace tawnlit::json {
namespace {

struct DoubleCase {
    double value;
    const char* text;
};

constexpr double infinity = std::numeric_limits<double>::infinity();

const DoubleCase double_cases[] = {
    {6500.0, "6500.0"},
    {1.0, "1.0"},
    {0.95, "0.95"},
    {0.25, "0.25"},
    {0.5, "0.5"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {-4500.0, "-4500.0"},
    {0.1, "0.1"},
    {1.0 / 3.0, "0.3333333333333333"},
    {2.0 / 3.0, "0.6666666666666666"},
    {1766150400.5, "1766150400.5"},
    {1735689600.0, "1735689600.0"},
    {0.00001, "0.00001"},
    {-0.00001, "-0.00001"},
    {0.000123, "0.000123"},
    {9.99999e-6, "9.99999e-6"},
    {1e-6, "1e-6"},
    {1.5e-7, "1.5e-7"},
    {5e-324, "5e-324"},
    {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
    {9999999999999998.0, "9999999999999998.0"},
    {1e15, "1000000000000000.0"},
    {1e16, "1e+16"},
    {1.5e16, "1.5e+16"},
    {-1.5e16, "-1.5e+16"},
    {123456789012345680.0, "1.2345678901234568e+17"},
    {1e21, "1e+21"},
    {2.5e100, "2.5e+100"},
    {DBL_MAX, "1.7976931348623157e+308"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
    {infinity, "null"},
    {-infinity, "null"},
};

TEST(FormatDouble, WritesShortestDigitsInTheLayoutOfItsMagnitude) {
    for (const auto& c : double_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_double(c.value), c.text);
        // Starting from "x" shows that append_double adds to the string instead of replacing it:
        // 0.25 gives "x0.25".
        std::string appended = "x";
        append_double(appended, c.value);
        EXPECT_EQ(appended, std::string("x") + c.text);
    }
}

// Needs a finite, non-zero value: zero is written as "0.0", yet its magnitude lies below 1e-5 and
// would fail the layout check. A failed ASSERT leaves just this helper, so the caller's loop goes
// on to its next value.
void expect_round_trip(double d) {
    const std::string text = format_double(d);
    SCOPED_TRACE(text);
    double back = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ec, std::errc{});
    // from_chars stops at the first character it cannot use, so the end pointer is what proves
    // that the whole text was consumed.
    ASSERT_EQ(result.ptr, text.data() + text.size());
    // Compares bits because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d));

    // Always a JSON number that reads back as a non-integer.
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_FALSE(parsed->is_integer());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed->as_double()), std::bit_cast<std::uint64_t>(d));

    const bool positional = text.find('e') == std::string::npos;
    const double magnitude = std::fabs(d);
    EXPECT_EQ(positional, magnitude >= 1e-5 && magnitude < 1e16);
    if (positional) {
        EXPECT_NE(text.find('.'), std::string::npos);
    }
}

TEST(FormatDouble, RoundTripsRandomBitPatterns) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 200000; ++i) {
        // Random bits reach the whole exponent range, subnormals included. Patterns whose exponent
        // bits are all set, about 1 in 2048, are NaN or infinity and are skipped.
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d)) {
            expect_round_trip(d);
        }
    }
}

TEST(FormatDouble, RoundTripsAroundTheLayoutBoundaries) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    for (const int exponent : {-7, -6, -5, -4, 0, 3, 14, 15, 16, 17}) {
        for (int i = 0; i < 2000; ++i) {
            // Exponents on both sides of each limit: 2.5 with -6 must come out with an exponent,
            // with -5 as plain digits.
            expect_round_trip(mantissa(random) * std::pow(10.0, exponent));
        }
    }
    // Doubles just below 1e16 lie 2 apart, so its lower neighbour is 9999999999999998, the largest
    // value still written without an exponent.
    for (const double edge : {1e-5, 1e16, 1e-5 * (1 - DBL_EPSILON), 9999999999999998.0}) {
        expect_round_trip(edge);
        expect_round_trip(std::nextafter(edge, 0.0));
        expect_round_trip(std::nextafter(edge, infinity));
        expect_round_trip(-edge);
    }
}

}  // namespace
}  // namespace tawnlit::json
