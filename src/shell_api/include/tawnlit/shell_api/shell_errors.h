// The shell layer's own error texts for page commands: what a page gets back
// when a command cannot even start because a shared state, an argument or the
// arguments themselves are not what the command needs. Each text names the
// command and what was wrong. Pure.
#pragma once

#include <string>
#include <string_view>

namespace tawnlit {

// No command of that name.
[[nodiscard]] std::string unknown_command_error(std::string_view command);

// The command needs a shared state that is not (yet) in the shell.
[[nodiscard]] std::string missing_state_error(std::string_view command, std::string_view state);

// A shared state whose earlier holder failed while holding it.
[[nodiscard]] std::string poisoned_state_error(std::string_view state);

// A required argument is absent (or null).
[[nodiscard]] std::string missing_argument_error(std::string_view command, std::string_view key);

// An argument of the wrong JSON type; `found` and `expected` as "a number",
// "a string", ...
[[nodiscard]] std::string wrong_argument_type_error(std::string_view command, std::string_view key,
                                                    std::string_view found,
                                                    std::string_view expected);

// The arguments came as raw bytes, which hold no value for the key.
[[nodiscard]] std::string bytes_payload_error(std::string_view command, std::string_view key);

// The command's task could not be started; `reason` is the system's.
[[nodiscard]] std::string task_start_error(std::string_view command, std::string_view reason);

}  // namespace tawnlit
