// The seam between the shell and the web engine. Everything that needs
// WebKit (the web views, the pages' origin, the page end of the bridge) lives
// in the pages process (pages_process.h), so that a program that sits in the
// tray never maps the engine. The program's windows hold views through this
// interface; in the pages process, the same interface is WebKit's own
// (web_pages.h). Private to the shell.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tawnlit::shell {

// The way back to one message of a page.
class PageMessageReply {
public:
    virtual ~PageMessageReply() = default;
    // Gives the page's promise the reply envelope (JSON text, see
    // reply_envelope). Main thread; once.
    virtual void answer(const std::string& envelope) = 0;
};

// What a view tells its window. Both run on the main thread.
struct PageEvents {
    std::function<void()> loaded;  // the page has finished loading
    // A message that the page posted to the bridge, as JSON text.
    std::function<void(std::string json_text, std::unique_ptr<PageMessageReply> reply)> message;
};

struct PageViewSpec {
    std::string page;           // the page's relative URL, as "settings.html"
    std::string bridge_script;  // run in the top frame before the page's own scripts
    PageEvents events;
};

// One web view showing one of the program's pages. The destructor destroys
// the view, which takes it out of its window. Main thread.
class PageView {
public:
    virtual ~PageView() = default;
    // The view's widget, to be put in a window; owned by the view.
    [[nodiscard]] virtual GtkWidget* widget() = 0;
    // Runs `script` in the page, without waiting for it.
    virtual void run_script(const std::string& script) = 0;
};

// One file of the program's own origin, as the web engine serves it.
struct PageAsset {
    std::string media_type;
    std::string body;
    std::optional<std::string> content_security_policy;  // the header, for pages
};

// Serves the program's own origin: the asset of a request's path, or none.
using PageAssetServer = std::function<std::optional<PageAsset>(std::string_view path)>;

class PageHost {
public:
    virtual ~PageHost() = default;
    // A view of `spec`'s page in the web context that all views share (made
    // by the first view); views share one web process. The error says why
    // there is none.
    [[nodiscard]] virtual std::expected<std::unique_ptr<PageView>, std::string> make_view(
        PageViewSpec spec) = 0;
    // Lets the shared web context (and with it the engine's other processes)
    // go; the caller has let every view go first.
    virtual void release_context() = 0;
};

}  // namespace tawnlit::shell
