/*
 * Reads a monitor's identity from the fixed offsets of its EDID base block and builds the display
 * key from it. A block that is too short or has the wrong header gives nothing, and the key is
 * then the output name alone.
 */
#include "x11/edid.h"

#include <array>

namespace tawnlit::x11 {
namespace {

constexpr std::array<std::uint8_t, 8> edid_header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t base_block_size = 128;
// Four descriptors of 18 bytes from offset 54 end at 126, inside the 128-byte block.
constexpr std::size_t first_descriptor = 54;
constexpr std::size_t descriptor_size = 18;
constexpr std::uint8_t monitor_name_tag = 0xFC;

// Fills from the right with a fixed width: 0x5 with 4 digits gives "0005". Higher digits that do
// not fit are dropped.
std::string hex(std::uint32_t value, int digits) {
    static constexpr char digit[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digit[value & 0xF];
        value >>= 4;
    }
    return out;
}

// Printable ASCII up to the line feed that ends the name, trailing spaces removed.
std::string descriptor_text(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (byte == 0x0A || byte == 0x00) break;
        text.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::optional<EdidIdentity> parse_edid(std::span<const std::uint8_t> edid) {
    // This check makes every fixed offset below valid.
    if (edid.size() < base_block_size) return std::nullopt;
    for (std::size_t i = 0; i < edid_header.size(); ++i) {
        if (edid[i] != edid_header[i]) return std::nullopt;
    }
    EdidIdentity identity;
    // Three 5-bit letters, high byte first, with 1 for A: 0x1E6D splits into 7, 19 and 13, which
    // is "GSM".
    const unsigned vendor = (static_cast<unsigned>(edid[8]) << 8) | edid[9];
    for (const int shift : {10, 5, 0}) {
        const unsigned letter = (vendor >> shift) & 0x1F;
        identity.manufacturer.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1)
                                                                    : '?');
    }
    // Unlike the vendor, product and serial are stored low byte first.
    identity.product = static_cast<std::uint16_t>(edid[10] | (edid[11] << 8));
    identity.serial = static_cast<std::uint32_t>(edid[12]) | (static_cast<std::uint32_t>(edid[13]) << 8) |
                      (static_cast<std::uint32_t>(edid[14]) << 16) |
                      (static_cast<std::uint32_t>(edid[15]) << 24);
    for (std::size_t d = 0; d < 4; ++d) {
        const auto descriptor = edid.subspan(first_descriptor + d * descriptor_size, descriptor_size);
        if (descriptor[0] == 0 && descriptor[1] == 0 && descriptor[2] == 0 &&
            descriptor[3] == monitor_name_tag) {
            // The text follows a 5-byte descriptor header, which leaves 13 bytes.
            identity.monitor_name = descriptor_text(descriptor.subspan(5));
            break;
        }
    }
    return identity;
}

std::string x11_display_key(const std::string& output_name,
                            const std::optional<EdidIdentity>& edid) {
    if (!edid) return output_name;
    // The fixed widths keep keys uniform, as in "DP-1:GSM5B09:00012345".
    return output_name + ":" + edid->manufacturer + hex(edid->product, 4) + ":" + hex(edid->serial, 8);
}

bool is_built_in_connector(std::string_view output_name) {
    // Matches only at the start, so "eDP-1" is built in and "DP-1" is not.
    for (const std::string_view prefix : {"eDP", "LVDS", "DSI"}) {
        if (output_name.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace tawnlit::x11
