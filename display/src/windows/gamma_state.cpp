/*
 * Runs a gamma session from the first reading of each display's ramp to giving it back.
 * open_gamma_state loads or captures the baselines and saves them before the state is handed out;
 * apply_gamma then writes ramps computed from those baselines, never from what the screen shows at
 * the moment. Destroying the state writes the baselines back and settles the file with the entries
 * that could not be returned. The baselines and floors live in GammaState, are keyed by display,
 * and are changed by the free functions without a lock.
 */
#include "windows/gamma_state.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "tawnlit/files/file_system.h"

namespace tawnlit {
namespace {

constexpr double floor_step = 0.05;

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

bool is_excluded(std::span<const std::string> excluded, const std::string& key) {
    return std::find(excluded.begin(), excluded.end(), key) != excluded.end();
}

// A gain that is not finite counts as 1, so it leaves the channel unchanged. The floor lifts only
// gains below it: with floor 0.5, gain 0.3 becomes 0.5 and 0.8 stays 0.8.
double channel_multiplier(double gain, double floor) {
    const double wanted = std::isfinite(gain) ? std::clamp(gain, 0.0, 1.0) : 1.0;
    return std::max(wanted, floor);
}

GammaRamp scaled_ramp(const GammaRamp& baseline, const std::array<double, 3>& multipliers) {
    GammaRamp ramp{};
    for (std::size_t j = 0; j < ramp.size(); ++j) {
        // The ramp holds 256 entries for red, then green, then blue, so j / 256 picks the
        // multiplier: entry 300 uses green. A baseline value of 65535 at 0.5 gives 32767.5, which
        // rounds to 32768.
        const double value = std::round(baseline[j] * multipliers[j / 256]);
        ramp[j] = static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
    }
    return ramp;
}

// The path as UTF-8 text, whatever the system's narrow encoding.
std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Rounding to a whole number of steps first keeps repeated raises on the 0.05 grid: 0 gives 0.05,
// and 0.12 gives 0.15. The result never exceeds 1.
double next_floor(double floor) {
    return std::min(1.0, (std::round(floor / floor_step) + 1.0) * floor_step);
}

// Writes the gains to one display, raising its floor while the system refuses.
// False when even floor 1 is refused.
bool apply_to_display(GammaState& state, DcHandle dc, const std::string& key,
                      const GammaRamp& baseline, GammaGains gains) {
    const auto stored = state.floors().find(key);
    // Starting from the floor found earlier spares the tries already known to be refused. From 0
    // there are at most 21 tries, at 0, 0.05 and so on up to 1.
    double floor = stored != state.floors().end() ? stored->second : 0.0;
    for (;;) {
        const double lowest = std::clamp(floor, 0.0, 1.0);
        const std::array<double, 3> multipliers{channel_multiplier(gains.red, lowest),
                                                channel_multiplier(gains.green, lowest),
                                                channel_multiplier(gains.blue, lowest)};
        if (state.api().set_device_gamma_ramp(dc, scaled_ramp(baseline, multipliers))) break;
        // At floor 1 all three multipliers are 1, so the refused ramp was the baseline itself and
        // no higher floor is left to try.
        if (floor >= 1.0) return false;
        floor = next_floor(floor);
    }
    // Stored only after the system accepted a ramp; a display that refuses everything keeps its
    // former entry.
    if (floor > 0.0) state.floors()[key] = floor;
    return true;
}

}  // namespace

GammaState::GammaState(std::shared_ptr<DisplayApi> api, std::filesystem::path baseline_path,
                       BaselineMap baselines)
    : api_(std::move(api)),
      baseline_path_(std::move(baseline_path)),
      baselines_(std::move(baselines)) {}

// Also runs when open_gamma_state fails after building the state, so every way out of a session
// passes through here. The write-back must come first, as its leftovers decide whether the file is
// deleted or rewritten.
GammaState::~GammaState() {
    const WriteBackOutcome outcome = write_back_baselines(*api_, baselines_);
    settle_baseline_file(baseline_path_, outcome.left);
}

std::expected<std::unique_ptr<GammaState>, DisplayError> open_gamma_state(
    std::shared_ptr<DisplayApi> api, const std::filesystem::path& display_dir, bool fresh_start) {
    if (auto created = files::create_folders(display_dir); !created) {
        return std::unexpected(DisplayError{
            DisplayErrorKind::Storage,
            "Could not create " + utf8_path(display_dir) + ": " + created.error().text});
    }
    std::filesystem::path baseline_path = display_dir / baseline_file_name;
    BaselineMap baselines = fresh_start ? BaselineMap{} : load_baselines(baseline_path);
    auto state = std::make_unique<GammaState>(std::move(api), std::move(baseline_path),
                                              std::move(baselines));

    // Counts displays with a usable baseline, whether it came from the file or was read now.
    // Entries in the file for detached displays do not count.
    std::size_t captured = 0;
    for (const DisplayDevice& display : enumerate_displays(state->api())) {
        if (capture_baseline(*state, display)) ++captured;
    }
    if (captured == 0) {
        return std::unexpected(DisplayError{DisplayErrorKind::Unavailable,
                                            std::string(state->api().words().no_readable_ramp)});
    }
    // Saving before the state is returned puts these ramps on disk before apply_gamma can alter
    // them.
    if (auto saved = save_baselines(state->baseline_path(), state->baselines()); !saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return state;
}

std::optional<GammaRamp> capture_baseline(GammaState& state, const DisplayDevice& display) {
    // A stored ramp wins over the current one, which may already be scaled: taking that as the
    // baseline would turn 0.5 applied twice into 0.25.
    if (const auto stored = state.baselines().find(display.key); stored != state.baselines().end()) {
        return stored->second;
    }
    ScopedDc dc = open_display_dc(state.api(), display.gdi_name);
    if (!dc) return std::nullopt;
    GammaRamp ramp{};
    if (!state.api().get_device_gamma_ramp(dc.get(), ramp)) return std::nullopt;
    dc.reset();
    // A ramp that no display has as its own (black, inverted, dimmed out by
    // another program or by a session that crashed without its baseline file)
    // must not become what the screen is given back.
    if (!is_plausible_baseline(ramp)) ramp = identity_ramp();
    state.baselines().emplace(display.key, ramp);
    return ramp;
}

DisplayResult apply_gamma(GammaState& state, GammaGains gains,
                          std::span<const std::string> excluded) {
    // Entries are only added during the loop, so a different size afterwards means that a new
    // display was captured.
    const std::size_t known = state.baselines().size();
    std::vector<std::string> failed;
    bool any_opened = false;
    for (const DisplayDevice& display : enumerate_displays(state.api())) {
        const std::optional<GammaRamp> baseline = capture_baseline(state, display);
        ScopedDc dc = open_display_dc(state.api(), display.gdi_name);
        // A display that cannot be read or opened is passed over without an error; the call fails
        // for this reason only if no display could be used.
        if (!baseline || !dc) continue;
        any_opened = true;
        // An excluded display gets one try with its exact baseline, and its floor is neither used
        // nor raised.
        const bool accepted =
            is_excluded(excluded, display.key)
                ? state.api().set_device_gamma_ramp(dc.get(), *baseline)
                : apply_to_display(state, dc.get(), display.key, *baseline, gains);
        if (!accepted) failed.push_back(display.description);
    }
    if (state.baselines().size() != known) {
        if (auto saved = save_baselines(state.baseline_path(), state.baselines()); !saved) {
            return saved;
        }
    }
    if (!any_opened) {
        return std::unexpected(DisplayError{
            DisplayErrorKind::Unavailable, "No display could be opened to change its gamma ramp."});
    }
    if (!failed.empty()) {
        return std::unexpected(DisplayError{
            DisplayErrorKind::Refused,
            fill_words(state.api().words().refused_displays, {join(failed)})});
    }
    return {};
}

WriteBackOutcome write_back_baselines(DisplayApi& api, const BaselineMap& baselines) {
    // Starts with every entry and loses those written back, so detached displays stay in it. With
    // three entries, one detached and one refused, two are left and one is named as failed.
    WriteBackOutcome outcome{.failed = {}, .left = baselines};
    if (baselines.empty()) return outcome;
    for (const DisplayDevice& display : enumerate_displays(api)) {
        const auto entry = baselines.find(display.key);
        if (entry == baselines.end()) continue;
        ScopedDc dc = open_display_dc(api, display.gdi_name);
        if (dc && api.set_device_gamma_ramp(dc.get(), entry->second)) {
            outcome.left.erase(display.key);
        } else {
            outcome.failed.push_back(display.description);
        }
    }
    return outcome;
}

DisplayResult restore_baselines(DisplayApi& api, const BaselineMap& baselines) {
    const WriteBackOutcome outcome = write_back_baselines(api, baselines);
    if (!outcome.failed.empty()) {
        return std::unexpected(DisplayError{
            DisplayErrorKind::Refused,
            "Could not restore the colors of: " + join(outcome.failed) + "."});
    }
    return {};
}

void settle_baseline_file(const std::filesystem::path& path, const BaselineMap& left) {
    if (left.empty()) {
        // With an error code the removal reports failure without throwing, which matters because
        // the destructor calls this function.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    } else {
        (void)save_baselines(path, left);
    }
}

}  // namespace tawnlit
