/*
 * Checks hotkey_of for both outcomes: shortcuts that must turn into a given pair of modifier flags
 * and virtual key, and key codes that must be refused with an error. Both tests loop over their
 * cases under SCOPED_TRACE, so a failure names the code it came from.
 */
#include "hotkeys.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tawnlit::shell {
namespace {

constexpr std::uint8_t ctrl_alt_shift = static_cast<std::uint8_t>(ShortcutModifier::Ctrl) |
                                        static_cast<std::uint8_t>(ShortcutModifier::Alt) |
                                        static_cast<std::uint8_t>(ShortcutModifier::Shift);

struct HotkeyCase {
    std::uint8_t modifiers;
    const char* code;
    std::uint32_t hotkey_modifiers;
    std::uint32_t virtual_key;
};

// MOD_NOREPEAT is expected in each row, even without modifiers. Letters and digits have their
// ASCII code as virtual key, so 'R' and '7' can stand as expected values.
constexpr HotkeyCase hotkey_cases[] = {
    {ctrl_alt_shift, "KeyR", MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'R'},
    {static_cast<std::uint8_t>(ShortcutModifier::Super), "KeyA", MOD_WIN | MOD_NOREPEAT, 'A'},
    {static_cast<std::uint8_t>(ShortcutModifier::Ctrl), "Digit7", MOD_CONTROL | MOD_NOREPEAT, '7'},
    {0, "F1", MOD_NOREPEAT, VK_F1},
    {0, "F24", MOD_NOREPEAT, VK_F24},
};

TEST(Hotkeys, ShortcutsBecomeTheirHotkeysWithoutRepeat) {
    for (const HotkeyCase& c : hotkey_cases) {
        SCOPED_TRACE(c.code);
        const auto hotkey = hotkey_of(Shortcut{c.modifiers, c.code});
        ASSERT_TRUE(hotkey) << hotkey.error();
        EXPECT_EQ(*hotkey, (Hotkey{c.hotkey_modifiers, c.virtual_key}));
    }
}

TEST(Hotkeys, CodesWithoutAKeyAreRefused) {
    // F0 and F25 lie just outside F1 to F24, F01 has a leading zero, and Keyr differs from a valid
    // form by case alone.
    for (const char* code : {"KeyRR", "Keyr", "F0", "F25", "F01", "Digit", "Space", ""}) {
        SCOPED_TRACE(code);
        const auto hotkey = hotkey_of(Shortcut{ctrl_alt_shift, code});
        ASSERT_FALSE(hotkey);
        EXPECT_NE(hotkey.error().find("has no hotkey"), std::string::npos);
    }
}

}  // namespace
}  // namespace tawnlit::shell
