// The program's end of the command bridge: the messages that a page posts,
// handed to the dispatcher, and the replies that go back to it.
#include <utility>

#include "gtk_shell_impl.h"
#include "main_thread.h"
#include "page_bridge.h"

namespace tawnlit::shell {
namespace {

// Lets a page reply go on the main thread, whichever thread drops the holder
// (a command's task may end its responder on its own thread).
class MainThreadPageReply {
public:
    explicit MainThreadPageReply(std::unique_ptr<PageMessageReply> reply) : reply_(std::move(reply)) {}
    ~MainThreadPageReply() {
        run_on_main([reply = std::move(reply_)]() mutable { reply.reset(); });
    }
    MainThreadPageReply(const MainThreadPageReply&) = delete;
    MainThreadPageReply& operator=(const MainThreadPageReply&) = delete;

    // Answers on the main thread, once. Any thread.
    void answer(std::string envelope) const {
        run_on_main([reply = reply_, envelope = std::move(envelope)] { reply->answer(envelope); });
    }

private:
    std::shared_ptr<PageMessageReply> reply_;
};

}  // namespace

void GtkDesktopShell::Impl::handle_message(WebWindow& window, const std::string& json_text,
                                           std::unique_ptr<PageMessageReply> reply) {
    auto reply_to = std::make_shared<const MainThreadPageReply>(std::move(reply));
    route_page_message(json_text, window.label, options.channel_key, application(), hooks.command,
                       [reply_to](std::string envelope) { reply_to->answer(std::move(envelope)); });
}

}  // namespace tawnlit::shell
