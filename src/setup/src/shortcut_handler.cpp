/*
 * Turns a shortcut press into a pause of the colours without an end time, keeping the engine
 * locked during the call.
 */
#include "tawnlit/setup/shortcut_handler.h"

#include "tawnlit/engine/engine.h"

namespace tawnlit {

void on_global_shortcut(const Application& app, const Shortcut& /*shortcut*/,
                        ShortcutState state) {
    if (state != ShortcutState::Pressed || !app.states.engine) {
        return;
    }
    if (auto engine = app.states.engine->lock()) {
        (*engine)->pause_colors(std::nullopt, false);
    }
}

}  // namespace tawnlit
