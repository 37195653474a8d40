// Launch at login through a value under the user's Run key, which Windows
// runs as a command line at every sign-in.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tawnlit/shell_api/shell.h"

namespace tawnlit::shell {

// The values of one registry key, as text. Main thread.
class RegistryValues {
public:
    virtual ~RegistryValues() = default;
    // The value's text; none when there is no such value.
    [[nodiscard]] virtual ShellResult<std::optional<std::wstring>> read(const std::wstring& name) const = 0;
    [[nodiscard]] virtual ShellResult<> write(const std::wstring& name, const std::wstring& text) = 0;
    // Removing a value that is not there is no error.
    [[nodiscard]] virtual ShellResult<> remove(const std::wstring& name) = 0;

    RegistryValues() = default;
    RegistryValues(const RegistryValues&) = delete;
    RegistryValues& operator=(const RegistryValues&) = delete;
};

// The command line that starts `program` with `arguments`: the path always in
// quotes (it may hold blanks), each argument quoted when it needs it. Pure.
[[nodiscard]] std::wstring run_command(const std::filesystem::path& program,
                                       std::span<const std::string> arguments);

class RunKeyLaunchAtLogin {
public:
    // The value `value_name` in `run_key` starts `program` with `arguments`.
    RunKeyLaunchAtLogin(std::shared_ptr<RegistryValues> run_key, std::wstring value_name,
                        const std::filesystem::path& program, std::span<const std::string> arguments);

    // Whether the value starts this program as above; a value that starts
    // anything else (an older copy elsewhere) counts as off, so that turning
    // it on writes this program's command.
    [[nodiscard]] ShellResult<bool> enabled() const;
    [[nodiscard]] ShellResult<> enable() const;
    [[nodiscard]] ShellResult<> disable() const;

private:
    std::shared_ptr<RegistryValues> run_key_;
    std::wstring value_name_;
    std::wstring command_;
};

}  // namespace tawnlit::shell
