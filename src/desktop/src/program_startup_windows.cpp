/*
 * Runs a callable on a Windows thread with the requested stack reservation and blocks until it has
 * ended. The callable's address passes through the thread parameter to run_body. When no thread
 * could be created, last_error_text turns the system's code into the returned reason.
 */
#include <windows.h>

#include "tawnlit/desktop/program_startup.h"

namespace tawnlit {
namespace {

DWORD WINAPI run_body(LPVOID body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}

std::string last_error_text() {
    // Read before any other call, which could replace the thread's last error.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast of a pointer
    // to the pointer.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length)
                                                        : "error " + std::to_string(code);
    // LocalFree accepts null, so a failed lookup needs no case of its own.
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

std::expected<void, std::string> run_on_startup_thread(std::size_t stack_bytes,
                                                       const std::function<void()>& body) {
    // The size reserves the stack; it is committed as the thread uses it.
    HANDLE thread = CreateThread(nullptr, stack_bytes, &run_body,
                                 const_cast<std::function<void()>*>(&body),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return std::unexpected(last_error_text());
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

}  // namespace tawnlit
