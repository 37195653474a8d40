/*
 * Converts text by calling the system function twice, first for the length and then for the
 * characters; system messages go through the same conversion to UTF-8.
 */
#include "tawnlit/win32_text/win32_text.h"

#include <windows.h>

namespace tawnlit::win32 {

std::wstring to_wide(std::string_view text) {
    // The system call treats a size of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // With an explicit size the view needs no terminator, and none is counted.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    }
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    }
    return narrow;
}

std::optional<std::string> system_message(std::uint32_t code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer in text, hence the cast of its address.
    // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are given.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::optional<std::string> message;
    if (length > 0 && text != nullptr) {
        message = to_utf8(std::wstring_view(text, length));
        while (!message->empty() &&
               (message->back() == '\n' || message->back() == '\r' || message->back() == ' ')) {
            message->pop_back();
        }
    }
    // Reached on failure too; LocalFree accepts null.
    LocalFree(text);
    return message;
}

}  // namespace tawnlit::win32
