// Global shortcuts as RegisterHotKey takes them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "tawnlit/shell_api/desktop_shell.h"

namespace tawnlit::shell {

struct Hotkey {
    std::uint32_t modifiers = 0;  // MOD_* bits, MOD_NOREPEAT always among them
    std::uint32_t virtual_key = 0;
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// The hotkey of a shortcut: its modifiers, with auto-repeat off so that a
// held chord is one press, and the virtual key of its W3C code ("KeyA" to
// "KeyZ", "Digit0" to "Digit9", "F1" to "F24"). The error names a code that
// has no key here. Pure.
[[nodiscard]] std::expected<Hotkey, std::string> hotkey_of(const Shortcut& shortcut);

}  // namespace tawnlit::shell
