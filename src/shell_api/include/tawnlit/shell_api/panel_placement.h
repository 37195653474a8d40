// Where the quick-controls panel opens: beside the tray icon, or in the corner
// of the work area when it is opened from the menu or a page.
#pragma once

#include <optional>

#include "tawnlit/shell_api/screen_geometry.h"

namespace tawnlit {

// The gap between the panel and the tray icon, and the margin that keeps the
// panel inside the work area.
inline constexpr double panel_anchor_gap = 8.0;
// How far in from the work area's bottom-right corner the panel opens when
// there is no icon to open beside.
inline constexpr double panel_corner_inset = 12.0;

// The panel's outer top-left corner for a panel of `panel` size on a monitor
// whose work area is `area`. With an anchor: centred on the icon, above it when
// the icon lies in the lower half of the work area, else below it, 8 pixels
// away. Without one: 12 pixels in from the work area's bottom-right corner.
// Then each coordinate is raised to 8 pixels inside the work area's left or top
// edge and lowered to 8 pixels inside its right or bottom edge (but never
// before the left or top edge itself, so that on a work area smaller than the
// panel its top-left corner stays inside), rounded half away from zero and
// saturated to the 32-bit range. A coordinate that is not a number ends on its
// lower bound. Pure.
[[nodiscard]] PhysicalPosition place_panel(const std::optional<PanelAnchor>& anchor,
                                           PhysicalSize panel, const WorkArea& area);

}  // namespace tawnlit
