#include "win32_tray_menu.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "win32_registry.h"
#include "win32_shell.h"

namespace tawnlit::shell {
namespace {

constexpr TrayMenuEntry entries[] = {
    {TrayMenuEntryKind::Item, "controls", "Quick controls"},
    {TrayMenuEntryKind::Item, "settings", "Settings\u2026"},
    {TrayMenuEntryKind::Separator, "", ""},
    {TrayMenuEntryKind::Item, "sweets", "Salt & pepper"},
};

TEST(Win32TrayMenu, ItemsKeepTheirOrderTextsAndIds) {
    AppContext context;
    context.package = package_info;
    context.icons = icon_config;
    const std::vector<std::string> none;
    Win32ShellOptions options;
    options.context = &context;
    options.launch_at_login = std::make_shared<const RunKeyLaunchAtLogin>(user_run_key(), L"unused", "C:\\t.exe", none);
    Win32DesktopShell shell(std::move(options), Win32ShellHooks{});
    const auto menu = shell.create_tray_menu(entries);
    ASSERT_TRUE(menu) << menu.error().message;
    const auto* win32 = dynamic_cast<const Win32TrayMenu*>(menu->get());
    ASSERT_NE(win32, nullptr);
    EXPECT_EQ(win32->ids, (std::vector<std::string>{"controls", "settings", "", "sweets"}));

    HMENU handle = win32->handle();
    ASSERT_EQ(GetMenuItemCount(handle), 4);
    const wchar_t* texts[] = {L"Quick controls", L"Settings\u2026", nullptr, L"Salt && pepper"};
    for (UINT position = 0; position < 4; ++position) {
        SCOPED_TRACE(position);
        wchar_t text[64] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = 64;
        ASSERT_TRUE(GetMenuItemInfoW(handle, position, TRUE, &item));
        if (texts[position] == nullptr) {
            EXPECT_NE(item.fType & MFT_SEPARATOR, 0U);
            continue;
        }
        EXPECT_EQ(item.wID, position + 1);
        EXPECT_EQ(item.fState & (MFS_DISABLED | MFS_GRAYED), 0U);
        EXPECT_EQ(std::wstring(text), texts[position]);
    }
}

TEST(Win32TrayMenu, AnAmpersandShowsAsItself) {
    EXPECT_EQ(menu_item_text("Salt & pepper"), L"Salt && pepper");
    EXPECT_EQ(menu_item_text("Settings\u2026"), L"Settings\u2026");
}

}  // namespace
}  // namespace tawnlit::shell
