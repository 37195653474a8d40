// Views shown by the pages process: each a GtkSocket in the program's window
// that takes in the plug in which the pages process shows its web view
// (XEmbed), and the frames that carry the page's scripts, loads and messages
// across.
#include "pages_process.h"

#include <gio/gio.h>
#include <gtk/gtkx.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "pages_link.h"

namespace tawnlit::shell {
namespace {

// A pages process that does not end within this after its link closed is
// ended by force.
constexpr guint pages_exit_grace_seconds = 5;

// The running pages process, for kill_pages_process_now; 0 when none.
std::atomic<pid_t> running_pages_process{0};

// The pages program beside the running executable.
std::expected<std::filesystem::path, std::string> pages_program() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("the program's own folder is unknown (" + error.message() + ")");
    }
    std::filesystem::path program = executable.parent_path() / pages_program_name;
    if (::access(program.c_str(), X_OK) != 0) {
        return std::unexpected("the web pages program " + program.string() + " is missing");
    }
    return program;
}

// Gives the process time to end after its link closed, then ends it. Takes
// the reference it is given.
void reap_when_done(GSubprocess* process) {
    struct Waiting {
        GSubprocess* process;
        guint timer = 0;
    };
    auto* waiting = new Waiting{process};
    waiting->timer = g_timeout_add_seconds(
        pages_exit_grace_seconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Waiting*>(data);
            self->timer = 0;
            g_subprocess_force_exit(self->process);
            return G_SOURCE_REMOVE;
        },
        waiting);
    g_subprocess_wait_async(
        process, nullptr,
        [](GObject* /*source*/, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<Waiting*>(data);
            (void)g_subprocess_wait_finish(self->process, result, nullptr);
            if (self->timer != 0) g_source_remove(self->timer);
            const char* pid = g_subprocess_get_identifier(self->process);
            if (pid == nullptr || running_pages_process.load() == std::atoi(pid)) {
                running_pages_process.store(0);
            }
            g_object_unref(self->process);
            delete self;
        },
        waiting);
}

class PagesProcessHost;

// The reply to one message, which goes back over the link it came by; a
// link that has closed since takes nothing.
class LinkedReply final : public PageMessageReply {
public:
    LinkedReply(std::weak_ptr<PagesLink> link, std::uint32_t view, std::uint64_t message)
        : link_(std::move(link)), view_(view), message_(message) {}
    void answer(const std::string& envelope) override {
        if (const auto link = link_.lock()) {
            link->send(pages_frame(PagesFrameKind::Reply, view_, message_, envelope));
        }
    }

private:
    std::weak_ptr<PagesLink> link_;
    std::uint32_t view_;
    std::uint64_t message_;
};

class RemotePageView final : public PageView {
public:
    RemotePageView(PagesProcessHost& host, std::uint32_t id, PageEvents events);
    ~RemotePageView() override;
    RemotePageView(const RemotePageView&) = delete;
    RemotePageView& operator=(const RemotePageView&) = delete;

    [[nodiscard]] GtkWidget* widget() override { return socket_; }
    void run_script(const std::string& script) override;

    void loaded() const {
        if (events_.loaded) events_.loaded();
    }
    void message(std::string json, std::unique_ptr<PageMessageReply> reply) const {
        if (events_.message) events_.message(std::move(json), std::move(reply));
    }
    // The pages process has made the view in a plug of its own, ready to be
    // taken into the socket.
    void ready(Window plug) {
        plug_ = plug;
        take_in_plug();
    }
    // The pages process is gone; whatever the socket showed with it.
    void orphan() { host_ = nullptr; }

private:
    // The plug is taken in once the socket is in a window. The pages process
    // has set up the plug's window in full before it names it, so the socket
    // finds everything on it (the accessible tree's path among them) at once.
    void take_in_plug() {
        if (plug_ != 0 && gtk_widget_is_toplevel(gtk_widget_get_toplevel(socket_)) != FALSE) {
            gtk_socket_add_id(GTK_SOCKET(socket_), std::exchange(plug_, 0));
        }
    }
    static void on_hierarchy_changed(GtkWidget* /*socket*/, GtkWidget* /*previous*/, gpointer data) {
        static_cast<RemotePageView*>(data)->take_in_plug();
    }
    // A socket whose plug has gone stays, empty, until the view is let go.
    static gboolean on_plug_removed(GtkSocket* /*socket*/, gpointer /*data*/) { return TRUE; }

    PagesProcessHost* host_;
    std::uint32_t id_;
    PageEvents events_;
    GtkWidget* socket_;
    Window plug_ = 0;  // named by the pages process, not yet taken in
};

class PagesProcessHost final : public PageHost {
public:
    explicit PagesProcessHost(std::function<void(std::string)> lost) : lost_(std::move(lost)) {}
    ~PagesProcessHost() override {
        for (auto& [id, view] : views_) view->orphan();
        release_context();
    }
    PagesProcessHost(const PagesProcessHost&) = delete;
    PagesProcessHost& operator=(const PagesProcessHost&) = delete;

    std::expected<std::unique_ptr<PageView>, std::string> make_view(PageViewSpec spec) override {
        if (link_ == nullptr) {
            if (auto started = start(); !started) {
                return std::unexpected(started.error());
            }
        }
        const std::uint32_t id = next_view_++;
        auto view = std::make_unique<RemotePageView>(*this, id, std::move(spec.events));
        views_.emplace(id, view.get());
        send(pages_frame(PagesFrameKind::MakeView, id, 0, std::move(spec.page), std::move(spec.bridge_script)));
        return view;
    }

    void release_context() override {
        // Its end of the link closing ends the pages process.
        link_.reset();
        if (process_ != nullptr) {
            reap_when_done(std::exchange(process_, nullptr));
        }
    }

    void send(const PagesFrame& frame) {
        if (link_ != nullptr) link_->send(frame);
    }
    void forget(std::uint32_t id) { views_.erase(id); }

private:
    std::expected<void, std::string> start() {
        auto program = pages_program();
        if (!program) {
            return std::unexpected(program.error());
        }
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return std::unexpected(std::string("no link to the web pages program could be made"));
        }
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
        // The launcher closes the child's end here once it has spawned.
        g_subprocess_launcher_take_fd(launcher, ends[1], pages_link_fd);
        g_autoptr(GError) error = nullptr;
        const std::string path = program->string();
        GSubprocess* process = g_subprocess_launcher_spawn(launcher, &error, path.c_str(), nullptr);
        g_object_unref(launcher);
        if (process == nullptr) {
            ::close(ends[0]);
            return std::unexpected("the web pages program could not be started (" +
                                   std::string(error != nullptr ? error->message : "unknown error") + ")");
        }
        process_ = process;
        if (const char* pid = g_subprocess_get_identifier(process); pid != nullptr) {
            running_pages_process.store(std::atoi(pid));
        }
        link_ = std::make_shared<PagesLink>(
            ends[0], PagesLink::Events{
                         .frame = [this](PagesFrame frame) { on_frame(std::move(frame)); },
                         .closed = [this](std::string reason) { on_closed(std::move(reason)); },
                     });
        return {};
    }

    void on_frame(PagesFrame frame) {
        const auto found = views_.find(frame.view);
        if (found == views_.end()) {
            return;  // a view let go in the meantime
        }
        switch (frame.kind) {
            case PagesFrameKind::Loaded:
                found->second->loaded();
                return;
            case PagesFrameKind::Message:
                found->second->message(std::move(frame.text),
                                       std::make_unique<LinkedReply>(link_, frame.view, frame.number));
                return;
            case PagesFrameKind::ViewReady:
                found->second->ready(static_cast<Window>(frame.number));
                return;
            default:
                return;  // not one the pages process sends
        }
    }

    void on_closed(std::string reason) {
        for (auto& [id, view] : views_) view->orphan();
        views_.clear();
        release_context();
        // Last: the handler lets this host's views go.
        lost_("the web pages program ended: " + reason);
    }

    std::function<void(std::string)> lost_;
    std::shared_ptr<PagesLink> link_;
    GSubprocess* process_ = nullptr;
    std::map<std::uint32_t, RemotePageView*> views_;
    std::uint32_t next_view_ = 1;
};

RemotePageView::RemotePageView(PagesProcessHost& host, std::uint32_t id, PageEvents events)
    : host_(&host), id_(id), events_(std::move(events)), socket_(gtk_socket_new()) {
    g_object_ref_sink(socket_);
    g_signal_connect(socket_, "hierarchy-changed", G_CALLBACK(&RemotePageView::on_hierarchy_changed), this);
    g_signal_connect(socket_, "plug-removed", G_CALLBACK(&RemotePageView::on_plug_removed), this);
    gtk_widget_set_can_focus(socket_, TRUE);
    gtk_widget_show(socket_);
}

RemotePageView::~RemotePageView() {
    if (host_ != nullptr) {
        host_->send(pages_frame(PagesFrameKind::DropView, id_));
        host_->forget(id_);
    }
    g_signal_handlers_disconnect_by_data(socket_, this);
    gtk_widget_destroy(socket_);
    g_object_unref(socket_);
}

void RemotePageView::run_script(const std::string& script) {
    if (host_ != nullptr) {
        host_->send(pages_frame(PagesFrameKind::RunScript, id_, 0, script));
    }
}

}  // namespace

std::unique_ptr<PageHost> make_pages_process_host(std::function<void(std::string reason)> lost) {
    return std::make_unique<PagesProcessHost>(std::move(lost));
}

void kill_pages_process_now() {
    if (const pid_t pid = running_pages_process.load(); pid > 0) {
        ::kill(pid, SIGKILL);
    }
}

}  // namespace tawnlit::shell
