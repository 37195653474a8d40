/*
 * Checks the mutex and window class names derived from an application id, and the byte form in
 * which arguments and a working folder are sent. A round trip through encode_handover and
 * decode_handover must give back an equal Handover, while empty, unterminated or oversized data
 * must come back as an error.
 */
#include "instance_handover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tawnlit::shell {
namespace {

// Copies the characters without adding a NUL, which is why "no end" counts as cut short.
std::vector<std::byte> bytes_of(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

TEST(InstanceHandover, NamesStayInTheUsersSession) {
    EXPECT_EQ(instance_mutex_name("app.tawnlit.desktop"), L"Local\\app.tawnlit.desktop.instance");
    EXPECT_EQ(instance_window_class("app.tawnlit.desktop"), L"app.tawnlit.desktop.instance");
}

TEST(InstanceHandover, ArgumentsAndFolderComeBackAsSent) {
    // The cases include an empty list, an argument with a space and UTF-8 text. The literal is
    // split before "e" because the hex escape would otherwise take that letter as another digit.
    const Handover cases[] = {
        {{"C:\\Tawnlit\\tawnlit.exe", "--background"}, "C:\\Users\\me"},
        {{}, ""},
        {{"", "two words", "Gr\xc3\xbc\xc3\x9f" "e"}, "D:\\\xe2\x80\xa6"},
    };
    for (const Handover& sent : cases) {
        SCOPED_TRACE(sent.working_directory);
        const auto received = decode_handover(encode_handover(sent));
        ASSERT_TRUE(received) << received.error();
        EXPECT_EQ(*received, sent);
    }
}

TEST(InstanceHandover, AnEmbeddedNulEndsThatText) {
    // The explicit length 7 keeps the NUL and what follows it (3 + 1 + 3); a plain literal would
    // stop at "one".
    const Handover sent{{std::string("one\0two", 7)}, "dir"};
    const auto received = decode_handover(encode_handover(sent));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->arguments, std::vector<std::string>{"one"});
}

TEST(InstanceHandover, MalformedDataIsRefused) {
    struct Case {
        std::vector<std::byte> data;
        const char* error;
    };
    const Case cases[] = {
        {{}, "empty"},
        {bytes_of("no end"), "cut short"},
        {std::vector<std::byte>(max_handover_bytes + 1, std::byte{0}), "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto received = decode_handover(c.data);
        ASSERT_FALSE(received);
        EXPECT_NE(received.error().find(c.error), std::string::npos) << received.error();
    }
}

}  // namespace
}  // namespace tawnlit::shell
