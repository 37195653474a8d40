// The part of the program's start-up that is the same on every platform: the
// command-channel key, the application context built on a start-up thread of
// its own, the command dispatcher with the updater and the signed installer,
// the setup hook, and the end of the process. Each platform's main adds its
// shell, its launch at login and its way of starting an installer.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "program_hooks.h"
#include "tawnlit/setup/installer.h"
#include "tawnlit/config/app_config.h"

namespace tawnlit::shell {

// What start-up makes before the shell exists.
struct ProgramStart {
    std::string channel_key;  // embedded in every page's bridge; never logged
    AppContext context;
};

// Makes a fresh command-channel key and builds the application context on a
// start-up thread with a stack of 8 MiB; reports on standard error when the
// zone database cannot be loaded (times are then shown in UTC). The error is
// the whole line for standard error; the process then ends with
// exit_status_start_failure.
// Main thread.
[[nodiscard]] std::expected<ProgramStart, std::string> start_program();

// The platform's parts of the program's services.
struct PlatformServices {
    std::vector<std::string> arguments;  // the process's command line, program path first
    std::shared_ptr<InstallerLauncher> installer_launcher;
    // The shell, once it exists: a finished install ends the program through
    // it. Filled by main after the shell is made.
    std::shared_ptr<std::weak_ptr<Shell>> shell;
};

// The program's handlers: on_second_instance, on_global_shortcut, the
// dispatcher's commands (updates over HTTPS from the feed that the program
// links, installs through the signed installer over the platform's launcher,
// the system clock), setup_app and on_run_event. Main thread.
[[nodiscard]] ProgramHooks program_hooks(PlatformServices platform);

// Ends the process with `status` once the exit event has run. Threads of the
// program (the ticker, update tasks) still run, so the process ends without
// running static destructors under them, and with `engine` held so that no
// tick follows the end of the colour session. Main thread; never returns.
[[noreturn]] void end_process(const Application& app, int status);

}  // namespace tawnlit::shell
