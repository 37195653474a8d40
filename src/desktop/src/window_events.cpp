/*
 * Maps each kind of window event to a veto, a hide or nothing.
 */
#include "tawnlit/desktop/window_events.h"

namespace tawnlit {

void on_window_event(ShellWindow& window, WindowEvent& event) {
    switch (event.kind()) {
        case WindowEventKind::CloseRequested:
            // The veto does not depend on the hide, so the window survives even if hiding fails.
            event.prevent_close();
            (void)window.hide();
            return;
        case WindowEventKind::Unfocused:
            if (window.label() == panel_window_label) {
                (void)window.hide();
            }
            return;
        // Listed without a default, so compilers can warn about an unhandled kind.
        case WindowEventKind::Focused:
        case WindowEventKind::Other:
            return;
    }
}

}  // namespace tawnlit
