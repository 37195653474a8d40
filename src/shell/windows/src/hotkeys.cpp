/*
 * Turns a shortcut's key code and modifiers into the two numbers that RegisterHotKey takes.
 * hotkey_of resolves the key first and passes its error on before it looks at the modifiers, then
 * adds one MOD_* bit for each modifier that is set. No state is kept between calls.
 */
#include "hotkeys.h"

#include <windows.h>

#include <charconv>

namespace tawnlit::shell {
namespace {

bool in_range(char c, char low, char high) { return c >= low && c <= high; }

std::expected<std::uint32_t, std::string> virtual_key_of(const std::string& code) {
    if (code.size() == 4 && code.starts_with("Key") && in_range(code[3], 'A', 'Z')) {
        return static_cast<std::uint32_t>(code[3]);  // the virtual keys of letters are their capitals
    }
    // The virtual key of a digit is its character, as with letters: "Digit7" gives '7'.
    if (code.size() == 6 && code.starts_with("Digit") && in_range(code[5], '0', '9')) {
        return static_cast<std::uint32_t>(code[5]);
    }
    // A leading zero is refused so that "F05" is no second spelling of "F5". The number must use
    // up the whole rest of the code: "F24" gives VK_F1 + 23, while "F25" and "F1x" fall through to
    // the error.
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] != '0') {
        int number = 0;
        const auto [end, error] = std::from_chars(code.data() + 1, code.data() + code.size(), number);
        if (error == std::errc() && end == code.data() + code.size() && number >= 1 && number <= 24) {
            return static_cast<std::uint32_t>(VK_F1 + number - 1);
        }
    }
    return std::unexpected("the key " + code + " has no hotkey");
}

}  // namespace

std::expected<Hotkey, std::string> hotkey_of(const Shortcut& shortcut) {
    const auto key = virtual_key_of(shortcut.code);
    if (!key) {
        return std::unexpected(key.error());
    }
    std::uint32_t modifiers = MOD_NOREPEAT;
    if (has_modifier(shortcut, ShortcutModifier::Ctrl)) modifiers |= MOD_CONTROL;
    if (has_modifier(shortcut, ShortcutModifier::Alt)) modifiers |= MOD_ALT;
    if (has_modifier(shortcut, ShortcutModifier::Shift)) modifiers |= MOD_SHIFT;
    if (has_modifier(shortcut, ShortcutModifier::Super)) modifiers |= MOD_WIN;
    return Hotkey{.modifiers = modifiers, .virtual_key = *key};
}

}  // namespace tawnlit::shell
