// The X11 stand-in for the Windows display calls: every connected XRandR output
// with an active CRTC is one display, its CRTC gamma is its gamma ramp, and the
// full-screen colour effect does not exist.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "windows/platform.h"

namespace tawnlit::x11 {

// Displays on the X server `display_name` (null: $DISPLAY). When the server
// cannot be reached there are no displays.
[[nodiscard]] std::shared_ptr<DisplayApi> make_x11_display_api(const char* display_name);

// A facility whose initialisation always fails with the reason that X11 has no
// full-screen colour effect.
[[nodiscard]] std::shared_ptr<MagnificationApi> make_x11_magnification_api();

// Linear resampling of one gamma channel to `size` entries (the CRTC's gamma
// size on the way out, the 256 entries of a ramp on the way in); a channel of
// the same size is copied as it is.
[[nodiscard]] std::vector<std::uint16_t> resample_channel(std::span<const std::uint16_t> channel,
                                                          std::size_t size);

}  // namespace tawnlit::x11
