/*
 * Keeps gamma ramps on disk as a JSON record and reads them back. Loading is a chain of checks in
 * which each step needs the one before: bounded read, parse, split into version and displays,
 * number ranges, then the shape of each ramp. A failure up to the number ranges gives an empty
 * map, while a ramp rejected at the last step loses only its own entry. Saving runs the other way,
 * building the record in memory and writing it beside the target before replacing the target.
 */
#include "windows/math/baseline_file.h"

#include <algorithm>
#include <vector>

#include "tawnlit/files/file_system.h"
#include "tawnlit/json/json.h"

namespace tawnlit {
namespace {

constexpr std::uint64_t max_version = 0xFFFFFFFFu;
constexpr std::uint64_t max_ramp_value = 0xFFFFu;

// An integer written without fraction or exponent, within 0..max.
std::optional<std::uint64_t> bounded_integer(const json::Value& value, std::uint64_t max) {
    if (!value.is_number() || !value.is_integer()) return std::nullopt;
    const auto number = value.as_uint64();
    if (!number || *number > max) return std::nullopt;
    return number;
}

// The displays member as a map of value lists; later duplicates win.
std::optional<std::map<std::string, std::vector<std::uint16_t>>> read_displays(
    const json::Value& value) {
    if (!value.is_object()) return std::nullopt;
    std::map<std::string, std::vector<std::uint16_t>> displays;
    for (const json::Member& member : value.as_object()) {
        if (!member.value.is_array()) return std::nullopt;
        std::vector<std::uint16_t> values;
        values.reserve(member.value.as_array().size());
        for (const json::Value& element : member.value.as_array()) {
            const auto number = bounded_integer(element, max_ramp_value);
            // One bad number rejects the displays of the whole record, not just this list. A list
            // of the wrong length passes here and is dropped alone by baseline_from_saved.
            if (!number) return std::nullopt;
            // The bound of 65535 checked above means that this cast cannot cut off bits.
            values.push_back(static_cast<std::uint16_t>(*number));
        }
        displays.insert_or_assign(member.key, std::move(values));
    }
    return displays;
}

// The version and displays values of the record, in either of its two forms.
std::optional<std::pair<const json::Value*, const json::Value*>> record_parts(
    const json::Value& root) {
    // The array form goes by position, version first. The returned pointers refer into root in
    // both forms, so root must outlive them.
    if (root.is_array()) {
        const auto& elements = root.as_array();
        if (elements.size() != 2) return std::nullopt;
        return std::pair{&elements[0], &elements[1]};
    }
    if (!root.is_object()) return std::nullopt;
    const json::Value* version = nullptr;
    const json::Value* displays = nullptr;
    for (const json::Member& member : root.as_object()) {
        const json::Value** slot = member.key == "version"    ? &version
                                   : member.key == "displays" ? &displays
                                                              : nullptr;
        if (slot == nullptr) continue;
        // A second "version" or "displays" member rejects the record, unlike a repeated display
        // key inside displays. Members with other names are skipped.
        if (*slot != nullptr) return std::nullopt;
        *slot = &member.value;
    }
    if (version == nullptr || displays == nullptr) return std::nullopt;
    return std::pair{version, displays};
}

DisplayError save_error(const std::string& detail) {
    return {DisplayErrorKind::Storage, "Could not save the display baseline: " + detail};
}

}  // namespace

bool is_plausible_baseline(const GammaRamp& ramp) {
    // 768 / 3 = 256, so the channels start at 0, 256 and 512. Each is checked alone because the
    // step from the end of one channel to the start of the next normally falls, as from 65535 to 0
    // in identity_ramp.
    constexpr std::size_t channel_size = std::tuple_size_v<GammaRamp> / 3;
    for (std::size_t first = 0; first < ramp.size(); first += channel_size) {
        const auto channel = std::span(ramp).subspan(first, channel_size);
        if (!std::is_sorted(channel.begin(), channel.end())) return false;
        // The channel is known to be sorted here, so its last entry is its largest. A top of 32767
        // fails and 32768 passes.
        if (channel.back() < min_ramp_top) return false;
    }
    return true;
}

GammaRamp identity_ramp() {
    GammaRamp ramp{};
    for (std::size_t j = 0; j < ramp.size(); ++j) {
        // The remainder restarts the rise for each channel: entry 255 gives 255 * 257 = 65535, and
        // entry 256 gives 0 again.
        ramp[j] = static_cast<std::uint16_t>((j % 256) * 257);
    }
    return ramp;
}

std::optional<std::pair<std::string, GammaRamp>> baseline_from_saved(
    std::string key, std::span<const std::uint16_t> values) {
    GammaRamp ramp{};
    // Must come before the copy, since a longer list would be written past the end of the fixed
    // array.
    if (values.size() != ramp.size()) return std::nullopt;
    std::copy(values.begin(), values.end(), ramp.begin());
    if (!is_plausible_baseline(ramp)) return std::nullopt;
    return std::pair{std::move(key), ramp};
}

std::filesystem::path baseline_temp_path(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    // Replaces only the last extension, so "a.json" becomes "a.json.tmp" in the same folder.
    temporary.replace_extension(".json.tmp");
    return temporary;
}

BaselineMap load_baselines(const std::filesystem::path& path) {
    const auto text = files::read_file(path, max_baseline_file_bytes);
    if (!text) return {};
    const auto root = json::parse(*text);
    if (!root) return {};
    const auto parts = record_parts(*root);
    if (!parts) return {};
    // The version must be an integer from 0 to 4294967295, but its value selects nothing: every
    // version in that range is read the same way.
    if (!bounded_integer(*parts->first, max_version)) return {};
    auto displays = read_displays(*parts->second);
    if (!displays) return {};

    BaselineMap baselines;
    for (auto& [key, values] : *displays) {
        if (auto entry = baseline_from_saved(key, values)) {
            baselines.insert(std::move(*entry));
        }
    }
    return baselines;
}

DisplayResult save_baselines(const std::filesystem::path& path, const BaselineMap& baselines) {
    json::Value displays = json::Value::object();
    for (const auto& [key, ramp] : baselines) {
        std::vector<json::Value> values;
        values.reserve(ramp.size());
        for (const std::uint16_t value : ramp) values.push_back(json::Value::unsigned_integer(value));
        displays.add(key, json::Value::array(std::move(values)));
    }
    json::Value record = json::Value::object();
    record.add("version", json::Value::unsigned_integer(1));
    record.add("displays", std::move(displays));
    const std::string text = json::write_compact(record);

    const std::filesystem::path temporary = baseline_temp_path(path);
    // On failure this returns before path has been touched, so a baseline saved earlier stays as
    // it was.
    if (auto written = files::write_file_flushed(temporary, text); !written) {
        return std::unexpected(save_error(written.error().text));
    }
    // Comes only after the full text has been written and flushed, so that path does not receive a
    // half-written record.
    if (auto replaced = files::replace_file(temporary, path); !replaced) {
        return std::unexpected(save_error(replaced.error().text));
    }
    return {};
}

}  // namespace tawnlit
