// The two handlers that belong to the program's entry: the end of the shell's
// run and a second start of the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tawnlit/shell_api/application.h"

namespace tawnlit {

// Events of the shell's run.
enum class RunEvent : std::uint8_t {
    Ready = 0,          // the event loop is ready (setup follows)
    ExitRequested = 1,  // the last window closed or the system asked the program to end
    Exit = 2,           // the event loop ends; the process follows
};

// The process's exit status after "Quit Tawnlit" and after a second start
// handed over to the running instance.
inline constexpr int exit_status_success = 0;
// The process's exit status when start-up fails before the event loop runs.
inline constexpr int exit_status_start_failure = 101;

// The run-event handler: on the exit event, when `engine` is present, ends the
// colour session under its lock (the original colours back, the session
// marker gone). Every other event does nothing. Main thread; waits for a
// running tick.
void on_run_event(const Application& app, RunEvent event);

// The single-instance callback in the running instance: brings the settings
// window forward. The refused start's arguments and working directory are not
// examined, so a second start with "--background" does the same. Main thread.
void on_second_instance(const Application& app, const std::vector<std::string>& arguments,
                        const std::string& working_directory);

}  // namespace tawnlit
