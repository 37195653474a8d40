/*
 * Almost every operation goes through record, which logs the call and answers whether a test asked
 * for it to fail; where the operation can report an error, it then returns one and leaves the
 * fake's state as it was. Window handles are made afresh at each look-up and share one state per
 * window with the shell, so tests and handles see the same changes. The mutex guards the log, the
 * failure names, the window and hook maps and the app states, while the public fields and the
 * contents of a window's state are used without it. Events run the handlers that setup stored, on
 * the caller's thread.
 */
#include "fake_shell.h"

#include <utility>

namespace tawnlit::testing {
namespace {

ShellError failure(std::string_view operation) {
    return ShellError{std::string(operation) + " failed"};
}

// 1850.5 as "1850.5", 360 as "360".
std::string format_number(double value) {
    // std::to_string writes six decimals, so 1850.5 starts as "1850.500000" and 360 as
    // "360.000000". The search for the last non-zero stops at the point at the latest, so zeros of
    // the whole part survive: "360." then only loses its point.
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

bool contains(const WorkArea& area, double x, double y) {
    // Right and bottom edges are excluded, so with monitors side by side x = 1920 belongs to the
    // one that starts there. Width and height become double before the sum, which keeps it out of
    // integer arithmetic. A NaN coordinate lies in no area.
    return x >= area.left && y >= area.top && x < area.left + static_cast<double>(area.width) &&
           y < area.top + static_cast<double>(area.height);
}

// Holds its state by shared ownership, so a handle still works after add_window has replaced its
// label, but then acts on the old state. The shell is held by reference and must outlive the
// handle.
class FakeWindow final : public ShellWindow {
public:
    FakeWindow(FakeShell& shell, std::string label, std::shared_ptr<FakeWindowState> state)
        : shell_(shell), label_(std::move(label)), state_(std::move(state)) {}

    [[nodiscard]] std::string_view label() const override { return label_; }

    [[nodiscard]] ShellResult<> show() override {
        return change("show", [&] { state_->visible = true; });
    }
    [[nodiscard]] ShellResult<> hide() override {
        return change("hide", [&] {
            state_->visible = false;
            state_->focused = false;
        });
    }
    [[nodiscard]] ShellResult<> unminimize() override {
        return change("unminimize", [&] { state_->minimized = false; });
    }
    [[nodiscard]] ShellResult<> set_focus() override {
        return change("set_focus", [&] { state_->focused = true; });
    }
    [[nodiscard]] ShellResult<bool> is_visible() override {
        if (shell_.record(operation("is_visible"))) {
            return std::unexpected(failure(operation("is_visible")));
        }
        return state_->visible;
    }
    [[nodiscard]] ShellResult<PhysicalSize> outer_size() override {
        if (shell_.record(operation("outer_size"))) {
            return std::unexpected(failure(operation("outer_size")));
        }
        return state_->outer_size;
    }
    [[nodiscard]] ShellResult<> set_size(LogicalSize size) override {
        return change(
            "set_size", [&] { state_->logical_size = size; },
            format_number(size.width) + "x" + format_number(size.height));
    }
    [[nodiscard]] ShellResult<> set_position(PhysicalPosition position) override {
        return change(
            "set_position", [&] { state_->position = position; },
            std::to_string(position.x) + "," + std::to_string(position.y));
    }
    // Only stored: the call is not logged, cannot be made to fail, and no method here applies the
    // rule.
    void follow_placement(PlacementRule rule) override { state_->placement = std::move(rule); }
    [[nodiscard]] ShellResult<> evaluate_script(std::string_view script) override {
        return change(
            "evaluate_script", [&] { state_->scripts.emplace_back(script); }, std::string(script));
    }

private:
    [[nodiscard]] std::string operation(std::string_view name) const {
        return label_ + "." + std::string(name);
    }

    // The effect runs only when record lets the call pass. After fail("panel.show"), show() logs
    // "panel.show", returns "panel.show failed" and leaves the window's visible flag alone.
    template <typename Effect>
    ShellResult<> change(std::string_view name, Effect effect, const std::string& arguments = {}) {
        if (shell_.record(operation(name), arguments)) {
            return std::unexpected(failure(operation(name)));
        }
        effect();
        return {};
    }

    FakeShell& shell_;
    std::string label_;
    std::shared_ptr<FakeWindowState> state_;
};

}  // namespace

// The returned reference lives as long as the state: adding the same label again frees the old
// state unless a handle still holds it.
FakeWindowState& FakeShell::add_window(std::string_view label, PhysicalSize outer_size,
                                       bool visible) {
    auto state = std::make_shared<FakeWindowState>();
    state->outer_size = outer_size;
    state->visible = visible;
    std::lock_guard lock(mutex_);
    auto& slot = windows_[std::string(label)];
    slot = std::move(state);
    return *slot;
}

// The label must have been added before, since the look-up result is used without a check.
FakeWindowState& FakeShell::window_state(std::string_view label) {
    std::lock_guard lock(mutex_);
    return *windows_.find(label)->second;
}

// Names stay in the set for the life of the shell; clear_calls empties the log only.
void FakeShell::fail(std::string operation) {
    std::lock_guard lock(mutex_);
    failing_.insert(std::move(operation));
}

std::vector<std::string> FakeShell::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeShell::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

bool FakeShell::record(std::string_view operation, std::string_view arguments) {
    std::lock_guard lock(mutex_);
    std::string call(operation);
    if (!arguments.empty()) {
        call += ' ';
        call += arguments;
    }
    // Both forms are looked up: "create_menu_item" fails every item, "create_menu_item quit" just
    // that one. This has to come before the next line moves the text away.
    const bool fails = failing_.contains(operation) || failing_.contains(call);
    calls_.push_back(std::move(call));
    return fails;
}

// The look-up itself is not logged. Two calls with one label give different handles on the same
// state.
std::shared_ptr<ShellWindow> FakeShell::window(std::string_view label) {
    std::shared_ptr<FakeWindowState> state;
    {
        std::lock_guard lock(mutex_);
        const auto found = windows_.find(label);
        if (found == windows_.end()) {
            return nullptr;
        }
        state = found->second;
    }
    return std::make_shared<FakeWindow>(*this, std::string(label), std::move(state));
}

ShellResult<std::optional<Monitor>> FakeShell::monitor_from_point(double x, double y) {
    if (record("monitor_from_point", format_number(x) + "," + format_number(y))) {
        return std::unexpected(failure("monitor_from_point"));
    }
    // Searches the whole bounds, not the work area, so a point on a taskbar still finds its
    // monitor. Where bounds overlap, the first in the list wins.
    for (const FakeMonitor& monitor : monitors) {
        if (contains(monitor.bounds, x, y)) {
            return Monitor{monitor.work_area};
        }
    }
    return std::nullopt;
}

ShellResult<std::optional<Monitor>> FakeShell::primary_monitor() {
    if (record("primary_monitor")) {
        return std::unexpected(failure("primary_monitor"));
    }
    for (const FakeMonitor& monitor : monitors) {
        if (monitor.primary) {
            return Monitor{monitor.work_area};
        }
    }
    return std::nullopt;
}

ShellResult<bool> FakeShell::launch_at_login_enabled() {
    if (record("launch_at_login_enabled")) {
        return std::unexpected(failure("launch_at_login_enabled"));
    }
    return launch_at_login;
}

ShellResult<> FakeShell::enable_launch_at_login() {
    if (record("enable_launch_at_login")) {
        return std::unexpected(failure("enable_launch_at_login"));
    }
    launch_at_login = true;
    return {};
}

ShellResult<> FakeShell::disable_launch_at_login() {
    if (record("disable_launch_at_login")) {
        return std::unexpected(failure("disable_launch_at_login"));
    }
    launch_at_login = false;
    return {};
}

ShellResult<> FakeShell::open_url(std::string_view url) {
    if (record("open_url", url)) {
        return std::unexpected(failure("open_url"));
    }
    return {};
}

// There is no way to report an error here, so fail("exit") changes nothing and the status is kept
// regardless.
void FakeShell::exit(int status) {
    (void)record("exit", std::to_string(status));
    exit_status = status;
}

void FakeShell::restart() {
    (void)record("restart");
    restarted = true;
}

namespace {

// Modifiers come out in this fixed order, each followed by a plus: Ctrl and Shift give
// "ctrl+shift+" and then the code.
std::string shortcut_text(const Shortcut& shortcut) {
    std::string text;
    for (const auto& [modifier, name] :
         {std::pair{ShortcutModifier::Ctrl, "ctrl"}, std::pair{ShortcutModifier::Alt, "alt"},
          std::pair{ShortcutModifier::Shift, "shift"}, std::pair{ShortcutModifier::Super, "super"}}) {
        if (has_modifier(shortcut, modifier)) {
            text += name;
            text += '+';
        }
    }
    return text + shortcut.code;
}

class FakeTrayMenu final : public TrayMenu {};

}  // namespace

AppStates FakeShell::states() const {
    std::lock_guard lock(mutex_);
    return states_;
}

// The shell must be owned by a shared_ptr, or shared_from_this throws. The states are those
// managed at the time of this call.
Application FakeShell::application() { return Application{shared_from_this(), states()}; }

void FakeShell::manage_states(AppStates states) {
    (void)record("manage_states");
    // Taken only after record has returned, because record locks the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    states_ = std::move(states);
}

ShellResult<std::filesystem::path> FakeShell::roaming_app_data_dir() {
    // record stands first so that the call is logged even when no folder is set.
    if (record("roaming_app_data_dir") || !roaming) {
        return std::unexpected(failure("roaming_app_data_dir"));
    }
    return *roaming;
}

ShellResult<> FakeShell::register_global_shortcut(const Shortcut& shortcut) {
    if (record("register_global_shortcut", shortcut_text(shortcut))) {
        return std::unexpected(failure("register_global_shortcut"));
    }
    shortcuts.push_back(shortcut);
    return {};
}

ShellResult<std::shared_ptr<TrayMenu>> FakeShell::create_tray_menu(
    std::span<const TrayMenuEntry> entries) {
    std::vector<FakeMenuEntry> made;
    for (const TrayMenuEntry& entry : entries) {
        const bool item = entry.kind == TrayMenuEntryKind::Item;
        if (item ? record("create_menu_item", entry.id) : record("create_menu_separator")) {
            return std::unexpected(
                failure(item ? "create_menu_item " + std::string(entry.id) : "create_menu_separator"));
        }
        made.push_back({entry.kind, std::string(entry.id), std::string(entry.text)});
    }
    if (record("create_menu")) {
        return std::unexpected(failure("create_menu"));
    }
    // Reached only when each entry and the menu itself succeeded; a failure on the way leaves the
    // previous menu in place.
    menu = std::move(made);
    return std::make_shared<FakeTrayMenu>();
}

bool FakeShell::has_default_window_icon() const { return default_icon; }

ShellResult<> FakeShell::create_tray_icon(TrayIconSpec spec) {
    if (record("create_tray_icon", spec.id)) {
        return std::unexpected(failure("create_tray_icon"));
    }
    tray = std::move(spec);
    return {};
}

void FakeShell::hook_window_events(std::string_view label, WindowEventHandler handler) {
    (void)record("hook_window_events", label);
    std::lock_guard lock(mutex_);
    // A hook for an unknown window is logged but dropped; a second hook on a known one replaces
    // the first.
    if (windows_.contains(label)) {
        window_hooks_[std::string(label)] = std::move(handler);
    }
}

// Does nothing without a tray icon or a menu handler. The id is not checked against the menu's
// entries.
void FakeShell::choose_menu_item(std::string_view id) {
    if (tray && tray->on_menu) {
        tray->on_menu(application(), id);
    }
}

void FakeShell::tray_icon_event(const TrayIconEvent& event) {
    if (tray && tray->on_icon) {
        tray->on_icon(application(), event);
    }
}

bool FakeShell::hooked(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return window_hooks_.contains(label);
}

bool FakeShell::window_event(std::string_view label, WindowEventKind kind) {
    WindowEventHandler handler;
    {
        std::lock_guard lock(mutex_);
        const auto found = window_hooks_.find(label);
        if (found == window_hooks_.end()) {
            return false;
        }
        // Copied so that the handler runs with the mutex released: a handler that calls back into
        // the shell would otherwise block on it.
        handler = found->second;
    }
    WindowEvent event(kind);
    handler(event);
    return event.close_prevented();
}

// The task has finished when this returns, and an exception from it reaches the caller, unlike
// with ThreadTaskRunner. A refused task never runs.
std::expected<void, std::string> InlineTaskRunner::spawn(std::function<void()> task) {
    if (refuse_with) {
        return std::unexpected(*refuse_with);
    }
    task();
    return {};
}

}  // namespace tawnlit::testing
