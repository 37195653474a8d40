// The key of the page-to-native command channel.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tawnlit {

// Random bytes behind one key.
inline constexpr std::size_t command_channel_key_bytes = 16;

// A fresh key from the system's cryptographic generator, as 32 lower-case hex
// digits. Made once per start and never stored or logged. The error is the
// system's reason when the generator gave nothing. Any thread.
[[nodiscard]] std::expected<std::string, std::string> make_command_channel_key();

// Whether `offered` is exactly `key`, in time that does not depend on where
// they first differ. Pure.
[[nodiscard]] bool command_channel_key_matches(std::string_view key, std::string_view offered);

}  // namespace tawnlit
