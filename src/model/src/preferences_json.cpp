// Each record is described once, as a table of (key, member, codec); the same
// table drives the writer, the object reader and the array reader, so the key
// names, their order and the value forms cannot drift apart.
#include "tawnlit/model/preferences_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace tawnlit {

namespace {

template <class T>
using Read = std::expected<T, JsonReadError>;

// What was found, in the words of the error texts.
std::string found_text(const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::Null: return "null";
        case json::Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case json::Kind::Number:
            return (value.is_integer() ? "integer `" : "floating point `") + value.number_text() + "`";
        case json::Kind::String: return "string \"" + value.as_string() + "\"";
        case json::Kind::Array: return "sequence";
        case json::Kind::Object: return "map";
    }
    // Reached only for a kind outside the cases above. The switch has no default, which lets a
    // compiler point out a kind that was added.
    return "value";
}

// For a value of the wrong JSON type, placed at that value. The string "x" where a boolean belongs
// gives: invalid type: string "x", expected a boolean.
JsonReadError invalid_type(const json::Value& value, std::string_view expected) {
    return {"invalid type: " + found_text(value) + ", expected " + std::string(expected), value.position()};
}

// For a value of the right type whose content is refused, such as an integer out of range or an
// object with the wrong number of keys.
JsonReadError invalid_value(const json::Value& value, std::string_view expected) {
    return {"invalid value: " + found_text(value) + ", expected " + std::string(expected), value.position()};
}

// ---- Codecs: the JSON form of one member type. --------------------------------

struct BoolCodec {
    static json::Value write(bool b) { return json::Value::boolean(b); }
    static Read<bool> read(const json::Value& value) {
        if (!value.is_bool()) {
            return std::unexpected(invalid_type(value, "a boolean"));
        }
        return value.as_bool();
    }
};

// Integers must be written as integers: 420.0 or 4.2e2 is refused, and so is a
// value outside the member's range.
template <class Int>
struct IntegerCodec {
    // The name used in error texts. It looks only at the sign, so the template suits 32-bit types;
    // another width would be misnamed.
    static constexpr std::string_view expected = std::is_signed_v<Int> ? "i32" : "u32";

    static json::Value write(Int i) { return json::Value::integer(static_cast<std::int64_t>(i)); }
    static Read<Int> read(const json::Value& value) {
        if (!value.is_number() || !value.is_integer()) {
            return std::unexpected(invalid_type(value, expected));
        }
        const std::optional<std::int64_t> wide = value.as_int64();
        // Compared in 64 bits, before the cast could wrap. For a u32, 4294967295 passes while
        // 4294967296 and -1 are refused; an integer that as_int64 cannot give counts as out of
        // range too.
        if (!wide || *wide < std::numeric_limits<Int>::min() || *wide > std::numeric_limits<Int>::max()) {
            return std::unexpected(invalid_value(value, expected));
        }
        return static_cast<Int>(*wide);
    }
};

struct F64Codec {
    // A value that is not finite has no JSON number: it is null, in the built
    // value as in the text.
    static json::Value write(double d) { return std::isfinite(d) ? json::Value::number(d) : json::Value::null(); }
    static Read<double> read(const json::Value& value) {
        // Integers are accepted, so 4000 and 4000.0 both read as a double. Null is refused; a
        // member that may be null is wrapped in OptionalCodec.
        if (!value.is_number()) {
            return std::unexpected(invalid_type(value, "f64"));
        }
        return value.as_double();
    }
};

struct StringCodec {
    static json::Value write(const std::string& s) { return json::Value::string(s); }
    static Read<std::string> read(const json::Value& value) {
        if (!value.is_string()) {
            return std::unexpected(invalid_type(value, "a string"));
        }
        return value.as_string();
    }
};

template <class Codec>
struct OptionalCodec {
    template <class T>
    static json::Value write(const std::optional<T>& value) {
        // An absent value and a number that is not finite look alike in JSON: a pause_until
        // holding infinity is written as null and reads back as absent.
        return value ? Codec::write(*value) : json::Value::null();
    }
    // The value type is taken from what Codec::read returns, so the wrapped codec must declare
    // that type; its body may come later, as with RecordCodec.
    static auto read(const json::Value& value) -> Read<std::optional<typename decltype(Codec::read(value))::value_type>> {
        if (value.is_null()) {
            return std::nullopt;
        }
        auto inner = Codec::read(value);
        if (!inner) {
            return std::unexpected(std::move(inner.error()));
        }
        return std::optional(std::move(*inner));
    }
};

template <class Codec>
struct ListCodec {
    template <class T>
    static json::Value write(const std::vector<T>& list) {
        std::vector<json::Value> elements;
        elements.reserve(list.size());
        for (const T& element : list) {
            elements.push_back(Codec::write(element));
        }
        return json::Value::array(std::move(elements));
    }
    static auto read(const json::Value& value) -> Read<std::vector<typename decltype(Codec::read(value))::value_type>> {
        if (!value.is_array()) {
            return std::unexpected(invalid_type(value, "a sequence"));
        }
        std::vector<typename decltype(Codec::read(value))::value_type> list;
        list.reserve(value.as_array().size());
        for (const json::Value& element : value.as_array()) {
            auto read_element = Codec::read(element);
            // The first element that fails ends the read with its own error and position; no
            // partial list is returned.
            if (!read_element) {
                return std::unexpected(std::move(read_element.error()));
            }
            list.push_back(std::move(*read_element));
        }
        return list;
    }
};

// An object of any keys; a key given twice keeps its last value. Written in
// key order, which the map keeps.
template <class Codec>
struct MapCodec {
    static json::Value write(const CustomPhases& map) {
        json::Value object = json::Value::object();
        for (const auto& [key, element] : map) {
            object.add(key, Codec::write(element));
        }
        return object;
    }
    static Read<CustomPhases> read(const json::Value& value) {
        if (!value.is_object()) {
            return std::unexpected(invalid_type(value, "a map"));
        }
        CustomPhases map;
        // Keys are free text here and are not compared with the profile names. Each value is read
        // before it is stored, so a bad one fails the read even if a later duplicate would replace
        // it.
        for (const json::Member& member : value.as_object()) {
            auto element = Codec::read(member.value);
            if (!element) {
                return std::unexpected(std::move(element.error()));
            }
            map.insert_or_assign(member.key, std::move(*element));
        }
        return map;
    }
};

// A unit enumeration: its name as a string, or {"name": null}.
template <class Enum, std::size_t count>
Read<Enum> read_enum(const json::Value& value, const std::array<Enum, count>& values,
                     std::string_view (*name_of)(Enum), std::string_view other_type_expected) {
    // Filled in the order of values, so the index found for a name picks the matching enumerator.
    // Taking the names from name_of keeps reading and writing on the same spelling.
    std::array<std::string_view, count> names{};
    std::transform(values.begin(), values.end(), names.begin(), name_of);
    const auto index = read_named_choice(value, names, other_type_expected);
    if (!index) {
        return std::unexpected(index.error());
    }
    return values[*index];
}

// An enumerator left out of this list could be written but not read back. The order here is also
// the order of the names in error texts.
constexpr std::array modes{Mode::Manual, Mode::Schedule, Mode::Sun};
constexpr std::array profiles{Profile::Comfort, Profile::Strict};

struct ModeCodec {
    static json::Value write(Mode mode) { return json::Value::string(std::string(mode_name(mode))); }
    static Read<Mode> read(const json::Value& value) { return read_mode(value, "enum Mode"); }
};

struct ProfileCodec {
    static json::Value write(Profile profile) { return json::Value::string(std::string(profile_name(profile))); }
    static Read<Profile> read(const json::Value& value) { return read_profile(value, "enum Profile"); }
};

// ---- Record tables. ------------------------------------------------------------

template <class Record>
struct Field {
    std::string_view key;
    // Used for the object form only; the array form goes by min_values of the table.
    bool required;
    // Plain function pointers, so that members of different types fit into one array and the table
    // can be constexpr.
    json::Value (*write)(const Record&);
    // On success stores into the record and returns nullopt; on failure returns the error and
    // leaves the member as it was.
    std::optional<JsonReadError> (*read)(const json::Value&, Record&);
};

// Finds the record type from a pointer to one of its members, so that a table row need not repeat
// it. The general form stays undefined, so any other type fails to compile.
template <class MemberPointer>
struct MemberOf;
template <class Record, class T>
struct MemberOf<T Record::*> {
    using type = Record;
};

// Builds one table row. The member pointer is a template argument rather than a parameter, so the
// lambdas capture nothing and convert to the function pointers of Field.
template <auto member, class Codec>
constexpr Field<typename MemberOf<decltype(member)>::type> field(std::string_view key, bool required) {
    using Record = typename MemberOf<decltype(member)>::type;
    return {
        key,
        required,
        [](const Record& record) { return Codec::write(record.*member); },
        [](const json::Value& value, Record& record) -> std::optional<JsonReadError> {
            auto read_value = Codec::read(value);
            if (!read_value) {
                return std::move(read_value.error());
            }
            record.*member = std::move(*read_value);
            return std::nullopt;
        },
    };
}

constexpr bool required = true;
// A missing key leaves the member as the freshly initialised record has it.
constexpr bool defaulted = false;

// Specialised for each record with its name for error texts, the least number of values in the
// array form, the rows, and finish, the last step on a fully read record. A record without a table
// does not compile.
template <class Record>
struct RecordTable;

// Declared before the tables because rows of one record name the codec of another, such as target
// in DisplayPreset. The bodies follow the tables that they loop over.
template <class Record>
struct RecordCodec {
    static json::Value write(const Record& record);
    static Read<Record> read(const json::Value& value);
};

template <>
struct RecordTable<RawTarget> {
    static constexpr std::string_view name = "RawTarget";
    // The two required rows come first, so an array may stop after them: [4000, 0.8] is accepted
    // and leaves both flags at their defaults. A required row placed after a defaulted one would
    // break this count.
    static constexpr std::size_t min_values = 2;
    static constexpr std::array fields{
        field<&RawTarget::kelvin, F64Codec>("kelvin", required),
        field<&RawTarget::brightness, F64Codec>("brightness", required),
        field<&RawTarget::red_night, BoolCodec>("redNight", defaulted),
        field<&RawTarget::red_only, BoolCodec>("redOnly", defaulted),
    };
    // Runs for a RawTarget at any depth, so targets inside presets and phases arrive clamped too.
    // In [4000, 0.8, false, true] the last value makes red_night true as well.
    static void finish(RawTarget& target) { target = clamp_target(target); }
};

template <>
struct RecordTable<GeoLocation> {
    static constexpr std::string_view name = "GeoLocation";
    static constexpr std::size_t min_values = 4;
    static constexpr std::array fields{
        field<&GeoLocation::name, StringCodec>("name", required),
        field<&GeoLocation::latitude, F64Codec>("latitude", required),
        field<&GeoLocation::longitude, F64Codec>("longitude", required),
        field<&GeoLocation::time_zone, StringCodec>("timeZone", required),
    };
    // Coordinates and time zone are not checked on reading; normalize_preferences later drops a
    // location that is not valid.
    static void finish(GeoLocation&) {}
};

template <>
struct RecordTable<DisplayPreset> {
    static constexpr std::string_view name = "DisplayPreset";
    static constexpr std::size_t min_values = 3;
    static constexpr std::array fields{
        field<&DisplayPreset::id, StringCodec>("id", required),
        field<&DisplayPreset::name, StringCodec>("name", required),
        field<&DisplayPreset::target, RecordCodec<RawTarget>>("target", required),
    };
    static void finish(DisplayPreset&) {}
};

template <>
struct RecordTable<PhaseSettings> {
    static constexpr std::string_view name = "PhaseSettings";
    static constexpr std::size_t min_values = 3;
    static constexpr std::array fields{
        field<&PhaseSettings::day, RecordCodec<RawTarget>>("day", required),
        field<&PhaseSettings::evening, RecordCodec<RawTarget>>("evening", required),
        field<&PhaseSettings::night, RecordCodec<RawTarget>>("night", required),
    };
    static void finish(PhaseSettings&) {}
};

using I32 = IntegerCodec<std::int32_t>;

template <>
struct RecordTable<Preferences> {
    static constexpr std::string_view name = "Preferences";
    // Zero, so both {} and [] read as a record of defaults. The array form goes by position: a row
    // inserted in the middle would shift the meaning of every later value, while one at the end
    // leaves older arrays readable.
    static constexpr std::size_t min_values = 0;
    static constexpr std::array fields{
        field<&Preferences::version, IntegerCodec<std::uint32_t>>("version", defaulted),
        field<&Preferences::completed_setup, BoolCodec>("completedSetup", defaulted),
        field<&Preferences::mode, ModeCodec>("mode", defaulted),
        field<&Preferences::profile, ProfileCodec>("profile", defaulted),
        field<&Preferences::manual, RecordCodec<RawTarget>>("manual", defaulted),
        field<&Preferences::held_target, OptionalCodec<RecordCodec<RawTarget>>>("heldTarget", defaulted),
        field<&Preferences::strength, F64Codec>("strength", defaulted),
        field<&Preferences::adjust_brightness, BoolCodec>("adjustBrightness", defaulted),
        field<&Preferences::red_night, BoolCodec>("redNight", defaulted),
        field<&Preferences::location, OptionalCodec<RecordCodec<GeoLocation>>>("location", defaulted),
        field<&Preferences::weekday_bed, I32>("weekdayBed", defaulted),
        field<&Preferences::weekday_wake, I32>("weekdayWake", defaulted),
        field<&Preferences::weekend_bed, I32>("weekendBed", defaulted),
        field<&Preferences::weekend_wake, I32>("weekendWake", defaulted),
        field<&Preferences::evening_time, I32>("eveningTime", defaulted),
        field<&Preferences::morning_ramp, I32>("morningRamp", defaulted),
        field<&Preferences::evening_ramp, I32>("eveningRamp", defaulted),
        field<&Preferences::sunset_offset, I32>("sunsetOffset", defaulted),
        field<&Preferences::wind_down_minutes, I32>("windDownMinutes", defaulted),
        field<&Preferences::custom_phases, MapCodec<RecordCodec<PhaseSettings>>>("customPhases", defaulted),
        field<&Preferences::custom_presets, ListCodec<RecordCodec<DisplayPreset>>>("customPresets", defaulted),
        field<&Preferences::excluded_displays, ListCodec<StringCodec>>("excludedDisplays", defaulted),
        field<&Preferences::paused_until_resume, BoolCodec>("pausedUntilResume", defaulted),
        field<&Preferences::pause_until, OptionalCodec<F64Codec>>("pauseUntil", defaulted),
        field<&Preferences::launch_at_login, BoolCodec>("launchAtLogin", defaulted),
    };
    static void finish(Preferences&) {}
};

// Counts table rows, not struct members: a new member of Preferences needs its own row, and this
// number must then rise with it.
static_assert(RecordTable<Preferences>::fields.size() == 25, "every preference has its key");

template <class Record>
json::Value RecordCodec<Record>::write(const Record& record) {
    json::Value object = json::Value::object();
    for (const Field<Record>& f : RecordTable<Record>::fields) {
        object.add(std::string(f.key), f.write(record));
    }
    return object;
}

template <class Record>
Read<Record> RecordCodec<Record>::read(const json::Value& value) {
    using Table = RecordTable<Record>;
    constexpr std::size_t count = Table::fields.size();
    const std::string struct_name = "struct " + std::string(Table::name);
    // Members that the JSON does not mention keep what this initialisation gives them.
    Record record{};

    if (value.is_object()) {
        std::array<bool, count> seen{};
        for (const json::Member& member : value.as_object()) {
            // A key that matches no row leaves this loop with its value unread, so the type of an
            // unknown key's value cannot fail the read.
            for (std::size_t i = 0; i < count; ++i) {
                if (Table::fields[i].key != member.key) {
                    continue;
                }
                // Unlike in MapCodec, a repeated key is an error, placed at the second key rather
                // than at its value.
                if (seen[i]) {
                    return std::unexpected(
                        JsonReadError{"duplicate field `" + member.key + "`", member.key_position});
                }
                seen[i] = true;
                if (auto error = Table::fields[i].read(member.value, record)) {
                    return std::unexpected(std::move(*error));
                }
                break;
            }
        }
        // Runs after the members, so a bad value is reported before a missing key. Of several
        // missing keys the first in table order is named, at the position of the object:
        // {"kelvin": 4000} gives missing field `brightness`.
        for (std::size_t i = 0; i < count; ++i) {
            if (Table::fields[i].required && !seen[i]) {
                return std::unexpected(
                    JsonReadError{"missing field `" + std::string(Table::fields[i].key) + "`", value.position()});
            }
        }
    } else if (value.is_array()) {
        const std::vector<json::Value>& values = value.as_array();
        // Must come before the loop, which uses the value's index to pick a table row. A RawTarget
        // with five values fails at its fifth with invalid length 5.
        if (values.size() > count) {
            return std::unexpected(JsonReadError{
                "invalid length " + std::to_string(values.size()) + ", expected fewer elements in array",
                values[count].position()});
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (auto error = Table::fields[i].read(values[i], record)) {
                return std::unexpected(std::move(*error));
            }
        }
        // Checked after the values, so ["x"] as a RawTarget reports the string and not the length.
        // [4000] gives: invalid length 1, expected struct RawTarget with 4 elements. The text
        // names the full row count, although two values are enough.
        if (values.size() < Table::min_values) {
            return std::unexpected(JsonReadError{"invalid length " + std::to_string(values.size()) + ", expected " +
                                                 struct_name + " with " + std::to_string(count) + " elements",
                                             value.position()});
        }
    } else {
        return std::unexpected(invalid_type(value, struct_name));
    }

    // Reached only after every check has passed; each failure above has already returned.
    Table::finish(record);
    return record;
}

// Joins description and position into one text at the outermost level; nested codecs pass the
// JsonReadError up unchanged. read_mode and read_profile do not come through here and hand out the
// structured error itself.
template <class Record>
std::expected<Record, std::string> read_with_message(const json::Value& value) {
    auto record = RecordCodec<Record>::read(value);
    if (!record) {
        return std::unexpected(json::describe_at(record.error().description, record.error().position));
    }
    return std::move(*record);
}

}  // namespace

json::Value preferences_to_json(const Preferences& prefs) { return RecordCodec<Preferences>::write(prefs); }
json::Value raw_target_to_json(const RawTarget& target) { return RecordCodec<RawTarget>::write(target); }
json::Value geo_location_to_json(const GeoLocation& location) { return RecordCodec<GeoLocation>::write(location); }
json::Value display_preset_to_json(const DisplayPreset& preset) { return RecordCodec<DisplayPreset>::write(preset); }
json::Value phase_settings_to_json(const PhaseSettings& phases) { return RecordCodec<PhaseSettings>::write(phases); }

std::expected<Preferences, std::string> preferences_from_json(const json::Value& value) {
    return read_with_message<Preferences>(value);
}
std::expected<RawTarget, std::string> raw_target_from_json(const json::Value& value) {
    return read_with_message<RawTarget>(value);
}
std::expected<GeoLocation, std::string> geo_location_from_json(const json::Value& value) {
    return read_with_message<GeoLocation>(value);
}
std::expected<DisplayPreset, std::string> display_preset_from_json(const json::Value& value) {
    return read_with_message<DisplayPreset>(value);
}
std::expected<PhaseSettings, std::string> phase_settings_from_json(const json::Value& value) {
    return read_with_message<PhaseSettings>(value);
}

std::string unknown_variant_text(std::string_view text, std::span<const std::string_view> names) {
    const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    std::string accepted;
    // An empty list still gives a complete sentence, and testing the size first keeps the indexing
    // below within the list.
    if (names.empty()) {
        accepted = "no variant";
    } else if (names.size() == 1) {
        accepted = quoted(names[0]);
    } else if (names.size() == 2) {
        accepted = quoted(names[0]) + " or " + quoted(names[1]);
    } else {
        accepted = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            accepted += (i == 0 ? "" : ", ") + quoted(names[i]);
        }
    }
    return "unknown variant `" + std::string(text) + "`, expected " + accepted;
}

std::expected<std::size_t, JsonReadError> read_named_choice(const json::Value& value,
                                                            std::span<const std::string_view> names,
                                                            std::string_view other_type_expected) {
    // Shared by the string and the object form. The position is passed in, so an unknown name is
    // reported at the string itself or at the object's key.
    const auto known = [&](const std::string& text, json::Position position) -> Read<std::size_t> {
        const auto found = std::find(names.begin(), names.end(), text);
        if (found == names.end()) {
            return std::unexpected(JsonReadError{unknown_variant_text(text, names), position});
        }
        return static_cast<std::size_t>(found - names.begin());
    };
    if (value.is_string()) {
        return known(value.as_string(), value.position());
    }
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, other_type_expected));
    }
    const std::vector<json::Member>& members = value.as_object();
    // Guards the uses of front below, which need a member: {} fails here, as does an object with
    // two keys.
    if (members.size() != 1) {
        return std::unexpected(invalid_value(value, "map with a single key"));
    }
    auto index = known(members.front().key, members.front().key_position);
    // The name is judged before its value: {"foo": 1} reports the unknown name, {"sun": 1} the
    // value that is not null. An error already in index skips this test and is returned below.
    if (index && !members.front().value.is_null()) {
        return std::unexpected(invalid_type(members.front().value, "unit variant"));
    }
    return index;
}

std::expected<Mode, JsonReadError> read_mode(const json::Value& value, std::string_view other_type_expected) {
    // The names come from modes through mode_name; the caller's words appear only in the error for
    // other JSON types.
    return read_enum(value, modes, &mode_name, other_type_expected);
}

std::expected<Profile, JsonReadError> read_profile(const json::Value& value, std::string_view other_type_expected) {
    return read_enum(value, profiles, &profile_name, other_type_expected);
}

std::string preferences_to_text(const Preferences& prefs) { return json::write_pretty(preferences_to_json(prefs)); }

std::expected<Preferences, std::string> preferences_from_text(std::string_view text) {
    auto parsed = json::parse(text);
    // A syntax error ends the read before any record is built, so text that breaks off midway
    // gives an error and not a partly filled record.
    if (!parsed) {
        return std::unexpected(parsed.error().message());
    }
    // Ranges outside RawTarget are not repaired on this path; load_preferences follows it with
    // normalize_preferences.
    return preferences_from_json(*parsed);
}

}  // namespace tawnlit
