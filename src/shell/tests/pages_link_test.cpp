/*
 * Checks the framing of messages between two ends and the link that carries them over a socket
 * pair. The frame tests work on bytes alone: frames are encoded into one stream and fed to a
 * reader in pieces, or one field is damaged and the reader has to refuse it. The link tests need
 * the default main context, since links read, report and finish large sends only while it is
 * iterated. They therefore start an action, turn the loop through a bounded wait, and then look at
 * what the handlers recorded.
 */
#include "pages_link.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tawnlit::shell {
namespace {

using namespace std::string_literals;

// The values sit at the edges of their fields: the largest 32-bit view, the largest 64-bit number,
// empty texts. The s suffix on the last texts keeps their NUL bytes, where a plain literal would
// end at the first one.
std::vector<PagesFrame> sample_frames() {
    return {
        {PagesFrameKind::MakeView, 1, 0, "settings.html", "(() => { /* bridge */ })();"},
        {PagesFrameKind::ViewReady, 1, 0x1e00007, "", ""},
        {PagesFrameKind::RunScript, 2, 0, "window.tawnlitOpen('about')", ""},
        {PagesFrameKind::DropView, 4294967295U, 0, "", ""},
        {PagesFrameKind::Reply, 1, 18446744073709551615ULL, R"({"ok":null})", ""},
        {PagesFrameKind::Loaded, 3, 0, "", ""},
        // Bytes of any value, a NUL among them, go through as they are.
        {PagesFrameKind::Message, 1, 7, "{\"key\":\"\xc3\xa9\"}\0\xff"s, "\0"s},
    };
}

// Frames are joined with nothing between them, so a reader can find the boundaries only from the
// length that opens each frame.
std::string encode_all(const std::vector<PagesFrame>& frames) {
    std::string bytes;
    for (const PagesFrame& frame : frames) bytes += encode_pages_frame(frame);
    return bytes;
}

// Each frame comes back as it was, however the stream is cut into pieces.
TEST(PagesFrames, ComeBackWholeFromAnyPieces) {
    const std::vector<PagesFrame> frames = sample_frames();
    const std::string bytes = encode_all(frames);
    // The whole stream at once gives many frames from one feed, and single bytes split every
    // field. The other sizes make pieces that start and end inside frames; substr shortens the
    // last one.
    for (const std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{5}, std::size_t{33}}) {
        SCOPED_TRACE(piece);
        PagesFrameReader reader;
        std::vector<PagesFrame> read;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            auto got = reader.feed(std::string_view(bytes).substr(at, piece));
            ASSERT_TRUE(got.has_value()) << got.error();
            read.insert(read.end(), got->begin(), got->end());
        }
        EXPECT_EQ(read, frames);
    }
}

// Overwrites four bytes from `at` with `value`, lowest byte first: 1000 (0x3e8) becomes e8 03 00
// 00. The text is taken by value, so the caller's good frame stays intact for the next case. `at`
// + 3 has to lie inside it.
std::string with_le(std::string bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// A stream that cannot be one of ours is refused, and stays refused.
TEST(PagesFrames, ABrokenStreamIsRefused) {
    const std::string good = encode_pages_frame({PagesFrameKind::RunScript, 1, 0, "abc", "de"});
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // The offsets follow the layout: length at 0, kind at 4, a 4-byte view at 5, an 8-byte number
    // at 9, the first text's length at 17 and its bytes from 21. With "abc" there, the second
    // length is at 24. Setting that to 1 while "de" follows leaves one byte over. A change of
    // layout has to move these offsets too.
    const Case cases[] = {
        {"a length below the header", with_le(good, 0, 8), "a frame of 8 bytes"},
        {"a length over the limit", with_le(good, 0, static_cast<std::uint32_t>(pages_frame_limit + 1)),
         "a frame of 67108865 bytes"},
        {"an unknown kind", good.substr(0, 4) + "\x09"s + good.substr(5), "unknown kind 9"},
        {"a text longer than the frame", with_le(good, 17, 1000), "text is longer"},
        {"texts that do not add up", with_le(good, 24, 1), "do not add up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagesFrameReader reader;
        auto got = reader.feed(c.bytes);
        ASSERT_FALSE(got.has_value());
        EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
        // Even a good frame is refused now, because after a bad length the reader can no longer
        // tell where a frame starts.
        EXPECT_FALSE(reader.feed(good).has_value());
    }
}

// Runs the default main context until `done` holds or `seconds` pass.
template <typename Done>
bool run_until(Done done, double seconds = 5) {
    // Monotonic time in microseconds, so a change of the system clock neither shortens nor
    // stretches the wait.
    const gint64 until = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!done() && g_get_monotonic_time() < until) {
        // Does not block when nothing is pending, so the deadline is still checked; the sleep
        // below keeps the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    // Asked once more, so that a condition met by the last iteration counts even if time has run
    // out.
    return done();
}

// Two connected links and what each has reported. The handlers hold `this`, so a pair must stay
// where it was made. The links are declared after the vectors and so are destroyed before them,
// which leaves no handler to write into a vector that is gone.
struct LinkPair {
    std::vector<PagesFrame> got_a;
    std::vector<PagesFrame> got_b;
    std::vector<std::string> closed_a;
    std::vector<std::string> closed_b;
    std::unique_ptr<PagesLink> a;
    std::unique_ptr<PagesLink> b;

    LinkPair() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // Each link owns the descriptor it is given: letting the link go closes it, which is how
        // the other end notices.
        a = std::make_unique<PagesLink>(ends[0], PagesLink::Events{
            .frame = [this](PagesFrame f) { got_a.push_back(std::move(f)); },
            .closed = [this](std::string r) { closed_a.push_back(std::move(r)); }});
        b = std::make_unique<PagesLink>(ends[1], PagesLink::Events{
            .frame = [this](PagesFrame f) { got_b.push_back(std::move(f)); },
            .closed = [this](std::string r) { closed_b.push_back(std::move(r)); }});
    }
};

// Frames cross both ways in order, also one far larger than the socket's
// buffer, which leaves while the main loop runs.
TEST(PagesLink, CarriesFramesBothWays) {
    LinkPair pair;
    const std::vector<PagesFrame> frames = sample_frames();
    // 8 MiB, within the 64 MiB frame limit. The second text shows that what follows the large one
    // arrives too.
    const PagesFrame large{PagesFrameKind::Message, 9, 1, std::string(8 << 20, 'x'), "tail"};
    for (const PagesFrame& frame : frames) pair.a->send(frame);
    pair.a->send(large);
    pair.b->send(frames[1]);
    ASSERT_TRUE(run_until([&] { return pair.got_b.size() == frames.size() + 1 && pair.got_a.size() == 1; }));
    // This form of std::equal does not check the second range's length; the assertion on the size
    // above guarantees it is long enough.
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), pair.got_b.begin()));
    EXPECT_EQ(pair.got_b.back(), large);
    EXPECT_EQ(pair.got_a.front(), frames[1]);
    EXPECT_TRUE(pair.closed_a.empty());
    EXPECT_TRUE(pair.closed_b.empty());
}

// The other end's going, or its sending what is not a frame, is said once,
// from the main loop, and nothing is sent after.
TEST(PagesLink, SaysOnceThatTheOtherEndWent) {
    {
        LinkPair pair;
        pair.a.reset();
        // Still empty because the context has not been iterated since the reset.
        EXPECT_TRUE(pair.closed_b.empty());
        ASSERT_TRUE(run_until([&] { return !pair.closed_b.empty(); }));
        EXPECT_EQ(pair.closed_b, std::vector<std::string>{"the other end closed the link"});
        EXPECT_FALSE(pair.b->is_open());
        pair.b->send(sample_frames()[0]);
        // The condition never holds, so this simply runs the loop for 0.2 seconds, giving a second
        // report time to show up.
        run_until([] { return false; }, 0.2);
        EXPECT_EQ(pair.closed_b.size(), 1U);
    }
    {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        std::vector<std::string> closed;
        PagesLink link(ends[0], {.frame = [](PagesFrame) {},
                                 .closed = [&](std::string r) { closed.push_back(std::move(r)); }});
        // The first four bytes claim a length of 3, less than a header, so the link gives up on
        // the stream although 32 bytes came.
        const std::string junk = with_le(std::string(32, '\0'), 0, 3);
        ASSERT_EQ(::write(ends[1], junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
        ASSERT_TRUE(run_until([&] { return !closed.empty(); }));
        EXPECT_EQ(closed, std::vector<std::string>{"the other end sent a frame of 3 bytes"});
        ::close(ends[1]);
    }
}

// A handler may let the link go: from a frame, with more frames behind it in
// the same read, and from the word that the other end went.
TEST(PagesLink, AHandlerMayLetTheLinkGo) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::unique_ptr<PagesLink> link;
    int frames = 0;
    // The handler captures `link` by reference, so it sees the pointer assigned here. It counts
    // before the reset, which destroys the link while that link is still delivering.
    link = std::make_unique<PagesLink>(ends[0], PagesLink::Events{
        .frame = [&](PagesFrame) { ++frames; link.reset(); },
        .closed = [](std::string) { ADD_FAILURE() << "closed after being let go"; }});
    const std::string two = encode_all({sample_frames()[0], sample_frames()[1]});
    ASSERT_EQ(::write(ends[1], two.data(), two.size()), static_cast<ssize_t>(two.size()));
    ASSERT_TRUE(run_until([&] { return link == nullptr; }));
    // Both frames were written at once, yet the second must not be delivered after the link is
    // gone.
    EXPECT_EQ(frames, 1);
    ::close(ends[1]);

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    link = std::make_unique<PagesLink>(ends[0], PagesLink::Events{
        .frame = [](PagesFrame) {}, .closed = [&](std::string) { link.reset(); }});
    ::close(ends[1]);
    // `link` was set just above, so it can be null here only because the closed handler ran.
    EXPECT_TRUE(run_until([&] { return link == nullptr; }));
}

}  // namespace
}  // namespace tawnlit::shell
