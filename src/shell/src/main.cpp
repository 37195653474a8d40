// The program's entry on Linux: the start-up shared with every platform, and
// the GTK shell with the XDG folders, autostart entry and POSIX installer
// start.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "gtk_shell.h"
#include "program_assembly.h"
#include "tawnlit/setup/installer_posix.h"
#include "tawnlit/setup/launch_at_login.h"
#include "tawnlit/setup/program.h"
#include "tawnlit/setup/setup.h"
#include "tawnlit/config/app_config.h"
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
    auto start = shell::start_program();
    if (!start) {
        return fail(start.error());
    }
    const AppContext& context = start->context;

    const auto config_home = shell::xdg_config_home(&shell::process_environment);
    // Launch at login starts the program with the one argument "--background".
    std::shared_ptr<const XdgLaunchAtLogin> launch_at_login;
    if (config_home) {
        launch_at_login = std::make_shared<const XdgLaunchAtLogin>(
            *config_home / "autostart", std::string(context.package.identifier) + ".desktop",
            std::string(context.package.product_name), program_path(arguments),
            std::vector<std::string>{std::string(background_argument)});
    }

    auto shell_slot = std::make_shared<std::weak_ptr<Shell>>();
    shell::ProgramHooks hooks = shell::program_hooks(shell::PlatformServices{
        .arguments = arguments,
        .installer_launcher = std::make_shared<PosixInstallerLauncher>(
            installer_temp_root(),
            std::vector<std::string>(installer_arguments.begin(), installer_arguments.end())),
        .shell = shell_slot,
    });
    auto desktop = std::make_shared<shell::GtkDesktopShell>(
        shell::GtkShellOptions{
            .channel_key = start->channel_key,
            .context = &context,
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
