// A WebView2 runtime for the web-view host's tests, made of the SDK's own
// interfaces: no browser can run here, so the host talks to these COM objects,
// which record what it does and let a test fire the runtime's events at it.
//
// Completions (environment and controller created, scripts added and run) are
// deferred, as the runtime calls them later on the UI thread: they run in
// run_pending(). Events fire at once, on the caller's thread. The fake keeps
// the records, and a reference to each environment and controller it makes
// until it ends, so they outlive the host's references; it reports whether the
// host released its own.
#pragma once

#include <windows.h>

// COM interfaces have no virtual destructor: objects are released, not deleted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#include <WebView2.h>
#pragma GCC diagnostic pop

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tawnlit::shell::testing {

namespace detail {
struct Runtime;
struct ViewObjects;
}  // namespace detail

// What the host answered a resource request with.
struct FakeResponse {
    bool answered = false;  // the host put a response
    int status = 0;
    std::wstring reason;
    std::wstring headers;  // as given to CreateWebResourceResponse ("Name: value\r\n...")
    std::string body;      // the content stream, read from where the host left it to its end
};

// One ICoreWebView2Controller with its ICoreWebView2 and ICoreWebView2Settings.
class FakeWebView {
public:
    // Made by the fake runtime only (nothing else can make its objects).
    explicit FakeWebView(std::unique_ptr<detail::ViewObjects> objects);
    ~FakeWebView();
    FakeWebView(const FakeWebView&) = delete;
    FakeWebView& operator=(const FakeWebView&) = delete;

    // State recorded from the host's calls.
    HWND parent_window = nullptr;
    RECT bounds{};
    bool visible = true;  // the runtime's default
    bool closed = false;  // Close() called; the view then lets go of the host's handlers
    int focus_moves = 0;  // MoveFocus calls
    std::vector<std::wstring> document_scripts;  // AddScriptToExecuteOnDocumentCreated, in order
    std::vector<std::wstring> navigations;       // Navigate(uri), in order
    std::vector<std::wstring> executed_scripts;  // ExecuteScript; its completion (S_OK, L"null") is deferred
    std::vector<std::wstring> posted_json;       // PostWebMessageAsJson
    // The filters in force, in the order added (RemoveWebResourceRequestedFilter takes one out).
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> resource_filters;

    // ICoreWebView2Settings..Settings6 as the host left them, each at the
    // runtime's default until the host sets it.
    struct Settings {
        bool script = true, web_message = true, default_script_dialogs = true, status_bar = true,
             dev_tools = true, default_context_menus = true, host_objects = true, zoom_control = true,
             built_in_error_page = true, browser_accelerator_keys = true, password_autosave = true,
             general_autofill = true, pinch_zoom = true, swipe_navigation = true;
        bool user_agent_untouched = true;  // put_UserAgent never called
    } settings;
    bool external_drop = true;  // ICoreWebView2Controller4::AllowExternalDrop

    // Events fired at the host's handlers; each returns what the host did.

    // WebResourceRequested, when a filter matches the uri (`*` any run of
    // characters, `?` any one) and the context; unanswered when none matches.
    FakeResponse request(const std::wstring& uri,
                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    // NavigationStarting; true when the host cancelled it. A navigation that
    // is not cancelled becomes the view's source (get_Source).
    bool navigation_starting(const std::wstring& uri);
    // NavigationCompleted for the last navigation_starting.
    void complete_navigation(bool success = true);
    struct NewWindow {
        bool handled;
        bool new_window_set;
    };
    NewWindow new_window_requested(const std::wstring& uri);
    // WebMessageReceived from `source`; TryGetWebMessageAsString fails unless
    // the JSON is a string.
    void post_web_message(const std::wstring& source, const std::wstring& json);
    // PermissionRequested; the state the host set (DEFAULT if none).
    COREWEBVIEW2_PERMISSION_STATE permission_requested(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri);
    // The controller's LostFocus / GotFocus.
    void lose_focus();
    void got_focus();

    // A handler of the host for `event` ("WebResourceRequested", "GotFocus",
    // ...: the name after add_) is registered and not removed.
    [[nodiscard]] bool has_handler(const char* event) const;
    // Every reference the host took to the controller, the web view and its
    // settings was released.
    [[nodiscard]] bool released() const;

private:
    friend detail::ViewObjects& objects_of(FakeWebView& view);
    std::unique_ptr<detail::ViewObjects> objects_;
};

// The runtime: one per test.
class FakeWebView2 {
public:
    FakeWebView2();
    ~FakeWebView2();
    FakeWebView2(const FakeWebView2&) = delete;
    FakeWebView2& operator=(const FakeWebView2&) = delete;

    // CreateCoreWebView2EnvironmentWithOptions as the host calls it. Records
    // the folders and defers the completion; returns the failure of
    // fail_environment_with at once, if set, without calling the handler.
    HRESULT create_environment(PCWSTR browser_folder, PCWSTR user_data_folder,
                               ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
    void fail_environment_with(HRESULT result);  // create_environment returns this from now on
    void fail_controllers_with(HRESULT result);  // controller completions report this, and no controller

    // Runs the deferred completions in order, also those queued while running,
    // until none is left.
    void run_pending();
    // Runs the oldest deferred completion alone; false when none waits.
    bool run_next();

    [[nodiscard]] std::wstring user_data_folder() const;  // of the last create_environment
    [[nodiscard]] int environments_created() const;
    // Every reference the host took to the last environment was released
    // (true when none was created).
    [[nodiscard]] bool environment_released() const;
    // Every controller made, in order (closed ones stay).
    [[nodiscard]] const std::vector<std::shared_ptr<FakeWebView>>& views() const;

private:
    std::shared_ptr<detail::Runtime> runtime_;
};

}  // namespace tawnlit::shell::testing
