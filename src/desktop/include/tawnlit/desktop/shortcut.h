// Shortcuts as text: modifiers and a W3C key code joined by "+".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tawnlit/shell_api/desktop_shell.h"

namespace tawnlit {

// The shortcut that restores the original colours in any application.
inline constexpr std::string_view restore_colors_shortcut = "ctrl+alt+shift+KeyR";

// Reads a shortcut such as "ctrl+alt+shift+KeyR": modifiers (ctrl or control,
// alt or option, shift, super; any letter case) and then exactly one key,
// given by its W3C key code ("KeyA" to "KeyZ", "Digit0" to "Digit9", "F1" to
// "F24"). The error says what is wrong with the text. Pure.
[[nodiscard]] std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

}  // namespace tawnlit
