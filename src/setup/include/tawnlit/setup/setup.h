// The setup sequence: what the shell runs once, on its main thread, when its
// event loop is ready and both windows exist (hidden), before any other
// handler of the program.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/engine/engine.h"
#include "tawnlit/engine/ticker.h"
#include "tawnlit/updates/updater.h"
#include "tawnlit/display/display_backend.h"
#include "tawnlit/model/preferences.h"
#include "tawnlit/schedule/clock.h"

namespace tawnlit {

// The command-line argument of a start at login.
inline constexpr std::string_view background_argument = "--background";

// True when one of the arguments, the program path included, is exactly
// "--background" (whole argument, case-sensitive). Pure.
[[nodiscard]] bool launched_in_background(std::span<const std::string> arguments);

// The banner of a start whose crash recovery reset displays to the identity
// ramp, so that whoever calibrated a display knows to load the calibration
// again.
inline constexpr std::string_view colors_reset_notice =
    "The original colors of some displays could not be recovered after Tawnlit ended "
    "unexpectedly, so they were reset to neutral. If you use a display calibration, load it "
    "again.";

// The setup failure when the application has no default window icon.
[[nodiscard]] std::string missing_icon_error();

// The application-data folder: the roaming folder joined with the program's
// identifier. Pure.
[[nodiscard]] std::filesystem::path application_data_folder(const std::filesystem::path& roaming);

// Starts the ticker thread on these parts and lets it run on its own; the
// error is the system's reason when no thread could be started.
using TickerStarter = std::function<std::expected<void, std::string>(TickerParts parts)>;

// The program's starter: start_ticker_thread, detached.
[[nodiscard]] std::expected<void, std::string> start_detached_ticker(TickerParts parts);

// What setup works with besides the shell. The defaults are the program's;
// tests replace the display system, the zone and the ticker.
struct SetupServices {
    std::vector<std::string> arguments;  // the process's command line, program path first
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<const UpdaterFactory> updaters;  // the daily check's; never null
    // The ticker's pause; null for the steady clock's, waiting on the display
    // backend's watch where it has one.
    std::shared_ptr<Sleeper> sleeper;
    std::function<GammaRecovery(const std::filesystem::path& display_dir)> recover_baselines =
        [](const std::filesystem::path& dir) { return recover_gamma_baselines(dir); };
    std::function<std::unique_ptr<DisplayBackend>(const std::filesystem::path& display_dir,
                                                  bool fresh_start)>
        start_backend = [](const std::filesystem::path& dir, bool fresh) {
            return start_display_backend(dir, fresh);
        };
    SystemZoneReader read_system_zone = &system_time_zone;
    // Why the zone database could not be loaded (every time is then UTC),
    // for the banner: a program without a console tells nobody on stderr.
    std::function<std::optional<std::string>()> zone_data_error = &zone_database_error;
    ZoneNameCheck is_zone_name = &tawnlit::is_zone_name;
    TickerStarter start_ticker = &start_detached_ticker;
};

// Runs the setup sequence on `shell`: the application-data folder and the
// session marker, the crash recovery when the marker of the last run was
// found, the display backend, the preferences, the engine refreshed at one
// clock reading (its banner saying so when the recovery reset displays), the
// shared states `engine` and `updates`, the shortcut
// "ctrl+alt+shift+KeyR" (a failure is ignored), the tray menu and icon, the
// window hooks, the settings window (unless started with "--background" after
// setup was completed) and the ticker thread. The error is fatal: no
// application-data folder, a menu or tray icon that cannot be created,
// "missing icon", or no ticker thread. Main thread; blocks while the display
// backend starts (at most about 3 s).
[[nodiscard]] std::expected<void, std::string> setup_app(DesktopShell& shell,
                                                         const SetupServices& services);

}  // namespace tawnlit
