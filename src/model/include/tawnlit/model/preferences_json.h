// The JSON form of the preferences record and its member records: the one
// description that the settings file, the preferences patch and the state
// object share. Also the reading of a named choice, which the page actions
// share with the settings file.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "tawnlit/json/json.h"
#include "tawnlit/model/preferences.h"

namespace tawnlit {

// Writers: an object with every key of the record, in record order. Floating
// point members are json::Value::number (a value that is not finite is written
// as null), integers json::Value::integer, absent optionals null, `custom_phases`
// an object in key order. Pure.
[[nodiscard]] json::Value preferences_to_json(const Preferences& prefs);
[[nodiscard]] json::Value raw_target_to_json(const RawTarget& target);
[[nodiscard]] json::Value geo_location_to_json(const GeoLocation& location);
[[nodiscard]] json::Value display_preset_to_json(const DisplayPreset& preset);
[[nodiscard]] json::Value phase_settings_to_json(const PhaseSettings& phases);

// Readers, by the accepted form of the settings file: keys match exactly, keys
// the record does not have are skipped, a key given twice is refused, a record
// may also be an array of its values in key order, `mode` and `profile` may
// also be {"name": null}, every RawTarget goes through clamp_target, and a value
// of the wrong JSON type fails the whole read. Missing keys of Preferences take
// their defaults; the member records have required keys.
//
// The error is "{description} at line {n} column {m}", the position being that
// of the offending value in the parsed text ({1, 1} for values built in code).
// The record is not normalised. Pure.
[[nodiscard]] std::expected<Preferences, std::string> preferences_from_json(const json::Value& value);
[[nodiscard]] std::expected<RawTarget, std::string> raw_target_from_json(const json::Value& value);
[[nodiscard]] std::expected<GeoLocation, std::string> geo_location_from_json(const json::Value& value);
[[nodiscard]] std::expected<DisplayPreset, std::string> display_preset_from_json(const json::Value& value);
[[nodiscard]] std::expected<PhaseSettings, std::string> phase_settings_from_json(const json::Value& value);

// A failure to read a value: what is wrong and where the offending part of the
// value stands in the parsed text ({1, 1} for values built in code).
struct JsonReadError {
    std::string description;
    json::Position position;
};

// "unknown variant `{text}`, expected {}", {} being "`a`" for one name, "`a` or
// `b`" for two and "one of `a`, `b`, `c`" for more. Pure.
[[nodiscard]] std::string unknown_variant_text(std::string_view text,
                                               std::span<const std::string_view> names);

// Reads a named choice (a unit enumeration) as the settings file takes one: a
// string holding one of `names`, or an object whose only key is such a name and
// whose value is null. Returns the index in `names` of the name read. Errors,
// each at the part of `value` that is wrong:
// - a name that is none of `names`: unknown_variant_text;
// - an object without exactly one key: "invalid value: map, expected map with a
//   single key";
// - a name whose value is not null: "invalid type: {found}, expected unit variant";
// - another JSON type: "invalid type: {found}, expected {other_type_expected}",
// {found} naming what is there: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence" or "map". Pure.
[[nodiscard]] std::expected<std::size_t, JsonReadError> read_named_choice(
    const json::Value& value, std::span<const std::string_view> names,
    std::string_view other_type_expected);

// read_named_choice over the names of the modes ("one of `manual`, `schedule`,
// `sun`") and of the profiles ("`comfort` or `strict`"). Pure.
[[nodiscard]] std::expected<Mode, JsonReadError> read_mode(const json::Value& value,
                                                           std::string_view other_type_expected);
[[nodiscard]] std::expected<Profile, JsonReadError> read_profile(
    const json::Value& value, std::string_view other_type_expected);

// The text of the settings file: write_pretty of preferences_to_json. Pure.
[[nodiscard]] std::string preferences_to_text(const Preferences& prefs);

// Parses a whole settings file (strict JSON, see json::parse) and reads it as
// Preferences. Errors as above, JSON syntax errors included. Pure.
[[nodiscard]] std::expected<Preferences, std::string> preferences_from_text(std::string_view text);

}  // namespace tawnlit
