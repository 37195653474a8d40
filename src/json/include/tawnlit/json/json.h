// The program's one JSON module: a strict reader that keeps member order,
// duplicate keys, the integer-ness of numbers and every value's position, and
// writers for the compact form and the two-space pretty form of the settings file.
// Everything here is pure: no state, no I/O, safe on any thread for distinct
// values; failures are values, and nothing throws except on memory exhaustion.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tawnlit::json {

// 1-based line and column of the first byte of a value (or of a parse error).
// Columns count bytes.
struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    friend bool operator==(const Position&, const Position&) = default;
};

// A parse failure: a short description ("expected value", "trailing characters", ...)
// and where it happened.
struct ParseError {
    std::string description;
    Position position;
    // "{description} at line {n} column {m}"
    [[nodiscard]] std::string message() const;
};

// Builds "{description} at line {n} column {m}" for errors found above the
// reader (the record readers report their own problems in the same form).
[[nodiscard]] std::string describe_at(std::string_view description, Position position);

enum class Kind { Null, Bool, Number, String, Array, Object };

class Value;

struct Member;

namespace detail {
class Reader;
}

// A JSON value. Objects keep their members in document order, duplicates
// included; numbers keep both their double and their exact source text.
class Value {
public:
    Value();  // null
    static Value null();
    static Value boolean(bool b);
    // A floating-point number: written in the shortest round-trip form with a
    // decimal point or exponent (6500.0, 1e-6); NaN and infinities are written as null.
    // It is not an integer, even when whole: Value::number(5) is written 5.0.
    static Value number(double d);
    // An integer number, written as plain decimal.
    static Value integer(std::int64_t i);
    static Value unsigned_integer(std::uint64_t u);
    static Value string(std::string s);
    // Overloads rather than default arguments: Member is still incomplete here.
    static Value array();
    static Value array(std::vector<Value> elements);
    static Value object();
    static Value object(std::vector<Member> members);

    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool is_null() const { return kind_ == Kind::Null; }
    [[nodiscard]] bool is_bool() const { return kind_ == Kind::Bool; }
    [[nodiscard]] bool is_number() const { return kind_ == Kind::Number; }
    [[nodiscard]] bool is_string() const { return kind_ == Kind::String; }
    [[nodiscard]] bool is_array() const { return kind_ == Kind::Array; }
    [[nodiscard]] bool is_object() const { return kind_ == Kind::Object; }

    // Where the value begins in the parsed text; {1, 1} for built values.
    [[nodiscard]] Position position() const { return position_; }
    void set_position(Position p) { position_ = p; }

    // Accessors; calling one on a value of another kind is a programming error
    // (checked with an assertion), so callers test kind() first. Without
    // assertions such a call yields false, 0, an empty string or an empty container.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] double as_double() const;
    // True when the number was written (or built) without a fraction or exponent.
    [[nodiscard]] bool is_integer() const;
    // The number's text: as written in the source for parsed numbers, the plain
    // decimal for built integers, format_double's text for built doubles.
    [[nodiscard]] const std::string& number_text() const;
    // The exact integer value when the number is an integer (is_integer()) that
    // fits; nullopt for a number with a fraction or exponent, even a whole one.
    [[nodiscard]] std::optional<std::int64_t> as_int64() const;
    [[nodiscard]] std::optional<std::uint64_t> as_uint64() const;
    [[nodiscard]] const std::string& as_string() const;
    [[nodiscard]] const std::vector<Value>& as_array() const;
    [[nodiscard]] std::vector<Value>& as_array();
    [[nodiscard]] const std::vector<Member>& as_object() const;
    [[nodiscard]] std::vector<Member>& as_object();

    // First member with exactly this key, or nullptr (objects only).
    [[nodiscard]] const Value* find(std::string_view key) const;

    // Builders for array and object values. Each returns the element just added
    // (like emplace_back), valid until the container next changes.
    Value& push_back(Value element);                     // arrays
    Value& add(std::string key, Value value);            // objects; keeps duplicates

    // "null", "a boolean", "a number", "a string", "an array", "an object"
    [[nodiscard]] std::string_view kind_name() const;

private:
    friend class detail::Reader;

    Kind kind_ = Kind::Null;
    Position position_{};
    bool bool_ = false;
    bool integer_ = false;
    double number_ = 0.0;
    std::string text_;  // string contents, or the number's text
    std::vector<Value> elements_;
    std::vector<Member> members_;
};

struct Member {
    std::string key;
    Position key_position;
    Value value;
};

// Maximum nesting depth the reader accepts (arrays and objects together).
inline constexpr int max_depth = 128;

// Strict standard JSON (RFC 8259): white space only space, tab, LF and CR; no
// comments, trailing commas or byte-order mark; nothing but white space after
// the value; nesting deeper than max_depth, invalid UTF-8, lone surrogate
// escapes, raw control characters in strings and numbers beyond the range of a
// double are errors (numbers too small for a double read as zero). Lines are
// counted by LF. Pure and thread-safe; never throws on bad input (only on
// memory exhaustion) and recurses at most max_depth levels.
[[nodiscard]] std::expected<Value, ParseError> parse(std::string_view text);

// Compact form: no white space at all. Integers are written as plain decimal,
// other numbers by format_double, strings by append_string.
[[nodiscard]] std::string write_compact(const Value& value);

// Pretty form of the settings file: one member or element per line, two-space
// indent per level, LF line ends, "key": value, a non-empty container opening at
// the end of its line and closing on its own line, empty containers as {} and
// [], no line feed after the last line.
[[nodiscard]] std::string write_pretty(const Value& value);

// The number and string forms that both writers use, for callers that stream
// their own JSON.
// Shortest round-trip digits; positional for 1e-5 <= |d| < 1e16 with a ".0" for
// whole values, else exponent form with a signed exponent; NaN/inf as "null".
[[nodiscard]] std::string format_double(double d);
void append_double(std::string& out, double d);
// A quoted JSON string with the program's escapes (\" \\ \b \t \n \f \r, other
// bytes below 0x20 as \u00xx in lower-case hex, everything else as it is).
// `s` must be UTF-8: its other bytes are copied unchecked, and the reader
// refuses text that is not UTF-8.
void append_string(std::string& out, std::string_view s);

}  // namespace tawnlit::json
