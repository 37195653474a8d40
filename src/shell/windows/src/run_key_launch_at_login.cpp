/*
 * Keeps launch at login as one registry value whose text is the program's command line. The
 * constructor builds that command once; enable writes it, enabled compares the stored text with
 * it, and disable removes the value.
 */
#include "run_key_launch_at_login.h"

#include <utility>

#include "command_line.h"
#include "win32_text.h"

namespace tawnlit::shell {

std::wstring run_command(const std::filesystem::path& program, std::span<const std::string> arguments) {
    std::wstring command = quote_argument(program.wstring(), true);
    for (const std::string& argument : arguments) {
        command += L' ';
        command += quote_argument(to_wide(argument));
    }
    return command;
}

RunKeyLaunchAtLogin::RunKeyLaunchAtLogin(std::shared_ptr<RegistryValues> run_key,
                                         std::wstring value_name,
                                         const std::filesystem::path& program,
                                         std::span<const std::string> arguments)
    : run_key_(std::move(run_key)),
      value_name_(std::move(value_name)),
      command_(run_command(program, arguments)) {}

ShellResult<bool> RunKeyLaunchAtLogin::enabled() const {
    const auto value = run_key_->read(value_name_);
    if (!value) {
        return std::unexpected(value.error());
    }
    // A missing value is an empty optional, which equals no string, so it counts as off. The
    // comparison is exact: a path that differs in letter case alone counts as off too.
    return *value == command_;
}

ShellResult<> RunKeyLaunchAtLogin::enable() const { return run_key_->write(value_name_, command_); }

ShellResult<> RunKeyLaunchAtLogin::disable() const { return run_key_->remove(value_name_); }

}  // namespace tawnlit::shell
