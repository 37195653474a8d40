#include "win32_shell.h"

#include <windows.h>
#include <dbt.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windowsx.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

#include "hotkeys.h"
#include "instance_handover.h"
#include "page_bridge.h"
#include "tawnlit/display/display_changes.h"
#include "tray_notifications.h"
#include "win32_text.h"
#include "win32_tray_menu.h"
#include "work_queue.h"

namespace tawnlit::shell {
namespace {

// The messages of the shell's own windows.
constexpr UINT wake_message = WM_APP;
// Has to differ from wake_message, so that the two kinds of message cannot be mixed up.
constexpr UINT tray_message = WM_APP + 1;
// Together with the tray window's handle this number names the icon, so adding, deleting and
// locating it must all use the same pair.
constexpr UINT tray_icon_uid = 1;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct IconDestroyer {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// DestroyWindow works only on the thread that created the window, so a WindowHandle has to be
// released on that thread.
struct WindowDestroyer {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

// Says why the program cannot start, on standard error and to the user.
void report_start_failure(const Win32ShellOptions& options, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (options.tell_start_failure) {
        options.tell_start_failure(message);
    }
}

int fail_start(const Win32ShellOptions& options, const std::string& reason) {
    report_start_failure(options, "Tawnlit failed to start: " + reason);
    return exit_status_start_failure;
}

// A coordinate of the shell's double-valued points as Win32 takes it; none
// when it is not a number.
std::optional<LONG> screen_coordinate(double value) {
    // Infinities are turned away here as well as NaN, so only finite values reach the clamp below.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    constexpr double low = -2147483648.0;
    constexpr double high = 2147483647.0;
    // The value is clamped before the cast, because casting a double outside LONG's range is
    // undefined: 3e9 becomes 2147483647. Rounding down puts -0.5 on pixel -1, where a plain cast
    // would give 0 and move the point to the other side of the origin.
    return static_cast<LONG>(std::floor(std::min(std::max(value, low), high)));
}

// A null handle is what MonitorFromPoint gives when no monitor holds the point, so it is an empty
// result and no error.
ShellResult<std::optional<Monitor>> monitor_of(HMONITOR monitor) {
    if (monitor == nullptr) {
        return std::nullopt;
    }
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info) == FALSE) {
        return std::unexpected(ShellError{"the monitor could not be read: " + last_error_text()});
    }
    // The work area leaves out the taskbar. The sizes are held at 0 or more because a negative one
    // would turn into a huge number when cast to unsigned.
    const RECT& work = info.rcWork;
    return Monitor{WorkArea{static_cast<std::int32_t>(work.left), static_cast<std::int32_t>(work.top),
                            static_cast<std::uint32_t>(std::max<LONG>(0, work.right - work.left)),
                            static_cast<std::uint32_t>(std::max<LONG>(0, work.bottom - work.top))}};
}

}  // namespace

// A popup menu that is not part of a window's menu is not freed with any window, so it is
// destroyed here.
Win32TrayMenu::~Win32TrayMenu() { DestroyMenu(menu_); }

// In a menu item a single "&" underlines the next letter, and a doubled one shows as itself: "Save
// & quit" becomes "Save && quit".
std::wstring menu_item_text(std::string_view text) {
    std::wstring escaped;
    for (const wchar_t c : to_wide(text)) {
        escaped += c;
        if (c == L'&') {
            escaped += L'&';
        }
    }
    return escaped;
}

struct Win32DesktopShell::Impl {
    Win32DesktopShell* self = nullptr;
    Win32ShellOptions options;
    ProgramHooks hooks;
    HINSTANCE instance = GetModuleHandleW(nullptr);

    Handle instance_mutex;
    WindowHandle message_window;
    // The message window as other threads see it, to wake the main thread.
    std::atomic<HWND> wake_target{nullptr};
    WindowHandle tray_window;
    // The number of Explorer's restart message, known once create_shell_windows has registered it;
    // 0 until then.
    UINT taskbar_created = 0;
    WorkQueue queue;
    int exit_status = exit_status_success;
    // Set by finish() before it calls any hook, so that a second end can be told from the first.
    bool ending = false;

    mutable std::mutex states_mutex;
    AppStates states;

    // Filled once at the start. std::less<> lets window() look a label up by its string_view
    // without building a string.
    std::map<std::string, std::shared_ptr<HostedWindow>, std::less<>> windows;
    // The key is the id given to RegisterHotKey, which WM_HOTKEY brings back in its wparam.
    std::map<int, Shortcut> hotkeys;
    // Set as long as the program wants an icon, even while Explorer is restarting and shows none;
    // `tray_menu` is set and cleared along with it.
    std::optional<TrayIconSpec> tray;
    std::shared_ptr<Win32TrayMenu> tray_menu;
    IconHandle tray_image;

    // The lock covers only the building of the result. Hooks run with it released, so a hook may
    // itself call manage_states. shared_from_this needs the shell to be held by a shared_ptr
    // already, so this cannot be used from the shell's constructor.
    [[nodiscard]] Application application() {
        std::lock_guard lock(states_mutex);
        return Application{self->shared_from_this(), states};
    }

    [[nodiscard]] std::wstring class_name(std::string_view suffix) const {
        return to_wide(options.context->package.identifier) + to_wide(suffix);
    }

    // Queues work for the main thread; it never runs inside this call.
    void post(std::function<void()> work) {
        // Before the message window exists `wake_target` is null and the work just stays queued;
        // create_shell_windows posts a wake message for it later.
        if (queue.push(std::move(work))) {
            if (HWND target = wake_target.load()) {
                PostMessageW(target, wake_message, 0, 0);
            }
        }
    }

    int hand_over();
    [[nodiscard]] std::expected<void, std::string> create_shell_windows();
    [[nodiscard]] std::expected<void, std::string> create_page_windows();
    [[nodiscard]] bool add_tray_icon();
    void remove_tray_icon();
    [[nodiscard]] std::optional<ScreenRect> tray_icon_rect() const;
    // Whether the primary button is held down on the tray icon now.
    [[nodiscard]] bool pressing_tray_icon() const;
    void on_tray_notification(WPARAM wparam, LPARAM lparam);
    void show_tray_menu(int x, int y);
    [[noreturn]] void finish(int status);

    LRESULT message_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

namespace {

// Both windows keep the shell in their user data from their first message on.
template <LRESULT (Win32DesktopShell::Impl::*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the pointer that was the last argument of CreateWindowExW. Once stored,
    // it serves every later message, and this one goes on to the handler too, whose default branch
    // gives the answer that lets the creation continue. A message that comes earlier finds null
    // and gets the default treatment.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<Win32DesktopShell::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (impl == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return (impl->*Handler)(window, message, wparam, lparam);
}

}  // namespace

LRESULT Win32DesktopShell::Impl::message_window_proc(HWND window, UINT message, WPARAM wparam,
                                                     LPARAM lparam) {
    switch (message) {
        case wake_message:
            queue.run_all();
            return 0;
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            // Tag and size are checked before any byte is read. The sender's memory is valid only
            // during this message, so the work posted below carries the decoded strings and no
            // pointer into it.
            if (data == nullptr || data->dwData != handover_tag || data->cbData > max_handover_bytes) {
                return FALSE;
            }
            auto handover = decode_handover(std::span(static_cast<const std::byte*>(data->lpData),
                                                      data->cbData));
            if (!handover) {
                return FALSE;
            }
            // The second start waits for this answer only; the callback runs
            // after it, so that a slow window does not hold that process up.
            post([this, received = std::move(*handover)] {
                if (hooks.second_instance) {
                    hooks.second_instance(application(), received.arguments, received.working_directory);
                }
            });
            // hand_over compares the answer with TRUE; any other answer makes the second start
            // report a failure.
            return TRUE;
        }
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT Win32DesktopShell::Impl::tray_window_proc(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
    if (message == tray_message) {
        on_tray_notification(wparam, lparam);
        return 0;
    }
    if (message == taskbar_created && taskbar_created != 0) {
        // Explorer started again and forgot every icon. Whatever it may still
        // hold of the old one goes first, so that the icon is added afresh.
        if (tray) {
            remove_tray_icon();
            (void)add_tray_icon();
        }
        return 0;
    }
    switch (message) {
        case WM_HOTKEY:
            if (const auto found = hotkeys.find(static_cast<int>(wparam));
                found != hotkeys.end() && hooks.shortcut) {
                hooks.shortcut(application(), found->second, ShortcutState::Pressed);
            }
            return 0;
        case WM_DISPLAYCHANGE:
            note_display_change();
            return 0;
        case WM_DEVICECHANGE:
            // A monitor plugged in or out changes the device nodes.
            if (wparam == DBT_DEVNODES_CHANGED) {
                note_display_change();
            }
            return TRUE;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wparam != FALSE) {
                // Windows ends the process once this returns: the session ends here.
                finish(exit_status_success);
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

int Win32DesktopShell::Impl::hand_over() {
    const std::wstring window_class = instance_window_class(options.context->package.identifier);
    HWND running = nullptr;
    // The running instance makes its window right after the mutex; a start in
    // that moment waits for it.
    for (int attempt = 0; attempt < 100 && running == nullptr; ++attempt) {
        running = FindWindowExW(HWND_MESSAGE, nullptr, window_class.c_str(), nullptr);
        if (running == nullptr) {
            Sleep(50);
        }
    }
    if (running == nullptr) {
        return fail_start(options, "another instance runs but does not answer");
    }
    DWORD process = 0;
    GetWindowThreadProcessId(running, &process);
    // Lets the running instance bring its settings window to the front.
    AllowSetForegroundWindow(process);

    Handover handover{.arguments = options.arguments, .working_directory = {}};
    std::wstring directory(MAX_PATH, L'\0');
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    if (length > directory.size()) {
        directory.resize(length);
        directory.resize(GetCurrentDirectoryW(length, directory.data()));
    } else {
        directory.resize(length);
    }
    handover.working_directory = to_utf8(directory);
    std::vector<std::byte> data = encode_handover(handover);
    if (data.size() > max_handover_bytes) {
        handover.arguments.clear();
        data = encode_handover(handover);
    }
    COPYDATASTRUCT message{handover_tag, static_cast<DWORD>(data.size()), data.data()};
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                            SMTO_ABORTIFHUNG, 10000, &answer) == 0 ||
        answer != TRUE) {
        return fail_start(options, "another instance runs but does not answer");
    }
    return exit_status_success;
}

std::expected<void, std::string> Win32DesktopShell::Impl::create_shell_windows() {
    // hand_over searches for a class named by the same function; any other name here would leave a
    // second start without an answer.
    const std::wstring message_class = instance_window_class(options.context->package.identifier);
    const std::wstring tray_class = class_name(".tray");

    WNDCLASSEXW message_type{};
    message_type.cbSize = sizeof message_type;
    message_type.lpfnWndProc = &window_proc<&Impl::message_window_proc>;
    message_type.hInstance = instance;
    message_type.lpszClassName = message_class.c_str();
    if (RegisterClassExW(&message_type) == 0) {
        return std::unexpected("the message window's class could not be registered: " + last_error_text());
    }
    WNDCLASSEXW tray_type{};
    tray_type.cbSize = sizeof tray_type;
    tray_type.lpfnWndProc = &window_proc<&Impl::tray_window_proc>;
    tray_type.hInstance = instance;
    tray_type.lpszClassName = tray_class.c_str();
    if (RegisterClassExW(&tray_type) == 0) {
        return std::unexpected("the tray window's class could not be registered: " + last_error_text());
    }

    // The last argument is how window_proc gets hold of this object.
    message_window.reset(CreateWindowExW(0, message_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, instance, this));
    if (!message_window) {
        return std::unexpected("the message window could not be created: " + last_error_text());
    }
    // The target is set before the message is posted. Work queued earlier is covered by that
    // message, and work queued later finds the target by itself; the other way round, work queued
    // in between could be left without a wake message.
    wake_target = message_window.get();
    // Work queued before the window existed.
    PostMessageW(message_window.get(), wake_message, 0, 0);
    // A hidden top-level window: only such windows hear that Explorer
    // restarted, that the displays changed and that the session ends, which a
    // message-only one does not.
    const std::wstring title = to_wide(options.context->package.product_name);
    tray_window.reset(CreateWindowExW(WS_EX_TOOLWINDOW, tray_class.c_str(), title.c_str(), WS_POPUP, 0, 0,
                                      0, 0, nullptr, nullptr, instance, this));
    if (!tray_window) {
        return std::unexpected("the tray window could not be created: " + last_error_text());
    }
    // Explorer broadcasts a message of this name when it has made a new taskbar; registering the
    // name gives the number it has in this session.
    taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    return {};
}

std::expected<void, std::string> Win32DesktopShell::Impl::create_page_windows() {
    if (!options.web_views) {
        return {};
    }
    const PageChannel channel{
        .key = options.channel_key,
        .message =
            [this](std::string_view label, std::string_view json_text, std::function<void(std::string)> answer) {
                route_page_message(json_text, label, options.channel_key, application(), hooks.command,
                                   std::move(answer));
            },
        .post = [this](std::function<void()> work) { post(std::move(work)); },
    };
    for (const WindowConfig* config : {&options.context->settings, &options.context->panel}) {
        auto created = options.web_views->create_window(*config, channel);
        if (!created) {
            return std::unexpected("the window " + std::string(config->label) +
                                   " could not be created: " + created.error().message);
        }
        windows.emplace(std::string(config->label), std::move(*created));
    }
    return {};
}

// Reads `tray` and `tray_image`, so both must be set before the call. It runs when the icon is
// first created and again after Explorer has restarted.
bool Win32DesktopShell::Impl::add_tray_icon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray_window.get();
    data.uID = tray_icon_uid;
    // In version 4 the shell shows no standard tooltip unless NIF_SHOWTIP asks for it.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = tray_message;
    data.hIcon = tray_image.get();
    const std::wstring tip = to_wide(tray->tooltip);
    // szTip has a fixed size, so a longer text is cut. The structure starts out zeroed and copy
    // leaves the last element alone, which keeps the closing NUL.
    tip.copy(data.szTip, std::size(data.szTip) - 1);
    if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
        return false;
    }
    // An icon starts out in the older protocol, so the version has to be set after every NIM_ADD.
    data.uVersion = NOTIFYICON_VERSION_4;
    if (Shell_NotifyIconW(NIM_SETVERSION, &data) == FALSE) {
        // The notifications would come in a form that this shell does not read.
        Shell_NotifyIconW(NIM_DELETE, &data);
        return false;
    }
    return true;
}

// Leaves `tray` as it is, because the restart handling adds the same icon again right after this
// call.
void Win32DesktopShell::Impl::remove_tray_icon() {
    if (!tray) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray_window.get();
    data.uID = tray_icon_uid;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

std::optional<ScreenRect> Win32DesktopShell::Impl::tray_icon_rect() const {
    NOTIFYICONIDENTIFIER icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = tray_window.get();
    icon.uID = tray_icon_uid;
    RECT rect{};
    // Without a rectangle, tray_anchor falls back to the position of the pointer.
    if (FAILED(Shell_NotifyIconGetRect(&icon, &rect))) {
        return std::nullopt;
    }
    return ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
}

bool Win32DesktopShell::Impl::pressing_tray_icon() const {
    const int button = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
    POINT cursor{};
    if (!tray || (GetAsyncKeyState(button) & 0x8000) == 0 || GetCursorPos(&cursor) == FALSE) {
        return false;
    }
    wchar_t name[128] = L"";
    if (HWND under = WindowFromPoint(cursor); under != nullptr) {
        GetClassNameW(GetAncestor(under, GA_ROOT), name, static_cast<int>(std::size(name)));
    }
    return press_on_tray_icon(tray_icon_rect(), cursor.x, cursor.y, name);
}

void Win32DesktopShell::Impl::on_tray_notification(WPARAM wparam, LPARAM lparam) {
    if (!tray) {
        return;
    }
    // Version 4: the event in the low word, the pointer's position in wparam.
    const TrayNotification notification = read_tray_notification(LOWORD(lparam));
    // These macros keep the sign, which LOWORD would lose. On a monitor to the left of the primary
    // one x is negative: 0xFF9C reads as -100.
    const int x = GET_X_LPARAM(wparam);
    const int y = GET_Y_LPARAM(wparam);
    if (notification.event && tray->on_icon) {
        TrayIconEvent event = *notification.event;
        event.icon_rect = tray_anchor(tray_icon_rect(), x, y);
        tray->on_icon(application(), event);
    }
    if (notification.open_menu) {
        show_tray_menu(x, y);
    }
}

void Win32DesktopShell::Impl::show_tray_menu(int x, int y) {
    if (!tray_menu) {
        return;
    }
    // Without the foreground the menu would stay open after a click elsewhere.
    SetForegroundWindow(tray_window.get());
    // TPM_RETURNCMD makes the chosen command the call's result instead of a WM_COMMAND message.
    // TPM_BOTTOMALIGN lets the menu grow upwards from the point.
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN;
    // The system setting says on which side of the point the user's menus open.
    flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const BOOL chosen = TrackPopupMenuEx(tray_menu->handle(), flags, x, y, tray_window.get(), nullptr);
    // The empty message makes the tray window's thread take a turn after the menu has closed;
    // without it, the menu could vanish at once the next time it is opened.
    PostMessageW(tray_window.get(), WM_NULL, 0, 0);
    const auto position = static_cast<std::size_t>(chosen);
    // A result of 0 means that the menu closed without a choice. Commands count from 1, so command
    // 3 is ids[2].
    if (chosen > 0 && position <= tray_menu->ids.size() && tray->on_menu) {
        // A copy: the handler may replace the menu.
        const std::string id = tray_menu->ids[position - 1];
        tray->on_menu(application(), id);
    }
}

void Win32DesktopShell::Impl::finish(int status) {
    if (ending) {
        std::_Exit(status);  // a second end while the first one runs
    }
    // Has to come before the hooks: if one of them leads back here, the branch above ends the
    // process instead of running the hooks again.
    ending = true;
    // The icon goes first, so that it does not linger in the notification area after the process
    // has ended.
    remove_tray_icon();
    Application current = application();
    if (hooks.run_event) {
        hooks.run_event(current, RunEvent::Exit);
    }
    // std::_Exit flushes no streams and runs no destructors, so pending output has to be written
    // out by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    if (options.end_process) {
        options.end_process(current, status);
    }
    std::_Exit(status);
}

// ---- The shell

Win32DesktopShell::Win32DesktopShell(Win32ShellOptions options, ProgramHooks hooks)
    : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->options = std::move(options);
    impl_->hooks = std::move(hooks);
}

Win32DesktopShell::~Win32DesktopShell() = default;

int Win32DesktopShell::run() {
    Impl& impl = *impl_;
    const std::wstring mutex_name = instance_mutex_name(impl.options.context->package.identifier);
    impl.instance_mutex.reset(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    if (!impl.instance_mutex) {
        return fail_start(impl.options, "the single-instance guard could not be created: " + last_error_text());
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return impl.hand_over();
    }
    // Shell calls (opening addresses, starting installers) want a
    // single-threaded apartment on the thread that makes them.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (auto made = impl.create_shell_windows(); !made) {
        return fail_start(impl.options, made.error());
    }
    if (auto made = impl.create_page_windows(); !made) {
        return fail_start(impl.options, made.error());
    }
    if (impl.hooks.run_event) {
        impl.hooks.run_event(impl.application(), RunEvent::Ready);
    }
    if (impl.hooks.setup) {
        if (auto setup = impl.hooks.setup(*this); !setup) {
            // The icon goes before the message, which waits for the user.
            impl.remove_tray_icon();
            report_start_failure(impl.options, "Tawnlit could not start: " + setup.error());
            std::_Exit(exit_status_start_failure);
        }
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    impl.finish(impl.exit_status);
}

std::shared_ptr<ShellWindow> Win32DesktopShell::window(std::string_view label) {
    const auto found = impl_->windows.find(label);
    return found == impl_->windows.end() ? nullptr : found->second;
}

ShellResult<std::optional<Monitor>> Win32DesktopShell::monitor_from_point(double x, double y) {
    const auto left = screen_coordinate(x);
    const auto top = screen_coordinate(y);
    if (!left || !top) {
        return std::nullopt;
    }
    // A point outside every monitor gives null here, and so an empty result, instead of the
    // nearest monitor.
    return monitor_of(MonitorFromPoint(POINT{*left, *top}, MONITOR_DEFAULTTONULL));
}

ShellResult<std::optional<Monitor>> Win32DesktopShell::primary_monitor() {
    // The primary monitor is the one whose top-left corner is the origin.
    return monitor_of(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

ShellResult<bool> Win32DesktopShell::launch_at_login_enabled() {
    return impl_->options.launch_at_login->enabled();
}

ShellResult<> Win32DesktopShell::enable_launch_at_login() {
    return impl_->options.launch_at_login->enable();
}

ShellResult<> Win32DesktopShell::disable_launch_at_login() {
    return impl_->options.launch_at_login->disable();
}

ShellResult<> Win32DesktopShell::open_url(std::string_view url) {
    // Only web addresses go to the browser: this never starts a local program
    // or opens a file.
    if (!url.starts_with("https://")) {
        return std::unexpected(ShellError{"only https addresses are opened"});
    }
    const std::wstring address = to_wide(url);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a number dressed up as a handle: above 32 is success, anything else is
    // an error code.
    if (result <= 32) {
        return std::unexpected(ShellError{"the address could not be opened: " +
                                          system_error_text(static_cast<std::uint32_t>(result))});
    }
    return {};
}

// PostQuitMessage ends the message loop of the thread that calls it, so the call is queued for the
// main thread. This method returns at once; run() later passes the stored status to finish().
void Win32DesktopShell::exit(int status) {
    Impl* impl = impl_.get();
    impl->post([impl, status] {
        impl->exit_status = status;
        PostQuitMessage(status);
    });
}

void Win32DesktopShell::restart() {
    const std::filesystem::path program = running_program_path();
    // CreateProcessW may write into the command line, so it gets a copy that can be changed. The
    // new process receives the same arguments as this one.
    std::wstring command_line = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The new instance must not find this one's guard, or it would hand over
    // to a process that is about to end.
    impl_->instance_mutex.reset();
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process) == FALSE) {
        std::fprintf(stderr, "Tawnlit could not restart: %s\n", last_error_text().c_str());
        const std::wstring mutex_name = instance_mutex_name(impl_->options.context->package.identifier);
        // This process goes on running after the failure, so it takes the guard back.
        impl_->instance_mutex.reset(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
        return;
    }
    // Closing the handles does not affect the new process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The process ends here without finish(), so the icon and the output streams are dealt with on
    // the spot; neither the Exit event nor `end_process` runs.
    impl_->remove_tray_icon();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_status_success);
}

Application Win32DesktopShell::application() { return impl_->application(); }

void Win32DesktopShell::manage_states(AppStates states) {
    std::lock_guard lock(impl_->states_mutex);
    impl_->states = std::move(states);
}

ShellResult<std::filesystem::path> Win32DesktopShell::roaming_app_data_dir() {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path);
    // The buffer has to be freed even when the call fails, so it gets its owner before the result
    // is checked.
    std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(path, &CoTaskMemFree);
    if (FAILED(result) || path == nullptr) {
        return std::unexpected(ShellError{"the roaming application-data folder is unknown: " +
                                          system_error_text(static_cast<std::uint32_t>(result))});
    }
    return std::filesystem::path(path);
}

ShellResult<> Win32DesktopShell::register_global_shortcut(const Shortcut& shortcut) {
    const auto hotkey = hotkey_of(shortcut);
    if (!hotkey) {
        return std::unexpected(ShellError{hotkey.error()});
    }
    // Entries are never erased from `hotkeys`, so size + 1 is a free id. A failed registration
    // adds no entry, and the next shortcut tries the same id.
    const int id = static_cast<int>(impl_->hotkeys.size()) + 1;
    // The hotkey is bound to the tray window, and RegisterHotKey accepts only a window of the
    // calling thread. So this belongs on the main thread, after create_shell_windows.
    if (RegisterHotKey(impl_->tray_window.get(), id, hotkey->modifiers, hotkey->virtual_key) == FALSE) {
        return std::unexpected(ShellError{"the shortcut could not be registered: " + last_error_text()});
    }
    impl_->hotkeys.emplace(id, shortcut);
    return {};
}

ShellResult<std::shared_ptr<TrayMenu>> Win32DesktopShell::create_tray_menu(
    std::span<const TrayMenuEntry> entries) {
    HMENU handle = CreatePopupMenu();
    if (handle == nullptr) {
        return std::unexpected(ShellError{"the menu could not be created: " + last_error_text()});
    }
    // From here on `menu` owns the handle, so the error return below also destroys a half-built
    // menu.
    auto menu = std::make_shared<Win32TrayMenu>(handle);
    for (const TrayMenuEntry& entry : entries) {
        // `ids` gets an element for every entry, separators included, so that a command is the
        // entry's position counted from 1. An item, a separator and an item give the commands 1
        // and 3, with ids[1] empty.
        const UINT_PTR command = menu->ids.size() + 1;
        BOOL added = FALSE;
        if (entry.kind == TrayMenuEntryKind::Separator) {
            added = AppendMenuW(handle, MF_SEPARATOR, 0, nullptr);
            menu->ids.emplace_back();
        } else {
            const std::wstring text = menu_item_text(entry.text);
            added = AppendMenuW(handle, MF_STRING | MF_ENABLED, command, text.c_str());
            menu->ids.emplace_back(entry.id);
        }
        if (added == FALSE) {
            return std::unexpected(ShellError{"the menu item " + std::string(entry.id) +
                                              " could not be created: " + last_error_text()});
        }
    }
    return menu;
}

bool Win32DesktopShell::has_default_window_icon() const {
    return impl_->options.context->default_window_icon.has_value();
}

ShellResult<> Win32DesktopShell::create_tray_icon(TrayIconSpec spec) {
    // The cast turns away a null menu as well as another kind of TrayMenu. The window is needed
    // because the icon's notifications are sent to it.
    auto menu = std::dynamic_pointer_cast<Win32TrayMenu>(spec.menu);
    if (!menu || !impl_->tray_window) {
        return std::unexpected(ShellError{"the tray icon needs a menu of this shell"});
    }
    // The notification area shows the small size of the same icon.
    impl_->tray_image.reset(static_cast<HICON>(
        LoadImageW(impl_->instance, MAKEINTRESOURCEW(impl_->options.context->icons.resource_id), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
    if (!impl_->tray_image) {
        return std::unexpected(ShellError{"the tray icon's image could not be loaded: " + last_error_text()});
    }
    // add_tray_icon reads these fields, so they are set first and cleared again when it fails. The
    // image stays loaded for as long as the icon is wanted, since adding it again after a restart
    // of Explorer needs it.
    impl_->tray = std::move(spec);
    impl_->tray_menu = std::move(menu);
    if (!impl_->add_tray_icon()) {
        impl_->tray.reset();
        impl_->tray_menu.reset();
        return std::unexpected(ShellError{"the notification area did not take the tray icon"});
    }
    return {};
}

void Win32DesktopShell::hook_window_events(std::string_view label, WindowEventHandler handler) {
    if (const auto found = impl_->windows.find(label); found != impl_->windows.end()) {
        // A press on the tray icon gives the taskbar the focus before the
        // click's release toggles the panel; a hide by that focus loss first
        // would turn the toggle into a reopening, so it is not reported.
        found->second->set_event_handler([impl = impl_.get(), handler = std::move(handler)](WindowEvent& event) {
            if (event.kind() == WindowEventKind::Unfocused && impl->pressing_tray_icon()) {
                return;
            }
            handler(event);
        });
    }
}

std::filesystem::path running_program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the path does not fit, the result equals the buffer's size, so a shorter one means
        // that it is complete. The buffer doubles until then: 260, 520, 1040. A failure gives 0
        // and so an empty path.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::vector<std::string> process_arguments() {
    int count = 0;
    // The array and its strings are one block, so a single LocalFree releases them all. The first
    // element names the program itself and is kept in the result; a failure gives an empty list.
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (arguments == nullptr) {
        return result;
    }
    for (int i = 0; i < count; ++i) {
        result.push_back(to_utf8(arguments[i]));
    }
    LocalFree(arguments);
    return result;
}

}  // namespace tawnlit::shell
