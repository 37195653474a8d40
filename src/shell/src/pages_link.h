// The link between the program and its pages process: the frames that the
// two exchange over a socket pair, and one end of that socket on the GLib
// main loop.
//
// The pages process holds the web views and the web engine; the program
// holds the windows, the tray, the engine and the dispatcher. The socket pair
// is made by the program and given to the pages process as an inherited
// descriptor, so the pages' bridge key, which the MakeView frames carry,
// never leaves the two processes. Private to the shell.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tawnlit::shell {

enum class PagesFrameKind : std::uint8_t {
    // Program to pages.
    MakeView = 1,   // view; text: the page; extra: its bridge script
    RunScript = 2,  // view; text: the script
    DropView = 3,   // view
    Reply = 4,      // view; number: the message; text: the reply envelope
    // Pages to program.
    Loaded = 16,   // view: its page has finished loading
    Message = 17,  // view; number: the message, for its reply; text: what the page posted, as JSON
    ViewReady = 18,  // view; number: the window of its plug, for the program's socket to take in
};

// One frame. Which fields a kind uses is listed beside it; the others are
// sent empty.
struct PagesFrame {
    PagesFrameKind kind = PagesFrameKind::DropView;
    std::uint32_t view = 0;
    std::uint64_t number = 0;
    std::string text;
    std::string extra;

    friend bool operator==(const PagesFrame&, const PagesFrame&) = default;
};

[[nodiscard]] inline PagesFrame pages_frame(PagesFrameKind kind, std::uint32_t view,
                                           std::uint64_t number = 0, std::string text = {},
                                           std::string extra = {}) {
    return PagesFrame{kind, view, number, std::move(text), std::move(extra)};
}

// The largest frame either side accepts, its header included. A page's
// message above it is refused in the pages process, with words for the page.
inline constexpr std::size_t pages_frame_limit = std::size_t{64} << 20;

// The frame's bytes: its length (little-endian, 32 bits), then its kind,
// view, number and its two texts, each after its own length. Pure.
[[nodiscard]] std::string encode_pages_frame(const PagesFrame& frame);

// Reads the frames out of a stream of bytes that may arrive in any pieces.
class PagesFrameReader {
public:
    // Takes `bytes` and gives the frames that are now complete, in order, or
    // what is wrong with the stream (an unknown kind, a length that does not
    // add up or is over the limit), after which the stream cannot be read on.
    [[nodiscard]] std::expected<std::vector<PagesFrame>, std::string> feed(std::string_view bytes);

private:
    std::string pending_;
    bool broken_ = false;
};

// One end of the socket pair, read and written without blocking on the
// thread's default main context. Main thread.
class PagesLink {
public:
    struct Events {
        std::function<void(PagesFrame)> frame;
        // The other end closed, broke, or sent what cannot be read; said once,
        // from the main loop, after which nothing more is read or written.
        std::function<void(std::string reason)> closed;
    };

    // Takes `socket_fd`, which it makes non-blocking and closes.
    PagesLink(int socket_fd, Events events);
    ~PagesLink();
    PagesLink(const PagesLink&) = delete;
    PagesLink& operator=(const PagesLink&) = delete;

    // Queues the frame; it leaves as soon as the socket takes it. Nothing
    // once closed.
    void send(const PagesFrame& frame);
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }

private:
    static gboolean on_ready(int fd, GIOCondition condition, gpointer data);
    void read_available();
    void write_pending();
    void watch(GIOCondition condition);
    void close_with(std::string reason);

    int fd_ = -1;
    Events events_;
    PagesFrameReader reader_;
    std::string outgoing_;
    std::size_t outgoing_sent_ = 0;
    guint source_ = 0;
    GIOCondition watched_ = GIOCondition{};
    guint closed_report_ = 0;
    std::string closed_reason_;
    // Cleared by the destructor, for the handlers that let the link go.
    std::shared_ptr<bool> alive_;
};

}  // namespace tawnlit::shell
