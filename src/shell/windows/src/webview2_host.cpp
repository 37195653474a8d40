/*
 * Shows each configured page in a Win32 window whose WebView2 view exists only while it is wanted.
 * The first show asks the shared state for the one environment, loading the loader on the way;
 * with it the window makes a controller, wires its events, installs the command bridge and
 * navigates. Page requests are answered from the embedded assets, and messages go to the shell's
 * channel and return through its post function. Hiding starts a timer that closes the view, and
 * the environment goes with the last view. The shared state has no lock and relies on the main
 * thread; a generation counter per window sorts out late completions.
 */
#include "webview2_host.h"

#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "page_bridge.h"
#include "page_window_geometry.h"
#include "tawnlit/config/embedded_assets.h"
#include "win32_text.h"

namespace tawnlit::shell {
namespace {

// Scripts kept for a page that has not loaded yet; older ones give way.
constexpr std::size_t pending_script_limit = 16;
// Timer ids belong to a window, so all page windows can share this one. Setting a timer that is
// already running restarts it, so a second hide begins the delay anew.
constexpr UINT_PTR release_timer_id = 1;

// The pages' background (their --surface), shown until a page has drawn.
constexpr COLORREF page_background = RGB(0x2b, 0x27, 0x24);

// A counted reference to a COM object.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference that the caller holds.
    static ComRef adopt(T* object) {
        // No AddRef: the count that the caller held becomes this reference's and is released with
        // it.
        ComRef ref;
        ref.object_ = object;
        return ref;
    }
    // Takes a reference of its own.
    static ComRef share(T* object) {
        // For a pointer that is only lent, such as a completion handler's argument, which must be
        // counted to outlast the call. Null gives an empty reference.
        if (object != nullptr) {
            object->AddRef();
        }
        return adopt(object);
    }
    ComRef(const ComRef& other) : object_(other.object_) {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    // The parameter is already a copy or a moved value. After the swap it carries the old object
    // away and releases it, which also makes self-assignment work.
    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset() {
        if (object_ != nullptr) {
            // The member is emptied before Release runs, so code that the release sets off finds
            // no dying object here.
            std::exchange(object_, nullptr)->Release();
        }
    }
    [[nodiscard]] T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // The slot for a call that hands out a reference.
    T** put() {
        // The call that gets the slot overwrites it blindly, so an object still held would never
        // be released.
        reset();
        return &object_;
    }
    // The same object through another of its interfaces; empty when it has
    // none.
    template <typename U>
    [[nodiscard]] ComRef<U> query(const IID& iid) const {
        // An interface that the installed runtime lacks leaves this empty, which lets view_made
        // skip newer settings with a plain if. On success QueryInterface has already added the
        // count that `other` will release.
        ComRef<U> other;
        if (object_ != nullptr) {
            (void)object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        }
        return other;
    }

private:
    T* object_ = nullptr;
};

// A handler object of the SDK's callback interfaces over a function. COM
// interfaces have no virtual destructor: an object ends through Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, const IID& interface_id, typename... Args>
class Callback final : public Interface {
public:
    explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Just these two identities are known. The pointer handed out gets a count of its own,
        // which the asker must release.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, interface_id)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The decision rests on the value returned by this one decrement. Reading count_ again
        // could see another thread's change, and after the delete the member no longer exists.
        const ULONG left = --count_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

private:
    // Private, so that the object cannot live on the stack or be deleted from outside; Release is
    // the way out.
    ~Callback() = default;
    std::function<HRESULT(Args...)> body_;
    // Starts at one for the creator, which is the count that callback() adopts.
    std::atomic<ULONG> count_{1};
};
#pragma GCC diagnostic pop

// Wraps a lambda as a handler for one SDK call. The result may be a temporary whose get() is
// passed directly: it lives until the end of the full statement, and a callee that keeps the
// handler adds its own count.
template <typename Interface, const IID& interface_id, typename... Args, typename Body>
ComRef<Interface> callback(Body body) {
    return ComRef<Interface>::adopt(
        new Callback<Interface, interface_id, Args...>(std::function<HRESULT(Args...)>(std::move(body))));
}

// A string that a WebView2 call handed out; freed here.
std::wstring take_string(LPWSTR text) {
    // Null counts as empty text, and CoTaskMemFree accepts null too, so callers need not check
    // first.
    std::wstring owned = text != nullptr ? std::wstring(text) : std::wstring();
    CoTaskMemFree(text);
    return owned;
}

std::string hresult_text(HRESULT result) {
    std::string text = system_error_text(static_cast<std::uint32_t>(result));
    // Needs 11 characters: "0x", eight digits and the NUL. E_FAIL ends the text with (0x80004005).
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return text + " (" + code + ")";
}

bool on_page_origin(std::wstring_view uri) { return uri.starts_with(page_origin); }

// The asset path of a request on the pages' origin ("/settings.html"),
// without its query or fragment; none for any other address.
std::optional<std::string> page_request_path(std::wstring_view uri) {
    if (!on_page_origin(uri)) {
        return std::nullopt;
    }
    std::wstring_view rest = uri.substr(page_origin.size());
    // A character that is not found gives npos, the largest value, so the minimum is the first one
    // present, or the whole text when there is neither. "settings.html?tab=1#top" has them at 13
    // and 19 and is cut to "settings.html".
    rest = rest.substr(0, std::min(rest.find(L'?'), rest.find(L'#')));
    return "/" + to_utf8(rest);
}

FrameInsets frame_insets(const PageWindowStyles& styles, unsigned dpi) {
    // An empty client area is grown to its outer rectangle, so left and top come out negative. A
    // result of (-8, -31, 8, 8) means insets of 8, 31, 8 and 8. On failure the frame counts as
    // nothing.
    RECT rect{0, 0, 0, 0};
    if (AdjustWindowRectExForDpi(&rect, styles.style, FALSE, styles.ex_style, dpi) == FALSE) {
        return FrameInsets{};
    }
    return FrameInsets{-rect.left, -rect.top, rect.right, rect.bottom};
}

unsigned monitor_dpi(HMONITOR monitor) {
    UINT x = 96;
    UINT y = 96;
    // An unknown monitor or a DPI of zero is treated as scale 1, so that later calculations have a
    // usable factor.
    if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) {
        return 96;
    }
    return x;
}

WorkArea work_area_of(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor == nullptr || GetMonitorInfoW(monitor, &info) == FALSE) {
        // A modest area to place the window in when the monitor cannot be asked.
        return WorkArea{0, 0, 1024, 768};
    }
    const RECT& work = info.rcWork;
    return WorkArea{work.left, work.top, static_cast<std::uint32_t>(std::max<LONG>(0, work.right - work.left)),
                    static_cast<std::uint32_t>(std::max<LONG>(0, work.bottom - work.top))};
}

class PageWindow;

}  // namespace

// What the host's windows share: the runtime, its one environment, and the
// windows that wait for it.
struct WebView2Host::State : std::enable_shared_from_this<WebView2Host::State> {
    WebView2HostOptions options;
    // The normal way is NotLoaded, Loaded, Creating, Ready. Releasing the environment leads back
    // to Loaded, so a later show makes a new one without loading the library again. Unavailable is
    // final. `environment` is set exactly while the state is Ready.
    enum class Runtime : std::uint8_t { NotLoaded, Loaded, Creating, Ready, Unavailable };
    Runtime runtime = Runtime::NotLoaded;
    std::string unavailable_reason;
    // The loader's entry point, kept after the environment is gone so that another can be made.
    CreateWebView2Environment create_environment;
    ComRef<ICoreWebView2Environment> environment;
    // Weak, because the windows hold this state strongly through host_; strong references both
    // ways would keep both alive for good. Entries of ended windows stay and are skipped when
    // lock() gives null.
    std::vector<std::weak_ptr<PageWindow>> windows;
    // The shell's way to the main thread, from the windows' channel.
    std::function<void(std::function<void()>)> post;
    // Shared by the classes of all page windows. Each window keeps this state alive until its own
    // destructor has destroyed the HWND, so the brush outlasts them.
    HBRUSH background = CreateSolidBrush(page_background);

    ~State() { DeleteObject(background); }

    // Makes the environment when there is none; the windows that wait for a
    // view hear when it is there. Main thread.
    void request_environment();
    // The environment goes when no window has a view: with it go the browser
    // processes. Main thread.
    void release_environment_if_idle();
    // Every window that waits for the environment gives up; `tell` reports
    // the reason, which a failure inside a show leaves to that show.
    void environment_failed(const std::string& reason, bool tell);
    // Reports why a window shows no page, after the handler that found it.
    void tell_unavailable(const std::string& reason) const {
        // The posted work carries copies and no pointer to this state, so it may run after the
        // state has ended. Posting matters because the callback may open a message box, whose
        // message loop should not run inside a WebView2 handler. Without a callback or a post
        // function nothing is reported.
        if (options.unavailable && post) {
            post([unavailable = options.unavailable, reason] { unavailable(reason); });
        }
    }
};

namespace {

// One page's window and its view, which have separate lives: the HWND lasts from create() to its
// destruction, while the view comes with a show and goes some time after a hide. It must be owned
// by a shared_ptr, since its handlers keep weak references taken from weak_from_this().
class PageWindow final : public HostedWindow, public std::enable_shared_from_this<PageWindow> {
public:
    PageWindow(std::shared_ptr<WebView2Host::State> host, const WindowConfig& config, PageChannel channel)
        : host_(std::move(host)), config_(config), channel_(std::move(channel)),
          styles_(page_window_styles(config)),
          content_{static_cast<double>(config.size.width), static_cast<double>(config.size.height)} {}

    ~PageWindow() override {
        // The view is closed while its parent window still exists. The other windows' checks are
        // not misled by this one: its weak references already give null.
        release_view();
        if (window_ != nullptr) {
            // DestroyWindow sends messages before it returns. With the pointer cleared they go to
            // the default procedure and not into an object that is half destroyed.
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            DestroyWindow(std::exchange(window_, nullptr));
        }
    }
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    [[nodiscard]] ShellResult<> create();

    // ShellWindow
    [[nodiscard]] std::string_view label() const override { return config_.label; }
    [[nodiscard]] ShellResult<> show() override;
    [[nodiscard]] ShellResult<> hide() override;
    [[nodiscard]] ShellResult<> unminimize() override;
    [[nodiscard]] ShellResult<> set_focus() override;
    [[nodiscard]] ShellResult<bool> is_visible() override;
    [[nodiscard]] ShellResult<PhysicalSize> outer_size() override;
    [[nodiscard]] ShellResult<> set_size(LogicalSize size) override;
    [[nodiscard]] ShellResult<> set_position(PhysicalPosition position) override;
    [[nodiscard]] ShellResult<> evaluate_script(std::string_view script) override;
    void follow_placement(PlacementRule rule) override { placement_ = std::move(rule); }
    // HostedWindow
    void set_event_handler(WindowEventHandler handler) override { handler_ = std::move(handler); }

    // The environment is there (or not) for a window that waits for it.
    void environment_ready();
    void environment_failed();
    // True from the moment a view is wanted, not only when it is ready. So a waiting window holds
    // on to the environment, and a second show does not start a second view.
    [[nodiscard]] bool has_view() const { return view_ != ViewState::None; }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    // show() moves None to WaitingForEnvironment, or straight to WaitingForController when the
    // environment is there. view_made sets Ready; release_view and the failures go back to None.
    enum class ViewState : std::uint8_t { None, WaitingForEnvironment, WaitingForController, Ready };

    [[nodiscard]] ShellError gone() const { return ShellError{"the window " + std::string(config_.label) + " is gone"}; }
    [[nodiscard]] ShellResult<> ensure_view();
    void make_controller();
    void view_made(ComRef<ICoreWebView2Controller> controller);
    void view_failed(const std::string& reason);
    void release_view();
    void fit_view();
    void focus_view();
    void page_loaded();
    void report(WindowEventKind kind);
    // At least 96, also when the system gives 0 for the window.
    [[nodiscard]] unsigned dpi() const { return window_ != nullptr ? std::max(GetDpiForWindow(window_), 96U) : 96U; }
    [[nodiscard]] FrameInsets frame() const { return frame_insets(styles_, dpi()); }
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    // Handlers of the view's events.
    HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT received(ICoreWebView2WebMessageReceivedEventArgs* args);

    std::shared_ptr<WebView2Host::State> host_;
    WindowConfig config_;
    PageChannel channel_;
    PageWindowStyles styles_;
    std::wstring class_name_;
    HWND window_ = nullptr;
    WindowEventHandler handler_;
    LogicalSize content_;  // the client size, kept across a change of DPI
    PlacementRule placement_;  // where the window goes for a new size while shown

    ViewState view_ = ViewState::None;
    // Counts the views made; a completion or a reply for an earlier one is
    // dropped.
    std::uint64_t generation_ = 0;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> webview_;
    // Decides whether evaluate_script runs a script at once or queues it. True from the page's
    // first successful navigation until its view is released.
    bool loaded_ = false;
    // In order of arrival. Not cleared when a view is released, so these scripts wait for the page
    // of the next one.
    std::vector<std::string> pending_scripts_;
};

ShellResult<> PageWindow::create() {
    HINSTANCE instance = host_->options.instance;
    // Class styles such as the drop shadow differ between pages and belong to the window class, so
    // each label gets a class of its own.
    class_name_ = to_wide(host_->options.context->package.identifier) + L".page." + to_wide(config_.label);
    const int icon = host_->options.context->icons.resource_id;
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = styles_.class_style;
    type.lpfnWndProc = &PageWindow::window_proc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = host_->background;
    type.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    type.lpszClassName = class_name_.c_str();
    // A class left from an earlier window with this label is used as it is.
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected(ShellError{"its class could not be registered: " + last_error_text()});
    }
    // Sized for the primary monitor, where a centred window opens.
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    // A window has no DPI of its own before it exists, so one value serves both the content and
    // the frame here; a later move to another monitor arrives as WM_DPICHANGED.
    const unsigned dpi = monitor_dpi(primary);
    const PixelRect rect = initial_window_rect(config_, work_area_of(primary), dpi, frame_insets(styles_, dpi));
    const std::wstring title = to_wide(config_.title);
    // `this` travels as the creation parameter, from which window_proc picks it up in WM_NCCREATE.
    // The window is created without WS_VISIBLE and stays hidden until show().
    window_ = CreateWindowExW(styles_.ex_style, class_name_.c_str(), title.c_str(), styles_.style, rect.left,
                              rect.top, rect.width, rect.height, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        return std::unexpected(ShellError{last_error_text()});
    }
    return {};
}

LRESULT CALLBACK PageWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<PageWindow*>(create->lpCreateParams);
        // Stored here as well as from CreateWindowExW's result, because handle() already needs
        // window_ for the messages sent during creation.
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<PageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE, and others after the
    // destructor has cleared the pointer.
    if (self == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT PageWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE: {
            // The handler runs synchronously and can prevent the close, for instance to hide the
            // window instead. With no handler set, the window is destroyed.
            WindowEvent event(WindowEventKind::CloseRequested);
            if (handler_) {
                handler_(event);
            }
            if (!event.close_prevented()) {
                DestroyWindow(window_);
            }
            return 0;
        }
        case WM_DESTROY:
            // The view goes first, while its parent still exists. A null window_ then makes the
            // later operations report that the window is gone.
            release_view();
            window_ = nullptr;
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wparam) == WA_INACTIVE) {
                report(WindowEventKind::Unfocused);
            } else {
                // Activation puts the keyboard in the page before the handler hears of it.
                // Returning 0 leaves out the default handling, which would focus the frame window.
                focus_view();
                report(WindowEventKind::Focused);
            }
            return 0;
        case WM_SETFOCUS:
            // Focus that lands on the frame window is passed on, as keys typed there would not
            // reach the page.
            focus_view();
            return 0;
        case WM_SIZE:
            fit_view();
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            // The view cannot tell by itself that its parent moved, and it places its own pop-ups,
            // such as the list of a select box, by that position.
            if (controller_) {
                (void)controller_->NotifyParentWindowPositionChanged();
            }
            break;
        case WM_GETMINMAXINFO:
            if (window_ != nullptr) {
                // Worked out on each request, since the monitor's DPI enters into it: a minimum of
                // 300 by 200 at 144 DPI is 450 by 300 plus the frame.
                if (const auto minimum = minimum_outer_size(config_, dpi(), frame())) {
                    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                    info->ptMinTrackSize.x = static_cast<LONG>(minimum->width);
                    info->ptMinTrackSize.y = static_cast<LONG>(minimum->height);
                }
            }
            return 0;
        case WM_DPICHANGED: {
            // The system proposes a rectangle scaled to the new DPI. Its corner is always used,
            // its size only for a resizable window, whose user may have dragged it away from
            // content_.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            int width = suggested->right - suggested->left;
            int height = suggested->bottom - suggested->top;
            if (!config_.resizable) {
                // A window the user cannot resize keeps its content's size.
                const PhysicalSize outer = outer_size_for(content_, HIWORD(wparam), frame_insets(styles_, HIWORD(wparam)));
                width = static_cast<int>(outer.width);
                height = static_cast<int>(outer.height);
            }
            // Sends WM_SIZE when the size changes, and that fits the view to the new client area.
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, width, height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_TIMER:
            if (wparam == release_timer_id) {
                // Win32 timers repeat until they are killed, and one run is enough.
                KillTimer(window_, release_timer_id);
                // KillTimer does not take back a WM_TIMER already in the queue, so a show just
                // before this message must not lose its view.
                if (IsWindowVisible(window_) == FALSE) {
                    release_view();
                }
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

void PageWindow::report(WindowEventKind kind) {
    if (handler_) {
        WindowEvent event(kind);
        handler_(event);
    }
}

ShellResult<> PageWindow::show() {
    if (window_ == nullptr) {
        return std::unexpected(gone());
    }
    // Comes before the window is shown, so that a missing runtime leaves it hidden. Success may
    // only mean that the view is on its way; until it arrives the window shows the background
    // brush.
    if (ShellResult<> view = ensure_view(); !view) {
        host_->tell_unavailable(view.error().message);
        return view;
    }
    // Ends the countdown of an earlier hide, so that the view still there is used again.
    KillTimer(window_, release_timer_id);
    ShowWindow(window_, SW_SHOW);
    // A controller that arrives later takes its visibility from the window in view_made.
    if (controller_) {
        (void)controller_->put_IsVisible(TRUE);
    }
    return {};
}

ShellResult<> PageWindow::hide() {
    if (window_ == nullptr) {
        return std::unexpected(gone());
    }
    ShowWindow(window_, SW_HIDE);
    // A placement rule holds for one showing; whoever shows the window next sets its own.
    placement_ = nullptr;
    if (controller_) {
        (void)controller_->put_IsVisible(FALSE);
    }
    if (has_view()) {
        // The count is raised to at least 1 while still signed, because a negative one would
        // become a very long delay in a UINT.
        const auto delay = static_cast<UINT>(std::max<std::int64_t>(host_->options.release_delay.count(), 1));
        SetTimer(window_, release_timer_id, delay, nullptr);
    }
    return {};
}

ShellResult<> PageWindow::unminimize() {
    if (window_ == nullptr) {
        return std::unexpected(gone());
    }
    if (IsIconic(window_) != FALSE) {
        ShowWindow(window_, SW_RESTORE);
    }
    return {};
}

ShellResult<> PageWindow::set_focus() {
    if (window_ == nullptr) {
        return std::unexpected(gone());
    }
    // A view still being made is enough here: view_made moves the focus itself if the window is in
    // the foreground by then.
    if (!has_view()) {
        return std::unexpected(ShellError{"the window " + std::string(config_.label) + " shows no page"});
    }
    SetForegroundWindow(window_);
    focus_view();
    return {};
}

ShellResult<bool> PageWindow::is_visible() {
    if (window_ == nullptr) {
        return std::unexpected(gone());
    }
    return IsWindowVisible(window_) != FALSE;
}

ShellResult<PhysicalSize> PageWindow::outer_size() {
    RECT rect{};
    if (window_ == nullptr || GetWindowRect(window_, &rect) == FALSE) {
        return std::unexpected(gone());
    }
    return PhysicalSize{static_cast<std::uint32_t>(std::max<LONG>(0, rect.right - rect.left)),
                        static_cast<std::uint32_t>(std::max<LONG>(0, rect.bottom - rect.top))};
}

ShellResult<> PageWindow::set_size(LogicalSize size) {
    // Infinity and NaN are refused first, as NaN would pass each of the comparisons. The upper
    // bound keeps the scaled size within an int: 100000 at 192 DPI is 200000.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1 ||
        size.width > 100000 || size.height > 100000) {
        return std::unexpected(ShellError{"the window size is out of range"});
    }
    if (window_ == nullptr) {
        return std::unexpected(gone());
    }
    // Recorded before the window changes. A placement can move it to a monitor with another DPI,
    // and the WM_DPICHANGED sent from inside SetWindowPos reads content_ for a window of fixed
    // size.
    content_ = size;
    const PhysicalSize outer = outer_size_for(size, dpi(), frame());
    // A shown window that follows a placement moves with its new size in the
    // same step, so that it never shows at the old place with the new size.
    UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    PhysicalPosition position{};
    // The rule gets the new outer size, so it can, for example, keep the bottom edge in place
    // while the height grows. A hidden window is only resized.
    if (placement_ && IsWindowVisible(window_) != FALSE) {
        position = placement_(outer);
        flags &= ~static_cast<UINT>(SWP_NOMOVE);
    }
    if (SetWindowPos(window_, nullptr, position.x, position.y, static_cast<int>(outer.width),
                     static_cast<int>(outer.height), flags) == FALSE) {
        return std::unexpected(ShellError{"the window could not be resized: " + last_error_text()});
    }
    return {};
}

ShellResult<> PageWindow::set_position(PhysicalPosition position) {
    if (window_ == nullptr) {
        return std::unexpected(gone());
    }
    // The two zeros are ignored because of SWP_NOSIZE.
    if (SetWindowPos(window_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ==
        FALSE) {
        return std::unexpected(ShellError{"the window could not be moved: " + last_error_text()});
    }
    return {};
}

ShellResult<> PageWindow::evaluate_script(std::string_view script) {
    if (window_ == nullptr) {
        return std::unexpected(gone());
    }
    if (loaded_ && webview_) {
        const std::wstring wide = to_wide(script);
        // The script's result is not used, so the handler only acknowledges it.
        auto done = callback<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler,
                             HRESULT, LPCWSTR>([](HRESULT, LPCWSTR) { return S_OK; });
        (void)webview_->ExecuteScript(wide.c_str(), done.get());
        return {};
    }
    // The page is on its way (or comes with the next show).
    if (pending_scripts_.size() == pending_script_limit) {
        // With 16 scripts waiting, the 17th pushes out the first and the other 15 keep their
        // order.
        pending_scripts_.erase(pending_scripts_.begin());
    }
    pending_scripts_.emplace_back(script);
    return {};
}

ShellResult<> PageWindow::ensure_view() {
    // Covers a view being made as well as a finished one, so repeated shows are cheap.
    if (has_view()) {
        return {};
    }
    using Runtime = WebView2Host::State::Runtime;
    WebView2Host::State& host = *host_;
    if (host.runtime == Runtime::Unavailable) {
        return std::unexpected(ShellError{host.unavailable_reason});
    }
    if (host.runtime == Runtime::Ready) {
        make_controller();
        return {};
    }
    // Set before the request, because the answer is handed to windows in this state and a failure
    // may come back inside the call.
    view_ = ViewState::WaitingForEnvironment;
    host.request_environment();
    // A failure inside the request is returned to show(), which reports it once. One that comes
    // later is reported by the state itself.
    if (host.runtime == Runtime::Unavailable) {
        view_ = ViewState::None;
        return std::unexpected(ShellError{host.unavailable_reason});
    }
    return {};
}

void PageWindow::environment_ready() {
    // A window hidden long enough to lose its view no longer waits and is passed over.
    if (view_ == ViewState::WaitingForEnvironment) {
        make_controller();
    }
}

void PageWindow::environment_failed() {
    if (view_ == ViewState::WaitingForEnvironment) {
        view_ = ViewState::None;
        if (window_ != nullptr) {
            // The window was shown in the hope of a view and would otherwise stay open as an empty
            // frame.
            ShowWindow(window_, SW_HIDE);
        }
    }
}

void PageWindow::make_controller() {
    view_ = ViewState::WaitingForController;
    // Names this attempt. If the view is released before the controller arrives, the counter has
    // moved on, and the completion closes the controller it was given.
    const std::uint64_t generation = ++generation_;
    auto made = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                         IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         ICoreWebView2Controller*>(
        [weak = weak_from_this(), generation](HRESULT result, ICoreWebView2Controller* controller) {
            auto self = weak.lock();
            if (!self || self->generation_ != generation) {
                // The window or its wish for a view went first.
                if (controller != nullptr) {
                    (void)controller->Close();
                }
                return S_OK;
            }
            if (FAILED(result) || controller == nullptr) {
                // A call that succeeds without an object counts as E_FAIL, so that the text does
                // not report success.
                self->view_failed("the WebView2 view could not be made: " + hresult_text(FAILED(result) ? result : E_FAIL));
            } else {
                // The argument is only lent for the call, hence a count of its own.
                self->view_made(ComRef<ICoreWebView2Controller>::share(controller));
            }
            return S_OK;
        });
    const HRESULT started = host_->environment->CreateCoreWebView2Controller(window_, made.get());
    if (FAILED(started)) {
        view_failed("the WebView2 view could not be made: " + hresult_text(started));
    }
}

void PageWindow::view_failed(const std::string& reason) {
    view_ = ViewState::None;
    // Makes handlers and replies that belong to the failed attempt out of date.
    ++generation_;
    if (window_ != nullptr) {
        ShowWindow(window_, SW_HIDE);
    }
    // Follows the change to None; before it this window would still count as a user of the
    // environment. controller_ is not closed here, so a caller that has one must call release_view
    // first.
    host_->release_environment_if_idle();
    host_->tell_unavailable(reason);
}

void PageWindow::view_made(ComRef<ICoreWebView2Controller> controller) {
    ComRef<ICoreWebView2> webview;
    if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
        (void)controller->Close();
        view_failed("the WebView2 view has no page");
        return;
    }
    // Members and state are set before any handler is added, since `current` below drops events as
    // long as webview_ is empty.
    controller_ = std::move(controller);
    webview_ = std::move(webview);
    view_ = ViewState::Ready;
    loaded_ = false;

    // Locked down as a page of the program, not a browser.
    ComRef<ICoreWebView2Settings> settings;
    // The later ICoreWebView2Settings interfaces are asked for one by one; a runtime without one
    // keeps its default there and the rest still applies.
    if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
        (void)settings->put_AreDevToolsEnabled(FALSE);
        (void)settings->put_AreDefaultContextMenusEnabled(FALSE);
        (void)settings->put_IsZoomControlEnabled(FALSE);
        (void)settings->put_IsStatusBarEnabled(FALSE);
        (void)settings->put_AreHostObjectsAllowed(FALSE);
        (void)settings->put_IsWebMessageEnabled(TRUE);
        (void)settings->put_IsScriptEnabled(TRUE);
        if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
            (void)keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        }
        if (auto forms = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
            (void)forms->put_IsPasswordAutosaveEnabled(FALSE);
            (void)forms->put_IsGeneralAutofillEnabled(FALSE);
        }
        if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
            (void)pinch->put_IsPinchZoomEnabled(FALSE);
        }
        if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
            (void)swipe->put_IsSwipeNavigationEnabled(FALSE);
        }
    }
    // The same colour as the window's brush, so there is no flash between the empty window and the
    // first drawing of the page.
    if (auto colours = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
        (void)colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, GetRValue(page_background),
                                                                     GetGValue(page_background),
                                                                     GetBValue(page_background)});
    }
    if (auto drop = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
        (void)drop->put_AllowExternalDrop(FALSE);
    }

    const std::weak_ptr<PageWindow> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    // The handlers hold the window weakly, because it owns the view that owns them and a strong
    // reference would keep all of them alive. Null is given once the window has ended or this view
    // has been replaced or released.
    const auto current = [weak, generation]() -> std::shared_ptr<PageWindow> {
        auto self = weak.lock();
        return self && self->generation_ == generation && self->webview_ ? self : nullptr;
    };
    // One token takes every registration in turn, as no handler is removed singly; they go with
    // the view.
    EventRegistrationToken token{};
    // Every request of the view is answered here, so none leaves the machine.
    (void)webview_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    (void)webview_->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
                 ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            [current](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                auto self = current();
                return self ? self->serve(args) : S_OK;
            })
            .get(),
        &token);
    (void)webview_->add_NavigationStarting(
        callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                 ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                // An address that cannot be read counts as foreign, and the navigation is
                // cancelled.
                const bool own = SUCCEEDED(args->get_Uri(&uri)) && on_page_origin(take_string(uri));
                if (!own) {
                    // Links elsewhere go through the program's open_link.
                    (void)args->put_Cancel(TRUE);
                }
                return S_OK;
            })
            .get(),
        &token);
    (void)webview_->add_NavigationCompleted(
        callback<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
                 ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
            [current](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                BOOL success = FALSE;
                // A failed navigation leaves loaded_ as it is, so scripts for a page that never
                // loaded stay in the queue.
                if (auto self = current(); self && SUCCEEDED(args->get_IsSuccess(&success)) && success) {
                    self->page_loaded();
                }
                return S_OK;
            })
            .get(),
        &token);
    (void)webview_->add_NewWindowRequested(
        callback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
                 ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                // Handled without a new window: window.open gives null.
                (void)args->put_Handled(TRUE);
                return S_OK;
            })
            .get(),
        &token);
    (void)webview_->add_PermissionRequested(
        callback<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler,
                 ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                (void)args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                return S_OK;
            })
            .get(),
        &token);
    (void)webview_->add_WebMessageReceived(
        callback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                 ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            [current](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                auto self = current();
                return self ? self->received(args) : S_OK;
            })
            .get(),
        &token);

    // Resizes and shows that happened while the controller was being made found none to act on, so
    // bounds, visibility and focus are caught up here.
    fit_view();
    (void)controller_->put_IsVisible(window_ != nullptr && IsWindowVisible(window_) != FALSE ? TRUE : FALSE);
    if (window_ != nullptr && GetForegroundWindow() == window_) {
        focus_view();
    }

    // The page is loaded only once its bridge is in place, so that the bridge
    // runs before any script of the page.
    const std::wstring bridge = to_wide(bridge_script(channel_.key, BridgeTransport::WebView2Messages));
    const std::wstring address = std::wstring(page_origin) + to_wide(config_.page);
    const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(
        bridge.c_str(),
        callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                 IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            [current, address](HRESULT result, LPCWSTR) {
                auto self = current();
                if (!self) {
                    return S_OK;
                }
                if (FAILED(result)) {
                    // The order matters: view_failed sets the state to None, after which
                    // release_view returns at once and the controller would stay open. `self`
                    // keeps the window alive through both calls.
                    self->release_view();
                    self->view_failed("the page's command bridge could not be installed: " + hresult_text(result));
                } else {
                    (void)self->webview_->Navigate(address.c_str());
                }
                return S_OK;
            })
            .get());
    // The call itself was refused, so its completion cannot be relied on to report it; the same
    // two steps in the same order.
    if (FAILED(added)) {
        release_view();
        view_failed("the page's command bridge could not be installed: " + hresult_text(added));
    }
}

HRESULT PageWindow::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) {
        return S_OK;
    }
    // An address outside the pages' origin gives no path and so ends in the 404 below, as does a
    // path without an asset.
    const std::optional<std::string> path = page_request_path(take_string(uri));
    std::optional<ServedAsset> asset;
    if (path) {
        // The asset also brings its own security policy, which is sent as a header when there is
        // one.
        asset = serve_asset(*host_->options.context->assets, *path);
    }
    std::wstring headers;
    int status = 404;
    const wchar_t* reason = L"Not Found";
    std::string_view body;
    if (asset) {
        status = 200;
        reason = L"OK";
        body = asset->body;
        headers = L"Content-Type: " + to_wide(asset->media_type);
        if (asset->content_security_policy) {
            headers += L"\r\nContent-Security-Policy: " + to_wide(*asset->content_security_policy);
        }
    } else {
        headers = L"Content-Type: text/plain";
    }
    // SHCreateMemStream copies the bytes, so the stream does not depend on `body` or `asset` after
    // the call.
    ComRef<IStream> content = ComRef<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    ComRef<ICoreWebView2WebResourceResponse> response;
    if (!host_->environment ||
        FAILED(host_->environment->CreateWebResourceResponse(content.get(), status, reason, headers.c_str(),
                                                             response.put())) ||
        !response) {
        return S_OK;
    }
    (void)args->put_Response(response.get());
    return S_OK;
}

HRESULT PageWindow::received(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR json = nullptr;
    // Only the program's own page, in the view's top frame (the only one whose
    // messages this event carries), is heard.
    if (FAILED(args->get_Source(&source)) || !on_page_origin(take_string(source)) ||
        FAILED(args->get_WebMessageAsJson(&json)) || !channel_.message) {
        return S_OK;
    }
    const std::string text = to_utf8(take_string(json));
    // The reply may come from any thread, long after this call. The answer function therefore
    // touches no member: it posts to the main thread, where the weak reference and the generation
    // are checked. A reply meant for an earlier view is dropped and never reaches a newer page.
    channel_.message(config_.label, text,
                     [weak = weak_from_this(), generation = generation_, post = channel_.post](std::string envelope) {
                         post([weak, generation, envelope = std::move(envelope)] {
                             auto self = weak.lock();
                             if (self && self->generation_ == generation && self->webview_) {
                                 (void)self->webview_->PostWebMessageAsJson(to_wide(envelope).c_str());
                             }
                         });
                     });
    return S_OK;
}

void PageWindow::page_loaded() {
    // Must come first, or evaluate_script would put each script back into the queue. The queue is
    // emptied before the loop, so it can be filled anew while the scripts are sent.
    loaded_ = true;
    for (const std::string& script : std::exchange(pending_scripts_, {})) {
        (void)evaluate_script(script);
    }
}

void PageWindow::release_view() {
    // Makes repeated calls harmless, such as the one from the destructor after WM_DESTROY. A view
    // that is still waiting is given up here too, though it has no controller yet.
    if (!has_view()) {
        return;
    }
    view_ = ViewState::None;
    // From here on the handlers, completions and replies of this view find another generation and
    // do nothing.
    ++generation_;
    loaded_ = false;
    webview_.reset();
    if (controller_) {
        (void)controller_->Close();
        controller_.reset();
    }
    // Last, since the check asks every window, this one included, whether it still has a view.
    host_->release_environment_if_idle();
}

void PageWindow::fit_view() {
    if (!controller_ || window_ == nullptr) {
        return;
    }
    RECT client{};
    // The client area starts at 0, 0 and is in physical pixels, which is what the bounds expect.
    // An earlier return without a controller is made good by view_made.
    GetClientRect(window_, &client);
    (void)controller_->put_Bounds(client);
}

void PageWindow::focus_view() {
    if (controller_) {
        (void)controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

}  // namespace

void WebView2Host::State::request_environment() {
    // One environment serves all windows: a second window joins the wait for the one being made.
    // After a failure nothing is tried again.
    if (runtime == Runtime::Creating || runtime == Runtime::Ready || runtime == Runtime::Unavailable) {
        return;
    }
    if (runtime == Runtime::NotLoaded) {
        // Runs once at most, as both outcomes leave NotLoaded. With no loader configured, that
        // text becomes the reason windows cannot show.
        auto loaded = options.load_runtime ? options.load_runtime()
                                           : std::unexpected(std::string("no WebView2 loader is configured"));
        if (!loaded) {
            runtime = Runtime::Unavailable;
            unavailable_reason = loaded.error();
            return;
        }
        create_environment = std::move(*loaded);
        runtime = Runtime::Loaded;
    }
    // Set before the call, because the completion ignores an answer in any other state.
    runtime = Runtime::Creating;
    const std::wstring folder = options.user_data_folder.wstring();
    auto completed = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                              ICoreWebView2Environment*>(
        [weak = weak_from_this()](HRESULT result, ICoreWebView2Environment* made) {
            auto self = weak.lock();
            if (!self || self->runtime != Runtime::Creating) {
                return S_OK;
            }
            if (FAILED(result) || made == nullptr) {
                self->environment_failed("the WebView2 environment could not be made: " +
                                             hresult_text(FAILED(result) ? result : E_FAIL),
                                         true);
                return S_OK;
            }
            self->environment = ComRef<ICoreWebView2Environment>::share(made);
            self->runtime = Runtime::Ready;
            // Works on a copy of the list, so a window added while the loop runs cannot invalidate
            // its iterators.
            for (const auto& weak_window : std::vector(self->windows)) {
                if (auto window = weak_window.lock()) {
                    window->environment_ready();
                }
            }
            // The windows that asked may have been hidden and released meanwhile. Then nobody uses
            // the new environment, and it goes at once.
            self->release_environment_if_idle();
            return S_OK;
        });
    // The first null selects the installed runtime and the third the default options. An empty
    // folder is passed as null, which leaves the choice of folder to WebView2.
    const HRESULT started = create_environment(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr,
                                               completed.get());
    if (FAILED(started)) {
        // Not told here: the show that led to this call gets the reason from ensure_view and
        // reports it.
        environment_failed("the WebView2 environment could not be made: " + hresult_text(started), false);
    }
}

void WebView2Host::State::environment_failed(const std::string& reason, bool tell) {
    // Not tried again in this run: the runtime is broken or missing.
    runtime = Runtime::Unavailable;
    unavailable_reason = reason;
    bool waited = false;
    for (const auto& weak_window : std::vector(windows)) {
        // Asked before the window gives up, because environment_failed() resets the very state
        // that has_view reads.
        if (auto window = weak_window.lock(); window && window->has_view()) {
            waited = true;
            window->environment_failed();
        }
    }
    // One report for all windows together, and none when no window was still waiting.
    if (waited && tell) {
        tell_unavailable(reason);
    }
}

void WebView2Host::State::release_environment_if_idle() {
    // Only a finished environment can be released; one still being made is checked again when it
    // arrives.
    if (runtime != Runtime::Ready) {
        return;
    }
    for (const auto& weak_window : windows) {
        // Waiting windows count as well, so when one view fails, the others in the queue keep the
        // environment they are about to use.
        if (auto window = weak_window.lock(); window && window->has_view()) {
            return;
        }
    }
    environment.reset();
    // Back to Loaded and not NotLoaded: the library stays in place for the next show.
    runtime = Runtime::Loaded;
}

WebView2Host::WebView2Host(WebView2HostOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

WebView2Host::~WebView2Host() = default;

ShellResult<std::shared_ptr<HostedWindow>> WebView2Host::create_window(const WindowConfig& config,
                                                                      const PageChannel& channel) {
    auto window = std::make_shared<PageWindow>(state_, config, channel);
    if (ShellResult<> created = window->create(); !created) {
        return std::unexpected(created.error());
    }
    // Entered only after a successful create(). The caller owns the window; the list merely
    // observes it.
    state_->windows.push_back(window);
    // Taken from the first window's channel and then used for every report of the shared state.
    if (!state_->post) {
        state_->post = channel.post;
    }
    return window;
}

std::expected<CreateWebView2Environment, std::string> load_webview2_runtime(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / L"WebView2Loader.dll";
    // With this flag Windows looks for the library's own dependencies beside it and not beside the
    // executable; it needs an absolute path.
    HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader == nullptr) {
        return std::unexpected("WebView2Loader.dll could not be loaded from " + to_utf8(folder.wstring()) + ": " +
                               last_error_text());
    }
    using VersionEntry = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    using CreateEntry = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    const auto version = reinterpret_cast<VersionEntry>(
        reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    const auto create = reinterpret_cast<CreateEntry>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (version == nullptr || create == nullptr) {
        return std::unexpected(std::string("WebView2Loader.dll lacks the entries of the WebView2 loader"));
    }
    LPWSTR found = nullptr;
    // Asks whether a runtime is installed before anything tries to use it, so that its absence
    // shows up as a clear reason. Success with an empty version also means there is none.
    const HRESULT asked = version(nullptr, &found);
    if (FAILED(asked) || take_string(found).empty()) {
        return std::unexpected(std::string("it is not installed") +
                               (FAILED(asked) ? " (" + hresult_text(asked) + ")" : std::string()));
    }
    // Points into the loaded library, which therefore stays loaded for as long as the program may
    // call it.
    return CreateWebView2Environment(create);
}

std::filesystem::path webview2_user_data_folder(std::string_view identifier) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
    // Takes ownership before the check, because the memory is the caller's to free even when the
    // call failed.
    std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(path, &CoTaskMemFree);
    if (FAILED(result) || path == nullptr) {
        // An empty path is the sign for "no folder", which request_environment turns into null.
        return {};
    }
    return std::filesystem::path(path) / to_wide(identifier);
}

}  // namespace tawnlit::shell
