#include "win32_text.h"

#include <windows.h>

namespace tawnlit::shell {

std::string system_error_text(std::uint32_t code) {
    if (code == 0) {
        // Some calls fail without setting an error; "success" would mislead.
        return "the system gave no reason";
    }
    return win32::system_message(code).value_or("error " + std::to_string(code));
}

std::string last_error_text() { return system_error_text(GetLastError()); }

}  // namespace tawnlit::shell
