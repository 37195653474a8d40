// The program's entry on Windows: the start-up shared with every platform,
// and the Win32 shell with the Run key, the user's temporary folder for
// installers and the pages in WebView2 views.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

#include "private_installer_launcher.h"
#include "program_assembly.h"
#include "tawnlit/setup/setup.h"
#include "win32_registry.h"
#include "win32_shell.h"
#include "user_notices.h"
#include "webview2_host.h"
#include "win32_text.h"

namespace {

using namespace tawnlit;

// Where an update's installer gets its private folder.
std::filesystem::path installer_temp_root() {
    std::error_code error;
    std::filesystem::path root = std::filesystem::temp_directory_path(error);
    return error ? shell::running_program_path().parent_path() : root;
}

}  // namespace

int main() {
    const std::vector<std::string> arguments = shell::process_arguments();
    auto start = shell::start_program();
    if (!start) {
        std::fprintf(stderr, "%s\n", start.error().c_str());
        shell::show_start_failure(start.error());
        return exit_status_start_failure;
    }
    const AppContext& context = start->context;

    auto shell_slot = std::make_shared<std::weak_ptr<Shell>>();
    shell::ProgramHooks hooks = shell::program_hooks(shell::PlatformServices{
        .arguments = arguments,
        .installer_launcher = std::make_shared<shell::PrivateInstallerLauncher>(
            installer_temp_root(),
            std::vector<std::string>(installer_arguments.begin(), installer_arguments.end())),
        .shell = shell_slot,
    });
    // Launch at login starts the program with the one argument "--background".
    const std::vector<std::string> launch_arguments{std::string(background_argument)};
    // The loader of the WebView2 Runtime travels beside the executable.
    auto web_views = std::make_shared<shell::WebView2Host>(shell::WebView2HostOptions{
        .context = &context,
        .instance = GetModuleHandleW(nullptr),
        .load_runtime = [] { return shell::load_webview2_runtime(shell::running_program_path().parent_path()); },
        .user_data_folder = shell::webview2_user_data_folder(context.package.identifier),
        .unavailable =
            [shell_slot](const std::string& reason) {
                if (shell::ask_for_webview2_runtime(reason)) {
                    if (auto desktop = shell_slot->lock()) {
                        (void)desktop->open_url(shell::webview2_runtime_download_url);
                    }
                }
            },
    });
    auto desktop = std::make_shared<shell::Win32DesktopShell>(
        shell::Win32ShellOptions{
            .context = &context,
            .arguments = arguments,
            .launch_at_login = std::make_shared<const shell::RunKeyLaunchAtLogin>(
                shell::user_run_key(), shell::to_wide(context.package.product_name),
                shell::running_program_path(), launch_arguments),
            .channel_key = start->channel_key,
            .web_views = std::move(web_views),
            .tell_start_failure = &shell::show_start_failure,
            .end_process = &shell::end_process,
        },
        std::move(hooks));
    *shell_slot = desktop;
    return desktop->run();
}
