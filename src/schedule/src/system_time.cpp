/*
 * Converts Windows file times to Unix seconds and UTF-16 to UTF-8 by arithmetic alone, keeping no
 * state. The text conversion settles surrogates first, so the encoder receives only whole code
 * points.
 */
#include "system_time.h"

namespace tawnlit {

namespace {

constexpr std::int64_t unix_epoch_file_time = 116'444'736'000'000'000;
constexpr std::int64_t file_time_per_second = 10'000'000;
constexpr char32_t replacement_character = 0xFFFD;

// Expects a code point that is no surrogate and at most 0x10FFFF; neither is checked. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    const auto byte = [&out](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

double unix_seconds_from_file_time(std::int64_t file_time) {
    if (file_time < unix_epoch_file_time) {
        return 0.0;
    }
    const std::int64_t since_epoch = file_time - unix_epoch_file_time;
    // Split while still an integer: present-day counts exceed 2^53, beyond which a double cannot
    // hold each integer. 15,000,000 intervals give 1 whole second and 500,000,000 ns, so 1.5.
    const std::int64_t whole = since_epoch / file_time_per_second;
    const std::int64_t nanoseconds = since_epoch % file_time_per_second * 100;
    return static_cast<double>(whole) + static_cast<double>(nanoseconds) / 1e9;
}

std::string system_time::utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate without a low one
        // after it is replaced alone, and the next unit is read afresh.
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(out, replacement_character);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace tawnlit
