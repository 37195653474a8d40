// Where the page windows go and how large they are, in physical pixels, from
// their configured sizes in logical pixels and the monitor's DPI (96 is a
// scale of 1). Pure; the Win32 part measures the frame and the monitor.
#pragma once

#include <cstdint>
#include <optional>

#include "tawnlit/config/app_config.h"
#include "tawnlit/shell_api/screen_geometry.h"

namespace tawnlit::shell {

// The window styles of a configured window.
struct PageWindowStyles {
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    std::uint32_t class_style = 0;
    friend bool operator==(const PageWindowStyles&, const PageWindowStyles&) = default;
};

// Decorations give a title bar, a frame and a system menu; a resizable window
// gets a sizing border; always on top and a missing taskbar button become the
// extended styles for them; a window without decorations draws the system's
// shadow itself. Pure.
[[nodiscard]] PageWindowStyles page_window_styles(const WindowConfig& config);

// What the frame adds around the client area, in physical pixels.
struct FrameInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A length in logical pixels at `dpi`, rounded to whole pixels. Pure.
[[nodiscard]] int physical_length(double logical, unsigned dpi);

// The outer size of a window whose client area is `logical` at `dpi`. Pure.
[[nodiscard]] PhysicalSize outer_size_for(LogicalSize logical, unsigned dpi, FrameInsets frame);

// The outer rectangle of a window when it is created: its configured client
// size at `dpi` with the frame, centred in the work area when the window is
// configured so (its top-left corner never outside the work area), else at
// the work area's top-left corner until the program places it. Pure.
[[nodiscard]] PixelRect initial_window_rect(const WindowConfig& config, const WorkArea& work,
                                            unsigned dpi, FrameInsets frame);

// The smallest outer size the user may give the window, none when the
// configuration sets no minimum. Pure.
[[nodiscard]] std::optional<PhysicalSize> minimum_outer_size(const WindowConfig& config, unsigned dpi,
                                                             FrameInsets frame);

}  // namespace tawnlit::shell
