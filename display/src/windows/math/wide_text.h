// Text as Windows hands it over: fixed-size UTF-16 fields, and the comparisons
// that display names and paths use.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "windows/platform.h"

namespace tawnlit {

// The UTF-16 units of a fixed field up to its first NUL (or its end).
[[nodiscard]] std::u16string_view field_text(std::span<const char16_t> field);

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

// A fixed field's text, decoded as above.
template <std::size_t N>
[[nodiscard]] std::string field_to_utf8(const WideField<N>& field) {
    return utf16_to_utf8(field_text(field));
}

// UTF-8 to UTF-16; every byte that does not start a valid sequence becomes U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

// Fills a fixed field with as much of `text` as fits before a terminating NUL
// (the rest of the field is zero).
template <std::size_t N>
void fill_field(WideField<N>& field, std::string_view utf8) {
    field.fill(0);
    const std::u16string wide = utf8_to_utf16(utf8);
    for (std::size_t i = 0; i < wide.size() && i + 1 < N; ++i) field[i] = wide[i];
}

// Equal when of the same length and equal but for the case of A-Z / a-z.
[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace tawnlit
