/*
 * Builds and reads JSON values. A Value carries a kind tag beside its content fields: the
 * factories set the tag with the matching fields, and the accessors assert the tag before handing
 * a field out. text_ serves two kinds, holding a string's content or a number's spelling. The
 * asserts disappear under NDEBUG, so callers must check the kind first.
 */
#include "tawnlit/json/json.h"

#include <cassert>
#include <charconv>
#include <system_error>
#include <utility>

namespace tawnlit::json {

namespace {

template <typename Int>
std::string integer_text(Int i) {
    // The longest 64-bit integer takes 20 characters, sign included, so the conversion fits and
    // its error code needs no test.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, i);
    return std::string(buffer, result.ptr);
}

// Succeeds only if the whole text is consumed and the value fits Int; otherwise the result is
// empty.
template <typename Int>
std::optional<Int> parse_integer(std::string_view text) {
    Int out{};
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    if (result.ec != std::errc{} || result.ptr != end) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::string describe_at(std::string_view description, Position position) {
    std::string out(description);
    out += " at line ";
    out += integer_text(position.line);
    out += " column ";
    out += integer_text(position.column);
    return out;
}

std::string ParseError::message() const { return describe_at(description, position); }

Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value Value::null() { return Value(); }

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
}

Value Value::number(double d) {
    Value v;
    v.kind_ = Kind::Number;
    v.number_ = d;
    // Non-finite input is stored with the text null, though the kind remains Number.
    v.text_ = format_double(d);
    return v;
}

Value Value::integer(std::int64_t i) {
    Value v;
    v.kind_ = Kind::Number;
    v.integer_ = true;
    // The double may round above 2^53: 9007199254740993 becomes 9007199254740992. text_ keeps the
    // exact digits.
    v.number_ = static_cast<double>(i);
    v.text_ = integer_text(i);
    return v;
}

Value Value::unsigned_integer(std::uint64_t u) {
    Value v;
    v.kind_ = Kind::Number;
    v.integer_ = true;
    v.number_ = static_cast<double>(u);
    v.text_ = integer_text(u);
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.kind_ = Kind::String;
    v.text_ = std::move(s);
    return v;
}

Value Value::array() { return array(std::vector<Value>{}); }

Value Value::object() { return object(std::vector<Member>{}); }

Value Value::array(std::vector<Value> elements) {
    Value v;
    v.kind_ = Kind::Array;
    v.elements_ = std::move(elements);
    return v;
}

Value Value::object(std::vector<Member> members) {
    Value v;
    v.kind_ = Kind::Object;
    v.members_ = std::move(members);
    return v;
}

bool Value::as_bool() const {
    assert(is_bool());
    return bool_;
}

double Value::as_double() const {
    assert(is_number());
    return number_;
}

bool Value::is_integer() const { return is_number() && integer_; }

const std::string& Value::number_text() const {
    assert(is_number());
    return text_;
}

// Reads the spelling rather than number_, so large values stay exact. It is empty for 1.0, which
// is not spelled as an integer, and for integers out of range.
std::optional<std::int64_t> Value::as_int64() const {
    assert(is_number());
    if (!is_integer()) {
        return std::nullopt;
    }
    return parse_integer<std::int64_t>(text_);
}

std::optional<std::uint64_t> Value::as_uint64() const {
    assert(is_number());
    if (!is_integer()) {
        return std::nullopt;
    }
    // from_chars takes no minus sign for unsigned types, so negative zero needs its own case;
    // other negative integers come back empty.
    if (text_ == "-0") {
        return 0;
    }
    return parse_integer<std::uint64_t>(text_);
}

const std::string& Value::as_string() const {
    assert(is_string());
    return text_;
}

const std::vector<Value>& Value::as_array() const {
    assert(is_array());
    return elements_;
}

std::vector<Value>& Value::as_array() {
    assert(is_array());
    return elements_;
}

const std::vector<Member>& Value::as_object() const {
    assert(is_object());
    return members_;
}

std::vector<Member>& Value::as_object() {
    assert(is_object());
    return members_;
}

// A linear search that returns the first match, or null if there is none. Adding members may move
// the storage and leave the pointer dangling.
const Value* Value::find(std::string_view key) const {
    assert(is_object());
    for (const Member& member : members_) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

// The returned reference holds only until the array next reallocates.
Value& Value::push_back(Value element) {
    assert(is_array());
    return elements_.emplace_back(std::move(element));
}

// Appends without looking for an equal key, so find keeps returning the earlier member. The key
// gets a default Position, as it comes from no text.
Value& Value::add(std::string key, Value value) {
    assert(is_object());
    return members_.emplace_back(Member{std::move(key), Position{}, std::move(value)}).value;
}

std::string_view Value::kind_name() const {
    switch (kind_) {
        case Kind::Null: return "null";
        case Kind::Bool: return "a boolean";
        case Kind::Number: return "a number";
        case Kind::String: return "a string";
        case Kind::Array: return "an array";
        case Kind::Object: return "an object";
    }
    return "null";
}

}  // namespace tawnlit::json
