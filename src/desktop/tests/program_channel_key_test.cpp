/*
 * Checks the form of generated keys, then the comparison against a fixed key with near misses.
 */
#include "tawnlit/desktop/program_channel_key.h"

#include <gtest/gtest.h>

namespace tawnlit {
namespace {

TEST(CommandChannelKey, IsFreshHexOfSixteenRandomBytes) {
    const auto first = make_command_channel_key();
    const auto second = make_command_channel_key();
    // Asserted, not expected, because the lines below dereference both results.
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    // Two draws of 128 random bits practically never agree, so equality would mean the bytes were
    // not filled.
    EXPECT_NE(*first, *second);
}

TEST(CommandChannelKey, MatchesOnlyTheWholeKey) {
    const std::string key = "00112233445566778899aabbccddeeff";
    struct Case {
        std::string_view offered;
        bool matches;
    };
    // The refused texts differ by the last digit, by letter case, by one digit too few or too
    // many, or are empty.
    constexpr Case cases[] = {
        {"00112233445566778899aabbccddeeff", true},
        {"00112233445566778899aabbccddeefe", false},
        {"00112233445566778899AABBCCDDEEFF", false},
        {"00112233445566778899aabbccddeef", false},
        {"00112233445566778899aabbccddeeff0", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        EXPECT_EQ(command_channel_key_matches(key, c.offered), c.matches);
    }
}

}  // namespace
}  // namespace tawnlit
