// What the files of the GTK shell share: the shell's state, one window with
// its web view, and small GLib helpers. Private to the shell.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gtk_shell.h"
#include "page_host.h"
#include "x11_shortcut.h"

namespace tawnlit::shell {

// Frees a GError on destruction.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    [[nodiscard]] std::string message() const {
        return error != nullptr ? error->message : "unknown error";
    }
};

// Connects a signal to a handler of its own signature.
template <typename Function>
void connect(gpointer instance, const char* signal, Function* handler, gpointer data) {
    g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

// A new pixbuf of the icon's pixels; the caller owns it.
inline GdkPixbuf* pixbuf_of(const WindowIcon& icon) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// One window, which exists from the start, and the web view of its page,
// which exists only from the window's first show until it has stayed hidden
// for a while.
struct WebWindow {
    GtkDesktopShell::Impl* impl = nullptr;
    std::string label;
    WindowConfig config;
    GtkWidget* window = nullptr;
    // What the view goes in: for a window the user cannot resize, a holder
    // that gives it the content size (window_sizing.h); else the window.
    GtkWidget* content = nullptr;
    std::unique_ptr<PageView> view;  // null while the page is let go
    bool page_loaded = false;
    // Scripts for the page that arrived before it had loaded, run when it has.
    std::vector<std::string> pending_scripts;
    // The content size of a window the user cannot resize: the configured one
    // until the page asks for another, and kept for the next view.
    int content_width = 0;
    int content_height = 0;
    // Where the program keeps the window while it is shown, for each new
    // content size; none until it gives one, and again once hidden.
    ShellWindow::PlacementRule placement;
    guint release_timer = 0;  // the source that lets the page go, 0 when none
    WindowEventHandler handler;
    bool alive = true;
};

struct ShellTrayMenu final : public TrayMenu {
    GtkWidget* menu = nullptr;  // owned by the shell's tray once handed over
};

struct GtkDesktopShell::Impl {
    GtkDesktopShell* self = nullptr;
    GtkShellOptions options;
    ProgramHooks hooks;
    GtkApplication* app = nullptr;
    bool started = false;
    int exit_status = 0;

    mutable std::mutex states_mutex;
    AppStates states;

    // The pages process's host, made at the first show of a window.
    std::unique_ptr<PageHost> page_host;
    // When the pages process last ended on its own and the shown windows got
    // new pages at once (g_get_monotonic_time); 0 before that.
    gint64 pages_restarted_at = 0;
    std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows;
    std::unique_ptr<X11ShortcutGrabber> shortcuts;
    GtkStatusIcon* status_icon = nullptr;
    // While a button is down on the tray icon, the focus that the panel loses
    // to the click is not reported: the click's release toggles the panel, and
    // a hide by the focus loss first would turn that toggle into a reopening.
    bool icon_button_down = false;
    GtkWidget* tray_menu = nullptr;
    std::optional<TrayIconSpec> tray;

    [[nodiscard]] ShellError no_configuration_folder() const {
        return ShellError{options.roaming ? std::string("launch at login is not set up")
                                          : options.roaming.error()};
    }

    [[nodiscard]] Application application() {
        std::lock_guard lock(states_mutex);
        return Application{self->shared_from_this(), states};
    }

    void create_windows();
    void create_window(const WindowConfig& config);
    // Gives `window` a web view of its page when it has none; the error says
    // why there is no view. Main thread.
    [[nodiscard]] ShellResult<> ensure_view(WebWindow& window);
    // Lets the web context go when no window has a view. Main thread.
    void release_idle_web_context();
    // The pages process ended on its own: every view is let go, and shown
    // windows get new pages unless that was done a short while ago. Main
    // thread.
    void on_pages_lost(const std::string& reason);
    // Answers one message of `window`'s page. Main thread.
    void handle_message(WebWindow& window, const std::string& json_text,
                        std::unique_ptr<PageMessageReply> reply);
    void finish_exit();
};

}  // namespace tawnlit::shell
