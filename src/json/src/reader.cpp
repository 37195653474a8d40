/*
 * Parses JSON text into a Value tree by recursive descent, or stops at the first error with a
 * description and a position. parse hands the text to a Reader, whose parse_document reads one
 * value and insists that only white space follows. The parsing methods share the cursor pos_ and
 * the line bookkeeping: each starts with pos_ on its token and, on success, leaves it just past
 * the end. Errors travel back through std::expected, so callers test a result before using it. The
 * helpers ahead of the class handle hex digits, UTF-8 and the difference between underflow and
 * overflow.
 */
#include "tawnlit/json/json.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>
#include <utility>

namespace tawnlit::json {

namespace {

constexpr std::string_view eof_in_value = "EOF while parsing a value";
constexpr std::string_view eof_in_string = "EOF while parsing a string";
constexpr std::string_view eof_in_list = "EOF while parsing a list";
constexpr std::string_view eof_in_object = "EOF while parsing an object";
constexpr std::string_view expected_value = "expected value";
constexpr std::string_view invalid_literal = "invalid literal";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view number_out_of_range = "number out of range";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view invalid_code_point = "invalid unicode code point";
constexpr std::string_view control_character = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view invalid_utf8 = "invalid UTF-8";
constexpr std::string_view key_not_string = "key must be a string";
constexpr std::string_view expected_colon = "expected `:`";
constexpr std::string_view expected_list_separator = "expected `,` or `]`";
constexpr std::string_view expected_object_separator = "expected `,` or `}`";
constexpr std::string_view trailing_comma = "trailing comma";
constexpr std::string_view trailing_characters = "trailing characters";
constexpr std::string_view recursion_limit = "recursion limit exceeded";
constexpr std::string_view byte_order_mark = "unexpected byte-order mark";

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything that is not a hex digit; parse_hex4 relies on that to refuse the escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Does not check cp itself: parse_escape has already refused lone surrogates and joined pairs. The
// lead byte carries the top bits and each later byte six more, so U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at the start of `s` (whose first
// byte is 0x80 or above), or 0 when it is ill-formed: overlong forms, encoded
// surrogates, code points above U+10FFFF and truncated sequences are refused.
std::size_t utf8_sequence_length(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // Most lead bytes allow 80 to BF as the second byte. The four exceptions below narrow that
    // range: E0 and F0 raise the lower bound to shut out overlong forms, ED lowers the upper bound
    // to shut out surrogates, and F4 lowers it to stop at U+10FFFF.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        // Bytes 80 to BF can only continue a sequence, C0 and C1 could only start overlong forms,
        // and F5 and above would pass U+10FFFF.
        return 0;
    }
    // The size test has to come first, since it keeps byte(1) and the loop below from reading past
    // the end of the view.
    if (s.size() < length || byte(1) < second_low || byte(1) > second_high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// For a number that from_chars found out of range: true when its magnitude is
// below one, so that it underflowed rather than overflowed. `text` matches the
// JSON number grammar.
bool is_below_one(std::string_view text) {
    if (text.front() == '-') {
        text.remove_prefix(1);
    }
    const std::size_t fraction_at = text.find('.');
    const std::size_t exponent_at = text.find_first_of("eE");
    // npos is the largest size_t, so min picks whichever mark comes first, or the whole text when
    // there is neither a point nor an exponent.
    const std::string_view whole = text.substr(0, std::min(fraction_at, exponent_at));
    std::string_view fraction;
    if (fraction_at != std::string_view::npos) {
        fraction = text.substr(fraction_at + 1, exponent_at == std::string_view::npos
                                                    ? std::string_view::npos
                                                    : exponent_at - fraction_at - 1);
    }
    // Saturate the exponent: anything beyond this decides the question alone.
    constexpr std::int64_t exponent_cap = std::int64_t{1} << 48;
    std::int64_t exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = text.substr(exponent_at + 1);
        bool negative = false;
        if (digits.front() == '+' || digits.front() == '-') {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        for (const char c : digits) {
            // Clamping after each digit keeps the running product well inside 64 bits, however
            // many digits the exponent has.
            exponent = std::min(exponent * 10 + (c - '0'), exponent_cap);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // Decimal position of the first significant digit (value ~ 10^position).
    std::int64_t position = 0;
    if (whole != "0") {
        // The grammar bars leading zeros, so the first digit here is significant: 123 has position
        // 2.
        position = static_cast<std::int64_t>(std::min<std::size_t>(whole.size(), exponent_cap)) - 1;
    } else {
        const std::size_t first = fraction.find_first_not_of('0');
        // For 0.001 first is 2 and the position is -3. If the fraction has no nonzero digit, first
        // is npos and is clamped to the cap; the position is then so low that even a capped
        // exponent leaves the sum below zero.
        position = -static_cast<std::int64_t>(std::min<std::size_t>(first, exponent_cap)) - 1;
    }
    // 1e-400 gives 0 - 400, an underflow; 1e400 gives 400, an overflow. Long digit runs count too:
    // 0.001e2 gives -3 + 2, still below one.
    return position + exponent < 0;
}

}  // namespace

namespace detail {

// Recursive descent over the text; recursion is bounded by max_depth.
class Reader {
public:
    // Keeps only a view, so the text must outlive the Reader.
    explicit Reader(std::string_view text) : text_(text) {}

    // Meant for a single call on each Reader, because the cursor and line count are not reset. A
    // leading byte-order mark is an error rather than being skipped, and empty or blank text fails
    // in parse_value with the end-of-input message.
    std::expected<Value, ParseError> parse_document() {
        if (text_.starts_with(utf8_byte_order_mark)) {
            return fail(byte_order_mark);
        }
        skip_white_space();
        auto value = parse_value(0);
        if (!value) {
            return value;
        }
        skip_white_space();
        if (!at_end()) {
            return fail(trailing_characters);
        }
        return value;
    }

private:
    using Result = std::expected<Value, ParseError>;

    [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
    [[nodiscard]] char peek() const { return text_[pos_]; }

    // Columns start at 1 and count bytes, not characters. The offset must lie on the current line,
    // because only that line's start is remembered: with line_start_ 10, offset 12 is column 3.
    // The column is capped so that it fits 32 bits.
    [[nodiscard]] Position position_of(std::size_t offset) const {
        constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
        return Position{line_, static_cast<std::uint32_t>(std::min(offset - line_start_ + 1, limit))};
    }
    [[nodiscard]] Position position() const { return position_of(pos_); }

    // For errors that should point to where a token began, when pos_ has already moved into it;
    // fail reports the cursor's own position.
    [[nodiscard]] std::unexpected<ParseError> fail_at(std::string_view description, Position where) const {
        return std::unexpected(ParseError{std::string(description), where});
    }
    [[nodiscard]] std::unexpected<ParseError> fail(std::string_view description) const {
        return fail_at(description, position());
    }

    // The one place that advances line_ and line_start_. That is enough because a raw newline
    // inside a string is refused as a control character and no other token can contain one. A
    // carriage return counts as plain white space and does not start a line.
    void skip_white_space() {
        while (!at_end()) {
            const char c = peek();
            if (c == '\n') {
                if (line_ < std::numeric_limits<std::uint32_t>::max()) {
                    ++line_;
                }
                line_start_ = pos_ + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    // `depth` counts the arrays and objects that enclose this value.
    Result parse_value(int depth) {
        if (at_end()) {
            return fail(eof_in_value);
        }
        // Taken before parsing, since the cursor will have moved past the value by the time the
        // position is stored.
        const Position start = position();
        // The lambda gathers the result of every case, so that the position is stamped in one
        // place below.
        Result result = [&]() -> Result {
            switch (peek()) {
                case 'n': return parse_literal("null", Value::null());
                case 't': return parse_literal("true", Value::boolean(true));
                case 'f': return parse_literal("false", Value::boolean(false));
                case '"': {
                    auto s = parse_string();
                    if (!s) {
                        return std::unexpected(std::move(s.error()));
                    }
                    return Value::string(std::move(*s));
                }
                case '[': return parse_array(depth);
                case '{': return parse_object(depth);
                default:
                    if (peek() == '-' || is_digit(peek())) {
                        return parse_number();
                    }
                    return fail(expected_value);
            }
        }();
        if (result) {
            result->position_ = start;
        }
        return result;
    }

    // Compares byte by byte, so an error points to the first byte that differs. It does not look
    // at what follows the word: in nullx the literal succeeds, and the caller then stumbles on the
    // x.
    Result parse_literal(std::string_view word, Value value) {
        for (const char expected : word) {
            if (at_end()) {
                return fail(eof_in_value);
            }
            if (peek() != expected) {
                return fail(invalid_literal);
            }
            ++pos_;
        }
        return value;
    }

    // Walks the JSON grammar by hand before any conversion, because from_chars is more lenient and
    // would take forms such as 01. Only text that has passed this walk reaches from_chars and
    // is_below_one.
    Result parse_number() {
        const std::size_t start = pos_;
        const auto digit_here = [&] { return !at_end() && is_digit(peek()); };
        const auto skip_digits = [&] {
            while (digit_here()) ++pos_;
        };
        if (peek() == '-') {
            ++pos_;
        }
        if (!digit_here()) {
            return fail(invalid_number);
        }
        if (peek() == '0') {
            ++pos_;
            if (digit_here()) {
                return fail(invalid_number);  // leading zero
            }
        } else {
            skip_digits();
        }
        // Decided by spelling, not by value: 100 is an integer, while 100.0 and 1e2 are not.
        bool integer = true;
        if (!at_end() && peek() == '.') {
            integer = false;
            ++pos_;
            if (!digit_here()) {
                return fail(invalid_number);
            }
            skip_digits();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) {
                ++pos_;
            }
            if (!digit_here()) {
                return fail(invalid_number);
            }
            skip_digits();
        }

        const std::string_view text = text_.substr(start, pos_ - start);
        double number = 0.0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
        // from_chars reports the same error for too large and too small. A tiny number such as
        // -1e-400 is accepted as a zero of the same sign, while 1e400 fails; that error points to
        // the start of the number because pos_ is already past it.
        if (parsed.ec == std::errc::result_out_of_range && is_below_one(text)) {
            number = text.front() == '-' ? -0.0 : 0.0;
        } else if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size()) {
            return fail_at(number_out_of_range, position_of(start));
        }
        // The fields are filled in directly because Value::number would replace the source
        // spelling with a reformatted one. The kept text lets as_int64 and as_uint64 read digits
        // that a double would round.
        Value value;
        value.kind_ = Kind::Number;
        value.number_ = number;
        value.integer_ = integer;
        value.text_ = std::string(text);
        return value;
    }

    // Reads the four hex digits of a \u escape whose 'u' is at pos_ - 1.
    std::expected<char32_t, ParseError> parse_hex4(Position escape_start) {
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) {
                return fail(eof_in_string);
            }
            const int digit = hex_value(peek());
            if (digit < 0) {
                // A bad digit is blamed on the backslash that began the escape, whereas input that
                // ends early is reported where it ends.
                return fail_at(invalid_escape, escape_start);
            }
            unit = unit * 16 + static_cast<char32_t>(digit);
            ++pos_;
        }
        return unit;
    }

    // The escape whose backslash is at pos_.
    std::expected<void, ParseError> parse_escape(std::string& out) {
        // Saved before the cursor moves, so that the errors below can point to the backslash.
        const Position escape_start = position();
        ++pos_;
        if (at_end()) {
            return fail(eof_in_string);
        }
        const char c = peek();
        ++pos_;
        switch (c) {
            case '"': out += '"'; return {};
            case '\\': out += '\\'; return {};
            case '/': out += '/'; return {};
            case 'b': out += '\b'; return {};
            case 'f': out += '\f'; return {};
            case 'n': out += '\n'; return {};
            case 'r': out += '\r'; return {};
            case 't': out += '\t'; return {};
            // Only the u escape leaves the switch; the other cases have returned by then.
            case 'u': break;
            default: return fail_at(invalid_escape, escape_start);
        }
        auto unit = parse_hex4(escape_start);
        if (!unit) {
            return std::unexpected(std::move(unit.error()));
        }
        char32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail_at(invalid_code_point, escape_start);  // lone trailing surrogate
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // parse_hex4 leaves pos_ at or before the end, so the subtraction cannot wrap, and the
            // length test guards the two reads after it.
            if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                return fail_at(invalid_code_point, escape_start);  // lone leading surrogate
            }
            // Malformed hex in the second escape is reported at that escape, but a well-formed
            // unit that is no trailing surrogate is blamed on the first.
            const Position second_start = position();
            pos_ += 2;
            auto low = parse_hex4(second_start);
            if (!low) {
                return std::unexpected(std::move(low.error()));
            }
            if (*low < 0xDC00 || *low > 0xDFFF) {
                return fail_at(invalid_code_point, escape_start);
            }
            // Each half supplies ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
            // 0x200, which is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, cp);
        return {};
    }

    // The string whose opening quote is at pos_.
    std::expected<std::string, ParseError> parse_string() {
        ++pos_;
        std::string out;
        for (;;) {
            // Plain ASCII is gathered as a run and copied in one append. The run ends at a quote,
            // a backslash, a control character or a byte of 0x80 or above, and the code below
            // deals with that byte before the next run begins.
            const std::size_t run_start = pos_;
            while (!at_end()) {
                const auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                    break;
                }
                ++pos_;
            }
            out.append(text_, run_start, pos_ - run_start);
            if (at_end()) {
                return fail(eof_in_string);
            }
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                // Steps over the closing quote, so the caller resumes right after the string.
                ++pos_;
                return out;
            }
            if (c == '\\') {
                if (auto escaped = parse_escape(out); !escaped) {
                    return std::unexpected(std::move(escaped.error()));
                }
            } else if (c < 0x20) {
                return fail(control_character);
            } else {
                // Checks and copies one multi-byte sequence at a time. A zero length must be
                // refused here, since the cursor would otherwise stay put and the loop would not
                // end.
                const std::size_t length = utf8_sequence_length(text_.substr(pos_));
                if (length == 0) {
                    return fail(invalid_utf8);
                }
                out.append(text_, pos_, length);
                pos_ += length;
            }
        }
    }

    // Shared start of arrays and objects. The outermost container has depth 0, so max_depth nested
    // containers are accepted and the next one is refused at its opening bracket. On success the
    // returned Value is only a placeholder, and the cursor is on the first byte after the white
    // space.
    Result open_container(int depth) {
        if (depth >= max_depth) {
            return fail(recursion_limit);
        }
        ++pos_;
        skip_white_space();
        return Value{};
    }

    Result parse_array(int depth) {
        if (auto opened = open_container(depth); !opened) {
            return opened;
        }
        Value array = Value::array();
        if (at_end()) {
            return fail(eof_in_list);
        }
        // An empty array has to be settled before the loop, which expects an element.
        if (peek() == ']') {
            ++pos_;
            return array;
        }
        for (;;) {
            auto element = parse_value(depth + 1);
            if (!element) {
                return element;
            }
            array.elements_.push_back(std::move(*element));
            skip_white_space();
            if (at_end()) {
                return fail(eof_in_list);
            }
            if (peek() == ']') {
                ++pos_;
                return array;
            }
            if (peek() != ',') {
                return fail(expected_list_separator);
            }
            ++pos_;
            skip_white_space();
            // Catches [1,] at the bracket, where parse_value would only say that it expected a
            // value. If the text ends after the comma, parse_value reports the missing value on
            // the next pass.
            if (!at_end() && peek() == ']') {
                return fail(trailing_comma);
            }
        }
    }

    Result parse_object(int depth) {
        if (auto opened = open_container(depth); !opened) {
            return opened;
        }
        Value object = Value::object();
        if (at_end()) {
            return fail(eof_in_object);
        }
        if (peek() == '}') {
            ++pos_;
            return object;
        }
        for (;;) {
            // Matters from the second pass on, when the text ends right after a comma; the first
            // pass was checked before the loop.
            if (at_end()) {
                return fail(eof_in_object);
            }
            if (peek() != '"') {
                return fail(key_not_string);
            }
            // Recorded before parse_string moves on, and stored in the Member so that later
            // messages can point to the key.
            const Position key_position = position();
            auto key = parse_string();
            if (!key) {
                return std::unexpected(std::move(key.error()));
            }
            skip_white_space();
            if (at_end()) {
                return fail(eof_in_object);
            }
            if (peek() != ':') {
                return fail(expected_colon);
            }
            ++pos_;
            skip_white_space();
            auto value = parse_value(depth + 1);
            if (!value) {
                return value;
            }
            // Members keep their source order and repeated keys are all stored; Value::find then
            // returns the first.
            object.members_.push_back(Member{std::move(*key), key_position, std::move(*value)});
            skip_white_space();
            if (at_end()) {
                return fail(eof_in_object);
            }
            if (peek() == '}') {
                ++pos_;
                return object;
            }
            if (peek() != ',') {
                return fail(expected_object_separator);
            }
            ++pos_;
            skip_white_space();
            if (!at_end() && peek() == '}') {
                return fail(trailing_comma);
            }
        }
    }

    std::string_view text_;
    // Byte offset of the next unread byte; it may equal the size of the text, so at_end must be
    // checked before peek.
    std::size_t pos_ = 0;
    // Offset of the first byte of line line_, from which columns are measured. The two change
    // together in skip_white_space, except that line_ stops at its maximum.
    std::size_t line_start_ = 0;
    std::uint32_t line_ = 1;
};

}  // namespace detail

std::expected<Value, ParseError> parse(std::string_view text) {
    return detail::Reader(text).parse_document();
}

}  // namespace tawnlit::json
