/*
 * Checks the tray menu by building it through the shell and asking Windows what it holds. The
 * shell is constructed but never run, and no icon is made. A second test covers how an item's text
 * is prepared for Windows.
 */
#include "win32_tray_menu.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tawnlit/setup/tray_menu.h"
#include "win32_registry.h"
#include "win32_shell.h"

namespace tawnlit::shell {
namespace {

// The program's menu as Windows holds it: six entries in order, every item
// enabled and without an access key, "Settings…" with its one ellipsis.
TEST(Win32TrayMenu, TheProgramsMenuKeepsItsOrderTextsAndIds) {
    // Declared before the shell, which keeps a pointer to it, so that it is destroyed after the
    // shell.
    AppContext context;
    context.package = package_info;
    context.icons = icon_config;
    const std::vector<std::string> none;
    Win32ShellOptions options;
    options.context = &context;
    options.launch_at_login = std::make_shared<const RunKeyLaunchAtLogin>(user_run_key(), L"unused", "C:\\t.exe", none);
    Win32DesktopShell shell(std::move(options), ProgramHooks{});
    const auto menu = shell.create_tray_menu(tray_menu_entries);
    ASSERT_TRUE(menu) << menu.error().message;
    const auto* win32 = dynamic_cast<const Win32TrayMenu*>(menu->get());
    ASSERT_NE(win32, nullptr);
    // The separator keeps an empty slot, so list index and menu position agree: "quit" has index 5
    // and command number 6.
    EXPECT_EQ(win32->ids, (std::vector<std::string>{"controls", "settings", "restore", "activate", "", "quit"}));

    HMENU handle = win32->handle();
    ASSERT_EQ(GetMenuItemCount(handle), 6);
    const wchar_t* texts[] = {L"Quick controls", L"Settings\u2026", L"Restore normal colors", L"Activate", nullptr,
                              L"Quit Tawnlit"};
    for (UINT position = 0; position < 6; ++position) {
        SCOPED_TRACE(position);
        wchar_t text[64] = {};
        // Made anew on each pass, because GetMenuItemInfoW overwrites cch with the length of the
        // text it found.
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = 64;
        ASSERT_TRUE(GetMenuItemInfoW(handle, position, TRUE, &item));
        // A null text marks the separator, which has only its type checked.
        if (texts[position] == nullptr) {
            EXPECT_NE(item.fType & MFT_SEPARATOR, 0U);
            continue;
        }
        // Numbers start at 1, since TrackPopupMenu returns 0 for no choice when asked to return
        // the command.
        EXPECT_EQ(item.wID, position + 1);
        EXPECT_EQ(item.fState & (MFS_DISABLED | MFS_GRAYED), 0U);
        EXPECT_EQ(std::wstring(text), texts[position]);
    }
}

// Windows takes a single ampersand as the mark of an access key and does not draw it, so it has to
// be doubled; other text only changes its encoding.
TEST(Win32TrayMenu, AnAmpersandShowsAsItself) {
    EXPECT_EQ(menu_item_text("Salt & pepper"), L"Salt && pepper");
    EXPECT_EQ(menu_item_text("Settings\u2026"), L"Settings\u2026");
}

}  // namespace
}  // namespace tawnlit::shell
