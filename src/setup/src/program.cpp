/*
 * Ends the engine's session when the event loop exits, and shows the settings window on a second
 * start.
 */
#include "tawnlit/setup/program.h"

#include "tawnlit/engine/engine.h"
#include "tawnlit/shell_api/window_operations.h"

namespace tawnlit {

void on_run_event(const Application& app, RunEvent event) {
    // The engine is absent until setup has handed its states to the shell.
    if (event != RunEvent::Exit || !app.states.engine) {
        return;
    }
    if (auto engine = app.states.engine->lock()) {
        (*engine)->end_session();
    }
}

void on_second_instance(const Application& app, const std::vector<std::string>& /*arguments*/,
                        const std::string& /*working_directory*/) {
    show_settings_window(*app.shell);
}

}  // namespace tawnlit
