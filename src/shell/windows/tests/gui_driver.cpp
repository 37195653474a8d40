/*
 * Starts a child process and acts on it only through the system: its process handle, its log file,
 * its windows and injected input. A Program owns the process handle from construction to
 * destruction, and the free functions share no state with it. Input goes to whatever has the
 * pointer or the keyboard focus, so the target must be in place before a click or key is sent.
 * Injected input returns before the target has handled it, which is why results are polled with
 * wait_until.
 */
#include "gui_driver.h"

#include <fstream>
#include <thread>

namespace tawnlit::shell::testing {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is tested before the clock, so even a zero timeout tests it once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Program::Program(const std::filesystem::path& exe, const std::wstring& arguments,
                 const std::filesystem::path& directory, const std::filesystem::path& error_log) {
    // The quotes keep a path with spaces as one argument; `arguments` is appended as is, so the
    // caller quotes inside it. CreateProcessW may write to this buffer, hence a mutable string.
    std::wstring command_line = L"\"" + exe.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE log = INVALID_HANDLE_VALUE;
    if (!error_log.empty()) {
        // TRUE makes the log handle inheritable; without it the child could not write to it.
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        log = CreateFileW(error_log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = log;
        startup.hStdOutput = log;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION process{};
    if (CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, log != INVALID_HANDLE_VALUE, 0,
                       nullptr, directory.c_str(), &startup, &process) != FALSE) {
        CloseHandle(process.hThread);
        process_ = process.hProcess;
    }
    // The child holds its own inherited copy, so closing this one does not cut off its output.
    if (log != INVALID_HANDLE_VALUE) {
        CloseHandle(log);
    }
}

Program::~Program() {
    if (process_ != nullptr) {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 1);
            // TerminateProcess only starts the ending, so this waits up to five seconds for it to
            // finish.
            WaitForSingleObject(process_, 5000);
        }
        CloseHandle(process_);
    }
}

std::optional<DWORD> Program::wait_for_exit(std::chrono::milliseconds timeout) {
    if (process_ == nullptr ||
        WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status;
}

std::filesystem::path beside_test(const std::wstring& name) {
    std::wstring path(MAX_PATH * 4, L'\0');
    // Trims the buffer to the length written.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path() / name;
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::optional<RECT> wine_tray_icon() {
    HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    // A null parent would make FindWindowExW search the desktop's children, hence the check.
    HWND icon = tray != nullptr ? FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr) : nullptr;
    RECT rect{};
    if (icon == nullptr || IsWindowVisible(icon) == FALSE || GetWindowRect(icon, &rect) == FALSE) {
        return std::nullopt;
    }
    return rect;
}

void click_at(POINT point, bool right_button) {
    // The button events carry no position and land where the pointer is, so it moves first.
    SetCursorPos(point.x, point.y);
    INPUT inputs[2]{};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = right_button ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = right_button ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

void press_chord(const std::vector<WORD>& keys) {
    std::vector<INPUT> inputs(keys.size() * 2);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        // Releases fill the array from the back: with three keys, key 0 goes down at 0 and up at
        // 5, key 2 at 2 and 3.
        INPUT& release = inputs[inputs.size() - 1 - i];
        release.type = INPUT_KEYBOARD;
        release.ki.wVk = keys[i];
        release.ki.dwFlags = KEYEVENTF_KEYUP;
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void tap(WORD key) { press_chord({key}); }

}  // namespace tawnlit::shell::testing
