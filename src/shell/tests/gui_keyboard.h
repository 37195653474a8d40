// The keyboard of the GUI test, played through the XTEST extension; apart
// from the test's own file, since Xlib's macros clash with the test framework.
#pragma once

#include <string>

// Presses and releases Ctrl+Alt+Shift+R on the display, as a keyboard would;
// false when the display cannot be opened.
bool press_restore_shortcut(const std::string& display);
