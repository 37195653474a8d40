/*
 * Turns a window's configuration into Win32 style bits and pixel sizes without touching a window,
 * so its results depend on the arguments alone. Logical lengths pass through physical_length first
 * and the frame is added afterwards, because the insets are physical pixels already.
 */
#include "page_window_geometry.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace tawnlit::shell {
namespace {

constexpr double logical_dpi = 96.0;

}  // namespace

PageWindowStyles page_window_styles(const WindowConfig& config) {
    PageWindowStyles styles;
    styles.style = WS_CLIPCHILDREN;
    // Minimise and maximise boxes are considered only here, since they sit in the title bar;
    // without decorations those two settings have no effect.
    if (config.decorations) {
        styles.style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        if (config.minimizable) {
            styles.style |= WS_MINIMIZEBOX;
        }
        if (config.maximizable && config.resizable) {
            styles.style |= WS_MAXIMIZEBOX;
        }
    } else {
        styles.style |= WS_POPUP;
        if (config.shadow) {
            // A class style, so it must be known when the window class is registered.
            styles.class_style |= CS_DROPSHADOW;
        }
    }
    if (config.resizable) {
        styles.style |= WS_THICKFRAME;
    }
    if (config.always_on_top) {
        styles.ex_style |= WS_EX_TOPMOST;
    }
    if (!config.taskbar_button) {
        styles.ex_style |= WS_EX_TOOLWINDOW;
    }
    if (!config.focusable) {
        styles.ex_style |= WS_EX_NOACTIVATE;
    }
    if (!config.closable) {
        styles.class_style |= CS_NOCLOSE;
    }
    return styles;
}

int physical_length(double logical, unsigned dpi) {
    // 300 logical pixels at 144 DPI give 300 * 144 / 96 = 450. Halves round away from zero: 1
    // becomes 1.5 and then 2.
    return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / logical_dpi));
}

PhysicalSize outer_size_for(LogicalSize logical, unsigned dpi, FrameInsets frame) {
    const int width = physical_length(logical.width, dpi) + frame.left + frame.right;
    const int height = physical_length(logical.height, dpi) + frame.top + frame.bottom;
    // Clamped while still signed, as a negative sum would turn into a huge unsigned size.
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0)),
                        static_cast<std::uint32_t>(std::max(height, 0))};
}

PixelRect initial_window_rect(const WindowConfig& config, const WorkArea& work, unsigned dpi,
                              FrameInsets frame) {
    const PhysicalSize outer = outer_size_for(
        LogicalSize{static_cast<double>(config.size.width), static_cast<double>(config.size.height)}, dpi,
        frame);
    PixelRect rect{work.left, work.top, static_cast<int>(outer.width), static_cast<int>(outer.height)};
    if (config.centred) {
        const auto spare = [](std::uint32_t room, int length) {
            // The room is made signed before the subtraction, which may go below zero. A window
            // 800 wide in a work area of 1920 moves by 560; one 2000 wide moves by 0 and runs over
            // the right edge only.
            return std::max(0, (static_cast<int>(room) - length) / 2);
        };
        rect.left += spare(work.width, rect.width);
        rect.top += spare(work.height, rect.height);
    }
    return rect;
}

std::optional<PhysicalSize> minimum_outer_size(const WindowConfig& config, unsigned dpi, FrameInsets frame) {
    if (!config.min_size) {
        return std::nullopt;
    }
    return outer_size_for(LogicalSize{static_cast<double>(config.min_size->width),
                                      static_cast<double>(config.min_size->height)},
                          dpi, frame);
}

}  // namespace tawnlit::shell
