#include "tawnlit/setup/tray_menu.h"

#include "tawnlit/commands/quit_app.h"
#include "tawnlit/shell_api/window_operations.h"

namespace tawnlit {

void on_tray_menu_event(SharedEngine& engine, const Application& app, std::string_view item_id) {
    if (item_id == "controls") {
        toggle_panel(*app.shell, std::nullopt);
    } else if (item_id == "settings") {
        show_settings_window(*app.shell);
    } else if (item_id == "restore") {
        if (auto state = engine.lock()) {
            (*state)->pause_colors(std::nullopt, false);
        }
    } else if (item_id == "activate") {
        bool refused = false;
        if (auto state = engine.lock()) {
            refused = !(*state)->resume_adjustment().has_value();
        }
        // The window comes forward after the lock is released; the page is
        // not told which section, unlike after the page's own "Activate".
        if (refused) {
            show_settings_window(*app.shell);
        }
    } else if (item_id == "quit") {
        quit_app(app);
    }
}

}  // namespace tawnlit
