// The Unicode text steps of the city search: white-space trimming and the full
// lower-case mapping, both by ICU's Unicode data, with ASCII fast paths that
// give the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tawnlit::city_text {

// `text` without the characters of the Unicode property White_Space at either
// end. Bytes that are not well-formed UTF-8 count as non-white. Pure.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// `text` under the full Unicode lower-case mapping of the root locale (one
// character may become several; capital sigma becomes final sigma at the end
// of a word), appended to `out`. Ill-formed UTF-8 is copied as it is. Pure.
void append_lower_case(std::string_view text, std::string& out);

// The number of Unicode scalar values in UTF-8 text (an ill-formed byte
// counts as one). Pure.
[[nodiscard]] std::size_t count_scalar_values(std::string_view text);

// Whether the lower-case mapping of `text` begins with `lowered_prefix`.
// Compares the ASCII head of `text` in place and maps the whole text only when
// that head does not decide; `scratch` is working space, reused between calls
// to save allocations. Pure apart from `scratch`.
[[nodiscard]] bool lower_case_begins_with(std::string_view text, std::string_view lowered_prefix,
                                          std::string& scratch);

}  // namespace tawnlit::city_text
