/*
 * Carries frames between two processes over a stream socket, driven by the GLib main loop.
 * Outgoing frames are encoded, queued and written as far as the socket takes them; incoming bytes
 * are collected until whole frames can be cut out and handed to the owner's frame handler. Neither
 * direction blocks: what cannot go on now waits for the next readiness callback. Any failure ends
 * in one closing step, which drops unsent bytes and reports the reason later from the main loop.
 * Handlers may destroy the link, so a shared flag outlives it for code still on the stack.
 */
#include "pages_link.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <utility>

namespace tawnlit::shell {
namespace {

// length, kind, view, number, and the lengths of the two texts.
constexpr std::size_t header_size = 4 + 1 + 4 + 8 + 4 + 4;

// Lowest byte first, whatever the machine's own order: 300 in 4 bytes becomes 2C 01 00 00.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xffU));
    }
}

std::uint64_t get_le(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Through unsigned char, as a plain char of 0x80 or more could be negative and would set
        // all the higher bits.
        value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])} << (8 * i);
    }
    return value;
}

bool is_known(std::uint8_t kind) {
    switch (static_cast<PagesFrameKind>(kind)) {
        case PagesFrameKind::MakeView:
        case PagesFrameKind::RunScript:
        case PagesFrameKind::DropView:
        case PagesFrameKind::Reply:
        case PagesFrameKind::Loaded:
        case PagesFrameKind::Message:
        case PagesFrameKind::ViewReady:
            return true;
    }
    return false;
}

}  // namespace

std::string encode_pages_frame(const PagesFrame& frame) {
    std::string out;
    out.reserve(header_size + frame.text.size() + frame.extra.size());
    // The length counts the whole frame, its own 4 bytes included, so an empty frame says 25 and
    // the reader can step from frame to frame by it.
    put_le(out, header_size + frame.text.size() + frame.extra.size(), 4);
    out.push_back(static_cast<char>(frame.kind));
    put_le(out, frame.view, 4);
    put_le(out, frame.number, 8);
    put_le(out, frame.text.size(), 4);
    out += frame.text;
    put_le(out, frame.extra.size(), 4);
    out += frame.extra;
    return out;
}

// Takes bytes cut at any point and returns the frames they complete, perhaps none. A malformed
// frame breaks the reader for good, since the start of the next one can no longer be found; frames
// decoded earlier in that same call are not returned.
std::expected<std::vector<PagesFrame>, std::string> PagesFrameReader::feed(std::string_view bytes) {
    if (broken_) {
        return std::unexpected(std::string("the stream was broken before"));
    }
    pending_.append(bytes);
    std::vector<PagesFrame> frames;
    std::size_t at = 0;
    auto fail = [this](std::string reason) -> std::expected<std::vector<PagesFrame>, std::string> {
        broken_ = true;
        pending_.clear();
        return std::unexpected(std::move(reason));
    };
    while (pending_.size() - at >= 4) {
        const std::uint64_t length = get_le(pending_, at, 4);
        // Checked before waiting for the rest, so that a bad length cannot make the buffer grow
        // without bound.
        if (length < header_size || length > pages_frame_limit) {
            return fail("a frame of " + std::to_string(length) + " bytes");
        }
        if (pending_.size() - at < length) {
            break;
        }
        const std::string_view whole(pending_.data() + at, length);
        const auto kind = static_cast<std::uint8_t>(whole[4]);
        if (!is_known(kind)) {
            return fail("a frame of unknown kind " + std::to_string(kind));
        }
        const std::uint64_t text_length = get_le(whole, 17, 4);
        // Leaves room for the second length: at most, extra_at + 4 equals the frame's length, so
        // the read below stays inside it.
        if (text_length > length - header_size) {
            return fail("a frame whose text is longer than the frame");
        }
        const std::size_t extra_at = 21 + text_length;
        const std::uint64_t extra_length = get_le(whole, extra_at, 4);
        // With texts "ab" and "c" the length is 28: the second length stands at 21 + 2 = 23, and
        // 23 + 4 + 1 = 28.
        if (extra_at + 4 + extra_length != length) {
            return fail("a frame whose texts do not add up to its length");
        }
        frames.push_back(PagesFrame{
            .kind = static_cast<PagesFrameKind>(kind),
            .view = static_cast<std::uint32_t>(get_le(whole, 5, 4)),
            .number = get_le(whole, 9, 8),
            .text = std::string(whole.substr(21, text_length)),
            .extra = std::string(whole.substr(extra_at + 4, extra_length)),
        });
        at += length;
    }
    // Once, after the loop, because `whole` looks into this buffer. An incomplete tail stays for
    // the next call.
    pending_.erase(0, at);
    return frames;
}

// Takes over the socket. A failure here is reported like a later one, through the closed handler,
// once the main loop runs.
PagesLink::PagesLink(int socket_fd, Events events)
    : fd_(socket_fd), events_(std::move(events)), alive_(std::make_shared<bool>(true)) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) {
        close_with("the socket cannot be made non-blocking");
        return;
    }
    watch(G_IO_IN);
}

PagesLink::~PagesLink() {
    *alive_ = false;
    if (source_ != 0) {
        g_source_remove(source_);
    }
    if (closed_report_ != 0) {
        g_source_remove(closed_report_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// A source's condition is fixed here when it is made, so a change replaces the source; asking for
// the same condition again does nothing.
void PagesLink::watch(GIOCondition condition) {
    if (fd_ < 0 || (source_ != 0 && condition == watched_)) {
        return;
    }
    if (source_ != 0) {
        g_source_remove(source_);
    }
    watched_ = condition;
    source_ = g_unix_fd_add(fd_, condition, &PagesLink::on_ready, this);
}

void PagesLink::send(const PagesFrame& frame) {
    if (fd_ < 0) {
        return;
    }
    outgoing_ += encode_pages_frame(frame);
    write_pending();
}

void PagesLink::write_pending() {
    while (fd_ >= 0 && outgoing_sent_ < outgoing_.size()) {
        // MSG_NOSIGNAL turns a vanished reader into an error code; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t written = ::send(fd_, outgoing_.data() + outgoing_sent_,
                                       outgoing_.size() - outgoing_sent_, MSG_NOSIGNAL);
        if (written > 0) {
            outgoing_sent_ += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is full. The rest stays queued from outgoing_sent_ on, and reading goes
            // on meanwhile.
            watch(static_cast<GIOCondition>(G_IO_IN | G_IO_OUT));
            return;
        }
        close_with(std::string("the other end stopped reading (") + std::strerror(errno) + ")");
        return;
    }
    outgoing_.clear();
    outgoing_sent_ = 0;
    // Writability is no longer watched: a socket with room is nearly always writable and would
    // keep waking the loop.
    watch(G_IO_IN);
}

void PagesLink::read_available() {
    char buffer[65536];
    // A copy of the pointer, since the member goes with the link if a handler destroys it.
    const std::shared_ptr<bool> alive = alive_;
    while (fd_ >= 0) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0) {
            close_with("the other end closed the link");
            return;
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            close_with(std::string("the link broke (") + std::strerror(errno) + ")");
            return;
        }
        auto frames = reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        if (!frames) {
            close_with("the other end sent " + frames.error());
            return;
        }
        for (PagesFrame& frame : *frames) {
            events_.frame(std::move(frame));
            // The handler may have let this link go, or closed it.
            if (!*alive || fd_ < 0) return;
        }
    }
}

gboolean PagesLink::on_ready(int /*fd*/, GIOCondition condition, gpointer data) {
    auto* self = static_cast<PagesLink*>(data);
    const std::shared_ptr<bool> alive = self->alive_;
    if ((condition & G_IO_OUT) != 0) {
        self->write_pending();
    }
    // A hang-up or error also leads to a read: recv delivers what is still buffered, then the end
    // or the error that closes the link.
    if (*alive && self->fd_ >= 0 && (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0) {
        self->read_available();
    }
    // A source that was removed in the meantime is not kept by this.
    return G_SOURCE_CONTINUE;
}

// Only the first reason counts; later calls find the socket closed and return.
void PagesLink::close_with(std::string reason) {
    if (fd_ < 0) {
        return;
    }
    if (source_ != 0) {
        g_source_remove(std::exchange(source_, 0));
    }
    ::close(std::exchange(fd_, -1));
    outgoing_.clear();
    outgoing_sent_ = 0;
    closed_reason_ = std::move(reason);
    // Said from the main loop, never from inside a call of the owner's.
    closed_report_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<PagesLink*>(data);
            // Cleared before the handler, so that a destructor it sets off does not remove the
            // source now running.
            self->closed_report_ = 0;
            if (self->events_.closed) {
                // Last: the handler may let this link go.
                auto closed = std::move(self->events_.closed);
                // Called from a local copy, since destroying the link would otherwise destroy the
                // function while it runs.
                closed(std::move(self->closed_reason_));
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace tawnlit::shell
