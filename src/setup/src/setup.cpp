/*
 * Takes a start of the program from an empty shell to a running ticker. setup_app first settles
 * the files on disk: session marker, leftover temporary files, crash recovery. It then builds the
 * engine as a local value, refreshes it and moves it into a SharedEngine. That shared object is
 * what the published states, the tray menu and the ticker all hold. The marker is read before it
 * is written, and the states are published before any handler is registered. The ticker starts
 * last.
 */
#include "tawnlit/setup/setup.h"

#include <array>
#include <system_error>
#include <utility>

#include "tawnlit/desktop/shortcut.h"
#include "tawnlit/setup/shortcut_handler.h"
#include "tawnlit/desktop/tray_icon.h"
#include "tawnlit/setup/tray_menu.h"
#include "tawnlit/updates/update_state.h"
#include "tawnlit/desktop/window_events.h"
#include "tawnlit/shell_api/window_operations.h"
#include "tawnlit/config/app_config.h"
#include "tawnlit/files/file_system.h"
#include "tawnlit/model/preferences_file.h"

namespace tawnlit {
namespace {

// Whether the marker's metadata can be read; any failure counts as absent.
bool marker_present(const std::filesystem::path& marker) {
    // The overload with an error code does not throw, so a folder that cannot be examined leads to
    // a fresh start without recovery rather than to a failed setup.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(marker, error);
    return !error && std::filesystem::exists(status);
}

// Creates the folder (owner-only) and writes an empty marker; failures are
// ignored, and the next start then finds no marker.
void write_session_marker(const std::filesystem::path& folder,
                          const std::filesystem::path& marker) {
    (void)files::create_folders(folder);
    (void)files::write_file_flushed(marker, "");
}

// Runs after the states are published, because the shortcut's handler acts only when it finds the
// engine there.
void register_restore_shortcut(DesktopShell& shell) {
    if (const auto shortcut = parse_shortcut(restore_colors_shortcut)) {
        // Another program may hold the keys; the program then runs without them.
        (void)shell.register_global_shortcut(*shortcut);
    }
}

void hook_windows(DesktopShell& shell) {
    for (const std::string_view label : {settings_window_label, panel_window_label}) {
        if (std::shared_ptr<ShellWindow> window = shell.window(label)) {
            // The hook owns a share of its window, so the window object lives at least as long as
            // the handler that dereferences it.
            shell.hook_window_events(label, [window = std::move(window)](WindowEvent& event) {
                on_window_event(*window, event);
            });
        }
    }
}

}  // namespace

bool launched_in_background(std::span<const std::string> arguments) {
    for (const std::string& argument : arguments) {
        if (argument == background_argument) {
            return true;
        }
    }
    return false;
}

std::string missing_icon_error() { return "missing icon"; }

// With the roaming folder /home/u/.config the result is /home/u/.config/app.tawnlit.desktop.
std::filesystem::path application_data_folder(const std::filesystem::path& roaming) {
    return roaming / std::string(package_info.identifier);
}

std::expected<void, std::string> start_detached_ticker(TickerParts parts) {
    auto thread = start_ticker_thread(std::move(parts));
    if (!thread) {
        return std::unexpected(thread.error());
    }
    // Gives up the handle, so nothing here can stop or join the ticker later; it runs until the
    // process ends.
    thread->detach();
    return {};
}

std::expected<void, std::string> setup_app(DesktopShell& shell, const SetupServices& services) {
    const ShellResult<std::filesystem::path> roaming = shell.roaming_app_data_dir();
    if (!roaming) {
        return std::unexpected(roaming.error().message);
    }
    const std::filesystem::path folder = application_data_folder(*roaming);
    const std::filesystem::path marker = folder / std::string(session_marker_file_name);
    // Must come before the marker is written: afterwards the file exists on every start, and each
    // one would look like a start after a crash.
    const bool fresh_start = !marker_present(marker);
    write_session_marker(folder, marker);

    const std::filesystem::path display_dir = display_folder(folder);
    // A single instance runs, so a temporary file found now is what a save
    // that crashed left behind, never one being written.
    remove_unfinished_preferences_save(folder);
    remove_unfinished_baseline_save(display_dir);
    // A fresh start leaves any baseline file untouched. After a crash the recovery has to finish
    // before the backend starts on the same folder.
    const GammaRecovery recovery =
        fresh_start ? GammaRecovery{} : services.recover_baselines(display_dir);
    std::unique_ptr<DisplayBackend> backend = services.start_backend(display_dir, fresh_start);
    // Asks the backend for its watch while this function still owns it; the engine takes the
    // pointer below and leaves it null.
    std::shared_ptr<Sleeper> sleeper =
        services.sleeper ? services.sleeper : std::make_shared<SteadySleeper>(backend->change_watch());

    // One reading serves both the engine's start and its first refresh, so the two cannot disagree
    // about the time.
    const double now = services.clock->now_unix_seconds();
    LoadedPreferences preferences = load_preferences(folder, services.is_zone_name);
    const Zone system_zone = services.read_system_zone();

    Engine engine(EngineStart{.preferences = std::move(preferences),
                              .config_dir = folder,
                              .backend = std::move(backend),
                              .now = now,
                              .system_zone = system_zone,
                              .read_system_zone = services.read_system_zone});
    engine.refresh(now);
    // The notices join whatever loading the preferences reported, in this order: reset displays,
    // then zone data.
    if (!recovery.reset_to_neutral.empty()) {
        engine.add_notice(colors_reset_notice);
    }
    if (const std::optional<std::string> zones = services.zone_data_error()) {
        engine.add_notice(*zones);
    }
    // Copied now because the engine is moved from on the next step; reading it later would need
    // the lock.
    const bool completed_setup = engine.prefs.completed_setup;

    auto shared_engine = std::make_shared<SharedEngine>(std::move(engine));
    auto shared_updates = std::make_shared<SharedUpdateState>();
    shell.manage_states(AppStates{shared_engine, shared_updates});

    register_restore_shortcut(shell);

    // From here an error ends setup without undoing earlier steps: the states stay published and
    // the marker stays on disk.
    ShellResult<std::shared_ptr<TrayMenu>> menu = shell.create_tray_menu(tray_menu_entries);
    if (!menu) {
        return std::unexpected(menu.error().message);
    }
    if (!shell.has_default_window_icon()) {
        return std::unexpected(missing_icon_error());
    }
    TrayIconSpec tray{
        .id = std::string(tray_icon_id),
        .tooltip = std::string(tray_icon_tooltip),
        .menu = std::move(*menu),
        .menu_on_left_click = false,
        .on_menu =
            [engine = shared_engine](const Application& app, std::string_view item_id) {
                on_tray_menu_event(*engine, app, item_id);
            },
        .on_icon = &on_tray_icon_event,
    };
    if (const ShellResult<> created = shell.create_tray_icon(std::move(tray)); !created) {
        return std::unexpected(created.error().message);
    }

    hook_windows(shell);

    // Hidden only when both hold. A login start with setup not completed gives !(true && false),
    // so the window is shown.
    if (!(launched_in_background(services.arguments) && completed_setup)) {
        show_settings_window(shell);
    }

    return services.start_ticker(TickerParts{
        .engine = shared_engine,
        .updates = shared_updates,
        .clock = services.clock,
        .sleeper = std::move(sleeper),
        .start_update_check =
            detached_update_check(services.updaters, services.clock, shared_updates),
    });
}

}  // namespace tawnlit
