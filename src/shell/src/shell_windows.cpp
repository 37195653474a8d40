// The settings window and the panel: each a GTK window hosting a web view of
// its page, and the handles through which the program moves them.
#include <cmath>
#include <utility>

#include "asset_scheme.h"
#include "gtk_shell_impl.h"

namespace tawnlit::shell {
namespace {

class GtkShellWindow final : public ShellWindow {
public:
    GtkShellWindow(std::string label, std::weak_ptr<WebWindow> window)
        : label_(std::move(label)), window_(std::move(window)) {}

    [[nodiscard]] std::string_view label() const override { return label_; }

    [[nodiscard]] ShellResult<> show() override {
        return with_window([](WebWindow& w) { gtk_widget_show_all(w.window); });
    }
    [[nodiscard]] ShellResult<> hide() override {
        return with_window([](WebWindow& w) { gtk_widget_hide(w.window); });
    }
    [[nodiscard]] ShellResult<> unminimize() override {
        return with_window([](WebWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
    }
    [[nodiscard]] ShellResult<> set_focus() override {
        return with_window([](WebWindow& w) {
            gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
            gtk_widget_grab_focus(GTK_WIDGET(w.view));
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
        const int scale = gtk_widget_get_scale_factor(window->window);
        GdkWindow* gdk = gtk_widget_get_window(window->window);
        int width = 0;
        int height = 0;
        if (gdk != nullptr && gtk_widget_get_realized(window->window)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            width = frame.width;
            height = frame.height;
        } else {
            gtk_window_get_size(GTK_WINDOW(window->window), &width, &height);
        }
        return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                            static_cast<std::uint32_t>(std::max(0, height * scale))};
    }
    [[nodiscard]] ShellResult<> set_size(LogicalSize size) override {
        if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 ||
            size.height < 1 || size.width > 100000 || size.height > 100000) {
            return std::unexpected(ShellError{"the window size is out of range"});
        }
        const int width = static_cast<int>(std::lround(size.width));
        const int height = static_cast<int>(std::lround(size.height));
        return with_window([&](WebWindow& w) {
            if (!w.config.resizable) {
                // A window the user cannot resize takes its size from its content.
                gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
            }
            gtk_window_resize(GTK_WINDOW(w.window), width, height);
        });
    }
    [[nodiscard]] ShellResult<> set_position(PhysicalPosition position) override {
        return with_window([&](WebWindow& w) {
            const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
            gtk_window_move(GTK_WINDOW(w.window), position.x / scale, position.y / scale);
        });
    }
    [[nodiscard]] ShellResult<> evaluate_script(std::string_view script) override {
        const std::string text(script);
        return with_window([&](WebWindow& w) {
            webkit_web_view_evaluate_javascript(w.view, text.c_str(),
                                                static_cast<gssize>(text.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
    }

private:
    [[nodiscard]] ShellError gone() const {
        return ShellError{"the window " + label_ + " is gone"};
    }
    template <typename Action>
    ShellResult<> with_window(Action action) {
        auto window = window_.lock();
        if (!window || !window->alive) {
            return std::unexpected(gone());
        }
        action(*window);
        return {};
    }

    std::string label_;
    std::weak_ptr<WebWindow> window_;
};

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
    return FALSE;
}

gboolean on_focus_out(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (window->handler && !window->impl->icon_button_down) {
        WindowEvent event(WindowEventKind::Unfocused);
        window->handler(event);
    }
    return FALSE;
}

void on_destroy(GtkWidget* /*widget*/, gpointer data) { static_cast<WebWindow*>(data)->alive = false; }

}  // namespace

void GtkDesktopShell::Impl::create_window(const WindowConfig& config) {
    auto web = std::make_shared<WebWindow>();
    web->impl = this;
    web->label = std::string(config.label);
    web->config = config;

    WebKitUserContentManager* content = make_bridge_content(*web, options.channel_key);

    web->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                             nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(web->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    keep_to_own_pages(web->view);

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
    if (!config.resizable) {
        gtk_widget_set_size_request(GTK_WIDGET(web->view), config.size.width, config.size.height);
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
    if (options.context->default_window_icon) {
        GdkPixbuf* icon = pixbuf_of(*options.context->default_window_icon);
        gtk_window_set_icon(gtk_window, icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web->view));
    connect(window, "delete-event", &on_delete, web.get());
    connect(window, "focus-in-event", &on_focus_in, web.get());
    connect(window, "focus-out-event", &on_focus_out, web.get());
    connect(window, "destroy", &on_destroy, web.get());

    const std::string url = page_url(config.page);
    webkit_web_view_load_uri(web->view, url.c_str());
    gtk_widget_show(GTK_WIDGET(web->view));
    windows.emplace(web->label, std::move(web));
}

void GtkDesktopShell::Impl::create_windows() {
    register_asset_scheme(webkit_web_context_get_default(), *options.context);
    create_window(options.context->settings);
    create_window(options.context->panel);
}

std::shared_ptr<ShellWindow> GtkDesktopShell::window(std::string_view label) {
    const auto found = impl_->windows.find(label);
    if (found == impl_->windows.end() || !found->second->alive) {
        return nullptr;
    }
    return std::make_shared<GtkShellWindow>(found->second->label, found->second);
}

void GtkDesktopShell::hook_window_events(std::string_view label, WindowEventHandler handler) {
    if (const auto found = impl_->windows.find(label); found != impl_->windows.end()) {
        found->second->handler = std::move(handler);
    }
}

}  // namespace tawnlit::shell
