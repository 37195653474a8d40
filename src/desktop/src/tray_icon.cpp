/*
 * Reacts to the release alone, so the press and release of one click toggle the panel once, not
 * twice.
 */
#include "tawnlit/desktop/tray_icon.h"

#include "tawnlit/shell_api/window_operations.h"

namespace tawnlit {

void on_tray_icon_event(const Application& app, const TrayIconEvent& event) {
    if (event.kind == TrayIconEventKind::Click && event.button == MouseButton::Left &&
        event.button_state == MouseButtonState::Up) {
        toggle_panel(*app.shell, event.icon_rect);
    }
}

}  // namespace tawnlit
