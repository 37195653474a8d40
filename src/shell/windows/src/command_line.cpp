/*
 * Joins separate arguments into one Windows command line, quoting where needed so that the usual
 * argv parsing gets each back unchanged.
 */
#include "command_line.h"

namespace tawnlit::shell {

std::wstring quote_argument(std::wstring_view argument, bool always_quote) {
    // An empty argument needs quotes too, or it would vanish from the line.
    const bool plain = !argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos;
    if (plain && !always_quote) {
        return std::wstring(argument);
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each stands for half.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring join_arguments(std::span<const std::wstring> arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) {
            line += L' ';
        }
        line += quote_argument(argument);
    }
    return line;
}

}  // namespace tawnlit::shell
