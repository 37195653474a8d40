/*
 * Switches the start at login on and off through one desktop entry file in the autostart folder.
 * The file's presence alone is the state: enabling writes it, disabling removes it, and the query
 * looks for it without reading its content. Nothing is cached, so a change made by another program
 * is seen at the next query.
 */
#include "tawnlit/setup/launch_at_login.h"

#include <fstream>
#include <system_error>
#include <utility>

namespace tawnlit {
namespace {

// One argument of an Exec line: always quoted, with the characters that are
// special inside quotes escaped, and '%' doubled since it starts a field code.
std::string quote_exec_argument(std::string_view argument) {
    // The argument 5%$x comes out as "5%%\$x", with the quotes included.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// A value of the string type: backslashes and control characters escaped.
std::string escape_value(std::string_view value) {
    // One pass over the input, so the backslashes added here are not escaped again.
    std::string escaped;
    for (const char c : value) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

ShellError file_error(std::string_view what, const std::filesystem::path& path,
                      const std::error_code& error) {
    return ShellError{"Could not " + std::string(what) + " " + path.string() + ": " +
                      error.message()};
}

}  // namespace

std::string autostart_desktop_entry(std::string_view name, const std::filesystem::path& program,
                                    std::span<const std::string> arguments) {
    // The program path is quoted like an argument, so a space in it does not split the command.
    std::string exec = quote_exec_argument(program.string());
    for (const std::string& argument : arguments) {
        exec += ' ';
        exec += quote_exec_argument(argument);
    }
    // The Exec line needs both layers in this order, because a reader undoes the string escapes
    // first and the quoting second. The argument $x is first quoted as "\$x" and then stands in
    // the file as "\\$x".
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + escape_value(name) + "\n"
           "Exec=" + escape_value(exec) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

XdgLaunchAtLogin::XdgLaunchAtLogin(std::filesystem::path autostart_dir, std::string entry_file,
                                   std::string name, std::filesystem::path program,
                                   std::vector<std::string> arguments)
    : entry_path_(std::move(autostart_dir) / entry_file),
      name_(std::move(name)),
      program_(std::move(program)),
      arguments_(std::move(arguments)) {}

ShellResult<bool> XdgLaunchAtLogin::enabled() const {
    std::error_code error;
    // A file that does not exist gives false without an error; an error means that the state could
    // not be determined.
    const bool exists = std::filesystem::exists(entry_path_, error);
    if (error) {
        return std::unexpected(file_error("read", entry_path_, error));
    }
    return exists;
}

ShellResult<> XdgLaunchAtLogin::enable() const {
    std::error_code error;
    std::filesystem::create_directories(entry_path_.parent_path(), error);
    if (error) {
        return std::unexpected(file_error("create", entry_path_.parent_path(), error));
    }
    // The entry is written under a temporary name in the same folder and then renamed, so a failed
    // write leaves an earlier entry as it was.
    std::filesystem::path temporary = entry_path_;
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << autostart_desktop_entry(name_, program_, arguments_);
        // Closing flushes the buffer, so the check below covers a failed open, write or flush.
        file.close();
        if (!file) {
            std::filesystem::remove(temporary, error);
            return std::unexpected(ShellError{"Could not write " + temporary.string()});
        }
    }
    std::filesystem::rename(temporary, entry_path_, error);
    if (error) {
        // A separate code keeps the clean-up from overwriting the rename's error, which the
        // message still needs.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected(file_error("write", entry_path_, error));
    }
    return {};
}

ShellResult<> XdgLaunchAtLogin::disable() const {
    std::error_code error;
    // Removing a file that is not there is no error, so disabling twice succeeds.
    std::filesystem::remove(entry_path_, error);
    if (error) {
        return std::unexpected(file_error("remove", entry_path_, error));
    }
    return {};
}

}  // namespace tawnlit
