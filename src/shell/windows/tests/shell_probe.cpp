// The Win32 shell on its own, for the GUI test: the program's tray, window
// and second-start handlers over a web-view host that records what is done
// to its windows. Every call and event goes as one line to the file named by
// TAWNLIT_PROBE_LOG.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tawnlit/desktop/shortcut.h"
#include "tawnlit/desktop/tray_icon.h"
#include "tawnlit/desktop/window_events.h"
#include "tawnlit/shell_api/window_operations.h"
#include "tawnlit/config/app_config.h"
#include "tawnlit/config/embedded_assets.h"
#include "tawnlit/setup/tray_menu.h"
#include "win32_registry.h"
#include "win32_shell.h"

namespace {

using namespace tawnlit;
using namespace tawnlit::shell;

// Stays null when TAWNLIT_PROBE_LOG is not set; log_line then does nothing.
std::FILE* log_file = nullptr;

void log_line(const std::string& line) {
    if (log_file != nullptr) {
        std::fprintf(log_file, "%s\n", line.c_str());
        // The test reads the file while the probe runs, so each line has to leave the buffer at
        // once.
        std::fflush(log_file);
    }
}

// Stands in for a web-view window. Changes succeed and are logged as "label.call", for example
// "panel.set_position 908,168", which are the lines the GUI test looks for.
class RecordingWindow final : public HostedWindow {
public:
    explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
    [[nodiscard]] std::string_view label() const override { return label_; }
    [[nodiscard]] ShellResult<> show() override { return record("show", [&] { visible_ = true; }); }
    [[nodiscard]] ShellResult<> hide() override { return record("hide", [&] { visible_ = false; }); }
    [[nodiscard]] ShellResult<> unminimize() override { return record("unminimize", [] {}); }
    [[nodiscard]] ShellResult<> set_focus() override { return record("set_focus", [] {}); }
    // Follows show and hide, so that toggling the panel works: the first click finds it hidden and
    // shows it, the next one hides it.
    [[nodiscard]] ShellResult<bool> is_visible() override { return visible_; }
    // A fixed size makes the panel's place predictable: on a 1280 x 800 screen with a 12-pixel
    // margin, 1280 - 360 - 12 = 908 and 800 - 620 - 12 = 168.
    [[nodiscard]] ShellResult<PhysicalSize> outer_size() override { return PhysicalSize{360, 620}; }
    [[nodiscard]] ShellResult<> set_size(LogicalSize) override { return record("set_size", [] {}); }
    [[nodiscard]] ShellResult<> set_position(PhysicalPosition position) override {
        return record("set_position " + std::to_string(position.x) + "," + std::to_string(position.y), [] {});
    }
    [[nodiscard]] ShellResult<> evaluate_script(std::string_view) override {
        return record("evaluate_script", [] {});
    }
    void set_event_handler(WindowEventHandler handler) override { handler_ = std::move(handler); }

private:
    template <typename Change>
    ShellResult<> record(const std::string& what, Change change) {
        log_line(label_ + "." + what);
        change();
        return {};
    }

    std::string label_;
    bool visible_ = false;
    WindowEventHandler handler_;
};

class RecordingHost final : public WebViewHost {
public:
    [[nodiscard]] ShellResult<std::shared_ptr<HostedWindow>> create_window(const WindowConfig& config,
                                                                          const PageChannel&) override {
        log_line("create_window " + std::string(config.label));
        return std::make_shared<RecordingWindow>(std::string(config.label));
    }
};

// Registers the shortcut, builds the menu and the icon, and hooks the windows. "setup done" comes
// last because the test takes it as the sign that all of this is in place.
std::expected<void, std::string> probe_setup(DesktopShell& shell) {
    const auto shortcut = parse_shortcut(restore_colors_shortcut);
    if (shortcut) {
        const auto registered = shell.register_global_shortcut(*shortcut);
        // A refused shortcut is logged and setup goes on, as the tray has to work without it. A
        // failed menu or icon ends setup with an error instead.
        log_line(registered ? "shortcut registered" : "shortcut failed: " + registered.error().message);
    }
    auto menu = shell.create_tray_menu(tray_menu_entries);
    if (!menu) {
        return std::unexpected(menu.error().message);
    }
    TrayIconSpec spec{
        .id = std::string(tray_icon_id),
        .tooltip = std::string(tray_icon_tooltip),
        .menu = *menu,
        .menu_on_left_click = false,
        .on_menu = [](const Application& app, std::string_view id) {
            log_line("menu " + std::string(id));
            // What the program does for the items that need no engine.
            if (id == "controls") {
                // There is no click position to anchor to, so the panel goes to the corner of the
                // work area.
                toggle_panel(*app.shell, std::nullopt);
            } else if (id == "settings") {
                show_settings_window(*app.shell);
            } else if (id == "quit") {
                app.shell->exit(0);
            }
        },
        .on_icon = [](const Application& app, const TrayIconEvent& event) {
            // Logging the release alone gives one line per click, which lets the test count
            // clicks. The left button is logged as 0 and the right one as 1.
            if (event.kind == TrayIconEventKind::Click && event.button_state == MouseButtonState::Up) {
                log_line("icon click " + std::to_string(static_cast<int>(event.button)));
            }
            // Passes on every event, including those not logged above.
            on_tray_icon_event(app, event);
        },
    };
    if (auto created = shell.create_tray_icon(std::move(spec)); !created) {
        return std::unexpected(created.error().message);
    }
    for (const std::string_view label : {settings_window_label, panel_window_label}) {
        if (auto window = shell.window(label)) {
            // Captures the window by value, because the handler is called after this loop's
            // variable is gone.
            shell.hook_window_events(label, [window](WindowEvent& event) { on_window_event(*window, event); });
        }
    }
    log_line("setup done");
    return {};
}

}  // namespace

int main() {
    if (const char* path = std::getenv("TAWNLIT_PROBE_LOG")) {
        // Appends, because a second probe started by the test inherits the variable and opens the
        // same file; truncating would erase the first one's lines.
        log_file = std::fopen(path, "a");
    }
    // The shell options hold a pointer to this, so it has to live as long as the shell.
    static const AppContext context = build_app_context(embedded_assets());
    const std::vector<std::string> background{"--background"};
    auto desktop = std::make_shared<Win32DesktopShell>(
        Win32ShellOptions{
            .context = &context,
            .arguments = process_arguments(),
            .launch_at_login = std::make_shared<const RunKeyLaunchAtLogin>(
                user_run_key(), L"Tawnlit probe", running_program_path(), background),
            .channel_key = "0123456789abcdef0123456789abcdef",
            .web_views = std::make_shared<RecordingHost>(),
            .tell_start_failure = {},
            .end_process = {},
        },
        ProgramHooks{
            .second_instance =
                [](const Application& app, const std::vector<std::string>& arguments, const std::string& directory) {
                    // Gives, for example, "second_instance <directory> | --background | two
                    // words". The separator shows that a quoted argument with a space arrived as
                    // one.
                    std::string line = "second_instance " + directory;
                    for (const std::string& argument : arguments) {
                        line += " | " + argument;
                    }
                    log_line(line);
                    // Comes after the log line, so a test that has seen settings.set_focus can
                    // rely on the handed-over line being in the file.
                    show_settings_window(*app.shell);
                },
            .shortcut = [](const Application&, const Shortcut& shortcut,
                           ShortcutState state) {
                // Logs press and release apart, so the test can count one press per key chord.
                log_line("shortcut " + shortcut.code + (state == ShortcutState::Pressed ? " pressed" : " released"));
            },
            .command = {},
            .setup = &probe_setup,
            .run_event = [](const Application&, RunEvent event) {
                log_line(event == RunEvent::Exit ? "run_event exit" : "run_event ready");
            },
        });
    // The shell's result becomes the exit code, which the test expects to be 0 after Quit, the end
    // of the session and a second start.
    return desktop->run();
}
