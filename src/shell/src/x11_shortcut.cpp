/*
 * Turns a shortcut into an X keycode and modifier mask, grabs it on the root window and matches
 * raw X events against the accepted grabs. grab() adds an entry to grabs_ only after the server
 * has taken all lock variants, and the first success installs one GDK filter. From then on events
 * go from GDK through shortcut_filter to handle(), which calls the listener. The destructor
 * removes the filter and releases the grabs.
 */
#include "x11_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>

namespace tawnlit::shell {

// One accepted grab. `modifiers` leaves out the lock keys, and `held` is true from the reported
// press until the release.
struct X11ShortcutGrabber::Grab {
    Shortcut shortcut;
    unsigned int keycode = 0;
    unsigned int modifiers = 0;
    bool held = false;
};

namespace {

// The X key symbol of a W3C key code; NoSymbol when there is none here.
KeySym key_symbol(const std::string& code) {
    // "KeyC" gives 'C' - 'A' = 2, and so XK_a + 2, which is XK_c. The symbol is the lower-case
    // one; Shift travels in the modifier mask instead.
    if (code.size() == 4 && code.starts_with("Key")) {
        return XK_a + (code[3] - 'A');
    }
    if (code.size() == 6 && code.starts_with("Digit")) {
        return XK_0 + (code[5] - '0');
    }
    // The function key symbols are consecutive: "F12" gives XK_F1 + 11, which is XK_F12.
    if (code.size() >= 2 && code[0] == 'F') {
        const int number = std::stoi(code.substr(1));
        return XK_F1 + (number - 1);
    }
    return NoSymbol;
}

unsigned int modifier_mask(const Shortcut& shortcut) {
    unsigned int mask = 0;
    if (has_modifier(shortcut, ShortcutModifier::Ctrl)) mask |= ControlMask;
    if (has_modifier(shortcut, ShortcutModifier::Alt)) mask |= Mod1Mask;
    if (has_modifier(shortcut, ShortcutModifier::Shift)) mask |= ShiftMask;
    if (has_modifier(shortcut, ShortcutModifier::Super)) mask |= Mod4Mask;
    return mask;
}

// Caps Lock and Num Lock do not change a shortcut, so each grab is made with
// every combination of them.
constexpr std::array<unsigned int, 4> lock_variants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Masks the event's state before the comparison. Ctrl with Num Lock on arrives as ControlMask |
// Mod2Mask and is reduced to ControlMask, so it still equals the stored modifiers.
constexpr unsigned int relevant_modifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

// Removing a matched event keeps GDK from handling it any further; all others continue on their
// normal way.
GdkFilterReturn shortcut_filter(GdkXEvent* native, GdkEvent* /*event*/, gpointer self) {
    return static_cast<X11ShortcutGrabber*>(self)->handle(native) ? GDK_FILTER_REMOVE
                                                                  : GDK_FILTER_CONTINUE;
}

}  // namespace

bool X11ShortcutGrabber::handle(void* x_event) {
    auto* event = static_cast<XEvent*>(x_event);
    if (event->type != KeyPress && event->type != KeyRelease) {
        return false;
    }
    for (const auto& g : grabs_) {
        if (event->xkey.keycode != g->keycode) {
            continue;
        }
        if (event->type == KeyPress) {
            // Modifiers must match exactly. Another entry may use the same key with other
            // modifiers, such as Ctrl+K beside Ctrl+Shift+K, so the search goes on.
            if ((event->xkey.state & relevant_modifiers) != g->modifiers) {
                continue;
            }
            // A repeat of a held key skips the listener but still counts as handled.
            if (!g->held) {
                g->held = true;
                listener_(g->shortcut, ShortcutState::Pressed);
            }
            return true;
        }
        // The release of the key ends the press, even when a modifier was let
        // go first.
        if (g->held) {
            g->held = false;
            listener_(g->shortcut, ShortcutState::Released);
            return true;
        }
    }
    return false;
}

X11ShortcutGrabber::X11ShortcutGrabber(Listener listener) : listener_(std::move(listener)) {}

X11ShortcutGrabber::~X11ShortcutGrabber() {
    // GDK finds a filter by function and data together, so both must equal those given to
    // gdk_window_add_filter. Left in place, the filter would call into a destroyed object.
    if (filter_installed_) {
        gdk_window_remove_filter(nullptr, &shortcut_filter, this);
    }
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    for (const auto& grab : grabs_) {
        for (const unsigned int variant : lock_variants) {
            XUngrabKey(x, static_cast<int>(grab->keycode), grab->modifiers | variant,
                       DefaultRootWindow(x));
        }
    }
}

ShellResult<> X11ShortcutGrabber::grab(const Shortcut& shortcut) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return std::unexpected(ShellError{"global shortcuts need an X11 display"});
    }
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const KeySym symbol = key_symbol(shortcut.code);
    // XKeysymToKeycode also gives 0 when no key carries the symbol, so the one test below covers
    // an unknown code and a missing key.
    const KeyCode keycode = symbol == NoSymbol ? 0 : XKeysymToKeycode(x, symbol);
    if (keycode == 0) {
        return std::unexpected(ShellError{"the key " + shortcut.code + " has no key on this keyboard"});
    }
    auto entry = std::make_unique<Grab>(Grab{shortcut, keycode, modifier_mask(shortcut), false});

    // XGrabKey has no result of its own: a refusal arrives later as an X error, which would end
    // the program without this trap. XSync waits until the server has dealt with all four
    // requests.
    gdk_x11_display_error_trap_push(display);
    for (const unsigned int variant : lock_variants) {
        XGrabKey(x, keycode, entry->modifiers | variant, DefaultRootWindow(x), False, GrabModeAsync,
                 GrabModeAsync);
    }
    XSync(x, False);
    // Some of the four variants may have been granted before one was refused, so all are released
    // to leave no partial grab behind. Errors from this clean-up are ignored.
    if (gdk_x11_display_error_trap_pop(display) != 0) {
        gdk_x11_display_error_trap_push(display);
        for (const unsigned int variant : lock_variants) {
            XUngrabKey(x, keycode, entry->modifiers | variant, DefaultRootWindow(x));
        }
        XSync(x, False);
        gdk_x11_display_error_trap_pop_ignored(display);
        return std::unexpected(ShellError{"another program holds the shortcut"});
    }

    if (!filter_installed_) {
        // Presses repeat while a key is held; with detectable auto-repeat no
        // release comes between them, so "held" tells a repeat from a press.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(x, True, &supported);
        // A null window makes the filter see the events of all windows, which it needs because the
        // grabs are on the root window and not on one of GTK's own.
        gdk_window_add_filter(nullptr, &shortcut_filter, this);
        filter_installed_ = true;
    }
    grabs_.push_back(std::move(entry));
    return {};
}

}  // namespace tawnlit::shell
