// Ending the program from the tray menu or a page.
#pragma once

#include "tawnlit/shell_api/application.h"

namespace tawnlit {

// "Quit Tawnlit": when `engine` is present, ends the colour session under its
// lock (the original colours come back, the session marker goes), then asks
// the shell to exit with status 0. A poisoned `engine` is skipped. Main
// thread; waits for a running tick.
void quit_app(const Application& app);

}  // namespace tawnlit
