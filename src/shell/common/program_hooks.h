// What the program gives its desktop shell, on every platform.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "tawnlit/commands/command_dispatcher.h"
#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/setup/program.h"

namespace tawnlit::shell {

// The handlers in the order in which the program registers them: the
// single-instance callback, (launch at login, the updater and the URL opener
// come with the shell's options and the command handler), the shortcut
// handler, the command handler, the setup hook, and the run-event handler.
struct ProgramHooks {
    std::function<void(const Application&, const std::vector<std::string>& arguments,
                       const std::string& working_directory)>
        second_instance;
    ShortcutHandler shortcut;
    std::function<Dispatch(CommandInvocation&)> command;
    std::function<std::expected<void, std::string>(DesktopShell&)> setup;
    std::function<void(const Application&, RunEvent)> run_event;
};

}  // namespace tawnlit::shell
