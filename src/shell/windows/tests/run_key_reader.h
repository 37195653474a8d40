// Reads a value of the user's Run key the way the system does at sign-in,
// for the tests that check what the program wrote there.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tawnlit::shell::testing {

// The value's text; none when there is no such text value.
inline std::optional<std::wstring> run_value(const std::wstring& name) {
    wchar_t text[1024];
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name.c_str(),
                     RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(text);
}

}  // namespace tawnlit::shell::testing
