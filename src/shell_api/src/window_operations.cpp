#include "tawnlit/shell_api/window_operations.h"

#include <memory>

#include "tawnlit/shell_api/panel_placement.h"

namespace tawnlit {
namespace {

// The work area that the panel opens on: the monitor under the anchor, else
// the primary monitor; none when neither can be had.
std::optional<WorkArea> panel_work_area(Shell& shell, const std::optional<PanelAnchor>& anchor) {
    if (anchor) {
        const ShellResult<std::optional<Monitor>> under_icon =
            shell.monitor_from_point(anchor->x, anchor->y);
        // The first test fails when the call failed, the second when the point is on no monitor;
        // both cases go on to the primary monitor.
        if (under_icon && *under_icon) {
            return (*under_icon)->work_area;
        }
    }
    const ShellResult<std::optional<Monitor>> primary = shell.primary_monitor();
    if (primary && *primary) {
        return (*primary)->work_area;
    }
    return std::nullopt;
}

}  // namespace

void show_settings_window(Shell& shell) {
    const std::shared_ptr<ShellWindow> settings = shell.window(settings_window_label);
    if (!settings) {
        return;
    }
    (void)settings->unminimize();
    (void)settings->show();
    (void)settings->set_focus();
}

void hide_panel(Shell& shell) {
    if (const std::shared_ptr<ShellWindow> panel = shell.window(panel_window_label)) {
        (void)panel->hide();
    }
}

void toggle_panel(Shell& shell, const std::optional<PanelAnchor>& anchor) {
    const std::shared_ptr<ShellWindow> panel = shell.window(panel_window_label);
    if (!panel) {
        return;
    }
    const ShellResult<bool> visible = panel->is_visible();
    if (visible && *visible) {
        (void)panel->hide();
        return;
    }
    if (const ShellResult<PhysicalSize> size = panel->outer_size()) {
        if (const std::optional<WorkArea> area = panel_work_area(shell, anchor)) {
            (void)panel->set_position(place_panel(anchor, *size, *area));
            // The page sets the panel's height once it has loaded and again
            // as its rows change: each new height is placed by the same rule.
            panel->follow_placement([anchor, area = *area](PhysicalSize outer_size) {
                return place_panel(anchor, outer_size, area);
            });
        }
    }
    (void)panel->show();
    (void)panel->set_focus();
}

}  // namespace tawnlit
