/*
 * Chooses how the screen is coloured and carries out each request that way. The Magnification API
 * is tried first, at start, and gamma ramps are the fallback, either at start or when the effect
 * fails before its first success. From then on apply, restore and capabilities follow whichever of
 * magnification_ and gamma_ is set, and the two are never both set between calls. The display list
 * is cached apart from the colour method. Recovery of baselines left by a crashed session runs on
 * its own, without a backend.
 */
#include "windows/windows_display_backend.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "tawnlit/core.h"
#include "tawnlit/files/file_system.h"
#include "windows/math/display_list.h"

namespace tawnlit {
namespace {

// The value that gamma_limit compares with the floor; its search relies on this rising with the
// temperature.
double warm_blue(double kelvin) {
    return kelvin_to_gains(kelvin, 1.0, TAWNLIT_RED_STYLE_WARM).blue;
}

// Rounds to nearest, so 49.7 becomes "50".
std::string whole_number(double value) { return std::to_string(std::llround(value)); }

// Whether something stands at the baseline file's place; only a confirmed
// absence counts as none, since a file that cannot be looked at may still be
// what a crashed session left.
bool baseline_file_present(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present. With an error
    // code it does not throw: a denied lookup gives a type other than not_found and so also counts
    // as present.
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

GammaLimit gamma_limit(double floor, const PlatformWords& words) {
    // Written as a negation so that NaN is caught too; both give the default of 1500 K with no
    // text.
    if (!(floor > 0.0)) return {};
    double kelvin = 1500.0;
    if (warm_blue(1500.0) >= floor) {
        kelvin = 1500.0;
    } else if (floor > warm_blue(6500.0)) {
        // Even 6500 K stays under the floor, so the range is cut to its top end.
        kelvin = 6500.0;
    } else {
        double lo = 1500.0;
        double hi = 6500.0;
        // Each round halves the range and keeps hi at or above the floor and lo below it. After 40
        // rounds the 5000 K range is far narrower than a millionth of a kelvin.
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) * 0.5;
            if (warm_blue(mid) >= floor) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        // Rounding goes up to the next 10 K, because rounding down could fall below the floor:
        // 4312.3 becomes 4320. The min keeps the result inside the range.
        kelvin = std::min(6500.0, std::ceil(hi / 10.0) * 10.0);
    }
    return {kelvin,
            fill_words(words.gamma_limit, {whole_number(kelvin), whole_number(floor * 100.0)})};
}

// One limit has to suit every display, so the highest floor decides: with floors of 0.3 and 0.5,
// the limit is worked out for 0.5. NaN floors are left out, and no floors at all means no limit.
Capabilities gamma_capabilities(const std::map<std::string, double>& floors,
                                const std::optional<std::string>& reason,
                                const PlatformWords& words) {
    double highest = 0.0;
    for (const auto& [key, floor] : floors) {
        if (!std::isnan(floor)) highest = std::max(highest, floor);
    }
    GammaLimit limit = gamma_limit(highest, words);
    std::optional<std::string> note;
    if (reason) {
        // The reason is placed inside a sentence, so it must be a clause without a final full
        // stop.
        note = "Using gamma ramps because " + *reason + ".";
        if (limit.text) *note += " " + *limit.text;
    } else {
        note = std::move(limit.text);
    }
    return {.method = ColorMethod::GammaRamp,
            .per_display = true,
            .dimming = true,
            .red_styles = true,
            .min_kelvin = limit.min_kelvin,
            .note = std::move(note)};
}

// display_dir and fresh_start are not needed while the effect works; they are kept so that apply
// can open the gamma state later.
WindowsDisplayBackend::WindowsDisplayBackend(DisplayPlatform platform,
                                             MagnificationHandle magnification,
                                             std::filesystem::path display_dir, bool fresh_start)
    : platform_(std::move(platform)),
      magnification_(std::move(magnification)),
      display_dir_(std::move(display_dir)),
      fresh_start_(fresh_start) {}

WindowsDisplayBackend::WindowsDisplayBackend(DisplayPlatform platform,
                                             std::unique_ptr<GammaState> gamma, std::string note,
                                             std::filesystem::path display_dir, bool fresh_start)
    : platform_(std::move(platform)),
      display_dir_(std::move(display_dir)),
      fresh_start_(fresh_start),
      gamma_(std::move(gamma)),
      note_(std::move(note)) {}

WindowsDisplayBackend::~WindowsDisplayBackend() {
    // The handle is empty once apply has switched to gamma ramps, as that path has already stopped
    // the thread.
    if (magnification_) stop_magnification(*magnification_);
    gamma_.reset();
}

Capabilities WindowsDisplayBackend::capabilities() const {
    if (!gamma_) {
        return {.method = ColorMethod::Magnification,
                .per_display = false,
                .dimming = true,
                .red_styles = true,
                .min_kelvin = 1500.0,
                .note = std::nullopt};
    }
    // Floors are read on each call, so the limit follows the gamma state as it is now.
    return gamma_capabilities(gamma_->floors(), note_, platform_.displays->words());
}

std::vector<DisplayInfo> WindowsDisplayBackend::displays() const {
    return list_named_displays(*platform_.displays);
}

const std::vector<std::string>& WindowsDisplayBackend::current_keys() const {
    DisplayApi& api = *platform_.displays;
    // The count is taken before the list is read. A change that arrives during the reading then
    // makes the stored count old, and the next call reads again; taken afterwards, it would hide
    // that change.
    const std::optional<std::uint64_t> notices = api.display_change_count();
    // A known list needs an equal count and, where notices can be missed, an age under
    // display_keys_refresh: read at 10 s, it serves at 14.9 s and is read again at 15 s.
    const bool known = notices && known_keys_ && known_keys_->notices == *notices &&
                       (api.display_changes_always_counted() ||
                        platform_.clock->now() - known_keys_->read_at < display_keys_refresh);
    if (!known) {
        std::vector<std::string> keys;
        for (DisplayDevice& display : enumerate_displays(api)) {
            keys.push_back(std::move(display.key));
        }
        known_keys_ = KnownKeys{std::move(keys), notices.value_or(0), platform_.clock->now()};
    }
    // The reference points into the cache and holds only until a later call reads the list again;
    // display_keys returns a copy for that reason.
    return known_keys_->keys;
}

std::vector<std::string> WindowsDisplayBackend::display_keys() const { return current_keys(); }

bool WindowsDisplayBackend::displays_are(std::span<const std::string> keys) const {
    // Order counts as well: the same keys in another order are not equal.
    return std::ranges::equal(current_keys(), keys);
}

// Excluded displays matter only with gamma ramps, since the effect covers the whole screen.
DisplayResult WindowsDisplayBackend::apply(const ApplyRequest& request,
                                           std::span<const std::string> excluded) {
    if (magnification_) {
        auto sent = send_color_request(*magnification_, request.red, request.green, request.blue);
        if (sent) {
            magnification_confirmed_ = true;
            return sent;
        }
        // Once the effect has worked, a failure is returned as it is and the method stays; only an
        // effect that has never worked is given up.
        if (magnification_confirmed_) return sent;
        // Gamma is opened before the thread is stopped. If it cannot be opened, the effect stays
        // in place, the caller gets its error, and the next apply tries both again.
        auto gamma = open_gamma_state(platform_.displays, display_dir_, fresh_start_);
        if (!gamma) return sent;
        stop_magnification(*magnification_);
        magnification_.reset();
        gamma_ = std::move(*gamma);
        // Control goes on to the gamma branch below, so the request that failed is still shown by
        // this same call.
        note_ = "the Magnification API failed (" + sent.error().message + ")";
    }
    if (gamma_) {
        return apply_gamma(*gamma_, {request.red, request.green, request.blue}, excluded);
    }
    return std::unexpected(
        DisplayError{DisplayErrorKind::Unavailable, "No screen color method is active."});
}

DisplayResult WindowsDisplayBackend::restore() {
    // Gains of 1.0 leave the colours unchanged, so the thread keeps running and a later apply can
    // use it at once.
    if (magnification_) return send_color_request(*magnification_, 1.0, 1.0, 1.0);
    if (gamma_) return restore_baselines(gamma_->api(), gamma_->baselines());
    // With no method active nothing was changed, so this counts as success.
    return {};
}

std::shared_ptr<DisplayChangeWatch> WindowsDisplayBackend::change_watch() {
    return platform_.displays->change_watch();
}

std::unique_ptr<DisplayBackend> start_display_backend(const std::filesystem::path& display_dir,
                                                      bool fresh_start, DisplayPlatform platform) {
    // Platform is still needed by both branches below, so it is moved only into the backend that
    // is really built.
    auto magnification = start_magnification(platform.magnification, platform.clock);
    if (magnification) {
        return std::make_unique<WindowsDisplayBackend>(std::move(platform),
                                                       std::move(*magnification), display_dir,
                                                       fresh_start);
    }
    // Kept for two uses: the note of the gamma backend, or the first half of the message when
    // gamma fails too.
    std::string reason = std::move(magnification.error());
    auto gamma = open_gamma_state(platform.displays, display_dir, fresh_start);
    if (gamma) {
        return std::make_unique<WindowsDisplayBackend>(std::move(platform), std::move(*gamma),
                                                       std::move(reason), display_dir,
                                                       fresh_start);
    }
    // The caller always gets a backend, never null; this one carries both failures in its text.
    return std::make_unique<UnavailableDisplayBackend>(
        "Tawnlit can't change the screen colors on this computer: " + reason +
        ", and gamma ramps are unavailable (" + gamma.error().message + ").");
}

GammaRecovery recover_gamma_baselines(const std::filesystem::path& display_dir, DisplayApi& api) {
    const std::filesystem::path path = display_dir / baseline_file_name;
    // Without a file there is nothing to undo, and no ramp is touched.
    if (!baseline_file_present(path)) return {};
    BaselineMap baselines = load_baselines(path);
    // The file was there, so the crashed session may have changed every ramp;
    // a display it gives nothing usable for cannot be trusted to show its own.
    GammaRecovery recovery;
    for (const DisplayDevice& display : enumerate_displays(api)) {
        // emplace leaves an existing entry alone, so a saved baseline wins. If the file has A and
        // the displays are A and B, A gets its saved ramp and B the identity ramp, and only B is
        // reported.
        if (baselines.emplace(display.key, identity_ramp()).second) {
            recovery.reset_to_neutral.push_back(display.key);
        }
    }
    // Reached only when the file gave no entry and no display was found; the file then stays for a
    // later start.
    if (baselines.empty()) return recovery;
    const WriteBackOutcome outcome = write_back_baselines(api, baselines);
    // The file is settled after the ramps are written, with what is left over from that; done
    // earlier, a crash in between could lose the baselines.
    settle_baseline_file(path, outcome.left);
    return recovery;
}

std::unique_ptr<DisplayBackend> start_display_backend(const std::filesystem::path& display_dir,
                                                      bool fresh_start) {
    return start_display_backend(display_dir, fresh_start, make_default_display_platform());
}

// Aims at the temporary path derived from the baseline file's path, not at the baseline file
// itself. The result is dropped, so a failed removal does not stop the caller.
void remove_unfinished_baseline_save(const std::filesystem::path& display_dir) {
    (void)files::remove_file(baseline_temp_path(display_dir / baseline_file_name));
}

GammaRecovery recover_gamma_baselines(const std::filesystem::path& display_dir) {
    // The local platform keeps the display connection alive for the whole call, which takes it by
    // reference only.
    const DisplayPlatform platform = make_default_display_platform();
    return recover_gamma_baselines(display_dir, *platform.displays);
}

}  // namespace tawnlit
