// What the tray, the pages and a second start do to the program's two
// windows. Every failure of a window operation is dropped where it happens,
// and a window that does not exist makes the operation do nothing. Main
// thread only; no lock is taken.
#pragma once

#include <optional>

#include "tawnlit/shell_api/screen_geometry.h"
#include "tawnlit/shell_api/shell.h"

namespace tawnlit {

// Brings the settings window forward: unminimizes, shows and focuses it, each
// step attempted even when the one before failed.
void show_settings_window(Shell& shell);

// Hides the quick-controls panel.
void hide_panel(Shell& shell);

// Hides the panel when it is visible (or when asking fails, shows it as if it
// were hidden); otherwise places it with place_panel on the work area of the
// monitor under the anchor, or of the primary monitor when there is no anchor
// or no monitor there, then shows and focuses it. When its size or a monitor
// cannot be had, it is shown where it is. A placed panel follows the same
// placement while it is shown and its height changes.
void toggle_panel(Shell& shell, const std::optional<PanelAnchor>& anchor);

}  // namespace tawnlit
