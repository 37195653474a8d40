// Sizes, positions and rectangles of windows and monitors as the desktop shell
// reports and takes them.
#pragma once

#include <cstdint>

namespace tawnlit {

// A window's outer size in physical pixels.
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// A window's outer top-left corner in physical pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A size in scale-independent units; the shell multiplies it by the
// monitor's scale factor.
struct LogicalSize {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// The part of a monitor that the taskbar and docked bars leave free, in
// physical pixels.
struct WorkArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

// The tray icon's rectangle, taken exactly as the tray reports it (physical
// pixels on Windows), with no conversion.
struct PanelAnchor {
    double x = 0.0;  // left
    double y = 0.0;  // top
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const PanelAnchor&, const PanelAnchor&) = default;
};

}  // namespace tawnlit
