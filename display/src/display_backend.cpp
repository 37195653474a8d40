/*
 * Names the colour methods, answers which displays are attached by key, and implements a backend
 * that can change nothing. displays_are relies on display_keys, which in turn relies on
 * displays(), so the unavailable backend's empty list makes both report no displays.
 */
#include "tawnlit/display/display_backend.h"

#include <algorithm>
#include <utility>

namespace tawnlit {

std::string_view to_string(ColorMethod method) noexcept {
    switch (method) {
        case ColorMethod::Magnification: return "magnification";
        case ColorMethod::GammaRamp: return "gammaRamp";
        case ColorMethod::X11: return "x11";
        case ColorMethod::Wlroots: return "wlroots";
        case ColorMethod::GnomeNightLight: return "gnomeNightLight";
        case ColorMethod::KdeNightLight: return "kdeNightLight";
        case ColorMethod::Unsupported: return "unsupported";
    }
    // A value outside the named methods leaves the switch and is reported as unsupported.
    return "unsupported";
}

std::vector<std::string> DisplayBackend::display_keys() const {
    std::vector<std::string> keys;
    // The list is a temporary, so each key can be moved out instead of copied.
    for (DisplayInfo& display : displays()) keys.push_back(std::move(display.key));
    return keys;
}

bool DisplayBackend::displays_are(std::span<const std::string> keys) const {
    // Order and number count too: {"a", "b"} does not equal {"b", "a"} or {"a"}.
    return std::ranges::equal(display_keys(), keys);
}

UnavailableDisplayBackend::UnavailableDisplayBackend(std::string reason)
    : reason_(std::move(reason)) {}

Capabilities UnavailableDisplayBackend::capabilities() const {
    return {.method = ColorMethod::Unsupported,
            .per_display = false,
            .dimming = false,
            .red_styles = false,
            .min_kelvin = 6500.0,
            .note = reason_};
}

std::vector<DisplayInfo> UnavailableDisplayBackend::displays() const { return {}; }

DisplayResult UnavailableDisplayBackend::apply(const ApplyRequest& /*request*/,
                                               std::span<const std::string> /*excluded*/) {
    return std::unexpected(DisplayError{DisplayErrorKind::Unavailable, reason_});
}

// Succeeds, unlike apply, because this backend never changed a colour that would need restoring.
DisplayResult UnavailableDisplayBackend::restore() { return {}; }

std::filesystem::path display_folder(const std::filesystem::path& app_data_dir) {
    return app_data_dir / "display";
}

}  // namespace tawnlit
