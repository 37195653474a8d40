/*
 * Splits the text at each "+" and takes the parts from left to right. A part is first looked up in
 * lower case among the modifier names; otherwise it must pass is_key_code with its letter case
 * untouched. The first part that does not fit ends the parse with an error quoting the whole text,
 * and a shortcut is returned only once a key was found.
 */
#include "tawnlit/desktop/shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace tawnlit {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct ModifierName {
    std::string_view name;
    ShortcutModifier modifier;
};

// Names are compared with lower-cased text, so they must be in lower case here.
constexpr std::array<ModifierName, 6> modifier_names{{
    {"ctrl", ShortcutModifier::Ctrl},
    {"control", ShortcutModifier::Ctrl},
    {"alt", ShortcutModifier::Alt},
    {"option", ShortcutModifier::Alt},
    {"shift", ShortcutModifier::Shift},
    {"super", ShortcutModifier::Super},
}};

bool is_key_code(std::string_view code) {
    // The exact length keeps the index in range and refuses "Key" and "KeyRR".
    if (code.size() == 4 && code.starts_with("Key")) {
        return code[3] >= 'A' && code[3] <= 'Z';
    }
    if (code.size() == 6 && code.starts_with("Digit")) {
        return code[5] >= '0' && code[5] <= '9';
    }
    // Refusing a leading zero keeps out "F0" and "F01". The end check catches trailing text: "F1x"
    // stops at the x. "F25" reads well but fails the range.
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] != '0') {
        int number = 0;
        const auto [end, error] = std::from_chars(code.data() + 1, code.data() + code.size(), number);
        return error == std::errc{} && end == code.data() + code.size() && number >= 1 &&
               number <= 24;
    }
    return false;
}

}  // namespace

std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
    Shortcut shortcut;
    bool have_key = false;
    std::size_t start = 0;
    // The bound includes text.size() so that empty text and a trailing "+" still yield an empty
    // part: after "KeyR+" start is 5, the size, and the part is refused.
    while (start <= text.size()) {
        const std::size_t plus = text.find('+', start);
        const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
        const std::string_view token = text.substr(start, end - start);
        if (token.empty()) {
            return std::unexpected("the shortcut \"" + std::string(text) + "\" has an empty part");
        }
        // Nothing may follow the key, not even a modifier.
        if (have_key) {
            return std::unexpected("the shortcut \"" + std::string(text) +
                                   "\" has more than one key");
        }
        const std::string name = lower(token);
        const auto modifier = std::find_if(modifier_names.begin(), modifier_names.end(),
                                           [&](const ModifierName& m) { return m.name == name; });
        if (modifier != modifier_names.end()) {
            // With OR, naming a modifier twice, as in "ctrl+control+KeyA", changes nothing.
            shortcut.modifiers |= static_cast<std::uint8_t>(modifier->modifier);
        } else if (is_key_code(token)) {
            shortcut.code = std::string(token);
            have_key = true;
        } else {
            return std::unexpected("the shortcut \"" + std::string(text) + "\" names no key as \"" +
                                   std::string(token) + "\"");
        }
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    if (!have_key) {
        return std::unexpected("the shortcut \"" + std::string(text) + "\" has no key");
    }
    return shortcut;
}

}  // namespace tawnlit
