// The screen-output interface: the one way the rest of the program changes the
// colours of the screen, what the active method can do, and which displays are
// attached. The engine owns exactly one backend for the whole session and calls
// it with its lock held, one call at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/display/display_watch.h"

namespace tawnlit {

// How the screen colours are changed. The codes and strings are fixed: the pages
// have a label for every one of the seven, although this program only produces
// Magnification, GammaRamp and Unsupported.
enum class ColorMethod : std::uint8_t {
    Magnification = 0,    // "magnification": the full-screen colour effect
    GammaRamp = 1,        // "gammaRamp": the gamma ramp of each display
    X11 = 2,              // "x11"
    Wlroots = 3,          // "wlroots"
    GnomeNightLight = 4,  // "gnomeNightLight"
    KdeNightLight = 5,    // "kdeNightLight"
    Unsupported = 6,      // "unsupported": no working method
};

// The method's string as the state object sends it.
[[nodiscard]] std::string_view to_string(ColorMethod method) noexcept;

// What the active method can do. Members in the order of their keys in the
// state object:
//   method      "method"      the active method
//   per_display "perDisplay"  displays can be treated separately
//   dimming     "dimming"     brightness below 1 can be shown
//   red_styles  "redStyles"   the red styles can be shown
//   min_kelvin  "minKelvin"   the lowest colour temperature the method can show
//   note        "note"        an explanation shown with the method; null when absent
struct Capabilities {
    ColorMethod method = ColorMethod::Unsupported;
    bool per_display = false;
    bool dimming = false;
    bool red_styles = false;
    double min_kelvin = 6500.0;
    std::optional<std::string> note;

    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// One attached display as the pages see it. Keys in the state object:
//   key      "key"      the stable display key, compared byte for byte wherever
//                       keys meet (excluded displays, the baseline file, apply)
//   name     "name"     the name shown to the user
//   built_in "builtIn"  the display is the computer's own panel
struct DisplayInfo {
    std::string key;
    std::string name;
    bool built_in = false;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

enum class DisplayErrorKind : std::uint8_t {
    Refused = 0,      // the system refused a change (a ramp, the colour effect, a restore)
    Unavailable = 1,  // no working method, no answer, nothing could be opened or read
    Storage = 2,      // the folder or file that keeps the original ramps could not be written
};

// The failure of a backend operation. It is shown as its message alone; no
// consumer branches on the kind.
struct DisplayError {
    DisplayErrorKind kind = DisplayErrorKind::Unavailable;
    std::string message;

    friend bool operator==(const DisplayError&, const DisplayError&) = default;
};

// Success, or why an operation failed.
using DisplayResult = std::expected<void, DisplayError>;

// The argument of apply: the channel gains to show, then the kelvin and the
// brightness of the target they were computed from. The gamma-ramp and
// full-screen-effect methods read only the three gains.
struct ApplyRequest {
    double red = 1.0;
    double green = 1.0;
    double blue = 1.0;
    double kelvin = 6500.0;
    double brightness = 1.0;

    friend bool operator==(const ApplyRequest&, const ApplyRequest&) = default;
};

// The screen-output interface. Every operation is called under the engine's
// lock, never concurrently; implementations take no locks of their own for
// these calls, report failures as values and never throw.
class DisplayBackend {
public:
    // Ends the backend and releases what it holds; the Windows backend puts the
    // original colours back here.
    virtual ~DisplayBackend() = default;

    // What the active method can do now. Never fails. The method can change
    // during the session, so callers ask each time and keep nothing.
    [[nodiscard]] virtual Capabilities capabilities() const = 0;

    // Every attached display once, in enumeration order; empty when nothing can
    // be listed. Asks the system afresh on every call.
    [[nodiscard]] virtual std::vector<DisplayInfo> displays() const = 0;

    // The keys of the attached displays, in the order of displays(): the set
    // whose change asks for the colours to be applied again (an output switched
    // on has none of them yet). Asked on every tick while colours are shown, so
    // an implementation answers it from the cheapest source it has; by default
    // the keys of displays().
    [[nodiscard]] virtual std::vector<std::string> display_keys() const;

    // Whether display_keys() would equal `keys`; asked on every tick with
    // nothing to apply, so an implementation that keeps the list answers it
    // without copying. By default it compares a fresh display_keys().
    [[nodiscard]] virtual bool displays_are(std::span<const std::string> keys) const;

    // Shows the request's gains on every display whose key is not in
    // `excluded`, and the original colours on every display whose key equals one
    // of them exactly (byte for byte); keys of displays that are not attached
    // are ignored. Gains are absolute: (1, 1, 1) shows the original colours. A
    // failure on some display fails the whole call, naming those displays. A
    // method that cannot treat displays separately ignores `excluded`.
    [[nodiscard]] virtual DisplayResult apply(const ApplyRequest& request,
                                              std::span<const std::string> excluded) = 0;

    // Gives every display its original colours.
    [[nodiscard]] virtual DisplayResult restore() = 0;

    // The wait through which the system's notices of display changes reach
    // this backend, where they come through a descriptor; null elsewhere (the
    // default). Once asked for, the backend no longer looks for notices on
    // its own in display_keys() and displays_are(): whoever holds the watch
    // must wait on it between ticks, as the ticker does. Asked once, by setup,
    // before the engine is shared; the watch may outlive the backend.
    [[nodiscard]] virtual std::shared_ptr<DisplayChangeWatch> change_watch() { return nullptr; }

    DisplayBackend() = default;
    DisplayBackend(const DisplayBackend&) = delete;
    DisplayBackend& operator=(const DisplayBackend&) = delete;
};

// The backend that stands in when no method works: it holds only the reason
// and never touches a display.
class UnavailableDisplayBackend final : public DisplayBackend {
public:
    explicit UnavailableDisplayBackend(std::string reason);

    // Method "unsupported", every flag false, minKelvin 6500, the reason as note.
    [[nodiscard]] Capabilities capabilities() const override;
    // Always empty.
    [[nodiscard]] std::vector<DisplayInfo> displays() const override;
    // Always fails: Unavailable with the reason as message.
    [[nodiscard]] DisplayResult apply(const ApplyRequest& request,
                                      std::span<const std::string> excluded) override;
    // Succeeds and does nothing.
    [[nodiscard]] DisplayResult restore() override;

    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// The folder that keeps the display state: `display` inside the
// application-data folder.
[[nodiscard]] std::filesystem::path display_folder(const std::filesystem::path& app_data_dir);

// Starts the screen output of this platform, once, during setup on the main
// thread, after the crash recovery and after the session marker was written.
// Tries the full-screen colour effect first (waiting at most 3 s for its thread
// to start), else gamma ramps, whose original values are kept in `display_dir`
// (created when missing); `fresh_start` is true when the last session ended
// cleanly (no session marker was found), in which case an old baseline file is
// ignored. When neither works the result is an UnavailableDisplayBackend that
// carries both reasons. Never fails and never returns null.
[[nodiscard]] std::unique_ptr<DisplayBackend> start_display_backend(
    const std::filesystem::path& display_dir, bool fresh_start);

// What the crash recovery did to the screens.
struct GammaRecovery {
    // The keys of the attached displays that were given the identity ramp
    // because the baseline file was there but held no usable ramp for them: a
    // ramp the crashed session may have written is no evidence of a display's
    // own colours, so each of them lost whatever calibration it had.
    std::vector<std::string> reset_to_neutral;

    friend bool operator==(const GammaRecovery&, const GammaRecovery&) = default;
};

// Crash recovery, run by setup on the main thread only when the session marker
// of the previous run was found, before the backend is started: gives every
// attached display that has an entry in the baseline file of `display_dir` its
// original gamma ramp back, and, when the file is there but unreadable or has
// no usable entry for an attached display, the identity ramp to that display.
// Then deletes the file when no entry is left, or rewrites it with the entries
// left (displays not attached now, or whose ramp could not be written, the
// identity ones included, so that a gamma start takes them as the originals).
// A missing file changes nothing: a gamma session keeps its file from its
// first change of a ramp until it has given every ramp back. Every failure is
// ignored; it works on gamma ramps whatever method the backend uses afterwards.
GammaRecovery recover_gamma_baselines(const std::filesystem::path& display_dir);

// Deletes the temporary baseline file that a save interrupted by a crash left
// in `display_dir`. Run by setup before the backend starts; failures are
// ignored.
void remove_unfinished_baseline_save(const std::filesystem::path& display_dir);

}  // namespace tawnlit
