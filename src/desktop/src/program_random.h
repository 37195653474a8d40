// The system's cryptographic generator, one implementation per platform.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tawnlit {

// Fills `bytes` completely; the error is the system's reason. Any thread.
[[nodiscard]] std::expected<void, std::string> fill_random(std::span<std::uint8_t> bytes);

}  // namespace tawnlit
