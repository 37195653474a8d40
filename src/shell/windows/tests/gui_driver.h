// What the GUI tests do from outside the program under test: start it, read
// its log, find wine's tray window and play mouse and keyboard input.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tawnlit::shell::testing {

// Polls `condition` until it holds or `timeout` has passed; whether it held.
// The program runs in another process, so there is nothing to wait on.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A started program; ended by force when still running on destruction.
class Program {
public:
    // Starts `exe` with `arguments` in `directory`; its standard error goes
    // to `error_log` when one is named.
    Program(const std::filesystem::path& exe, const std::wstring& arguments,
            const std::filesystem::path& directory, const std::filesystem::path& error_log = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] bool started() const { return process_ != nullptr; }
    // The exit status once it ended within `timeout`; none while it runs.
    [[nodiscard]] std::optional<DWORD> wait_for_exit(std::chrono::milliseconds timeout);

private:
    HANDLE process_ = nullptr;
};

// The file beside the running test executable.
[[nodiscard]] std::filesystem::path beside_test(const std::wstring& name);

// The lines of a text file, none when it cannot be read.
[[nodiscard]] std::vector<std::string> read_lines(const std::filesystem::path& file);

// The rectangle of the first icon in wine's own notification area window (it
// stands in for the taskbar under a bare X server); none when it shows none.
[[nodiscard]] std::optional<RECT> wine_tray_icon();

// Moves the pointer to the point and presses and releases a button there.
void click_at(POINT point, bool right_button = false);

// Presses the keys in order, then releases them in the reverse order.
void press_chord(const std::vector<WORD>& keys);

// Presses and releases one key.
void tap(WORD key);

}  // namespace tawnlit::shell::testing
