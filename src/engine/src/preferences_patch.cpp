#include "tawnlit/engine/preferences_patch.h"

#include <cmath>
#include <utility>

#include "tawnlit/model/preferences_json.h"

namespace tawnlit {
namespace {

// The record's JSON form, as the file writes it: a number that is not finite
// is null there, so it is null here too.
void null_non_finite_numbers(json::Value& value) {
    switch (value.kind()) {
        case json::Kind::Number:
            if (!std::isfinite(value.as_double())) {
                value = json::Value::null();
            }
            break;
        case json::Kind::Array:
            for (json::Value& element : value.as_array()) {
                null_non_finite_numbers(element);
            }
            break;
        case json::Kind::Object:
            for (json::Member& member : value.as_object()) {
                null_non_finite_numbers(member.value);
            }
            break;
        case json::Kind::Null:
        case json::Kind::Bool:
        case json::Kind::String:
            break;
    }
}

// What the patch holds for one key: nothing, one value, or the key twice,
// which the record's reader refuses like any key given twice in one record.
struct PatchEntry {
    const json::Value* value = nullptr;
    bool repeated = false;
};

PatchEntry patch_entry(const json::Value& patch, std::string_view key) {
    PatchEntry entry;
    for (const json::Member& member : patch.as_object()) {
        if (member.key == key) {
            entry.repeated = entry.value != nullptr;
            entry.value = &member.value;
            if (entry.repeated) {
                break;
            }
        }
    }
    return entry;
}

json::Value* member_value(json::Value& object, std::string_view key) {
    for (json::Member& member : object.as_object()) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

// The record with the patch merged in, or none when the merged form does not
// read back as a record.
std::optional<Preferences> merged_preferences(const Preferences& prefs, const json::Value& patch) {
    json::Value merged = preferences_to_json(prefs);
    null_non_finite_numbers(merged);
    for (const std::string_view key : patchable_preference_keys) {
        const PatchEntry entry = patch_entry(patch, key);
        if (entry.repeated) {
            return std::nullopt;
        }
        json::Value* slot = entry.value != nullptr ? member_value(merged, key) : nullptr;
        if (slot != nullptr) {
            *slot = *entry.value;
        }
    }
    std::expected<Preferences, std::string> read = preferences_from_json(merged);
    if (!read) {
        return std::nullopt;
    }
    return std::move(*read);
}

}  // namespace

void apply_preferences_patch(Engine& engine, const json::Value& patch) {
    if (patch.is_object()) {
        if (std::optional<Preferences> patched = merged_preferences(engine.prefs, patch)) {
            engine.prefs = std::move(*patched);
        }
        // A patch that does not read is dropped whole and without a word: the
        // page re-renders from the unchanged record.
    }
    normalize_preferences(engine.prefs, &is_zone_name);
    engine.save_preferences();
    engine.refresh(engine.now);
}

}  // namespace tawnlit
