// Turns an asset's stored data back into the file's bytes. The build picks the
// implementation: Brotli where the library exists, stored bytes elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tawnlit/config/embedded_assets.h"

namespace tawnlit {

// The file's bytes; nothing when the data is damaged or uses an encoding this
// build cannot read. Any thread.
[[nodiscard]] std::optional<std::string> decode_asset(AssetEncoding encoding,
                                                      std::span<const std::uint8_t> data);

}  // namespace tawnlit
