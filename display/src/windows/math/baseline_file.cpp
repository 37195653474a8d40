#include "windows/math/baseline_file.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "tawnlit/json/json.h"

namespace tawnlit {
namespace {

constexpr std::uint64_t max_version = 0xFFFFFFFFu;
constexpr std::uint64_t max_ramp_value = 0xFFFFu;

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    // The stream library reports some read errors (a folder in place of the
    // file) by throwing from inside the buffer; all of them mean "no file".
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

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
            if (!number) return std::nullopt;
            values.push_back(static_cast<std::uint16_t>(*number));
        }
        displays.insert_or_assign(member.key, std::move(values));
    }
    return displays;
}

// The version and displays values of the record, in either of its two forms.
std::optional<std::pair<const json::Value*, const json::Value*>> record_parts(
    const json::Value& root) {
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
        if (*slot != nullptr) return std::nullopt;
        *slot = &member.value;
    }
    if (version == nullptr || displays == nullptr) return std::nullopt;
    return std::pair{version, displays};
}

std::string system_text(int error) {
    if (error == 0) return std::string("the file could not be written");
    return std::error_code(error, std::generic_category()).message();
}

DisplayError save_error(const std::string& detail) {
    return {DisplayErrorKind::Storage, "Could not save the display baseline: " + detail};
}

}  // namespace

std::optional<std::pair<std::string, GammaRamp>> baseline_from_saved(
    std::string key, std::span<const std::uint16_t> values) {
    GammaRamp ramp{};
    if (values.size() != ramp.size()) return std::nullopt;
    std::copy(values.begin(), values.end(), ramp.begin());
    return std::pair{std::move(key), ramp};
}

BaselineMap load_baselines(const std::filesystem::path& path) {
    const auto text = read_whole_file(path);
    if (!text) return {};
    const auto root = json::parse(*text);
    if (!root) return {};
    const auto parts = record_parts(*root);
    if (!parts) return {};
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

    std::filesystem::path temporary = path;
    temporary.replace_extension(".json.tmp");
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return std::unexpected(save_error(system_text(errno)));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) return std::unexpected(save_error(system_text(errno)));
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) return std::unexpected(save_error(error.message()));
    return {};
}

}  // namespace tawnlit
