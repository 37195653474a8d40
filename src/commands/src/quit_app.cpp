/*
 * Ends the engine's session when its state can be locked, then exits with code 0 regardless.
 */
#include "tawnlit/commands/quit_app.h"

#include "tawnlit/engine/engine.h"

namespace tawnlit {

void quit_app(const Application& app) {
    if (app.states.engine) {
        if (auto engine = app.states.engine->lock()) {
            (*engine)->end_session();
        }
    }
    app.shell->exit(0);
}

}  // namespace tawnlit
