// Text between the program (UTF-8) and Win32 (UTF-16), and the system's
// message table, for the Windows adapters of every module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tawnlit::win32 {

// UTF-8 to UTF-16; invalid bytes become U+FFFD. Pure.
[[nodiscard]] std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. Pure.
[[nodiscard]] std::string to_utf8(std::wstring_view text);

// The system's message for an error code, without the line end and spaces
// that end it; none when the system has no message for it. Any thread.
[[nodiscard]] std::optional<std::string> system_message(std::uint32_t code);

}  // namespace tawnlit::win32
