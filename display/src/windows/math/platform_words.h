// The texts of the screen output that name the system it runs on. The logic
// is written once for the Windows calls; the stand-in that serves it on
// another system gives its users that system's words instead, through the
// platform objects (DisplayApi::words, MagnificationApi::words).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tawnlit {

// Each text may hold "{}" placeholders, filled in order by fill_words.
struct PlatformWords {
    // Why the full-screen colour effect cannot be used, a lower-case clause
    // without a full stop; {} holds the system's own text.
    std::string_view effect_unavailable;
    // The whole message when no display's gamma ramp could be read.
    std::string_view no_readable_ramp;
    // The whole message when displays refused a new ramp; {} holds their names.
    std::string_view refused_displays;
    // How far the ramps can go; {} holds the lowest temperature, {} the lowest
    // brightness in percent.
    std::string_view gamma_limit;
};

inline constexpr PlatformWords windows_platform_words{
    .effect_unavailable = "the Magnification API is unavailable ({})",
    .no_readable_ramp = "Windows did not allow reading any display's gamma ramp.",
    .refused_displays = "Windows refused to change the colors of: {}.",
    .gamma_limit =
        "Windows limits how far the gamma ramp can move, so the screen can only go to about {} K "
        "and {}% brightness. An administrator can lift the limit by setting the registry value "
        "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\GdiIcmGammaRange to 256 "
        "(DWORD) and signing out.",
};

// X11 has no colour effect of the whole screen, calls its displays outputs,
// and has no registry value that lifts a limit of the ramps.
inline constexpr PlatformWords x11_platform_words{
    .effect_unavailable = "X11 has no full-screen color effect",
    .no_readable_ramp = "X11 did not allow reading any output's gamma ramp.",
    .refused_displays = "X11 refused to change the colors of: {}.",
    .gamma_limit =
        "X11 limits how far the gamma ramp can move, so the screen can only go to about {} K and "
        "{}% brightness.",
};

// `text` with each "{}" replaced by the next of `values`; placeholders beyond
// the values stay empty, and values beyond the placeholders are dropped.
[[nodiscard]] std::string fill_words(std::string_view text,
                                     std::initializer_list<std::string_view> values);

}  // namespace tawnlit
