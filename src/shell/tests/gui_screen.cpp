/*
 * Looks at the X server's window tree and plays input into it for the GUI tests. The functions
 * offered to the tests open a connection of their own and close it on return, so nothing is kept
 * between calls and a result is a snapshot that callers poll. Windows are recognised by class name
 * or title, then narrowed by whether they are viewable, how deep they lie and how wide they are.
 */
#include "gui_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The class name of the program's tray icon, and the title of its windows.
constexpr std::string_view icon_class = "tawnlit";
constexpr std::string_view window_title = "Tawnlit";

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// Null when the display cannot be opened; unique_ptr then skips XCloseDisplay.
DisplayPtr open(const std::string& display) {
    return {XOpenDisplay(display.c_str()), &XCloseDisplay};
}

// Direct children only, copied so that Xlib's array can be freed here; empty when the query fails
// or there are none.
std::vector<Window> children_of(Display* x, Window parent) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(x, parent, &root, &up, &children, &count) != 0 && children != nullptr) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

// Compares the instance part of the class hint (res_name), not res_class. Xlib allocates both
// strings and leaves them to the caller to free.
bool is_program_icon(Display* x, Window window) {
    XClassHint hint{};
    if (XGetClassHint(x, window, &hint) == 0) return false;
    const bool ours = hint.res_name != nullptr && icon_class == hint.res_name;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return ours;
}

bool is_program_window(Display* x, Window window) {
    char* name = nullptr;
    if (XFetchName(x, window, &name) == 0 || name == nullptr) return false;
    const bool ours = window_title == name;
    XFree(name);
    return ours;
}

std::optional<ScreenRect> viewable_rect(Display* x, Window window) {
    XWindowAttributes attributes{};
    // IsViewable requires the window's ancestors to be mapped too, so a mapped window inside a
    // hidden one does not count.
    if (XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    int left = 0;
    int top = 0;
    Window ignored = 0;
    // The attributes give a position relative to the parent; translating the window's own 0,0
    // gives it relative to the root, which click_at needs.
    XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &ignored);
    return ScreenRect{left, top, attributes.width, attributes.height};
}

// The first window below `parent` (depth first) for which `match` gives a rectangle.
std::optional<ScreenRect> find(Display* x, Window parent, int depth,
                               const std::function<std::optional<ScreenRect>(Window, int)>& match) {
    for (const Window child : children_of(x, parent)) {
        // A child is tried before its own children. `depth` is 0 for direct children of the window
        // where the search began.
        if (auto found = match(child, depth)) return found;
        if (auto found = find(x, child, depth + 1, match)) return found;
    }
    return std::nullopt;
}

}  // namespace

bool tray_host_ready(const std::string& display) {
    const DisplayPtr x = open(display);
    if (!x) return false;
    // A tray host announces itself by owning this selection; the S0 at its end is screen 0.
    const Atom tray = XInternAtom(x.get(), "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(x.get(), tray) != None;
}

std::optional<ScreenRect> embedded_tray_icon(const std::string& display) {
    const DisplayPtr x = open(display);
    if (!x) return std::nullopt;
    return find(x.get(), DefaultRootWindow(x.get()), 0,
                [&](Window window, int depth) -> std::optional<ScreenRect> {
                    // Depth 0 is a child of the root, an icon that no tray has taken in.
                    if (depth == 0 || !is_program_icon(x.get(), window)) return std::nullopt;
                    auto rect = viewable_rect(x.get(), window);
                    // A window one pixel wide is not laid out yet; giving none lets the search go
                    // on.
                    return rect && rect->width > 1 ? rect : std::nullopt;
                });
}

std::optional<ScreenRect> shown_panel(const std::string& display) {
    const DisplayPtr x = open(display);
    if (!x) return std::nullopt;
    for (const Window window : children_of(x.get(), DefaultRootWindow(x.get()))) {
        if (!is_program_window(x.get(), window)) continue;
        // The settings window has the same title, so the width tells the two apart.
        if (auto rect = viewable_rect(x.get(), window); rect && rect->width == 360) return rect;
    }
    return std::nullopt;
}

// Only direct children of the root count. Zero also stands for a display that cannot be opened.
int shown_popups(const std::string& display) {
    const DisplayPtr x = open(display);
    if (!x) return 0;
    int count = 0;
    for (const Window window : children_of(x.get(), DefaultRootWindow(x.get()))) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x.get(), window, &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.override_redirect != 0) {
            ++count;
        }
    }
    return count;
}

int close_program_windows(const std::string& display) {
    const DisplayPtr x = open(display);
    if (!x) return 0;
    const Atom protocols = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(x.get(), "WM_DELETE_WINDOW", False);
    int asked = 0;
    for (const Window window : children_of(x.get(), DefaultRootWindow(x.get()))) {
        if (!is_program_window(x.get(), window) || !viewable_rect(x.get(), window)) continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        // Format 32 makes the server read the data as the longs of `data.l`, filled below with the
        // protocol and a time.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window.
        XSendEvent(x.get(), window, False, NoEventMask, &event);
        ++asked;
    }
    // Waits until the server has handled the requests, not until the program has closed anything;
    // callers wait for that themselves.
    XSync(x.get(), False);
    return asked;
}

// The pointer moves first, so that the press lands at the point. The last argument of the XTEST
// calls is a delay in milliseconds: CurrentTime is 0, so motion and press come at once and the
// release 50 ms later. True means that the display was opened, not that a window reacted.
bool click_at(const std::string& display, int x_position, int y_position, unsigned button) {
    const DisplayPtr x = open(display);
    if (!x) return false;
    XTestFakeMotionEvent(x.get(), DefaultScreen(x.get()), x_position, y_position, CurrentTime);
    XTestFakeButtonEvent(x.get(), button, True, CurrentTime);
    XTestFakeButtonEvent(x.get(), button, False, 50);
    XSync(x.get(), False);
    return true;
}
