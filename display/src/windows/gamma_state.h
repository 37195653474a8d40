// Screen colours through the gamma ramp of each display: the baselines, the
// per-display floors that the system forces on low multipliers, and the end of
// a gamma session.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tawnlit/display/display_backend.h"
#include "windows/math/baseline_file.h"
#include "windows/math/display_list.h"
#include "windows/platform.h"

namespace tawnlit {

// The gains of an apply request that the gamma ramps use.
struct GammaGains {
    double red = 1.0;
    double green = 1.0;
    double blue = 1.0;
};

// The state of a gamma session, owned by the backend while gamma ramps are its
// method. Its destruction gives the baselines back (see end_gamma_state).
class GammaState {
public:
    GammaState(std::shared_ptr<DisplayApi> api, std::filesystem::path baseline_path,
               BaselineMap baselines);
    GammaState(const GammaState&) = delete;
    GammaState& operator=(const GammaState&) = delete;
    ~GammaState();

    [[nodiscard]] DisplayApi& api() const { return *api_; }
    [[nodiscard]] const std::filesystem::path& baseline_path() const { return baseline_path_; }
    // A display's ramp from the first time it was read (or from the file); an
    // entry is never replaced or removed while the state lives.
    [[nodiscard]] BaselineMap& baselines() { return baselines_; }
    [[nodiscard]] const BaselineMap& baselines() const { return baselines_; }
    // Display key to the lowest multiplier the system accepted for it; only rises.
    [[nodiscard]] std::map<std::string, double>& floors() { return floors_; }
    [[nodiscard]] const std::map<std::string, double>& floors() const { return floors_; }

private:
    std::shared_ptr<DisplayApi> api_;
    std::filesystem::path baseline_path_;
    BaselineMap baselines_;
    std::map<std::string, double> floors_;
};

// Starts a gamma session: creates `display_dir`, takes the baselines (from the
// baseline file unless `fresh_start`, else from the displays) and saves them.
// Fails with Storage when the folder or the file cannot be written, and with
// Unavailable when no display yields a baseline; the partly built state is then
// ended like any other.
[[nodiscard]] std::expected<std::unique_ptr<GammaState>, DisplayError> open_gamma_state(
    std::shared_ptr<DisplayApi> api, const std::filesystem::path& display_dir, bool fresh_start);

// The display's baseline: the stored one, else its current ramp, which is then
// stored. Nothing when the ramp cannot be read.
[[nodiscard]] std::optional<GammaRamp> capture_baseline(GammaState& state,
                                                        const DisplayDevice& display);

// Shows the gains on every attached display not in `excluded` (its baseline
// scaled per channel, raising the display's floor in steps of 0.05 while the
// system refuses) and the baseline itself on every excluded one. Saves the
// baseline file when a display was seen for the first time.
[[nodiscard]] DisplayResult apply_gamma(GammaState& state, GammaGains gains,
                                        std::span<const std::string> excluded);

// Writes the stored ramp back to every attached display that has an entry.
// Changes neither the map nor the file. Fails with Refused, naming the displays.
[[nodiscard]] DisplayResult restore_baselines(DisplayApi& api, const BaselineMap& baselines);

// What writing the baselines back achieved.
struct WriteBackOutcome {
    // Descriptions of the attached displays whose ramp could not be written.
    std::vector<std::string> failed;
    // The entries that were not written back: displays not attached, or whose
    // device context did not open or whose ramp was refused.
    BaselineMap left;
};

// Writes every entry back to its attached display, as restore_baselines does.
[[nodiscard]] WriteBackOutcome write_back_baselines(DisplayApi& api, const BaselineMap& baselines);

// Deletes the baseline file when nothing is left, or else rewrites it with the
// entries left, so the only copy of a detached display's ramp is never lost.
// Failures are ignored.
void settle_baseline_file(const std::filesystem::path& path, const BaselineMap& left);

}  // namespace tawnlit
