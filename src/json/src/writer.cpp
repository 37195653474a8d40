/*
 * Writes a Value tree as JSON text, either compact or indented. Both forms recurse through arrays
 * and objects, appending to one shared output string, and pass everything else to append_scalar.
 * Strings and object keys go through append_string, which adds the quotes and escapes, so the two
 * forms differ only in white space.
 */
#include "tawnlit/json/json.h"

#include <cstddef>

namespace tawnlit::json {

namespace {

constexpr std::size_t indent_width = 2;

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_number(std::string& out, const Value& value) {
    // Integers are copied from their stored text, so digits beyond a double's precision survive.
    // Other numbers are formatted afresh from the double: 1.50 is written as 1.5 and 1e2 as 100.0.
    if (value.is_integer()) {
        out += value.number_text();
    } else {
        append_double(out, value.as_double());
    }
}

void append_scalar(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
        case Kind::Number: append_number(out, value); break;
        case Kind::String: append_string(out, value.as_string()); break;
        // Nothing to write: both callers deal with containers before they come here.
        case Kind::Array:
        case Kind::Object: break;
    }
}

void append_compact(std::string& out, const Value& value) {
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Value& element : value.as_array()) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_compact(out, element);
        }
        out += ']';
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const Member& member : value.as_object()) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_string(out, member.key);
            out += ':';
            append_compact(out, member.value);
        }
        out += '}';
    } else {
        append_scalar(out, value);
    }
}

// Writes `value` whose first line has already been indented to `level`;
// nested lines are indented to `level + 1` and the closing bracket to `level`.
void append_pretty(std::string& out, const Value& value, std::size_t level) {
    const bool is_array = value.is_array();
    if (!is_array && !value.is_object()) {
        append_scalar(out, value);
        return;
    }
    const std::size_t count = is_array ? value.as_array().size() : value.as_object().size();
    // Empty containers stay on one line, with no line break between the brackets.
    if (count == 0) {
        out += is_array ? "[]" : "{}";
        return;
    }
    out += is_array ? "[\n" : "{\n";
    // At level 1 the nested lines get four spaces and the closing bracket two.
    const std::size_t inner = (level + 1) * indent_width;
    for (std::size_t i = 0; i < count; ++i) {
        out.append(inner, ' ');
        if (is_array) {
            append_pretty(out, value.as_array()[i], level + 1);
        } else {
            const Member& member = value.as_object()[i];
            append_string(out, member.key);
            out += ": ";
            append_pretty(out, member.value, level + 1);
        }
        // No comma after the last entry, since JSON does not allow one.
        if (i + 1 < count) {
            out += ',';
        }
        out += '\n';
    }
    out.append(level * indent_width, ' ');
    out += is_array ? ']' : '}';
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += '"';
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Bytes of 0x80 and above need no escape, so UTF-8 text passes through unchanged.
        if (!needs_escape(c)) {
            continue;
        }
        // Copies the pending run in one piece, then restarts after the escaped byte. For a"b the
        // run a is copied, the quote is escaped, and b is left for the append after the loop.
        out.append(s, run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex_digits[c >> 4];
                out += hex_digits[c & 0x0F];
                break;
        }
    }
    // Copies what follows the last escape, or the whole string if nothing was escaped.
    out.append(s, run_start);
    out += '"';
}

std::string write_compact(const Value& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

std::string write_pretty(const Value& value) {
    std::string out;
    append_pretty(out, value, 0);
    return out;
}

}  // namespace tawnlit::json
