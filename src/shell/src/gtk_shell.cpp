#include "gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "asset_scheme.h"
#include "bridge.h"
#include "main_thread.h"
#include "program_assembly.h"
#include "tawnlit/shell_api/shell_errors.h"
#include "x11_shortcut.h"

namespace tawnlit::shell {
namespace {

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

template <typename Function>
void connect(gpointer instance, const char* signal, Function* handler, gpointer data) {
    g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

GdkPixbuf* pixbuf_of(const WindowIcon& icon) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

WorkArea physical(const GdkRectangle& logical, int scale) {
    return WorkArea{logical.x * scale, logical.y * scale,
                    static_cast<std::uint32_t>(std::max(0, logical.width * scale)),
                    static_cast<std::uint32_t>(std::max(0, logical.height * scale))};
}

Monitor monitor_of(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return Monitor{physical(area, gdk_monitor_get_scale_factor(monitor))};
}

}  // namespace

// One window with its web view.
struct WebWindow {
    GtkDesktopShell::Impl* impl = nullptr;
    std::string label;
    WindowConfig config;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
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
    void handle_message(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
    void finish_exit();
};

namespace {

// ---- Window handles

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

// ---- Bridge

// The way back to one page message; answered once, on the main thread.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PageReply() {
        if (reply_ != nullptr) {
            answer(CommandReply(std::unexpected(std::string("The command ended without an answer."))));
        }
        g_object_unref(context_);
    }
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    // Main thread.
    void answer(const CommandReply& reply) {
        if (reply_ == nullptr) {
            return;
        }
        const std::string envelope = reply_envelope(reply);
        JSCValue* value = jsc_value_new_from_json(context_, envelope.c_str());
        if (value != nullptr) {
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply_, "The reply could not be read.");
        }
        webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// Lets a page reply go on the main thread, whichever thread drops the holder
// (a command's task may end its responder on its own thread).
class MainThreadPageReply {
public:
    explicit MainThreadPageReply(std::shared_ptr<PageReply> page) : page_(std::move(page)) {}
    ~MainThreadPageReply() {
        run_on_main([page = std::move(page_)]() mutable { page.reset(); });
    }
    MainThreadPageReply(const MainThreadPageReply&) = delete;
    MainThreadPageReply& operator=(const MainThreadPageReply&) = delete;

    // Answers on the main thread. Any thread.
    void answer(CommandReply reply) const {
        run_on_main([page = page_, reply = std::move(reply)] { page->answer(reply); });
    }

private:
    std::shared_ptr<PageReply> page_;
};

gboolean on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->impl->handle_message(*window, value, reply);
    return TRUE;
}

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

// ---- Tray

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

PanelAnchor icon_rect(GtkStatusIcon* icon) {
    GdkScreen* screen = nullptr;
    GdkRectangle area{0, 0, 0, 0};
    if (gtk_status_icon_get_geometry(icon, &screen, &area, nullptr) == FALSE) {
        return PanelAnchor{};
    }
    int scale = 1;
    if (GdkDisplay* display = gdk_display_get_default()) {
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, area.x, area.y)) {
            scale = gdk_monitor_get_scale_factor(monitor);
        }
    }
    return PanelAnchor{static_cast<double>(area.x * scale), static_cast<double>(area.y * scale),
                       static_cast<double>(area.width * scale),
                       static_cast<double>(area.height * scale)};
}

#pragma GCC diagnostic pop

MouseButton button_of(guint button) {
    switch (button) {
        case 2: return MouseButton::Middle;
        case 3: return MouseButton::Right;
        default: return MouseButton::Left;
    }
}

gboolean on_icon_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    auto* impl = static_cast<GtkDesktopShell::Impl*>(data);
    if (!impl->tray) {
        return FALSE;
    }
    TrayIconEvent tray_event{
        .kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEventKind::DoubleClick
                                                 : TrayIconEventKind::Click,
        .button = button_of(event->button),
        .button_state =
            event->type == GDK_BUTTON_RELEASE ? MouseButtonState::Up : MouseButtonState::Down,
        .icon_rect = icon_rect(icon),
    };
    impl->icon_button_down = tray_event.button_state == MouseButtonState::Down;
    if (impl->tray->on_icon) {
        impl->tray->on_icon(impl->application(), tray_event);
    }
    const bool opens_menu =
        event->type == GDK_BUTTON_RELEASE &&
        (tray_event.button == MouseButton::Right ||
         (impl->tray->menu_on_left_click && tray_event.button == MouseButton::Left));
    if (opens_menu && impl->tray_menu != nullptr) {
        gtk_menu_popup_at_pointer(GTK_MENU(impl->tray_menu), reinterpret_cast<GdkEvent*>(event));
    }
    return TRUE;
}

void on_menu_item(GtkMenuItem* item, gpointer data) {
    auto* impl = static_cast<GtkDesktopShell::Impl*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tawnlit-id"));
    if (impl->tray && impl->tray->on_menu && id != nullptr) {
        impl->tray->on_menu(impl->application(), id);
    }
}

}  // namespace

// ---- Windows

void GtkDesktopShell::Impl::create_window(const WindowConfig& config) {
    auto web = std::make_shared<WebWindow>();
    web->impl = this;
    web->label = std::string(config.label);
    web->config = config;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script(options.channel_key);
    WebKitUserScript* bridge = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    connect(content, "script-message-with-reply-received::tawnlit", &on_script_message, web.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(bridge_handler_name).c_str(), nullptr);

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

void GtkDesktopShell::Impl::handle_message(WebWindow& window, JSCValue* value,
                                           WebKitScriptMessageReply* reply) {
    auto page = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    char* text = jsc_value_to_json(value, 0);
    auto message = read_bridge_message(text != nullptr ? text : "", options.channel_key);
    g_free(text);
    if (!message) {
        page->answer(std::unexpected(message.error()));
        return;
    }
    if (!page_may_invoke(window.label, message->command)) {
        page->answer(std::unexpected(unknown_command_error(message->command)));
        return;
    }
    CommandInvocation invocation{
        .command = message->command,
        .payload = std::move(message->payload),
        .app = application(),
        .responder = Responder(
            [reply_to = std::make_shared<const MainThreadPageReply>(page)](CommandReply answer) {
                reply_to->answer(std::move(answer));
            }),
    };
    if (hooks.command(invocation) == Dispatch::NotHandled) {
        invocation.responder.respond(std::unexpected(unknown_command_error(invocation.command)));
    }
}

void GtkDesktopShell::Impl::finish_exit() {
    Application current = application();
    if (hooks.run_event) {
        hooks.run_event(current, RunEvent::Exit);
    }
    end_process(current, exit_status);
}

// ---- The shell

GtkDesktopShell::GtkDesktopShell(GtkShellOptions options, ProgramHooks hooks)
    : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->options = std::move(options);
    impl_->hooks = std::move(hooks);
}

GtkDesktopShell::~GtkDesktopShell() = default;

int GtkDesktopShell::run() {
    Impl& impl = *impl_;
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        std::fprintf(stderr, "Tawnlit failed to start: no display could be opened\n");
        return exit_status_start_failure;
    }
    impl.app = gtk_application_new(std::string(impl.options.context->package.identifier).c_str(),
                                   G_APPLICATION_DEFAULT_FLAGS);
    ErrorHolder error;
    if (g_application_register(G_APPLICATION(impl.app), nullptr, &error.error) == FALSE) {
        std::fprintf(stderr, "Tawnlit failed to start: %s\n", error.message().c_str());
        g_object_unref(impl.app);
        return exit_status_start_failure;
    }
    if (g_application_get_is_remote(G_APPLICATION(impl.app)) != FALSE) {
        // Another instance runs: running activates it, which brings its
        // settings window forward, and returns once the request is sent.
        char* name[] = {const_cast<char*>("tawnlit"), nullptr};
        (void)g_application_run(G_APPLICATION(impl.app), 1, name);
        g_object_unref(impl.app);
        return exit_status_success;
    }

    connect(impl.app, "activate",
            +[](GtkApplication*, gpointer data) {
                auto* state = static_cast<Impl*>(data);
                if (state->started) {
                    if (state->hooks.second_instance) {
                        state->hooks.second_instance(state->application(), {}, {});
                    }
                    return;
                }
                state->started = true;
                g_application_hold(G_APPLICATION(state->app));
                state->create_windows();
                if (state->hooks.run_event) {
                    state->hooks.run_event(state->application(), RunEvent::Ready);
                }
                if (auto setup = state->hooks.setup(*state->self); !setup) {
                    std::fprintf(stderr, "Tawnlit could not start: %s\n", setup.error().c_str());
                    std::fflush(stderr);
                    std::_Exit(exit_status_start_failure);
                }
            },
            &impl);
    // The session's end and an interrupt end the program as "Quit" does.
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal_number,
            [](gpointer data) -> gboolean {
                static_cast<GtkDesktopShell*>(data)->exit(exit_status_success);
                return G_SOURCE_CONTINUE;
            },
            this);
    }

    // The command line is read by setup; GApplication is given only the
    // program's name, so that it parses no options of its own.
    char* program_name = impl.options.arguments.empty()
                             ? const_cast<char*>("tawnlit")
                             : impl.options.arguments.front().data();
    char* argv[] = {program_name, nullptr};
    g_application_run(G_APPLICATION(impl.app), 1, argv);
    impl.finish_exit();
    return impl.exit_status;
}

std::shared_ptr<ShellWindow> GtkDesktopShell::window(std::string_view label) {
    const auto found = impl_->windows.find(label);
    if (found == impl_->windows.end() || !found->second->alive) {
        return nullptr;
    }
    return std::make_shared<GtkShellWindow>(found->second->label, found->second);
}

ShellResult<std::optional<Monitor>> GtkDesktopShell::monitor_from_point(double x, double y) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::unexpected(ShellError{"no display"});
    }
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        const WorkArea bounds = physical(geometry, gdk_monitor_get_scale_factor(monitor));
        if (x >= bounds.left && y >= bounds.top &&
            x < bounds.left + static_cast<double>(bounds.width) &&
            y < bounds.top + static_cast<double>(bounds.height)) {
            return monitor_of(monitor);
        }
    }
    return std::nullopt;
}

ShellResult<std::optional<Monitor>> GtkDesktopShell::primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::unexpected(ShellError{"no display"});
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        return std::nullopt;
    }
    return monitor_of(monitor);
}

ShellResult<bool> GtkDesktopShell::launch_at_login_enabled() {
    if (!impl_->options.launch_at_login) {
        return std::unexpected(impl_->no_configuration_folder());
    }
    return impl_->options.launch_at_login->enabled();
}

ShellResult<> GtkDesktopShell::enable_launch_at_login() {
    if (!impl_->options.launch_at_login) {
        return std::unexpected(impl_->no_configuration_folder());
    }
    return impl_->options.launch_at_login->enable();
}

ShellResult<> GtkDesktopShell::disable_launch_at_login() {
    if (!impl_->options.launch_at_login) {
        return std::unexpected(impl_->no_configuration_folder());
    }
    return impl_->options.launch_at_login->disable();
}

ShellResult<> GtkDesktopShell::open_url(std::string_view url) {
    // Only web addresses go to the browser: this never starts a local program
    // or opens a file.
    if (!url.starts_with("https://")) {
        return std::unexpected(ShellError{"only https addresses are opened"});
    }
    ErrorHolder error;
    const std::string address(url);
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error.error) == FALSE) {
        return std::unexpected(ShellError{error.message()});
    }
    return {};
}

void GtkDesktopShell::exit(int status) {
    Impl* impl = impl_.get();
    run_on_main([impl, status] {
        impl->exit_status = status;
        if (impl->app != nullptr) {
            g_application_quit(G_APPLICATION(impl->app));
        }
    });
}

void GtkDesktopShell::restart() {
    std::vector<char*> argv;
    for (std::string& argument : impl_->options.arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "Tawnlit could not restart: %s\n", std::strerror(errno));
}

Application GtkDesktopShell::application() { return impl_->application(); }

void GtkDesktopShell::manage_states(AppStates states) {
    std::lock_guard lock(impl_->states_mutex);
    impl_->states = std::move(states);
}

ShellResult<std::filesystem::path> GtkDesktopShell::roaming_app_data_dir() {
    if (!impl_->options.roaming) {
        return std::unexpected(ShellError{impl_->options.roaming.error()});
    }
    return *impl_->options.roaming;
}

ShellResult<> GtkDesktopShell::register_global_shortcut(const Shortcut& shortcut) {
    if (!impl_->shortcuts) {
        Impl* impl = impl_.get();
        impl_->shortcuts = std::make_unique<X11ShortcutGrabber>(
            [impl](const Shortcut& pressed, ShortcutState state) {
                if (impl->hooks.shortcut) {
                    impl->hooks.shortcut(impl->application(), pressed, state);
                }
            });
    }
    return impl_->shortcuts->grab(shortcut);
}

ShellResult<std::shared_ptr<TrayMenu>> GtkDesktopShell::create_tray_menu(
    std::span<const TrayMenuEntry> entries) {
    auto menu = std::make_shared<ShellTrayMenu>();
    menu->menu = gtk_menu_new();
    g_object_ref_sink(menu->menu);
    for (const TrayMenuEntry& entry : entries) {
        GtkWidget* item = nullptr;
        if (entry.kind == TrayMenuEntryKind::Separator) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
            g_object_set_data_full(G_OBJECT(item), "tawnlit-id", g_strdup(std::string(entry.id).c_str()),
                                   g_free);
            connect(item, "activate", &on_menu_item, impl_.get());
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu->menu), item);
    }
    gtk_widget_show_all(menu->menu);
    return menu;
}

bool GtkDesktopShell::has_default_window_icon() const {
    return impl_->options.context->default_window_icon.has_value();
}

ShellResult<> GtkDesktopShell::create_tray_icon(TrayIconSpec spec) {
    const auto* menu = dynamic_cast<const ShellTrayMenu*>(spec.menu.get());
    if (menu == nullptr || !impl_->options.context->default_window_icon) {
        return std::unexpected(ShellError{"the tray icon needs a menu and an image"});
    }
    GdkPixbuf* image = pixbuf_of(*impl_->options.context->default_window_icon);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(image);
    gtk_status_icon_set_name(icon, spec.id.c_str());
    gtk_status_icon_set_title(icon, spec.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, spec.tooltip.c_str());
    gtk_status_icon_set_visible(icon, TRUE);
#pragma GCC diagnostic pop
    g_object_unref(image);
    impl_->tray_menu = menu->menu;
    g_object_ref(impl_->tray_menu);
    connect(icon, "button-press-event", &on_icon_button, impl_.get());
    connect(icon, "button-release-event", &on_icon_button, impl_.get());
    impl_->status_icon = icon;
    impl_->tray = std::move(spec);
    return {};
}

void GtkDesktopShell::hook_window_events(std::string_view label, WindowEventHandler handler) {
    if (const auto found = impl_->windows.find(label); found != impl_->windows.end()) {
        found->second->handler = std::move(handler);
    }
}

}  // namespace tawnlit::shell
