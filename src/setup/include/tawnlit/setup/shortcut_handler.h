// What the global shortcut does.
#pragma once

#include "tawnlit/shell_api/application.h"
#include "tawnlit/shell_api/desktop_shell.h"

namespace tawnlit {

// On a press (never on the release) and when `engine` is present: holds the
// original colours until activated, as the tray item "Restore normal colors"
// does. The shortcut is not examined; the program registers only one. Main
// thread; waits for a running tick.
void on_global_shortcut(const Application& app, const Shortcut& shortcut, ShortcutState state);

}  // namespace tawnlit
