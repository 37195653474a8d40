// Windows command lines: every program reads its own from one text, so each
// argument has to be quoted the way the system's parser reads it back.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tawnlit::shell {

// `argument` as one element of a command line that CommandLineToArgvW and the
// C runtime read back unchanged: as it stands when it holds no blank and no
// quote (and is not empty, or `always_quote` is set), else in quotes with the
// backslashes before a quote or the closing quote doubled. Pure.
[[nodiscard]] std::wstring quote_argument(std::wstring_view argument, bool always_quote = false);

// The arguments, each quoted as above, joined by single spaces. Pure.
[[nodiscard]] std::wstring join_arguments(std::span<const std::wstring> arguments);

}  // namespace tawnlit::shell
