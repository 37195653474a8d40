/*
 * Checks that an error code becomes readable text, with one fallback for code 0 and another for a
 * code the system has no words for.
 */
#include "win32_text.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tawnlit::shell {
namespace {

TEST(Win32Text, ErrorsReadAsTheSystemsWordsWithoutTheLineEnd) {
    const std::string denied = system_error_text(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(denied.empty());
    EXPECT_NE(denied.back(), '\n');
    EXPECT_EQ(system_error_text(0), "the system gave no reason");
    // The fallback gives the code in decimal: 0x2badc0de is 732807390.
    EXPECT_EQ(system_error_text(0x2badc0de), "error 732807390");
}

}  // namespace
}  // namespace tawnlit::shell
