/*
 * Checks both conversions, with their replacement of invalid input, and the trimming of system
 * messages, against the real Windows functions.
 */
#include "tawnlit/win32_text/win32_text.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tawnlit::win32 {
namespace {

TEST(Win32Text, TextCrossesBetweenUtf8AndUtf16) {
    EXPECT_EQ(to_wide("Settings\xe2\x80\xa6"), L"Settings\u2026");
    EXPECT_EQ(to_utf8(L"C:\\Users\\J\u00fcrgen"), "C:\\Users\\J\xc3\xbcrgen");
    EXPECT_EQ(to_wide(""), L"");
    EXPECT_EQ(to_utf8(L""), "");
    // The byte 0xFF occurs nowhere in valid UTF-8.
    EXPECT_EQ(to_wide("bad \xff byte"), L"bad \ufffd byte");
    // A high surrogate without its partner; the expected bytes are U+FFFD in UTF-8.
    EXPECT_EQ(to_utf8(std::wstring(1, static_cast<wchar_t>(0xd800))), "\xef\xbf\xbd");
}

TEST(Win32Text, SystemMessagesEndWithoutTheLineEnd) {
    const std::optional<std::string> denied = system_message(ERROR_ACCESS_DENIED);
    ASSERT_TRUE(denied);
    EXPECT_FALSE(denied->empty());
    EXPECT_NE(denied->back(), '\n');
    // A code without a message gives no value rather than an empty string.
    EXPECT_EQ(system_message(0x2badc0de), std::nullopt);
}

}  // namespace
}  // namespace tawnlit::win32
