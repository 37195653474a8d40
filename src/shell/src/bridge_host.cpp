// The page side of the command bridge inside WebKit: the script each page
// gets, the messages it posts and the replies that go back to it.
#include <utility>

#include "bridge.h"
#include "gtk_shell_impl.h"
#include "main_thread.h"
#include "tawnlit/shell_api/shell_errors.h"

namespace tawnlit::shell {
namespace {

// The way back to one page message; answered once, on the main thread.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PageReply() {
        if (reply_ != nullptr) {
            answer(CommandReply(std::unexpected(std::string("The command ended without an answer."))));
        }
        g_object_unref(context_);
    }
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    // Main thread.
    void answer(const CommandReply& reply) {
        if (reply_ == nullptr) {
            return;
        }
        const std::string envelope = reply_envelope(reply);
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

// Lets a page reply go on the main thread, whichever thread drops the holder
// (a command's task may end its responder on its own thread).
class MainThreadPageReply {
public:
    explicit MainThreadPageReply(std::shared_ptr<PageReply> page) : page_(std::move(page)) {}
    ~MainThreadPageReply() {
        run_on_main([page = std::move(page_)]() mutable { page.reset(); });
    }
    MainThreadPageReply(const MainThreadPageReply&) = delete;
    MainThreadPageReply& operator=(const MainThreadPageReply&) = delete;

    // Answers on the main thread. Any thread.
    void answer(CommandReply reply) const {
        run_on_main([page = page_, reply = std::move(reply)] { page->answer(reply); });
    }

private:
    std::shared_ptr<PageReply> page_;
};

gboolean on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->impl->handle_message(*window, value, reply);
    return TRUE;
}

}  // namespace

WebKitUserContentManager* make_bridge_content(WebWindow& window, const std::string& key) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script(key);
    WebKitUserScript* bridge = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    connect(content, "script-message-with-reply-received::tawnlit", &on_script_message, &window);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(bridge_handler_name).c_str(), nullptr);
    return content;
}

void GtkDesktopShell::Impl::handle_message(WebWindow& window, JSCValue* value,
                                           WebKitScriptMessageReply* reply) {
    auto page = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    char* text = jsc_value_to_json(value, 0);
    auto message = read_bridge_message(text != nullptr ? text : "", options.channel_key);
    g_free(text);
    if (!message) {
        page->answer(std::unexpected(message.error()));
        return;
    }
    if (!page_may_invoke(window.label, message->command)) {
        page->answer(std::unexpected(unknown_command_error(message->command)));
        return;
    }
    CommandInvocation invocation{
        .command = message->command,
        .payload = std::move(message->payload),
        .app = application(),
        .responder = Responder(
            [reply_to = std::make_shared<const MainThreadPageReply>(page)](CommandReply answer) {
                reply_to->answer(std::move(answer));
            }),
    };
    if (hooks.command(invocation) == Dispatch::NotHandled) {
        invocation.responder.respond(std::unexpected(unknown_command_error(invocation.command)));
    }
}

}  // namespace tawnlit::shell
