/*
 * Puts the program's notices into modal message boxes that come to the front, with no owner
 * window.
 */
#include "user_notices.h"

#include <windows.h>

#include "win32_text.h"

namespace tawnlit::shell {
namespace {

constexpr const wchar_t* caption = L"Tawnlit";

}  // namespace

std::wstring webview2_runtime_notice(const std::string& reason) {
    return L"Tawnlit needs the Microsoft Edge WebView2 Runtime to show its settings and quick controls, "
           L"and cannot use it: " +
           to_wide(reason) +
           L".\n\nThe colors and the tray icon keep working. Choose Yes to open the download page of the "
           L"WebView2 Runtime in your browser.";
}

bool ask_for_webview2_runtime(const std::string& reason) {
    // Kept between calls. A plain flag is enough, as the second call arrives on the same thread,
    // from the message loop inside MessageBoxW.
    static bool open = false;
    if (open) {
        return false;
    }
    open = true;
    const std::wstring text = webview2_runtime_notice(reason);
    const int chosen =
        MessageBoxW(nullptr, text.c_str(), caption, MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
    open = false;
    // No, closing the box and a box that could not be shown (result 0) all count as a refusal.
    return chosen == IDYES;
}

void show_start_failure(const std::string& message) {
    const std::wstring text = to_wide(message);
    MessageBoxW(nullptr, text.c_str(), caption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace tawnlit::shell
