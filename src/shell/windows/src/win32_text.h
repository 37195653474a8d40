// Text between the program (UTF-8) and Win32 (UTF-16), and the shell's words
// for an error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tawnlit/win32_text/win32_text.h"

namespace tawnlit::shell {

using win32::to_utf8;
using win32::to_wide;

// The system's message for a Win32 error code, without the line end; "error
// {code}" when the system has none, and "the system gave no reason" for 0
// (a call that failed without setting an error).
[[nodiscard]] std::string system_error_text(std::uint32_t code);

// system_error_text of GetLastError(), read at once.
[[nodiscard]] std::string last_error_text();

}  // namespace tawnlit::shell
