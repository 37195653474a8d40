#include "fake_webview2.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tawnlit::shell::testing {

namespace {

// A counted reference to a COM object.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : object_(object) {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }
    // Takes over the reference that `object` came with.
    static Ref adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_ != nullptr) {
            object_->Release();
        }
    }
    [[nodiscard]] T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// IUnknown for an object that implements `Interface`, answering IUnknown and
// each of `iids` (the interface and the bases it extends) with that one vtable.
// Counts are atomic as the runtime's are; the object is deleted at zero. COM
// interfaces have no virtual destructor (objects are released, not deleted),
// which this class makes up for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, const IID&... iids>
class ComObject : public Interface {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || ((iid == iids) || ...)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    [[nodiscard]] ULONG references() const { return references_.load(); }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};  // the creator's
};
#pragma GCC diagnostic pop

// A method that nothing here needs (parameter types only, so none goes unused).
#define FAKE_NOT_IMPLEMENTED(method, ...) \
    HRESULT STDMETHODCALLTYPE method(__VA_ARGS__) override { return E_NOTIMPL; }

// An event of a view: the handler is kept until removed or the view closes.
#define FAKE_EVENT(name, Handler)                                                                  \
    HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
        return add_handler(objects_of(*view_), #name, handler, token);                             \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {               \
        return remove_handler(objects_of(*view_), token);                                          \
    }

std::wstring text_of(LPCWSTR text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

std::wstring take_text(LPWSTR text) {
    std::wstring copy = text_of(text);
    ::CoTaskMemFree(text);
    return copy;
}

// A string for the caller to free with CoTaskMemFree, as the runtime hands them out.
HRESULT copy_out(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*out, text.data(), text.size() * sizeof(wchar_t));
    (*out)[text.size()] = L'\0';
    return S_OK;
}

template <class T>
HRESULT put_out(T* out, std::type_identity_t<T> value) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

template <class Interface>
HRESULT hand_out(Interface* object, Interface** out) {
    if (out != nullptr && object != nullptr) {
        object->AddRef();
    }
    return put_out(out, object);
}

// WebView2's filter wildcards: `*` any run of characters, `?` any one.
bool matches_wildcard(std::wstring_view pattern, std::wstring_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

// The text of a JSON string; none when the JSON is anything else.
std::optional<std::wstring> json_string(std::wstring_view json) {
    constexpr std::wstring_view space = L" \t\r\n";
    const std::size_t first = json.find_first_not_of(space);
    if (first == std::wstring_view::npos) {
        return std::nullopt;
    }
    json = json.substr(first, json.find_last_not_of(space) - first + 1);
    if (json.size() < 2 || json.front() != L'"' || json.back() != L'"') {
        return std::nullopt;
    }
    const std::size_t end = json.size() - 1;  // the closing quote
    std::wstring text;
    for (std::size_t i = 1; i < end; ++i) {
        const wchar_t c = json[i];
        if (c == L'"' || c < 0x20) {
            return std::nullopt;
        }
        if (c != L'\\') {
            text += c;
            continue;
        }
        if (++i >= end) {
            return std::nullopt;
        }
        switch (json[i]) {
            case L'"': text += L'"'; break;
            case L'\\': text += L'\\'; break;
            case L'/': text += L'/'; break;
            case L'b': text += L'\b'; break;
            case L'f': text += L'\f'; break;
            case L'n': text += L'\n'; break;
            case L'r': text += L'\r'; break;
            case L't': text += L'\t'; break;
            case L'u': {
                if (i + 4 >= end) {
                    return std::nullopt;
                }
                unsigned unit = 0;
                for (std::size_t k = i + 1; k <= i + 4; ++k) {
                    const wchar_t h = json[k];
                    const int digit = (h >= L'0' && h <= L'9')   ? h - L'0'
                                      : (h >= L'a' && h <= L'f') ? h - L'a' + 10
                                      : (h >= L'A' && h <= L'F') ? h - L'A' + 10
                                                                 : -1;
                    if (digit < 0) {
                        return std::nullopt;
                    }
                    unit = unit * 16 + static_cast<unsigned>(digit);
                }
                text += static_cast<wchar_t>(unit);  // UTF-16 units, so surrogate pairs pass through
                i += 4;
                break;
            }
            default: return std::nullopt;
        }
    }
    return text;
}

std::string read_to_end(IStream* stream) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = stream->Read(buffer, sizeof buffer, &read);
        bytes.append(buffer, read);
        if (result != S_OK || read == 0) {
            return bytes;
        }
    }
}

class Environment;
class Controller;
class CoreView;
class ViewSettings;

}  // namespace

namespace detail {

struct Runtime : std::enable_shared_from_this<Runtime> {
    std::deque<std::function<void()>> pending;
    HRESULT environment_failure = S_OK;
    HRESULT controller_failure = S_OK;
    std::wstring user_data_folder;
    std::vector<Environment*> environments;  // the fake's own reference to each
    std::vector<std::shared_ptr<FakeWebView>> views;
    bool ended = false;  // the FakeWebView2 is gone: nothing would run new work
};

struct ViewObjects {
    struct Handler {
        std::string event;
        INT64 token;
        Ref<IUnknown> handler;
    };

    explicit ViewObjects(std::weak_ptr<Runtime> owner) : runtime(std::move(owner)) {}

    // Completions wait for run_pending; dropped once the runtime is gone.
    void defer(std::function<void()> work) const {
        if (const std::shared_ptr<Runtime> owner = runtime.lock(); owner && !owner->ended) {
            owner->pending.push_back(std::move(work));
        }
    }
    void let_go();

    std::weak_ptr<Runtime> runtime;
    // As in the runtime, the controller holds its web view and the web view its
    // settings. Each object clears its pointer when it is freed.
    Controller* controller = nullptr;
    CoreView* core = nullptr;
    ViewSettings* settings = nullptr;
    bool owns_controller = true;  // the fake's own reference, until the runtime ends
    std::vector<Handler> handlers;
    std::wstring source = L"about:blank";
    UINT64 navigation_id = 0;
    int scripts_added = 0;
};

}  // namespace detail

detail::ViewObjects& objects_of(FakeWebView& view) { return *view.objects_; }

namespace {

using detail::Runtime;
using detail::ViewObjects;

// Distinct across every event of every object.
INT64 next_token() {
    static std::atomic<INT64> last{0};
    return ++last;
}

HRESULT add_handler(ViewObjects& objects, const char* event, IUnknown* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) {
        return E_POINTER;
    }
    token->value = next_token();
    objects.handlers.push_back({event, token->value, Ref<IUnknown>(handler)});
    return S_OK;
}

HRESULT remove_handler(ViewObjects& objects, EventRegistrationToken token) {
    const auto found = std::find_if(objects.handlers.begin(), objects.handlers.end(),
                                    [&](const ViewObjects::Handler& h) { return h.token == token.value; });
    if (found != objects.handlers.end()) {
        // Released after the erase: the handler's release may call back into the view.
        const Ref<IUnknown> removed = std::move(found->handler);
        objects.handlers.erase(found);
    }
    return S_OK;
}

// Calls every handler of `event` in the order registered; from a copy, as a
// handler may remove itself or close the view.
template <class Handler, class Sender, class Args>
void fire(ViewObjects& objects, std::string_view event, Sender* sender, Args* args) {
    std::vector<Ref<IUnknown>> handlers;
    for (const ViewObjects::Handler& h : objects.handlers) {
        if (h.event == event) {
            handlers.push_back(h.handler);
        }
    }
    for (const Ref<IUnknown>& handler : handlers) {
        static_cast<Handler*>(handler.get())->Invoke(sender, args);
    }
}

// The content, status, reason and headers text the host gave.
class Response final : public ComObject<ICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::wstring reason, std::wstring headers)
        : content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}
    [[nodiscard]] const std::wstring& headers() const { return headers_; }

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return hand_out(content_.get(), content); }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        content_ = Ref<IStream>(content);
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(get_Headers, ICoreWebView2HttpResponseHeaders**)
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return put_out(status, status_); }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        status_ = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return copy_out(reason_, reason); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        reason_ = text_of(reason);
        return S_OK;
    }

private:
    Ref<IStream> content_;
    int status_;
    std::wstring reason_;
    std::wstring headers_;
};

class Request final : public ComObject<ICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::wstring uri) : uri_(std::move(uri)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    FAKE_NOT_IMPLEMENTED(put_Uri, LPCWSTR)
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return copy_out(L"GET", method); }
    FAKE_NOT_IMPLEMENTED(put_Method, LPCWSTR)
    FAKE_NOT_IMPLEMENTED(get_Content, IStream**)
    FAKE_NOT_IMPLEMENTED(put_Content, IStream*)
    FAKE_NOT_IMPLEMENTED(get_Headers, ICoreWebView2HttpRequestHeaders**)

private:
    std::wstring uri_;
};

class ResourceRequestedArgs final
    : public ComObject<ICoreWebView2WebResourceRequestedEventArgs, IID_ICoreWebView2WebResourceRequestedEventArgs> {
public:
    ResourceRequestedArgs(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : request_(Ref<ICoreWebView2WebResourceRequest>::adopt(new Request(uri))), context_(context) {}
    [[nodiscard]] ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        return hand_out(request_.get(), request);
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        return hand_out(response_.get(), response);
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response_ = Ref<ICoreWebView2WebResourceResponse>(response);
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(GetDeferral, ICoreWebView2Deferral**)
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        return put_out(context, context_);
    }

private:
    Ref<ICoreWebView2WebResourceRequest> request_;
    Ref<ICoreWebView2WebResourceResponse> response_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

class NavigationStartingArgs final
    : public ComObject<ICoreWebView2NavigationStartingEventArgs, IID_ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
    [[nodiscard]] bool cancelled() const { return cancel_; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return put_out(value, FALSE); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return put_out(value, FALSE); }
    FAKE_NOT_IMPLEMENTED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return put_out(cancel, cancel_ ? TRUE : FALSE); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return put_out(id, id_); }

private:
    std::wstring uri_;
    UINT64 id_;
    bool cancel_ = false;
};

class NavigationCompletedArgs final
    : public ComObject<ICoreWebView2NavigationCompletedEventArgs, IID_ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(bool success, UINT64 id) : success_(success), id_(id) {}

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return put_out(success, success_ ? TRUE : FALSE); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        return put_out(status, success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return put_out(id, id_); }

private:
    bool success_;
    UINT64 id_;
};

class NewWindowArgs final
    : public ComObject<ICoreWebView2NewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
    [[nodiscard]] FakeWebView::NewWindow outcome() const { return {handled_, static_cast<bool>(new_window_)}; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        new_window_ = Ref<ICoreWebView2>(window);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override { return hand_out(new_window_.get(), window); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return put_out(handled, handled_ ? TRUE : FALSE); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return put_out(value, FALSE); }
    FAKE_NOT_IMPLEMENTED(GetDeferral, ICoreWebView2Deferral**)
    FAKE_NOT_IMPLEMENTED(get_WindowFeatures, ICoreWebView2WindowFeatures**)

private:
    std::wstring uri_;
    Ref<ICoreWebView2> new_window_;
    bool handled_ = false;
};

class WebMessageArgs final
    : public ComObject<ICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring json) : source_(std::move(source)), json_(std::move(json)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return copy_out(source_, value); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return copy_out(json_, value); }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (const std::optional<std::wstring> text = json_string(json_)) {
            return copy_out(*text, value);
        }
        (void)put_out(value, nullptr);
        return E_INVALIDARG;
    }

private:
    std::wstring source_;
    std::wstring json_;
};

class PermissionArgs final
    : public ComObject<ICoreWebView2PermissionRequestedEventArgs, IID_ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind) : uri_(std::move(uri)), kind_(kind) {}
    [[nodiscard]] COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override { return put_out(kind, kind_); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return put_out(value, FALSE); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override { return put_out(state, state_); }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        state_ = state;
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(GetDeferral, ICoreWebView2Deferral**)

private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

#define FAKE_SETTING(Name, field)                                                 \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                  \
        return put_out(value, view_->settings.field ? TRUE : FALSE);              \
    }                                                                             \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                   \
        view_->settings.field = value != FALSE;                                   \
        return S_OK;                                                              \
    }

class ViewSettings final
    : public ComObject<ICoreWebView2Settings6, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                       IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5,
                       IID_ICoreWebView2Settings6> {
public:
    explicit ViewSettings(std::shared_ptr<FakeWebView> view) : view_(std::move(view)) {}
    ~ViewSettings() override { objects_of(*view_).settings = nullptr; }

    FAKE_SETTING(IsScriptEnabled, script)
    FAKE_SETTING(IsWebMessageEnabled, web_message)
    FAKE_SETTING(AreDefaultScriptDialogsEnabled, default_script_dialogs)
    FAKE_SETTING(IsStatusBarEnabled, status_bar)
    FAKE_SETTING(AreDevToolsEnabled, dev_tools)
    FAKE_SETTING(AreDefaultContextMenusEnabled, default_context_menus)
    FAKE_SETTING(AreHostObjectsAllowed, host_objects)
    FAKE_SETTING(IsZoomControlEnabled, zoom_control)
    FAKE_SETTING(IsBuiltInErrorPageEnabled, built_in_error_page)
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return copy_out(user_agent_, value); }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        user_agent_ = text_of(value);
        view_->settings.user_agent_untouched = false;
        return S_OK;
    }
    FAKE_SETTING(AreBrowserAcceleratorKeysEnabled, browser_accelerator_keys)
    FAKE_SETTING(IsPasswordAutosaveEnabled, password_autosave)
    FAKE_SETTING(IsGeneralAutofillEnabled, general_autofill)
    FAKE_SETTING(IsPinchZoomEnabled, pinch_zoom)
    FAKE_SETTING(IsSwipeNavigationEnabled, swipe_navigation)

private:
    std::shared_ptr<FakeWebView> view_;
    std::wstring user_agent_ = L"fake";
};

class CoreView final : public ComObject<ICoreWebView2, IID_ICoreWebView2> {
public:
    CoreView(std::shared_ptr<FakeWebView> view, ViewSettings* settings)
        : view_(std::move(view)), settings_(Ref<ViewSettings>::adopt(settings)) {}
    ~CoreView() override { objects_of(*view_).core = nullptr; }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        return hand_out<ICoreWebView2Settings>(settings_.get(), settings);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return copy_out(objects_of(*view_).source, uri); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        view_->navigations.emplace_back(uri);
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(NavigateToString, LPCWSTR)
    FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
    FAKE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    FAKE_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    FAKE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    FAKE_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    FAKE_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (script == nullptr) {
            return E_INVALIDARG;
        }
        view_->document_scripts.emplace_back(script);
        ViewObjects& objects = objects_of(*view_);
        if (handler != nullptr) {
            objects.defer([handler = Ref(handler), id = std::to_wstring(++objects.scripts_added)] {
                handler->Invoke(S_OK, id.c_str());
            });
        }
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        if (script == nullptr) {
            return E_INVALIDARG;
        }
        view_->executed_scripts.emplace_back(script);
        if (handler != nullptr) {
            objects_of(*view_).defer([handler = Ref(handler)] { handler->Invoke(S_OK, L"null"); });
        }
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                         ICoreWebView2CapturePreviewCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(Reload)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        if (json == nullptr) {
            return E_INVALIDARG;
        }
        view_->posted_json.emplace_back(json);
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(PostWebMessageAsString, LPCWSTR)
    FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    FAKE_NOT_IMPLEMENTED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(get_BrowserProcessId, UINT32*)
    FAKE_NOT_IMPLEMENTED(get_CanGoBack, BOOL*)
    FAKE_NOT_IMPLEMENTED(get_CanGoForward, BOOL*)
    FAKE_NOT_IMPLEMENTED(GoBack)
    FAKE_NOT_IMPLEMENTED(GoForward)
    FAKE_NOT_IMPLEMENTED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
    FAKE_NOT_IMPLEMENTED(Stop)
    FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    FAKE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(get_DocumentTitle, LPWSTR*)
    FAKE_NOT_IMPLEMENTED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    FAKE_NOT_IMPLEMENTED(RemoveHostObjectFromScript, LPCWSTR)
    FAKE_NOT_IMPLEMENTED(OpenDevToolsWindow)
    FAKE_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(get_ContainsFullScreenElement, BOOL*)
    FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        view_->resource_filters.emplace_back(uri, context);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        auto& filters = view_->resource_filters;
        const auto found = std::find(filters.begin(), filters.end(), std::pair(text_of(uri), context));
        if (found == filters.end()) {
            return E_INVALIDARG;
        }
        filters.erase(found);
        return S_OK;
    }
    FAKE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

private:
    std::shared_ptr<FakeWebView> view_;
    Ref<ViewSettings> settings_;
};

class Controller final
    : public ComObject<ICoreWebView2Controller4, IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2,
                       IID_ICoreWebView2Controller3, IID_ICoreWebView2Controller4> {
public:
    Controller(std::shared_ptr<FakeWebView> view, CoreView* core)
        : view_(std::move(view)), core_(Ref<CoreView>::adopt(core)) {}
    ~Controller() override { objects_of(*view_).controller = nullptr; }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return put_out(visible, view_->visible ? TRUE : FALSE); }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        view_->visible = visible != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return put_out(bounds, view_->bounds); }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        view_->bounds = bounds;
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(get_ZoomFactor, double*)
    FAKE_NOT_IMPLEMENTED(put_ZoomFactor, double)
    FAKE_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON /*reason*/) override {
        ++view_->focus_moves;
        return S_OK;
    }
    FAKE_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
    FAKE_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
    FAKE_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
    FAKE_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override { return put_out(parent, view_->parent_window); }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        view_->parent_window = parent;
        return S_OK;
    }
    // Nothing is drawn, so there is nothing to move.
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // A closed view fires nothing more, so it lets go of the host's handlers,
    // which breaks the host's cycles of handler and view.
    HRESULT STDMETHODCALLTYPE Close() override {
        view_->closed = true;
        // Moved out first: a handler's release may call back into the view.
        const std::vector<ViewObjects::Handler> handlers = std::move(objects_of(*view_).handlers);
        objects_of(*view_).handlers.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        return hand_out<ICoreWebView2>(core_.get(), view);
    }
    FAKE_NOT_IMPLEMENTED(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
    FAKE_NOT_IMPLEMENTED(put_DefaultBackgroundColor, COREWEBVIEW2_COLOR)
    FAKE_NOT_IMPLEMENTED(get_RasterizationScale, double*)
    FAKE_NOT_IMPLEMENTED(put_RasterizationScale, double)
    FAKE_NOT_IMPLEMENTED(get_ShouldDetectMonitorScaleChanges, BOOL*)
    FAKE_NOT_IMPLEMENTED(put_ShouldDetectMonitorScaleChanges, BOOL)
    FAKE_EVENT(RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(get_BoundsMode, COREWEBVIEW2_BOUNDS_MODE*)
    FAKE_NOT_IMPLEMENTED(put_BoundsMode, COREWEBVIEW2_BOUNDS_MODE)
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
        return put_out(allow, view_->external_drop ? TRUE : FALSE);
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
        view_->external_drop = allow != FALSE;
        return S_OK;
    }

private:
    std::shared_ptr<FakeWebView> view_;
    Ref<CoreView> core_;
};

std::shared_ptr<FakeWebView> make_view(Runtime& runtime, HWND parent) {
    auto view = std::make_shared<FakeWebView>(std::make_unique<ViewObjects>(runtime.weak_from_this()));
    view->parent_window = parent;
    ViewObjects& objects = objects_of(*view);
    objects.settings = new ViewSettings(view);
    objects.core = new CoreView(view, objects.settings);
    objects.controller = new Controller(view, objects.core);
    runtime.views.push_back(view);
    return view;
}

class Environment final : public ComObject<ICoreWebView2Environment, IID_ICoreWebView2Environment> {
public:
    explicit Environment(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        if (handler == nullptr) {
            return E_POINTER;
        }
        if (runtime_->ended) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // The pending work lives in the runtime, so the runtime outlives it;
        // the environment stays alive while a controller is on its way.
        runtime_->pending.push_back([runtime = runtime_.get(), parent, handler = Ref(handler),
                                     environment = Ref<ICoreWebView2Environment>(this)] {
            if (FAILED(runtime->controller_failure)) {
                handler->Invoke(runtime->controller_failure, nullptr);
                return;
            }
            const std::shared_ptr<FakeWebView> view = make_view(*runtime, parent);
            handler->Invoke(S_OK, objects_of(*view).controller);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        if (response == nullptr) {
            return E_POINTER;
        }
        *response = new Response(content, status, text_of(reason), text_of(headers));  // the host's reference
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override { return copy_out(L"fake", version); }
    // No new version ever comes, so the handler is not kept.
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                             EventRegistrationToken* token) override {
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        token->value = next_token();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken /*token*/) override {
        return S_OK;
    }

private:
    std::shared_ptr<Runtime> runtime_;
};

FakeResponse read_response(ICoreWebView2WebResourceResponse* response) {
    FakeResponse answer;
    if (response == nullptr) {
        return answer;
    }
    answer.answered = true;
    (void)response->get_StatusCode(&answer.status);
    LPWSTR reason = nullptr;
    if (SUCCEEDED(response->get_ReasonPhrase(&reason))) {
        answer.reason = take_text(reason);
    }
    // The headers text is kept only by the fake's own responses.
    if (const auto* own = dynamic_cast<const Response*>(response)) {
        answer.headers = own->headers();
    }
    IStream* content = nullptr;
    if (SUCCEEDED(response->get_Content(&content)) && content != nullptr) {
        const Ref<IStream> stream = Ref<IStream>::adopt(content);
        answer.body = read_to_end(stream.get());
    }
    return answer;
}

template <class T, class... Arguments>
Ref<T> make_args(Arguments&&... arguments) {
    return Ref<T>::adopt(new T(std::forward<Arguments>(arguments)...));
}

}  // namespace

void detail::ViewObjects::let_go() {
    if (owns_controller) {
        owns_controller = false;
        controller->Release();
    }
}

FakeWebView::FakeWebView(std::unique_ptr<detail::ViewObjects> objects) : objects_(std::move(objects)) {}

FakeWebView::~FakeWebView() = default;

FakeResponse FakeWebView::request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    const bool filtered = std::any_of(resource_filters.begin(), resource_filters.end(), [&](const auto& filter) {
        return (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.second == context) &&
               matches_wildcard(filter.first, uri);
    });
    if (!filtered) {
        return {};
    }
    const Ref<ResourceRequestedArgs> args = make_args<ResourceRequestedArgs>(uri, context);
    fire<ICoreWebView2WebResourceRequestedEventHandler>(*objects_, "WebResourceRequested",
                                                        static_cast<ICoreWebView2*>(objects_->core), args.get());
    return read_response(args->response());
}

bool FakeWebView::navigation_starting(const std::wstring& uri) {
    const Ref<NavigationStartingArgs> args = make_args<NavigationStartingArgs>(uri, ++objects_->navigation_id);
    fire<ICoreWebView2NavigationStartingEventHandler>(*objects_, "NavigationStarting",
                                                      static_cast<ICoreWebView2*>(objects_->core), args.get());
    if (!args->cancelled()) {
        objects_->source = uri;
    }
    return args->cancelled();
}

void FakeWebView::complete_navigation(bool success) {
    const Ref<NavigationCompletedArgs> args = make_args<NavigationCompletedArgs>(success, objects_->navigation_id);
    fire<ICoreWebView2NavigationCompletedEventHandler>(*objects_, "NavigationCompleted",
                                                       static_cast<ICoreWebView2*>(objects_->core), args.get());
}

FakeWebView::NewWindow FakeWebView::new_window_requested(const std::wstring& uri) {
    const Ref<NewWindowArgs> args = make_args<NewWindowArgs>(uri);
    fire<ICoreWebView2NewWindowRequestedEventHandler>(*objects_, "NewWindowRequested",
                                                      static_cast<ICoreWebView2*>(objects_->core), args.get());
    return args->outcome();
}

void FakeWebView::post_web_message(const std::wstring& source, const std::wstring& json) {
    const Ref<WebMessageArgs> args = make_args<WebMessageArgs>(source, json);
    fire<ICoreWebView2WebMessageReceivedEventHandler>(*objects_, "WebMessageReceived",
                                                      static_cast<ICoreWebView2*>(objects_->core), args.get());
}

COREWEBVIEW2_PERMISSION_STATE FakeWebView::permission_requested(COREWEBVIEW2_PERMISSION_KIND kind,
                                                                const std::wstring& uri) {
    const Ref<PermissionArgs> args = make_args<PermissionArgs>(uri, kind);
    fire<ICoreWebView2PermissionRequestedEventHandler>(*objects_, "PermissionRequested",
                                                       static_cast<ICoreWebView2*>(objects_->core), args.get());
    return args->state();
}

void FakeWebView::lose_focus() {
    fire<ICoreWebView2FocusChangedEventHandler>(*objects_, "LostFocus",
                                                static_cast<ICoreWebView2Controller*>(objects_->controller),
                                                static_cast<IUnknown*>(nullptr));
}

void FakeWebView::got_focus() {
    fire<ICoreWebView2FocusChangedEventHandler>(*objects_, "GotFocus",
                                                static_cast<ICoreWebView2Controller*>(objects_->controller),
                                                static_cast<IUnknown*>(nullptr));
}

bool FakeWebView::has_handler(const char* event) const {
    return std::any_of(objects_->handlers.begin(), objects_->handlers.end(),
                       [&](const detail::ViewObjects::Handler& h) { return h.event == event; });
}

bool FakeWebView::released() const {
    // Each object is held only by its owner in the chain (the fake, the
    // controller, the web view), or has been freed.
    const auto held_only_by = [](const auto* object, bool owner) {
        return object == nullptr || object->references() == (owner ? 1U : 0U);
    };
    const detail::ViewObjects& objects = *objects_;
    return held_only_by(objects.controller, objects.owns_controller) &&
           held_only_by(objects.core, objects.controller != nullptr) &&
           held_only_by(objects.settings, objects.core != nullptr);
}

FakeWebView2::FakeWebView2() : runtime_(std::make_shared<detail::Runtime>()) {}

FakeWebView2::~FakeWebView2() {
    runtime_->ended = true;
    // Pending work may hold the host's handlers; drop it before the views.
    std::deque<std::function<void()>> pending = std::move(runtime_->pending);
    runtime_->pending.clear();
    pending.clear();
    for (const std::shared_ptr<FakeWebView>& view : runtime_->views) {
        objects_of(*view).let_go();
    }
    runtime_->views.clear();
    std::vector<Environment*> environments = std::move(runtime_->environments);
    runtime_->environments.clear();
    for (Environment* environment : environments) {
        environment->Release();
    }
}

HRESULT FakeWebView2::create_environment(PCWSTR /*browser_folder*/, PCWSTR user_data_folder,
                                         ICoreWebView2EnvironmentOptions* /*options*/,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    runtime_->user_data_folder = text_of(user_data_folder);
    if (FAILED(runtime_->environment_failure)) {
        return runtime_->environment_failure;
    }
    if (handler == nullptr) {
        return E_POINTER;
    }
    auto* environment = new Environment(runtime_);  // its first reference is the fake's
    runtime_->environments.push_back(environment);
    runtime_->pending.push_back([handler = Ref(handler), environment = Ref<ICoreWebView2Environment>(environment)] {
        handler->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

void FakeWebView2::fail_environment_with(HRESULT result) { runtime_->environment_failure = result; }

void FakeWebView2::fail_controllers_with(HRESULT result) { runtime_->controller_failure = result; }

void FakeWebView2::run_pending() {
    while (run_next()) {
    }
}

bool FakeWebView2::run_next() {
    if (runtime_->pending.empty()) {
        return false;
    }
    const std::function<void()> work = std::move(runtime_->pending.front());
    runtime_->pending.pop_front();
    work();
    return true;
}

std::wstring FakeWebView2::user_data_folder() const { return runtime_->user_data_folder; }

int FakeWebView2::environments_created() const { return static_cast<int>(runtime_->environments.size()); }

bool FakeWebView2::environment_released() const {
    return runtime_->environments.empty() || runtime_->environments.back()->references() == 1;
}

const std::vector<std::shared_ptr<FakeWebView>>& FakeWebView2::views() const { return runtime_->views; }

}  // namespace tawnlit::shell::testing
