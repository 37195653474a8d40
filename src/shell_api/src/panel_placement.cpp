#include "tawnlit/shell_api/panel_placement.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tawnlit {
namespace {

// Raised to `low`, then lowered to `high`: when the work area is too small for
// the panel and both margins, `high` wins. Written with comparisons that a NaN
// fails, so that a NaN ends on `low`.
double keep_between(double value, double low, double high) {
    if (!(value >= low)) {
        value = low;
    }
    if (value > high) {
        value = high;
    }
    return value;
}

std::int32_t to_pixel(double value) {
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    const double rounded = std::round(value);  // halves away from zero
    if (rounded <= lowest) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= highest) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

PhysicalPosition place_panel(const std::optional<PanelAnchor>& anchor, PhysicalSize panel,
                             const WorkArea& area) {
    const double w = panel.width;
    const double h = panel.height;
    const double left = area.left;
    const double top = area.top;
    const double right = left + static_cast<double>(area.width);
    const double bottom = top + static_cast<double>(area.height);

    double x = 0.0;
    double y = 0.0;
    if (anchor) {
        x = anchor->x + anchor->width * 0.5 - w * 0.5;
        const bool icon_in_lower_half = anchor->y > (top + bottom) * 0.5;
        y = icon_in_lower_half ? anchor->y - h - panel_anchor_gap
                               : anchor->y + anchor->height + panel_anchor_gap;
    } else {
        x = right - w - panel_corner_inset;
        y = bottom - h - panel_corner_inset;
    }

    const double x_max = std::fmax(right - w - panel_anchor_gap, left);
    const double y_max = std::fmax(bottom - h - panel_anchor_gap, top);
    x = keep_between(x, left + panel_anchor_gap, x_max);
    y = keep_between(y, top + panel_anchor_gap, y_max);
    return {to_pixel(x), to_pixel(y)};
}

}  // namespace tawnlit
