// The host of the pages' web views, as the Windows shell sees it: it makes
// the window of each configured page, shows the page from the embedded assets
// under the content security policy, gives the page the command bridge keyed
// by the command-channel key, and hands the page's messages to the shell.
// Without a host the shell has no windows, and every operation on a window
// finds none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tawnlit/config/app_config.h"
#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/shell_api/shell.h"

namespace tawnlit::shell {

// A window that shows one page.
class HostedWindow : public ShellWindow {
public:
    // Sends the window's close requests and focus changes to `handler`,
    // replacing any earlier one; a close request that the handler does not
    // prevent closes the window. Main thread.
    virtual void set_event_handler(WindowEventHandler handler) = 0;
};

// What the shell gives the pages of its windows.
struct PageChannel {
    // The command-channel key that the bridge of every page carries.
    std::string key;
    // Answers one message that the page of the window `label` posted, given
    // as JSON text; `answer` takes the reply envelope back to that page, from
    // any thread. Main thread.
    std::function<void(std::string_view label, std::string_view json_text,
                       std::function<void(std::string envelope)> answer)>
        message;
    // Runs `work` on the main thread soon, never inside the call. Any thread.
    std::function<void(std::function<void()> work)> post;
};

class WebViewHost {
public:
    virtual ~WebViewHost() = default;

    // Creates the window of `config`, hidden; its page is made when the
    // window is first shown. Main thread; called once per window while the
    // shell starts.
    [[nodiscard]] virtual ShellResult<std::shared_ptr<HostedWindow>> create_window(
        const WindowConfig& config, const PageChannel& channel) = 0;

    WebViewHost() = default;
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;
};

}  // namespace tawnlit::shell
