/*
 * Turns a double into JSON text appended to a string. Non-finite values become null and zeros keep
 * their sign; other values get their shortest round-trip digits from std::to_chars, which are
 * split into digits and exponent and then laid out positionally or in exponent form. The writer
 * uses append_double for numbers that are not integers, and Value::number stores what
 * format_double returns.
 */
#include "tawnlit/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tawnlit::json {

namespace {

// Magnitudes from 1e-5 up to but excluding 1e16 are written positionally.
constexpr int lowest_positional_exponent = -5;
// Exclusive bound: 1e15 comes out as 1000000000000000.0 and 1e16 as 1e+16.
constexpr int first_exponent_form_exponent = 16;

}  // namespace

void append_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // -0.0 compares equal to 0.0, so signbit has to pick the text.
    if (d == 0.0) {
        out += std::signbit(d) ? "-0.0" : "0.0";
        return;
    }

    // The shortest round-trip digits, taken from the scientific form
    // ("-d.ddde+XX") and laid out by our own rules: to_chars may otherwise
    // choose positional or exponent form by length alone.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e_at = scientific.find('e');
    const bool negative = scientific.front() == '-';

    std::string digits;
    for (const char c : scientific.substr(0, e_at)) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    std::string_view exponent_text = scientific.substr(e_at + 1);
    // from_chars accepts a minus sign but no plus, so the plus has to go first.
    if (exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    if (negative) {
        out += '-';
    }
    const auto digit_count = static_cast<int>(digits.size());
    if (exponent >= lowest_positional_exponent && exponent < first_exponent_form_exponent) {
        if (exponent >= 0) {
            // Digits before the decimal point. 1500 has digits 15 and whole 4, so two zeros are
            // padded; 12.5 has digits 125 and whole 2, so the digits are split.
            const int whole = exponent + 1;
            if (digit_count <= whole) {
                out += digits;
                out.append(static_cast<std::size_t>(whole - digit_count), '0');
                out += ".0";
            } else {
                out.append(digits, 0, static_cast<std::size_t>(whole));
                out += '.';
                out.append(digits, static_cast<std::size_t>(whole));
            }
        } else {
            // 0.00025 has digits 25 and exponent -4, so three zeros come before the digits.
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }

    out += digits.front();
    if (digit_count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    char exponent_buffer[8];
    const auto exponent_end =
        std::to_chars(exponent_buffer, exponent_buffer + sizeof exponent_buffer, std::abs(exponent));
    out.append(exponent_buffer, exponent_end.ptr);
}

std::string format_double(double d) {
    std::string out;
    append_double(out, d);
    return out;
}

}  // namespace tawnlit::json
