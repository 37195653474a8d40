/*
 * Compresses in one call into a buffer of the encoder's worst-case size, then cuts it to the
 * length used.
 */
#include "brotli_compress.h"

#include <brotli/encode.h>

#include <cstdint>

namespace tawnlit::asset_tool {

std::optional<std::string> brotli_compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    // The bound is 0 when it would overflow, so an empty buffer means the input is too large.
    if (out.empty() ||
        BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                              bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              &size, reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
        return std::nullopt;
    }
    // The encoder took size as the capacity and replaced it with the bytes written.
    out.resize(size);
    return out;
}

}  // namespace tawnlit::asset_tool
