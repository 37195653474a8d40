/*
 * Plays one key chord into an X display over a connection opened and closed within the call.
 */
#include "gui_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>

bool press_restore_shortcut(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return false;
    }
    // Modifiers come first so that they are down when R is pressed; the release loop runs
    // backwards, R first.
    const std::array<KeySym, 4> keys{XK_Control_L, XK_Alt_L, XK_Shift_L, XK_r};
    for (const KeySym key : keys) {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, *key), False, CurrentTime);
    }
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}
