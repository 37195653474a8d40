// The one piece of the Windows shell that this build leaves out: the host of
// the pages' web views. A host shows each configured window's page from the
// embedded assets under the content security policy, gives the page the
// command bridge keyed by the command-channel key, and hands the page's
// commands to the program's dispatcher. Without a host the shell has no
// windows, and every operation on a window finds none.
#pragma once

#include <memory>

#include "tawnlit/shell_api/desktop_shell.h"
#include "tawnlit/shell_api/shell.h"
#include "tawnlit/config/app_config.h"

namespace tawnlit::shell {

// A window that shows one page.
class HostedWindow : public ShellWindow {
public:
    // Sends the window's close requests and focus changes to `handler`,
    // replacing any earlier one; a close request that the handler does not
    // prevent closes the window. Main thread.
    virtual void set_event_handler(WindowEventHandler handler) = 0;
};

class WebViewHost {
public:
    virtual ~WebViewHost() = default;

    // Creates the window of `config`, hidden, with its page loading. Main
    // thread; called once per window while the shell starts.
    [[nodiscard]] virtual ShellResult<std::shared_ptr<HostedWindow>> create_window(
        const WindowConfig& config) = 0;

    WebViewHost() = default;
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;
};

}  // namespace tawnlit::shell
