#include "asset_decoder.h"

namespace tawnlit {

// This build has no Brotli decoder, so its tables hold the files as they are.
std::optional<std::string> decode_asset(AssetEncoding encoding, std::span<const std::uint8_t> data) {
    if (encoding != AssetEncoding::stored) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace tawnlit
