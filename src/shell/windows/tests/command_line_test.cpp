/*
 * Checks argument quoting twice: against the exact expected text, and by letting Windows split a
 * command line built from it. Joining is compared with expected text only.
 */
#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tawnlit::shell {
namespace {

struct QuoteCase {
    const wchar_t* argument;
    const wchar_t* quoted;
};

// Backslashes are doubled only where a quote follows: the two in a\\"b become four, plus one to
// escape the quote, while back\slash stays unchanged.
constexpr QuoteCase quote_cases[] = {
    {L"--background", L"--background"},
    {L"", L"\"\""},
    {L"C:\\Program Files\\Tawnlit\\tawnlit.exe", L"\"C:\\Program Files\\Tawnlit\\tawnlit.exe\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"C:\\folder with space\\", L"\"C:\\folder with space\\\\\""},
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    {L"tab\there", L"\"tab\there\""},
    {L"back\\slash", L"back\\slash"},
};

// Every quoted form is read back by the system's own parser as the argument.
TEST(CommandLine, QuotedArgumentsReadBackUnchanged) {
    for (const QuoteCase& c : quote_cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - quote_cases));
        const std::wstring quoted = quote_argument(c.argument);
        EXPECT_EQ(quoted, c.quoted);
        // The system parses the first word by its own rules for a program name, so the argument
        // under test goes second.
        const std::wstring line = L"program.exe " + quoted;
        int count = 0;
        LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(std::wstring(parsed[1]), c.argument);
        LocalFree(parsed);
    }
}

TEST(CommandLine, AlwaysQuotedPathAndJoinedArguments) {
    // This path has no space, so the quotes come from the flag alone.
    EXPECT_EQ(quote_argument(L"C:\\Tawnlit\\tawnlit.exe", true), L"\"C:\\Tawnlit\\tawnlit.exe\"");
    const std::vector<std::wstring> arguments{L"--passive", L"--restart", L"two words"};
    EXPECT_EQ(join_arguments(arguments), L"--passive --restart \"two words\"");
    EXPECT_EQ(join_arguments({}), L"");
}

}  // namespace
}  // namespace tawnlit::shell
