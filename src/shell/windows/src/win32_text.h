// Text between the program (UTF-8) and Win32 (UTF-16), and the system's
// words for an error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tawnlit::shell {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
[[nodiscard]] std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string to_utf8(std::wstring_view text);

// The system's message for a Win32 error code, without the line end; "error
// {code}" when the system has none, and "the system gave no reason" for 0
// (a call that failed without setting an error).
[[nodiscard]] std::string system_error_text(std::uint32_t code);

// system_error_text of GetLastError(), read at once.
[[nodiscard]] std::string last_error_text();

}  // namespace tawnlit::shell
