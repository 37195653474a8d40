// The program's end of the command bridge: the messages that a page posts,
// handed to the dispatcher, and the replies that go back to it.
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
    explicit PageReply(std::unique_ptr<PageMessageReply> reply) : reply_(std::move(reply)) {}
    ~PageReply() {
        if (reply_ != nullptr) {
            answer(CommandReply(std::unexpected(std::string("The command ended without an answer."))));
        }
    }
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    // Main thread.
    void answer(const CommandReply& reply) {
        if (reply_ == nullptr) {
            return;
        }
        std::exchange(reply_, nullptr)->answer(reply_envelope(reply));
    }

private:
    std::unique_ptr<PageMessageReply> reply_;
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

}  // namespace

void GtkDesktopShell::Impl::handle_message(WebWindow& window, const std::string& json_text,
                                           std::unique_ptr<PageMessageReply> reply) {
    auto page = std::make_shared<PageReply>(std::move(reply));
    auto message = read_bridge_message(json_text, options.channel_key);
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
