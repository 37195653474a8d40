// The program's entry: the command-channel key, the shell with its
// facilities and hooks, the application context built on a start-up thread of
// its own, and the shell's event loop.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gtk_shell.h"
#include "tawnlit/commands/command_dispatcher.h"
#include "tawnlit/schedule/zone.h"
#include "tawnlit/setup/installer_posix.h"
#include "tawnlit/setup/launch_at_login.h"
#include "tawnlit/setup/program.h"
#include "tawnlit/desktop/program_channel_key.h"
#include "tawnlit/desktop/program_startup.h"
#include "tawnlit/setup/setup.h"
#include "tawnlit/setup/shortcut_handler.h"
#include "tawnlit/shell_api/task_runner.h"
#include "tawnlit/updates/updater_https.h"
#include "tawnlit/config/app_config.h"
#include "tawnlit/config/embedded_assets.h"
#include "xdg_paths.h"

namespace {

using namespace tawnlit;

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return exit_status_start_failure;
}

// The running program's own file, for launch at login and restarts.
std::filesystem::path program_path(const std::vector<std::string>& arguments) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        return path;
    }
    return arguments.empty() ? std::filesystem::path("tawnlit")
                             : std::filesystem::absolute(arguments.front(), error);
}

// Where an update's installer gets its private folder. A temporary folder
// that the environment names but that does not exist is no reason to fail the
// start: the system's own folder serves instead.
std::filesystem::path installer_temp_root() {
    std::error_code error;
    std::filesystem::path root = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : root;
}

int run(std::vector<std::string> arguments) {
    const auto key = make_command_channel_key();
    if (!key) {
        return fail("Tawnlit failed to start: " + key.error());
    }

    std::optional<AppContext> context;
    std::string context_error;
    const auto started = run_on_startup_thread(startup_thread_stack_size, [&] {
        try {
            context = context_thread_body(embedded_assets());
        } catch (const std::exception& failure) {
            context_error = failure.what();
        }
    });
    if (!started) {
        return fail("Tawnlit could not start its start-up thread: " + started.error());
    }
    if (!context) {
        return fail("Tawnlit could not build its application context: " + context_error);
    }
    // The program runs on in UTC; the log says why.
    if (const std::optional<std::string> zones = zone_database_error()) {
        std::fprintf(stderr, "Tawnlit: %s\n", zones->c_str());
    }

    const auto config_home = shell::xdg_config_home(&shell::process_environment);
    // Launch at login starts the program with the one argument "--background".
    std::shared_ptr<const XdgLaunchAtLogin> launch_at_login;
    if (config_home) {
        launch_at_login = std::make_shared<const XdgLaunchAtLogin>(
            *config_home / "autostart", std::string(context->package.identifier) + ".desktop",
            std::string(context->package.product_name), program_path(arguments),
            std::vector<std::string>{std::string(background_argument)});
    }

    // Downloads and installs check their signatures against the one key of
    // the feed that this program was built for.
    const UpdaterSettings update_settings = default_updater_settings();
    auto updaters = std::make_shared<const HttpsUpdaterFactory>(update_settings);
    auto clock = std::make_shared<const SystemClock>();

    auto shell_slot = std::make_shared<std::weak_ptr<shell::GtkDesktopShell>>();
    auto installer = std::make_shared<SignedUpdateInstaller>(
        update_settings.public_key,
        std::make_shared<PosixInstallerLauncher>(
            installer_temp_root(),
            std::vector<std::string>(installer_arguments.begin(), installer_arguments.end())),
        [shell_slot] {
            if (auto running = shell_slot->lock()) {
                running->exit(exit_status_success);
            }
            // The exit event ends the process on the main thread.
            for (;;) {
                ::pause();
            }
        });

    auto dispatcher = std::make_shared<const CommandDispatcher>(CommandServices{
        .tasks = std::make_shared<ThreadTaskRunner>(),
        .updaters = updaters,
        .installer = installer,
        .clock = clock,
    });

    SetupServices setup_services;
    setup_services.arguments = arguments;
    setup_services.clock = clock;
    setup_services.updaters = updaters;

    shell::ProgramHooks hooks{
        .second_instance = &on_second_instance,
        .shortcut = &on_global_shortcut,
        .command = [dispatcher](CommandInvocation& invocation) {
            return dispatcher->dispatch_command(invocation);
        },
        .setup = [setup_services](DesktopShell& desktop) {
            return setup_app(desktop, setup_services);
        },
        .run_event = &on_run_event,
    };
    auto desktop = std::make_shared<shell::GtkDesktopShell>(
        shell::GtkShellOptions{
            .channel_key = *key,
            .context = &*context,
            .arguments = arguments,
            .roaming = config_home,
            .launch_at_login = launch_at_login,
        },
        std::move(hooks));
    *shell_slot = desktop;
    return desktop->run();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return run(std::move(arguments));
}
