// The tray icon's menu: its entries and what choosing one does.
#pragma once

#include <array>
#include <string_view>

#include "tawnlit/shell_api/application.h"
#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/engine/engine.h"

namespace tawnlit {

// The tray icon's id and tooltip.
inline constexpr std::string_view tray_icon_id = "tawnlit";
inline constexpr std::string_view tray_icon_tooltip = "Tawnlit";

// The menu, top to bottom. "Settings…" ends in one ellipsis character.
inline constexpr std::array<TrayMenuEntry, 6> tray_menu_entries{{
    {TrayMenuEntryKind::Item, "controls", "Quick controls"},
    {TrayMenuEntryKind::Item, "settings", "Settings\u2026"},
    {TrayMenuEntryKind::Item, "restore", "Restore normal colors"},
    {TrayMenuEntryKind::Item, "activate", "Activate"},
    {TrayMenuEntryKind::Separator, "", ""},
    {TrayMenuEntryKind::Item, "quit", "Quit Tawnlit"},
}};

// Acts on the chosen item, by its exact id: "controls" toggles the panel at
// the work area's corner, "settings" brings the settings window forward,
// "restore" holds the original colours until activated, "activate" resumes
// them (and brings the settings window forward when setup is not completed),
// "quit" ends the session and the program; any other id does nothing. Uses
// the engine handle that setup gave the menu, locked for one engine
// operation; a poisoned engine is skipped. Main thread.
void on_tray_menu_event(SharedEngine& engine, const Application& app, std::string_view item_id);

}  // namespace tawnlit
