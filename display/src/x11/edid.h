// The parts of a monitor's EDID block that identify and name it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tawnlit::x11 {

struct EdidIdentity {
    std::string manufacturer;  // three letters, e.g. "GSM"
    std::uint16_t product = 0;
    std::uint32_t serial = 0;
    std::string monitor_name;  // from the monitor-name descriptor; may be empty
};

// Nothing unless `edid` holds at least the 128-byte base block with its header.
[[nodiscard]] std::optional<EdidIdentity> parse_edid(std::span<const std::uint8_t> edid);

// The display key of a monitor on an output: stable across restarts and
// distinct for each monitor: the output name alone without an EDID, else the
// output name with the EDID's manufacturer, product and serial.
[[nodiscard]] std::string x11_display_key(const std::string& output_name,
                                          const std::optional<EdidIdentity>& edid);

// The output is the computer's own panel (connector eDP, LVDS or DSI).
[[nodiscard]] bool is_built_in_connector(std::string_view output_name);

}  // namespace tawnlit::x11
