/*
 * Lists the desktop's displays and joins them with the names held by the display configuration.
 * The two sources are read separately: enumerate_displays walks the adapters, named_targets
 * collects the active paths, and matching_target links them by monitor path or GDI name.
 * list_named_displays then picks the name to show. If the configuration cannot be read, the target
 * list is empty and the displays fall back to their descriptions.
 */
#include "windows/math/display_list.h"

#include <algorithm>
#include <optional>

#include "windows/math/wide_text.h"

namespace tawnlit {
namespace {

// One active display path of the display configuration, with its names.
struct NamedTarget {
    std::string gdi_name;
    std::string monitor_device_path;
    std::string friendly_name;
    bool built_in = false;
};

bool is_built_in_technology(std::uint32_t technology) {
    return technology == output_technology_displayport_embedded ||
           technology == output_technology_udi_embedded ||
           technology == output_technology_internal;
}

std::vector<NamedTarget> named_targets(DisplayApi& api) {
    std::vector<NamedTarget> targets;
    const auto sizes = api.display_config_buffer_sizes();
    if (!sizes) return targets;
    const auto paths = api.query_display_config(*sizes);
    if (!paths) return targets;
    // Stays within both the returned vector and the path count asked for: 3 returned paths with a
    // count of 2 gives two reads.
    const std::size_t count = std::min<std::size_t>(paths->size(), sizes->paths);
    for (std::size_t i = 0; i < count; ++i) {
        const DisplayConfigPath& path = (*paths)[i];
        const auto source = api.source_name(path.source_adapter, path.source_id);
        const auto target = api.target_name(path.target_adapter, path.target_id);
        // A path that lacks either name is left out, and the remaining paths are still read.
        if (!source || !target) continue;
        targets.push_back({
            .gdi_name = field_to_utf8(source->view_gdi_device_name),
            .monitor_device_path = field_to_utf8(target->monitor_device_path),
            .friendly_name = field_to_utf8(target->monitor_friendly_device_name),
            .built_in = is_built_in_technology(path.output_technology),
        });
    }
    return targets;
}

// Searches all targets by monitor path before trying any GDI name, because several paths can share
// one GDI name when a desktop is mirrored. Within each pass the first match wins. The result
// points into targets, which must stay alive and unchanged while it is used.
const NamedTarget* matching_target(const std::vector<NamedTarget>& targets,
                                   const DisplayDevice& display, std::string_view gdi_name) {
    // Without this test an empty id would equal the first target whose device path is also empty.
    if (!display.monitor_id.empty()) {
        for (const NamedTarget& target : targets) {
            if (equal_ignoring_ascii_case(target.monitor_device_path, display.monitor_id)) {
                return &target;
            }
        }
    }
    for (const NamedTarget& target : targets) {
        if (equal_ignoring_ascii_case(target.gdi_name, gdi_name)) return &target;
    }
    return nullptr;
}

}  // namespace

std::vector<DisplayDevice> enumerate_displays(DisplayApi& api) {
    std::vector<DisplayDevice> displays;
    // The index has no upper bound; the first one for which enum_adapter gives nothing ends the
    // loop. Skipped adapters still advance it.
    for (std::uint32_t index = 0;; ++index) {
        const auto adapter = api.enum_adapter(index);
        if (!adapter) break;
        if ((adapter->state_flags & display_device_attached_to_desktop) == 0 ||
            (adapter->state_flags & display_device_mirroring_driver) != 0) {
            continue;
        }
        const std::string adapter_name = field_to_utf8(adapter->device_name);
        std::u16string gdi_name = utf8_to_utf16(adapter_name);
        // enum_first_monitor and create_dc need the NUL inside the view they are given, so it is
        // stored as part of the string.
        gdi_name.push_back(u'\0');

        std::string monitor_id;
        std::string monitor_string;
        if (const auto monitor = api.enum_first_monitor(gdi_name)) {
            monitor_id = field_to_utf8(monitor->device_id);
            monitor_string = field_to_utf8(monitor->device_string);
        }
        // Members are initialised in their declared order, so key copies monitor_id before
        // monitor_id is moved from. Declaring key after monitor_id would break this.
        DisplayDevice display{
            .key = monitor_id.empty() ? adapter_name : monitor_id,
            .gdi_name = std::move(gdi_name),
            .monitor_id = std::move(monitor_id),
            .description = monitor_string.empty() ? adapter_name : std::move(monitor_string),
        };
        displays.push_back(std::move(display));
    }
    return displays;
}

ScopedDc open_display_dc(DisplayApi& api, const std::u16string& gdi_name) {
    // A handle of 0 makes an empty ScopedDc that deletes nothing. The result keeps a pointer to
    // api, which must outlive it.
    return ScopedDc(api, api.create_dc(gdi_name));
}

std::vector<DisplayInfo> list_named_displays(DisplayApi& api) {
    const std::vector<NamedTarget> targets = named_targets(api);
    std::vector<DisplayInfo> result;
    for (const DisplayDevice& display : enumerate_displays(api)) {
        // field_text cuts off the stored NUL; with it the name could not equal a target's
        // gdi_name, which was cut the same way.
        const std::string gdi_name = utf16_to_utf8(field_text(display.gdi_name));
        const NamedTarget* target = matching_target(targets, display, gdi_name);
        std::string name;
        // A friendly name comes first even for a built-in panel, which is still reported as built
        // in below.
        if (target != nullptr && !target->friendly_name.empty()) {
            name = target->friendly_name;
        } else if (target != nullptr && target->built_in) {
            name = "Built-in display";
        } else {
            name = display.description;
        }
        result.push_back({.key = display.key,
                          .name = std::move(name),
                          .built_in = target != nullptr && target->built_in});
    }
    return result;
}

}  // namespace tawnlit
