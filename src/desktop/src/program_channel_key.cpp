/*
 * Builds a key by writing random bytes as hex text, and compares an offered text with a key; an
 * error from fill_random is handed on unchanged.
 */
#include "tawnlit/desktop/program_channel_key.h"

#include <array>
#include <cstdint>

#include "program_random.h"

namespace tawnlit {

std::expected<std::string, std::string> make_command_channel_key() {
    std::array<std::uint8_t, command_channel_key_bytes> bytes{};
    if (auto filled = fill_random(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high half goes first, so the byte 0x3a becomes "3a".
        key += digits[byte >> 4];
        key += digits[byte & 0x0f];
    }
    return key;
}

bool command_channel_key_matches(std::string_view key, std::string_view offered) {
    // Equal lengths let the loop below index both texts with one i.
    if (key.size() != offered.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        // A differing bit, once set, stays set, so the loop needs no early exit.
        difference |= static_cast<unsigned char>(key[i] ^ offered[i]);
    }
    return difference == 0;
}

}  // namespace tawnlit
