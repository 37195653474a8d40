// The application configuration: everything about the program that is fixed
// when it is built (package information, the two windows, the content
// security policy and permissions of the pages, the updater settings, the
// icons), and the application context that start-up builds from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/config/build_settings.h"

namespace tawnlit {

class EmbeddedAssets;

struct PackageInfo {
    std::string_view product_name;
    std::string_view package_name;
    std::string_view version;
    std::string_view description;
    // Also the name of the application-data folder.
    std::string_view identifier;
    // The folder whose files become the embedded assets.
    std::string_view front_end_folder;
};

inline constexpr PackageInfo package_info{
    .product_name = "Tawnlit",
    .package_name = "tawnlit",
    .version = config::program_version,
    .description = "Tawnlit warms and dims your screen with the sun.",
    .identifier = "app.tawnlit.desktop",
    .front_end_folder = "ui",
};

// A window size in logical (scale-independent) pixels.
struct WindowExtent {
    int width = 0;
    int height = 0;
    friend constexpr bool operator==(const WindowExtent&, const WindowExtent&) = default;
};

// How one window is created. Both windows are created hidden when the
// application starts and live until the process ends.
struct WindowConfig {
    std::string_view label;
    // The page's relative URL among the embedded assets.
    std::string_view page;
    std::string_view title;
    WindowExtent size;
    std::optional<WindowExtent> min_size;
    std::optional<WindowExtent> max_size;
    // Centred on the screen when created; otherwise the program places it.
    bool centred = false;
    bool resizable = true;
    // Title bar and frame.
    bool decorations = true;
    bool visible = false;
    bool always_on_top = false;
    bool taskbar_button = true;
    // Takes the focus when created.
    bool focus = true;
    bool focusable = true;
    bool closable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_below = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool shadow = true;
    // File drag and drop handled by the shell rather than the page.
    bool shell_handles_file_drop = true;
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
};

inline constexpr WindowConfig settings_window_config{
    .label = "settings",
    .page = "settings.html",
    .title = "Tawnlit",
    .size = {920, 700},
    .min_size = WindowExtent{800, 600},
    .max_size = std::nullopt,
    .centred = true,
    .resizable = true,
    .decorations = true,
    .visible = false,
    .always_on_top = false,
    .taskbar_button = true,
};

// The page sets its height afterwards through panel_height.
inline constexpr WindowConfig panel_window_config{
    .label = "panel",
    .page = "panel.html",
    .title = "Tawnlit",
    .size = {360, 620},
    .min_size = std::nullopt,
    .max_size = std::nullopt,
    .centred = false,
    .resizable = false,
    .decorations = false,
    .visible = false,
    .always_on_top = true,
    .taskbar_button = false,
};

// One directive of the content security policy: its name and sources.
struct CspDirective {
    std::string_view name;
    std::vector<std::string_view> sources;
};

// The origin that stands for the shell's page-to-native command channel in
// "connect-src" unless the shell names its own.
inline constexpr std::string_view default_command_origin = "tawnlit://ipc";

// The configured policy of both pages: default-src, style-src, font-src,
// img-src and connect-src, in this order; connect-src allows "ipc:" and
// `command_origin`, which the result refers to and must outlive it. Pure.
[[nodiscard]] std::vector<CspDirective> configured_policy(
    std::string_view command_origin = default_command_origin);

// The "Content-Security-Policy" header value of a page: the configured policy
// ("; " between directives) with a "script-src" that allows the pages' own
// origin and the given script hash sources, then the page's own hash sources.
// Pure.
[[nodiscard]] std::string content_security_policy(
    std::span<const std::string> script_hashes, std::span<const std::string> page_hashes = {},
    std::string_view command_origin = default_command_origin);

// Which commands the pages may call through the command bridge. Both windows
// get the same grant: the program's own commands, and none of the shell's
// facilities (launch at login, global shortcut, URL opener, updater); the
// pages reach those only through the program's commands. The shell refuses
// every other command name.
struct PagePermissions {
    std::array<std::string_view, 2> windows;
    std::array<std::string_view, 9> program_commands;
};

inline constexpr PagePermissions page_permissions{
    .windows = {"settings", "panel"},
    .program_commands = {"act", "window", "get_state", "open_link", "panel_height",
                         "check_update", "search_cities", "suggested_city", "install_update"},
};

// Whether a page of the window `window_label` may invoke `command`. Pure.
[[nodiscard]] bool page_may_invoke(std::string_view window_label, std::string_view command);

struct UpdaterConfig {
    std::string_view endpoint;
    std::string_view public_key;
    std::string_view install_mode;
};

inline constexpr UpdaterConfig updater_config{
    .endpoint = config::update_endpoint,
    .public_key = config::updater_public_key,
    .install_mode = config::install_mode,
};

// The program's icon: the resource number of the Windows build, the sizes of
// the PNG images it holds, and the installers' package icons in order.
struct IconConfig {
    int resource_id;
    std::array<int, 6> image_sizes;
    // Used when the system's large-icon metric is not positive.
    int fallback_size;
    std::array<std::string_view, 5> package_icons;
};

inline constexpr IconConfig icon_config{
    .resource_id = 32512,
    .image_sizes = {16, 24, 32, 48, 64, 256},
    .fallback_size = 32,
    .package_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.ico", "icons/icon.png"},
};

// The default window icon as loaded: straight-alpha RGBA pixels, row by row
// from the top. The tray icon uses the same image.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// One PNG image of the program's icon, for shells that take several sizes.
struct IconImage {
    int size;
    std::span<const std::uint8_t> png;
};

// The icon's PNG images built into the program, smallest first. Any thread.
[[nodiscard]] std::span<const IconImage> icon_images();

// Loads the default window icon at the system's large-icon size; nothing when
// it cannot be loaded (setup then fails with "missing icon"). Any thread.
[[nodiscard]] std::optional<WindowIcon> load_default_window_icon();

// The stack size of the start-up thread that builds the context.
inline constexpr std::size_t startup_thread_stack_size = std::size_t{8} * 1024 * 1024;

// Everything the application is built from. Read-only once built.
struct AppContext {
    PackageInfo package;
    WindowConfig settings;
    WindowConfig panel;
    PagePermissions permissions;
    UpdaterConfig updater;
    IconConfig icons;
    // Empty when the icon could not be loaded.
    std::optional<WindowIcon> default_window_icon;
    // The table that main handed in; it outlives the context.
    const EmbeddedAssets* assets = nullptr;
};

// Builds the application context from the configuration above and `assets`.
// No side effect beyond loading the icon. Any thread.
[[nodiscard]] AppContext build_app_context(const EmbeddedAssets& assets);

// The body of the start-up thread (which main starts with a stack of
// startup_thread_stack_size): builds the context and returns it to main.
[[nodiscard]] AppContext context_thread_body(const EmbeddedAssets& assets);

}  // namespace tawnlit
