// Compression of one asset for the embedded table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tawnlit::asset_tool {

// The bytes as one Brotli stream at the best quality; nothing when the encoder
// fails.
[[nodiscard]] std::optional<std::string> brotli_compress(std::string_view bytes);

}  // namespace tawnlit::asset_tool
