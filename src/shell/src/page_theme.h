// The look that the toolkit's own parts take beside the pages, in the program
// (the tray menu, the settings window's title bar) and in the pages process
// (the lists that drop-down fields open).
#pragma once

namespace tawnlit::shell {

// Asks for the toolkit's dark variant and gives menus and drop-down lists the
// pages' colours. Main thread, after the toolkit has started.
void use_page_theme();

}  // namespace tawnlit::shell
