// The pages process: shows the program's pages in web views embedded in the
// program's windows, for as long as the program keeps its end of the link
// open. It is started by the program only, with the link on descriptor 3.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "page_bridge.h"
#include "page_theme.h"
#include "pages_link.h"
#include "pages_process.h"
#include "tawnlit/config/embedded_assets.h"
#include "web_pages.h"

// Last: Xlib's macros would spoil the names of the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

namespace tawnlit::shell {
namespace {

// Room in a frame beside a page's message, for its header and numbers.
constexpr std::size_t frame_room = 4096;

std::optional<PageAsset> serve_own_asset(std::string_view path) {
    std::optional<ServedAsset> asset = serve_asset(embedded_assets(), path);
    if (!asset) {
        return std::nullopt;
    }
    return PageAsset{std::move(asset->media_type), std::move(asset->body),
                     std::move(asset->content_security_policy)};
}

// The views that the program asked for, each in a plug embedded in its
// window, and the messages of each page that await their replies.
class PagesServer {
public:
    explicit PagesServer(int link_fd)
        : host_(make_webkit_page_host(&serve_own_asset)),
          link_(link_fd, PagesLink::Events{
                             .frame = [this](PagesFrame frame) { on_frame(std::move(frame)); },
                             .closed = [](std::string /*reason*/) { gtk_main_quit(); },
                         }) {}
    ~PagesServer() {
        views_.clear();
        host_->release_context();
    }
    PagesServer(const PagesServer&) = delete;
    PagesServer& operator=(const PagesServer&) = delete;

private:
    struct View {
        GtkWidget* plug = nullptr;
        std::unique_ptr<PageView> page;
        std::map<std::uint64_t, std::unique_ptr<PageMessageReply>> waiting;

        View() = default;
        View(const View&) = delete;
        View& operator=(const View&) = delete;
        ~View() {
            waiting.clear();
            page.reset();
            if (plug != nullptr) {
                gtk_widget_destroy(plug);
                g_object_unref(plug);
            }
        }
    };

    void on_frame(PagesFrame frame) {
        switch (frame.kind) {
            case PagesFrameKind::MakeView:
                make_view(frame);
                return;
            case PagesFrameKind::RunScript:
                if (View* view = find(frame.view); view != nullptr) view->page->run_script(frame.text);
                return;
            case PagesFrameKind::DropView:
                views_.erase(frame.view);
                return;
            case PagesFrameKind::Reply:
                if (View* view = find(frame.view); view != nullptr) {
                    if (auto waiting = view->waiting.extract(frame.number); !waiting.empty()) {
                        waiting.mapped()->answer(frame.text);
                    }
                }
                return;
            default:
                return;  // not one the program sends
        }
    }

    View* find(std::uint32_t id) {
        const auto found = views_.find(id);
        return found == views_.end() ? nullptr : found->second.get();
    }

    void make_view(const PagesFrame& frame) {
        if (views_.contains(frame.view)) {
            return;
        }
        const std::uint32_t id = frame.view;
        auto page = host_->make_view(PageViewSpec{
            .page = frame.text,
            .bridge_script = frame.extra,
            .events = PageEvents{
                .loaded = [this, id] { link_.send(pages_frame(PagesFrameKind::Loaded, id)); },
                .message = [this, id](std::string json, std::unique_ptr<PageMessageReply> reply) {
                    on_message(id, std::move(json), std::move(reply));
                },
            },
        });
        if (!page) {
            std::fprintf(stderr, "Tawnlit: a page could not be shown: %s\n", page.error().c_str());
            return;
        }
        auto view = std::make_unique<View>();
        view->page = std::move(*page);
        // The plug's window is made in full (with the path of its accessible
        // tree) before the program is told of it; it shows once taken in.
        view->plug = gtk_plug_new(0);
        g_object_ref_sink(view->plug);
        gtk_container_add(GTK_CONTAINER(view->plug), view->page->widget());
        g_signal_connect(view->plug, "embedded", G_CALLBACK(&on_embedded), nullptr);
        gtk_widget_realize(view->plug);
        const Window plug = gtk_plug_get_id(GTK_PLUG(view->plug));
        views_.emplace(id, std::move(view));
        link_.send(pages_frame(PagesFrameKind::ViewReady, id, plug));
    }

    static void on_embedded(GtkPlug* plug, gpointer /*data*/) { gtk_widget_show_all(GTK_WIDGET(plug)); }

    void on_message(std::uint32_t id, std::string json, std::unique_ptr<PageMessageReply> reply) {
        View* view = find(id);
        if (view == nullptr) {
            return;
        }
        if (json.size() > pages_frame_limit - frame_room) {
            reply->answer(reply_envelope(std::unexpected(std::string("The message is too large."))));
            return;
        }
        const std::uint64_t number = next_message_++;
        view->waiting.emplace(number, std::move(reply));
        link_.send(pages_frame(PagesFrameKind::Message, id, number, std::move(json)));
    }

    std::unique_ptr<PageHost> host_;
    PagesLink link_;
    std::map<std::uint32_t, std::unique_ptr<View>> views_;
    std::uint64_t next_message_ = 1;
};

// The program says why the display went; this process only ends.
int on_display_lost(Display* /*display*/) { std::_Exit(1); }

}  // namespace
}  // namespace tawnlit::shell

int main() {
    using namespace tawnlit::shell;
    struct stat link_stat {};
    if (::fstat(pages_link_fd, &link_stat) != 0 || !S_ISSOCK(link_stat.st_mode)) {
        std::fputs("tawnlit-pages shows the pages of Tawnlit, which starts it; it is not started by hand.\n",
                   stderr);
        return 2;
    }
    // The engine's own processes get no end of the link.
    ::fcntl(pages_link_fd, F_SETFD, FD_CLOEXEC);
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        std::fputs("Tawnlit: the web pages program could open no display\n", stderr);
        return 1;
    }
    XSetIOErrorHandler(&on_display_lost);
    use_page_theme();
    {
        PagesServer server(pages_link_fd);
        gtk_main();
    }
    return 0;
}
