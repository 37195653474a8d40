// What a click on the tray icon does.
#pragma once

#include "tawnlit/shell_api/application.h"
#include "tawnlit/shell_api/desktop_shell.h"

namespace tawnlit {

// A left click, once the button is released, toggles the quick-controls panel
// beside the icon (its rectangle is the panel's anchor). Every other event at
// the icon does nothing here; the shell opens the menu on the right button
// itself. Main thread; takes no lock.
void on_tray_icon_event(const Application& app, const TrayIconEvent& event);

}  // namespace tawnlit
