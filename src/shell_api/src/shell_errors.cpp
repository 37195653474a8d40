/*
 * Builds each text by plain concatenation: names of commands, keys and states pass through one
 * quoting helper, while JSON type names and the system's reason go in unquoted. Nothing is kept
 * between calls, so the functions may run on any thread.
 */
#include "tawnlit/shell_api/shell_errors.h"

#include "tawnlit/shell_api/shared_state.h"

namespace tawnlit {
namespace {

// An empty name still shows, as a bare pair of backticks.
std::string quoted(std::string_view name) {
    std::string text = "`";
    text += name;
    text += '`';
    return text;
}

}  // namespace

std::string unknown_command_error(std::string_view command) {
    return "unknown command " + quoted(command);
}

std::string missing_state_error(std::string_view command, std::string_view state) {
    return "the command " + quoted(command) + " needs the state " + quoted(state) +
           ", which is not set up yet";
}

std::string poisoned_state_error(std::string_view state) {
    // message() is a string_view, which operator+ does not join to a std::string before C++26,
    // hence the conversion; `found`, `expected` and `reason` below need the same.
    return "the state " + quoted(state) + " cannot be used: " + std::string(Poisoned::message());
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
    return "the command " + quoted(command) + " is missing its required argument " + quoted(key);
}

std::string wrong_argument_type_error(std::string_view command, std::string_view key,
                                      std::string_view found, std::string_view expected) {
    return "the argument " + quoted(key) + " of the command " + quoted(command) + " is " +
           std::string(found) + ", expected " + std::string(expected);
}

std::string bytes_payload_error(std::string_view command, std::string_view key) {
    return "the command " + quoted(command) +
           " received raw bytes, which hold no value for its argument " + quoted(key);
}

std::string task_start_error(std::string_view command, std::string_view reason) {
    return "the command " + quoted(command) + " could not be started: " + std::string(reason);
}

}  // namespace tawnlit
