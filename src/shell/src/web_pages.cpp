// The web engine's side of the shell, in the pages process: WebKit views of
// the pages, the one web context they share, and the page end of the command
// bridge.
#include "web_pages.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asset_scheme.h"

namespace tawnlit::shell {
namespace {

// WebKit samples its processes' memory to react to pressure. The pages are
// small and their processes short-lived, so a sparse sample is enough, and
// it keeps the network process that outlives the pages from waking often.
constexpr double memory_poll_interval_seconds = 60.0;

// The name of the script message handler that carries the commands.
constexpr const char* bridge_handler = "tawnlit";

// The cast drops the handler's type, so the compiler can't check it against the signal. Each
// handler must take exactly the signal's own arguments, with the data pointer last.
template <typename Function>
void connect(gpointer instance, const char* signal, Function* handler, gpointer data) {
    g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

// What a text field's menu may offer: editing and spelling, nothing that
// navigates, reloads, opens or inspects.
bool is_editing_action(WebKitContextMenuAction action) {
    // A list of what is allowed: any action not named here, custom items and later additions to
    // WebKit included, is refused by the default.
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return true;
        default:
            return false;
    }
}

// The pages are the program's own windows, not a browser's: only a text
// field opens a menu, with its editing items; anywhere else nothing opens.
gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* hit, gpointer /*data*/) {
    // In this signal TRUE means handled, so WebKit shows no menu.
    if (webkit_hit_test_result_context_is_editable(hit) == FALSE) {
        return TRUE;
    }
    // The loop removes and inserts items in the menu's own list, so it walks a copy of that list.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool separator_due = false;
    bool kept_any = false;
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
        const bool keep = !separator &&
                          is_editing_action(webkit_context_menu_item_get_stock_action(item));
        // Every original separator is removed, and a fresh one goes in only when another kept item
        // follows. Cut, separator, Reload, separator, Paste becomes Cut, separator, Paste. Leading
        // separators set no flag, and for trailing ones the flag is never used.
        if (separator) {
            // Kept only between two kept items.
            if (kept_any) separator_due = true;
            webkit_context_menu_remove(menu, item);
        } else if (!keep) {
            webkit_context_menu_remove(menu, item);
        } else if (std::exchange(separator_due, false)) {
            // The index is looked up in the live list, since earlier removals have shifted the
            // positions. Inserting there puts the separator just before the item: with Cut and
            // Paste left, Paste is at 1 and moves to 2.
            const GList* all = webkit_context_menu_get_items(menu);
            webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(),
                                       g_list_index(const_cast<GList*>(all), item));
        }
        kept_any = kept_any || keep;
    }
    g_list_free(items);
    // An editable field with no editing item left shows no menu rather than an empty one.
    return kept_any ? FALSE : TRUE;
}

// Carries one answer back to the script that sent a message. It may be kept and answered after the
// signal handler has returned, which is why it holds its own references to the reply and the
// JavaScript context.
class WebKitMessageReply final : public PageMessageReply {
public:
    WebKitMessageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~WebKitMessageReply() override {
        // Non-null here means that no answer was given; the reference still has to be dropped.
        if (reply_ != nullptr) {
            webkit_script_message_reply_unref(reply_);
        }
        g_object_unref(context_);
    }
    WebKitMessageReply(const WebKitMessageReply&) = delete;
    WebKitMessageReply& operator=(const WebKitMessageReply&) = delete;

    // Only the first call has an effect: it sets reply_ to null, and later calls return at once.
    // The envelope must be JSON text; text that doesn't parse rejects the script's promise with an
    // error message.
    void answer(const std::string& envelope) override {
        if (reply_ == nullptr) {
            return;
        }
        JSCValue* value = jsc_value_new_from_json(context_, envelope.c_str());
        if (value != nullptr) {
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply_, "The reply could not be read.");
        }
        webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// One page's web view with its own content manager. It is built in two steps: the constructor only
// enters it in the host's list, and make() creates the GTK objects, so widget() and run_script()
// are of use only after make().
class WebKitPageView final : public PageView {
public:
    WebKitPageView(PageEvents events, std::vector<WebKitPageView*>& living)
        : events_(std::move(events)), living_(living) {
        living_.push_back(this);
    }
    ~WebKitPageView() override {
        std::erase(living_, this);
        if (view_ != nullptr) {
            // The handlers go first, so that nothing emitted while the widget is destroyed calls
            // into this half-destroyed object.
            g_signal_handlers_disconnect_by_data(view_, this);
            g_signal_handlers_disconnect_by_data(content_, this);
            // Destroying takes the widget out of its container; the unref then drops the reference
            // sunk in make().
            gtk_widget_destroy(GTK_WIDGET(view_));
            g_object_unref(view_);
        }
        if (content_ != nullptr) {
            g_object_unref(content_);
        }
    }
    WebKitPageView(const WebKitPageView&) = delete;
    WebKitPageView& operator=(const WebKitPageView&) = delete;

    void make(const PageViewSpec& spec, WebKitWebContext* context, WebKitWebView* related) {
        content_ = webkit_user_content_manager_new();
        WebKitUserScript* bridge = webkit_user_script_new(
            spec.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, bridge);
        webkit_user_script_unref(bridge);
        // The part after the colons must equal bridge_handler, or messages would arrive with no
        // handler called. Connecting before the registration leaves no gap in which a message
        // could be missed.
        connect(content_, "script-message-with-reply-received::tawnlit", &on_script_message, this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, bridge_handler,
                                                                                nullptr);
        // A view made beside a living one shares its web process.
        view_ = WEBKIT_WEB_VIEW(
            related != nullptr
                ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, "related-view",
                               related, nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, "web-context",
                               context, nullptr));
        // Keeps the view alive independently of the container it is put in, until the destructor
        // lets it go.
        g_object_ref_sink(view_);
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        // Two small pages draw well without the GPU; composited GL would
        // bring the system's GL driver into both processes.
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        keep_to_own_pages(view_);
        // The handlers are in place before the load starts, so no load event is missed.
        connect(view_, "load-changed", &on_load_changed, this);
        connect(view_, "context-menu", &on_context_menu, this);
        const std::string url = page_url(spec.page);
        webkit_web_view_load_uri(view_, url.c_str());
        gtk_widget_show(GTK_WIDGET(view_));
    }

    [[nodiscard]] GtkWidget* widget() override { return GTK_WIDGET(view_); }

    // Starts the script and returns without waiting. With no callback given, its result and any
    // script error are dropped.
    void run_script(const std::string& script) override {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    [[nodiscard]] WebKitWebView* view() const { return view_; }

private:
    static void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitPageView*>(data);
        // WebKit also reports FINISHED after a failed load, so loaded() says that loading has
        // ended, not that it succeeded.
        if (event == WEBKIT_LOAD_FINISHED && self->events_.loaded) {
            self->events_.loaded();
        }
    }

    static gboolean on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<WebKitPageView*>(data);
        // WebKit lends the reply for the length of the signal only; the wrapper takes the
        // references needed for a later answer.
        auto answer = std::make_unique<WebKitMessageReply>(reply, jsc_value_get_context(value));
        // A value with no JSON form, such as undefined, gives null, which is passed on as an empty
        // string.
        char* text = jsc_value_to_json(value, 0);
        std::string json = text != nullptr ? text : "";
        g_free(text);
        if (self->events_.message) {
            self->events_.message(std::move(json), std::move(answer));
        }
        // TRUE tells WebKit that the reply is taken care of, even if the answer comes later.
        return TRUE;
    }

    PageEvents events_;
    // Belongs to the host. The destructor writes to it, so every view must be gone before its
    // host.
    std::vector<WebKitPageView*>& living_;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

class WebKitPageHost final : public PageHost {
public:
    explicit WebKitPageHost(PageAssetServer serve) : serve_(std::move(serve)) {}
    ~WebKitPageHost() override { release_context(); }
    WebKitPageHost(const WebKitPageHost&) = delete;
    WebKitPageHost& operator=(const WebKitPageHost&) = delete;

    // Makes and loads a page. The first view takes the shared context; one made while others live
    // is tied to the oldest of them through related-view.
    std::expected<std::unique_ptr<PageView>, std::string> make_view(PageViewSpec spec) override {
        // Read before the new view enters the list, so a first page finds it empty and gets null.
        WebKitWebView* related = living_.empty() ? nullptr : living_.front()->view();
        auto view = std::make_unique<WebKitPageView>(std::move(spec.events), living_);
        view->make(spec, shared_context(), related);
        return view;
    }

    // Drops the host's reference only; views still alive hold their own. A second call does
    // nothing, and the next make_view builds a new context.
    void release_context() override {
        if (context_ != nullptr) {
            g_object_unref(std::exchange(context_, nullptr));
        }
    }

private:
    // Builds the context on first use and again after release_context.
    WebKitWebContext* shared_context() {
        if (context_ != nullptr) {
            return context_;
        }
        WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_poll_interval(pressure, memory_poll_interval_seconds);
        // The network process takes its settings once, before the first data
        // manager is made, which the first context does.
        static const bool network_settings_given = [pressure] {
            // The static initialiser runs once per process, so a context built after a release
            // skips this call. It still gets the same interval through its own property below.
            webkit_website_data_manager_set_memory_pressure_settings(pressure);
            return true;
        }();
        (void)network_settings_given;
        context_ = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
        // The context keeps a copy of the settings, so they can be freed here.
        webkit_memory_pressure_settings_free(pressure);
        // Two local pages need no page cache and no caching of resources.
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // Done before the context is handed out, so no view starts loading without the scheme.
        register_asset_scheme(context_, serve_);
        return context_;
    }

    PageAssetServer serve_;
    WebKitWebContext* context_ = nullptr;
    // In order of creation and not owned; views add and remove themselves, so front() is the
    // oldest one alive.
    std::vector<WebKitPageView*> living_;
};

}  // namespace

std::unique_ptr<PageHost> make_webkit_page_host(PageAssetServer serve) {
    return std::make_unique<WebKitPageHost>(std::move(serve));
}

}  // namespace tawnlit::shell
