// What the program does with the events of its two windows.
#pragma once

#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/shell_api/shell.h"

namespace tawnlit {

// The hook of the settings window and the panel: a close request is vetoed
// and the window hidden instead, so closing never destroys either window; the
// panel hides when it loses the keyboard focus; every other event does
// nothing. Failures to hide are dropped. Main thread; takes no lock.
void on_window_event(ShellWindow& window, WindowEvent& event);

}  // namespace tawnlit
