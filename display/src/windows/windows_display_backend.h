// The screen output on Windows: the full-screen colour effect through the
// magnification thread when it starts, else the gamma ramps of every display,
// with the switch between them when the effect fails before it ever worked.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tawnlit/display/display_backend.h"
#include "windows/gamma_state.h"
#include "windows/magnification.h"
#include "windows/platform.h"

namespace tawnlit {

class WindowsDisplayBackend final : public DisplayBackend {
public:
    // With the effect's thread running.
    WindowsDisplayBackend(DisplayPlatform platform, MagnificationHandle magnification,
                          std::filesystem::path display_dir, bool fresh_start);
    // With gamma ramps, and the reason why the effect is not used.
    WindowsDisplayBackend(DisplayPlatform platform, std::unique_ptr<GammaState> gamma,
                          std::string note, std::filesystem::path display_dir, bool fresh_start);
    // Stops the effect's thread or ends the gamma session (giving the baselines back).
    ~WindowsDisplayBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] std::vector<DisplayInfo> displays() const override;
    // The display list alone, without the display configuration's names.
    // Where the system sends notices of display changes, the list is read
    // again only after one, or after display_keys_refresh at the latest.
    [[nodiscard]] std::vector<std::string> display_keys() const override;
    // The same list compared in place: no copy while it is known.
    [[nodiscard]] bool displays_are(std::span<const std::string> keys) const override;
    [[nodiscard]] DisplayResult apply(const ApplyRequest& request,
                                      std::span<const std::string> excluded) override;
    [[nodiscard]] DisplayResult restore() override;
    // The display system's watch, whatever the colour method: the display
    // list comes from it either way.
    [[nodiscard]] std::shared_ptr<DisplayChangeWatch> change_watch() override;

private:
    DisplayPlatform platform_;
    std::optional<MagnificationHandle> magnification_;
    std::filesystem::path display_dir_;
    bool fresh_start_ = false;
    std::unique_ptr<GammaState> gamma_;
    std::optional<std::string> note_;
    bool magnification_confirmed_ = false;

    // The keys as last read, with the count of notices then and the time.
    struct KnownKeys {
        std::vector<std::string> keys;
        std::uint64_t notices = 0;
        std::chrono::steady_clock::time_point read_at;
    };
    mutable std::optional<KnownKeys> known_keys_;
    // The keys as they are now: the known ones while no notice has come since
    // (and, where notices can be missed, for display_keys_refresh), else
    // read afresh. Where the system sends no notices, read on every call.
    const std::vector<std::string>& current_keys() const;
};

// A notice of a display change can be missed (a driver that sends none): the
// list is read again after this long in any case, unless the system's count
// misses nothing.
inline constexpr std::chrono::seconds display_keys_refresh{5};

// The lowest colour temperature that gamma ramps can show under this floor,
// and the text that explains the limit (none when the floor is 0 or less).
struct GammaLimit {
    double min_kelvin = 1500.0;
    std::optional<std::string> text;
};
[[nodiscard]] GammaLimit gamma_limit(double floor,
                                     const PlatformWords& words = windows_platform_words);

// The capabilities of gamma ramps with these floors and the reason they are used.
[[nodiscard]] Capabilities gamma_capabilities(
    const std::map<std::string, double>& floors, const std::optional<std::string>& reason,
    const PlatformWords& words = windows_platform_words);

// start_display_backend on the given platform.
[[nodiscard]] std::unique_ptr<DisplayBackend> start_display_backend(
    const std::filesystem::path& display_dir, bool fresh_start, DisplayPlatform platform);

// recover_gamma_baselines on the given displays.
GammaRecovery recover_gamma_baselines(const std::filesystem::path& display_dir, DisplayApi& api);

}  // namespace tawnlit
