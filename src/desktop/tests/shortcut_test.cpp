/*
 * Runs parse_shortcut over a table of accepted texts, comparing modifiers and key code, and over a
 * list of refused ones, where only the failure is checked and not its wording.
 */
#include "tawnlit/desktop/shortcut.h"

#include <gtest/gtest.h>

namespace tawnlit {
namespace {

// The parsed modifiers are a bit mask of this type, so the tables can combine these with OR.
constexpr std::uint8_t ctrl = static_cast<std::uint8_t>(ShortcutModifier::Ctrl);
constexpr std::uint8_t alt = static_cast<std::uint8_t>(ShortcutModifier::Alt);
constexpr std::uint8_t shift = static_cast<std::uint8_t>(ShortcutModifier::Shift);
constexpr std::uint8_t super = static_cast<std::uint8_t>(ShortcutModifier::Super);

struct ParseCase {
    std::string_view text;
    std::uint8_t modifiers;
    std::string_view code;
};

// Both spellings and mixed letter case give the same modifiers, the key code comes back unchanged,
// and a key alone is valid with a mask of 0.
constexpr ParseCase accepted[] = {
    {"ctrl+alt+shift+KeyR", ctrl | alt | shift, "KeyR"},
    {"Control+Option+Shift+KeyR", ctrl | alt | shift, "KeyR"},
    {"SUPER+Digit0", super, "Digit0"},
    {"shift+F24", shift, "F24"},
    {"KeyA", 0, "KeyA"},
};

TEST(ParseShortcut, ReadsModifiersAndOneKeyCode) {
    for (const ParseCase& c : accepted) {
        SCOPED_TRACE(c.text);
        const auto shortcut = parse_shortcut(c.text);
        ASSERT_TRUE(shortcut.has_value()) << shortcut.error();
        EXPECT_EQ(shortcut->modifiers, c.modifiers);
        EXPECT_EQ(shortcut->code, c.code);
    }
}

TEST(ParseShortcut, RefusesTextThatNamesNoSingleKey) {
    // These cover empty parts, a missing or second key, wrong letter case, numbers and lengths
    // just out of range, an unknown modifier, and a leading space, which is not trimmed.
    constexpr std::string_view refused[] = {
        "",          "ctrl+alt",  "ctrl++KeyR", "ctrl+KeyR+KeyS", "ctrl+keyr", "ctrl+R",
        "ctrl+F0",   "ctrl+F25",  "ctrl+Key",   "ctrl+KeyRR",     "ctrl+KeyR+", "hyper+KeyR",
        " ctrl+KeyR"};
    for (const std::string_view text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_shortcut(text).has_value());
    }
}

}  // namespace
}  // namespace tawnlit
