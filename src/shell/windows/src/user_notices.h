// What a user must know of a program without a console, in message boxes:
// standard error reaches nobody there.
#pragma once

#include <string>

namespace tawnlit::shell {

// The text that tells the user that the pages need the WebView2 Runtime,
// with the reason that a window gave. Pure.
[[nodiscard]] std::wstring webview2_runtime_notice(const std::string& reason);

// Tells the user that the windows need the Microsoft Edge WebView2 Runtime;
// true when they asked for its download page. While the box is open, further
// calls (a second click on the tray icon) show none and give false. Main
// thread; the box runs its own message loop, so the tray keeps working.
[[nodiscard]] bool ask_for_webview2_runtime(const std::string& reason);

// Shows why the program cannot start. Any thread.
void show_start_failure(const std::string& message);

}  // namespace tawnlit::shell
