// The tray menu as the Win32 shell builds it: a popup menu whose command ids
// are the entries' positions, counted from 1.
#pragma once

#include <string>
#include <vector>

#include "tawnlit/shell_api/desktop_shell.h"

struct HMENU__;

namespace tawnlit::shell {

class Win32TrayMenu final : public TrayMenu {
public:
    explicit Win32TrayMenu(HMENU__* menu) : menu_(menu) {}
    ~Win32TrayMenu() override;

    [[nodiscard]] HMENU__* handle() const { return menu_; }
    // The ids of the entries by position; separators have empty ids.
    std::vector<std::string> ids;

private:
    HMENU__* menu_;
};

// A menu item's text as AppendMenuW takes it: every "&" doubled, since a
// single one would mark the next letter as the item's access key. Pure.
[[nodiscard]] std::wstring menu_item_text(std::string_view text);

}  // namespace tawnlit::shell
