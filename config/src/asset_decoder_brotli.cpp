/*
 * Decompresses an asset held as one complete Brotli stream, all in memory. The decoder gets the
 * whole input at once and is called repeatedly to drain its output through a fixed buffer, until
 * it reports the end of the stream or a failure.
 */
#include <brotli/decode.h>

#include <array>
#include <memory>

#include "asset_decoder.h"

namespace tawnlit {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::string out;
    // Output is collected in pieces of this size, so a 40 KiB file arrives as 16, 16 and 8 KiB.
    std::array<std::uint8_t, 16 * 1024> chunk{};
    const std::uint8_t* next_in = data.data();
    std::size_t available_in = data.size();
    for (;;) {
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the call that reports success can also
        // deliver the last bytes.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the entry is not one stream.
            if (available_in != 0) {
                return std::nullopt;
            }
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        // No further input exists, so a decoder that asks for more has met a truncated or empty
        // entry.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> decode_asset(AssetEncoding encoding, std::span<const std::uint8_t> data) {
    switch (encoding) {
    case AssetEncoding::brotli:
        return brotli_decompress(data);
    case AssetEncoding::stored:
        return std::string(reinterpret_cast<const char*>(data.data()), data.size());
    }
    return std::nullopt;
}

}  // namespace tawnlit
