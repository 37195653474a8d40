/*
 * Pins down how version texts are read and ranked: the parts parse_semantic_version yields, the
 * texts it refuses and with what message, and the order compare_precedence gives. Tests with valid
 * input go through the helper parsed, which reports a failed parse as a test failure and carries
 * on with an empty version.
 */
#include "tawnlit/updates/semver.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace tawnlit {
namespace {

SemanticVersion parsed(std::string_view text) {
    auto version = parse_semantic_version(text);
    // A function that returns a value cannot use ASSERT_TRUE, hence the fallback below. The
    // streamed error() is evaluated only when the check fails.
    EXPECT_TRUE(version.has_value()) << version.error();
    return version.value_or(SemanticVersion{});
}

TEST(SemanticVersion, ReadsEveryPart) {
    // The first hyphen opens the pre-release, which is split at dots; the later one stays inside
    // "x-y". The build part is kept as one string.
    const SemanticVersion version = parsed("1.20.300-rc.1.x-y+build.5.sha-0a1");
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 20u);
    EXPECT_EQ(version.patch, 300u);
    EXPECT_EQ(version.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(version.build, "build.5.sha-0a1");
    // This is 2^64 - 1, the largest value that fits; one more is among the refused texts below.
    EXPECT_EQ(parsed("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(SemanticVersion, RefusesWhatIsNotStrictSemanticVersion) {
    // The list covers missing and surplus parts, blanks, leading zeros, empty identifiers,
    // characters outside the allowed set, and 2^64, which overflows the major number.
    constexpr std::array<std::string_view, 21> invalid = {
        "",           "1",         "1.2",
        "1.2.3.4",    "v1.2.3",    " 1.2.3",
        "1.2.3 ",     "01.2.3",    "1.02.3",
        "1.2.03",     "1.2.3-",    "1.2.3-01",
        "1.2.3-a..b", "1.2.3-a_b", "1.2.3+",
        "1.2.3+a..b", "1.2.3+ä",   "-1.2.3",
        "1.2.x",      "1.2.3-rc+", "18446744073709551616.0.0",
    };
    for (const std::string_view text : invalid) {
        SCOPED_TRACE(text);
        const auto version = parse_semantic_version(text);
        // ASSERT ends the test here, because calling error() on an accepted version would be
        // undefined.
        ASSERT_FALSE(version.has_value());
        EXPECT_EQ(version.error(), "\"" + std::string(text) + "\" is not a semantic version");
    }
}

TEST(SemanticVersion, PrecedenceFollowsTheStandardOrder) {
    // Each version ranks below the next.
    constexpr std::array<std::string_view, 16> ascending = {
        "0.9.9",      "1.0.0-0",      "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
        "1.0.1",      "1.1.0-rc.1",   "1.1.0",         "1.1.1-rc.1",    "1.2.0",
        "10.0.0",
    };
    // Comparing the 15 neighbouring pairs both ways also catches a comparison that always answers
    // "less". Telling pairs are beta.2 before beta.11, where text order would say the opposite,
    // and rc.1 before its release.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + std::string(ascending[i + 1]));
        const SemanticVersion lower = parsed(ascending[i]);
        const SemanticVersion higher = parsed(ascending[i + 1]);
        EXPECT_EQ(compare_precedence(lower, higher), std::strong_ordering::less);
        EXPECT_EQ(compare_precedence(higher, lower), std::strong_ordering::greater);
    }
}

TEST(SemanticVersion, EquivalenceIgnoresBuildMetadata) {
    struct Case {
        std::string_view a;
        std::string_view b;
    };
    // Build parts are tried on neither side, on one side, on both with different texts, and after
    // a pre-release.
    constexpr std::array<Case, 4> cases = {{
        {"1.1.0", "1.1.0"},
        {"1.1.0", "1.1.0+build.7"},
        {"1.1.0+a", "1.1.0+b"},
        {"2.0.0-rc.1+x", "2.0.0-rc.1"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " == " + std::string(c.b));
        EXPECT_EQ(compare_precedence(parsed(c.a), parsed(c.b)), std::strong_ordering::equal);
    }
}

TEST(SemanticVersion, NumericIdentifiersCompareAsNumbersBeyondSixtyFourBits) {
    // Both numbers are above 2^64 - 1, so a 64-bit conversion would fail; compared as text, the
    // leading 9 would wrongly rank above the leading 1.
    EXPECT_EQ(compare_precedence(parsed("1.0.0-99999999999999999999"),
                                 parsed("1.0.0-100000000000000000000")),
              std::strong_ordering::less);
    // Letters rank above digits, whatever their length.
    EXPECT_EQ(compare_precedence(parsed("1.0.0-999"), parsed("1.0.0-A")),
              std::strong_ordering::less);
    // Plain ASCII order among alphanumeric identifiers: upper case first.
    EXPECT_EQ(compare_precedence(parsed("1.0.0-Z"), parsed("1.0.0-a")), std::strong_ordering::less);
}

}  // namespace
}  // namespace tawnlit
