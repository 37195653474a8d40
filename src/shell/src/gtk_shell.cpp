#include "gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "gtk_shell_impl.h"
#include "main_thread.h"
#include "pages_process.h"
#include "page_theme.h"
#include "program_assembly.h"
#include "tawnlit/setup/setup.h"

namespace tawnlit::shell {
namespace {

// The status with which the program ends when the display goes away.
constexpr int exit_status_display_lost = 1;

// Xlib calls this when the connection to the X server breaks, and ends the
// process if it returns. The session marker stays, so that the next start
// gives the displays their colours back.
int on_display_lost(Display* /*display*/) {
    std::fputs("Tawnlit: the connection to the display was lost\n", stderr);
    std::fflush(stderr);
    kill_pages_process_now();
    std::_Exit(exit_status_display_lost);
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
    // GTK would probe OpenGL at start to choose its visuals, which loads the
    // system's GL driver (tens of megabytes) into a program that draws no GL
    // of its own, and the pages are drawn without the GPU (their settings say
    // so; the variable keeps WebKit from asking GTK for GL all the same).
    // Values the user set are kept.
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        std::fprintf(stderr, "Tawnlit failed to start: no display could be opened\n");
        return exit_status_start_failure;
    }
    XSetIOErrorHandler(&on_display_lost);
    // The pages are dark: the parts of them that the toolkit draws (the lists
    // that drop-down fields open, the settings window's title bar, the tray
    // menu) follow. Switching the theme reads it anew. A start at login shows
    // no window, so there the switch waits until setup has started the ticker,
    // whose first colours would wait for it otherwise; every other start shows
    // the settings window, which is given the theme before it exists.
    const bool theme_after_setup = launched_in_background(impl.options.arguments);
    if (!theme_after_setup) use_page_theme();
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
    // The font map reads the system's font configuration on a thread of its
    // own, and the tray icon waits for it; made now, it reads while setup
    // starts the screen output. Only the instance that stays makes it: one
    // that hands over would end with the reading half done.
    (void)pango_cairo_font_map_get_default();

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
                // Nothing has been drawn yet: the toolkit draws only from its
                // main loop.
                if (launched_in_background(state->options.arguments)) use_page_theme();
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

}  // namespace tawnlit::shell
