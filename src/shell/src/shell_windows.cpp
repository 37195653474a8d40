// The settings window and the panel: each a GTK window hosting a web view of
// its page, and the handles through which the program moves them.
//
// The windows exist from the start; a page costs a web process and tens of
// megabytes, so its view is made when its window is first shown and let go
// once the window has stayed hidden for page_release_delay_seconds. Both
// pages share one web context and, while both exist, one web process.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "page_bridge.h"
#include "pages_process.h"
#include "gtk_shell_impl.h"
#include "tawnlit/config/embedded_assets.h"
#include "window_sizing.h"

namespace tawnlit::shell {
namespace {

// Half a minute covers closing and reopening a window, and the panel's quick
// toggles from the tray, without making the page again (a page made again
// shows only once a web process has started and the page has loaded). After
// it, a program left in the tray holds no web process.
constexpr guint page_release_delay_seconds = 30;

// Shown windows get new pages at once after the pages process ended on its
// own at most once in this long.
constexpr gint64 pages_restart_interval_us = gint64{60} * G_USEC_PER_SEC;

// Scripts kept for a page that has not loaded yet; older ones give way.
constexpr std::size_t pending_script_limit = 16;

// The window's outer size in physical pixels. A window the user cannot resize
// has the size last given to it, which GTK may not have applied yet.
PhysicalSize outer_size_of(const WebWindow& w) {
    const int scale = gtk_widget_get_scale_factor(w.window);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    int frame_width = width;
    int frame_height = height;
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (gdk != nullptr && gtk_widget_get_realized(w.window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        frame_width = frame.width;
        frame_height = frame.height;
    }
    if (!w.config.resizable) {
        // The frame stays as it is around the new content.
        frame_width += w.content_width - width;
        frame_height += w.content_height - height;
    }
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, frame_width * scale)),
                        static_cast<std::uint32_t>(std::max(0, frame_height * scale))};
}

void move_to(WebWindow& w, PhysicalPosition position) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
    gtk_window_move(GTK_WINDOW(w.window), position.x / scale, position.y / scale);
}

class GtkShellWindow final : public ShellWindow {
public:
    GtkShellWindow(std::string label, std::weak_ptr<WebWindow> window)
        : label_(std::move(label)), window_(std::move(window)) {}

    [[nodiscard]] std::string_view label() const override { return label_; }

    [[nodiscard]] ShellResult<> show() override {
        return with_window_result([](WebWindow& w) -> ShellResult<> {
            // The view comes before the show, so that a view that cannot be made leaves the window
            // hidden and the caller gets the reason. The show signal then finds the view in place.
            if (ShellResult<> view = w.impl->ensure_view(w); !view) {
                return view;
            }
            gtk_widget_show_all(w.window);
            return {};
        });
    }
    [[nodiscard]] ShellResult<> hide() override {
        // Hiding keeps the view for now: the hide signal reaches on_window_hide, which starts the
        // delay after which the page is let go.
        return with_window([](WebWindow& w) { gtk_widget_hide(w.window); });
    }
    [[nodiscard]] ShellResult<> unminimize() override {
        return with_window([](WebWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
    }
    [[nodiscard]] ShellResult<> set_focus() override {
        return with_window_result([](WebWindow& w) -> ShellResult<> {
            // Presenting a hidden window also shows it, and the focus goes to the view's widget
            // below, so a view must exist by then.
            if (ShellResult<> view = w.impl->ensure_view(w); !view) {
                return view;
            }
            gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
            gtk_widget_grab_focus(w.view->widget());
            return {};
        });
    }
    [[nodiscard]] ShellResult<bool> is_visible() override {
        auto window = window_.lock();
        if (!window || !window->alive) {
            return std::unexpected(gone());
        }
        return gtk_widget_get_visible(window->window) != FALSE;
    }
    [[nodiscard]] ShellResult<PhysicalSize> outer_size() override {
        auto window = window_.lock();
        if (!window || !window->alive) {
            return std::unexpected(gone());
        }
        return outer_size_of(*window);
    }
    [[nodiscard]] ShellResult<> set_size(LogicalSize size) override {
        if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 ||
            size.height < 1 || size.width > 100000 || size.height > 100000) {
            return std::unexpected(ShellError{"the window size is out of range"});
        }
        const int width = static_cast<int>(std::lround(size.width));
        const int height = static_cast<int>(std::lround(size.height));
        return with_window([&](WebWindow& w) {
            if (w.config.resizable) {
                gtk_window_resize(GTK_WINDOW(w.window), width, height);
                return;
            }
            // A window the user cannot resize takes its size from its content.
            w.content_width = width;
            w.content_height = height;
            // Moved before it is resized, so that both reach the X server
            // together and the window is never shown at its old place with
            // its new size.
            if (w.placement && gtk_widget_get_visible(w.window)) {
                move_to(w, w.placement(outer_size_of(w)));
            }
            set_fixed_content_size(GTK_WINDOW(w.window), w.content, width, height);
        });
    }
    [[nodiscard]] ShellResult<> set_position(PhysicalPosition position) override {
        return with_window([&](WebWindow& w) { move_to(w, position); });
    }
    void follow_placement(PlacementRule rule) override {
        if (auto window = window_.lock(); window && window->alive) {
            window->placement = std::move(rule);
        }
    }
    [[nodiscard]] ShellResult<> evaluate_script(std::string_view script) override {
        return with_window([&](WebWindow& w) {
            if (w.view != nullptr && w.page_loaded) {
                w.view->run_script(std::string(script));
                return;
            }
            // The page is on its way (or comes with the next show).
            if (w.pending_scripts.size() == pending_script_limit) {
                w.pending_scripts.erase(w.pending_scripts.begin());
            }
            w.pending_scripts.emplace_back(script);
        });
    }

private:
    [[nodiscard]] ShellError gone() const {
        return ShellError{"the window " + label_ + " is gone"};
    }
    // For actions that cannot fail themselves: the only error left to report is a missing window.
    template <typename Action>
    ShellResult<> with_window(Action action) {
        return with_window_result([&](WebWindow& w) -> ShellResult<> {
            action(w);
            return {};
        });
    }
    template <typename Action>
    ShellResult<> with_window_result(Action action) {
        // The locked pointer stays in scope through the action, so the WebWindow cannot be freed
        // under it. The alive flag is needed besides, because the shell's map keeps the WebWindow
        // after GTK has destroyed its widget.
        auto window = window_.lock();
        if (!window || !window->alive) {
            return std::unexpected(gone());
        }
        return action(*window);
    }

    std::string label_;
    std::weak_ptr<WebWindow> window_;
};

// Returning TRUE stops GTK's default answer to a close request, which destroys the window. Without
// a handler, or when the handler does not prevent the close, the window is destroyed and
// on_destroy marks it as gone for good.
gboolean on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (!window->handler) {
        return FALSE;
    }
    WindowEvent event(WindowEventKind::CloseRequested);
    window->handler(event);
    return event.close_prevented() ? TRUE : FALSE;
}

gboolean on_focus_in(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (window->handler) {
        WindowEvent event(WindowEventKind::Focused);
        window->handler(event);
    }
    // FALSE lets GTK's own focus handling go on after the handler.
    return FALSE;
}

gboolean on_focus_out(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    // A focus loss during the click is dropped, not kept for later.
    if (window->handler && !window->impl->icon_button_down) {
        WindowEvent event(WindowEventKind::Unfocused);
        window->handler(event);
    }
    return FALSE;
}

// The WebWindow stays in the map with a pointer to a dead widget, so code that may run later, such
// as release_page, has to check this flag before it uses the pointer.
void on_destroy(GtkWidget* /*widget*/, gpointer data) { static_cast<WebWindow*>(data)->alive = false; }

void on_page_loaded(WebWindow& window) {
    // A load can be reported when no view is held; there is then nothing to run the scripts in,
    // and they stay queued for the next page.
    if (window.view == nullptr) {
        return;
    }
    window.page_loaded = true;
    // The list is emptied before the first script runs, and page_loaded is already set, so a
    // script arriving meanwhile goes straight to the page and does not change the list being
    // walked.
    for (const std::string& script : std::exchange(window.pending_scripts, {})) {
        window.view->run_script(script);
    }
}

gboolean release_page(gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise
    // cancel_release would later try to remove a source that no longer exists.
    window->release_timer = 0;
    if (window->alive && window->view != nullptr && !gtk_widget_get_visible(window->window)) {
        // The view goes first, because release_idle_web_context keeps the context while it finds
        // any view. Clearing page_loaded makes later scripts wait for the next page.
        window->view.reset();
        window->page_loaded = false;
        window->impl->release_idle_web_context();
    }
    return G_SOURCE_REMOVE;
}

void cancel_release(WebWindow& window) {
    if (window.release_timer != 0) {
        // The id is zeroed as the source is removed, so a second call does nothing.
        g_source_remove(std::exchange(window.release_timer, 0));
    }
}

void on_window_show(GtkWidget* /*widget*/, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    // A window hidden and shown again 20 seconds later loses its pending timer here and keeps its
    // page as it was.
    cancel_release(*window);
    // Every show of the program's own goes through the window handle, which
    // makes the view before the window maps; this covers any other.
    (void)window->impl->ensure_view(*window);
}

void on_window_hide(GtkWidget* /*widget*/, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->placement = nullptr;
    cancel_release(*window);
    if (window->view != nullptr) {
        window->release_timer = g_timeout_add_seconds(page_release_delay_seconds, &release_page, window);
    }
}

}  // namespace

void GtkDesktopShell::Impl::create_window(const WindowConfig& config) {
    auto web = std::make_shared<WebWindow>();
    web->impl = this;
    web->label = std::string(config.label);
    web->config = config;

    web->content_width = config.size.width;
    web->content_height = config.size.height;

    GtkWidget* window = gtk_application_window_new(app);
    web->window = window;
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, std::string(config.title).c_str());
    gtk_window_set_default_size(gtk_window, config.size.width, config.size.height);
    if (config.min_size) {
        GdkGeometry hints{};
        hints.min_width = config.min_size->width;
        hints.min_height = config.min_size->height;
        gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(gtk_window, config.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(gtk_window, config.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(gtk_window, config.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.taskbar_button ? FALSE : TRUE);
    gtk_window_set_skip_pager_hint(gtk_window, config.taskbar_button ? FALSE : TRUE);
    gtk_window_set_accept_focus(gtk_window, config.focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(gtk_window, config.focus ? TRUE : FALSE);
    gtk_window_set_deletable(gtk_window, config.closable ? TRUE : FALSE);
    if (config.centred) {
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    }
    web->content = window;
    if (!config.resizable) {
        web->content = fixed_size_holder_new();
        gtk_container_add(GTK_CONTAINER(window), web->content);
        set_fixed_content_size(gtk_window, web->content, web->content_width, web->content_height);
    }
    if (options.context->default_window_icon) {
        GdkPixbuf* icon = pixbuf_of(*options.context->default_window_icon);
        gtk_window_set_icon(gtk_window, icon);
        g_object_unref(icon);
    }
    connect(window, "delete-event", &on_delete, web.get());
    connect(window, "focus-in-event", &on_focus_in, web.get());
    connect(window, "focus-out-event", &on_focus_out, web.get());
    connect(window, "destroy", &on_destroy, web.get());
    connect(window, "show", &on_window_show, web.get());
    connect(window, "hide", &on_window_hide, web.get());
    windows.emplace(web->label, std::move(web));
}

void GtkDesktopShell::Impl::create_windows() {
    create_window(options.context->settings);
    create_window(options.context->panel);
}

void GtkDesktopShell::Impl::release_idle_web_context() {
    if (page_host == nullptr) {
        return;
    }
    // One remaining view is enough to keep the context, since the views share it. Hiding the panel
    // while the settings page is still held therefore releases nothing beyond the panel's own
    // view.
    for (const auto& [label, window] : windows) {
        if (window->view != nullptr) {
            return;
        }
    }
    // With the context goes its network process, which would otherwise wake
    // every few seconds for nothing.
    page_host->release_context();
}

ShellResult<> GtkDesktopShell::Impl::ensure_view(WebWindow& window) {
    if (window.view != nullptr) {
        return {};
    }
    if (page_host == nullptr) {
        page_host = make_pages_process_host([this](std::string reason) { on_pages_lost(reason); });
    }
    PageViewSpec spec{
        .page = std::string(window.config.page),
        .bridge_script = bridge_script(options.channel_key),
        .events = PageEvents{
            .loaded = [&window] { on_page_loaded(window); },
            .message =
                [&window](std::string json_text, std::unique_ptr<PageMessageReply> reply) {
                    window.impl->handle_message(window, json_text, std::move(reply));
                },
        },
    };
    auto view = page_host->make_view(std::move(spec));
    if (!view) {
        const std::string error = "The window cannot show its page: " + view.error() + ".";
        std::fprintf(stderr, "Tawnlit: %s\n", error.c_str());
        std::fflush(stderr);
        return std::unexpected(ShellError{error});
    }
    window.page_loaded = false;
    window.view = std::move(*view);
    gtk_container_add(GTK_CONTAINER(window.content), window.view->widget());
    return {};
}

void GtkDesktopShell::Impl::on_pages_lost(const std::string& reason) {
    std::fprintf(stderr, "Tawnlit: %s\n", reason.c_str());
    std::fflush(stderr);
    for (const auto& [label, window] : windows) {
        cancel_release(*window);
        window->view.reset();
        window->page_loaded = false;
    }
    // A pages process that keeps ending would otherwise be started again
    // and again; after the first time, a window gets its page at its next show.
    const gint64 now = g_get_monotonic_time();
    if (pages_restarted_at != 0 && now - pages_restarted_at < pages_restart_interval_us) {
        return;
    }
    pages_restarted_at = now;
    for (const auto& [label, window] : windows) {
        if (window->alive && gtk_widget_get_visible(window->window)) {
            (void)ensure_view(*window);
        }
    }
}

std::shared_ptr<ShellWindow> GtkDesktopShell::window(std::string_view label) {
    const auto found = impl_->windows.find(label);
    // An unknown label and a destroyed window both give null. A window that dies after this check
    // is caught by the handle's own test on each call.
    if (found == impl_->windows.end() || !found->second->alive) {
        return nullptr;
    }
    return std::make_shared<GtkShellWindow>(found->second->label, found->second);
}

void GtkDesktopShell::hook_window_events(std::string_view label, WindowEventHandler handler) {
    // A window has one handler, so a second call replaces the first. An unknown label is passed
    // over silently, which means the windows must be created before their events are hooked.
    if (const auto found = impl_->windows.find(label); found != impl_->windows.end()) {
        found->second->handler = std::move(handler);
    }
}

}  // namespace tawnlit::shell
