// Signatures of downloaded installers in the signing tool's format: Ed25519
// over the file (or over its BLAKE2b-512 digest, the tool's default), with a
// key id that names the key pair and a trusted comment that the key signs too.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tawnlit {

struct SigningPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads the key from Base64 of the tool's public-key file: an
// "untrusted comment:" line, then a line with Base64 of "Ed", the key id and
// the 32-byte key. The error is a lower-case clause. Any thread.
[[nodiscard]] std::expected<SigningPublicKey, std::string> read_signing_public_key(
    std::string_view base64_key_file);

// Checks `data` against Base64 of the tool's signature file (an
// "untrusted comment:" line; Base64 of "Ed" or "ED", the key id and the 64-byte
// signature; a "trusted comment:" line; Base64 of the signature over the
// signature and the trusted comment). Succeeds only when the key id is the
// key's, the signature verifies over the data and the trusted comment's
// signature verifies too; the error says which of these failed, as a
// lower-case clause. Any thread; reads `data` once.
[[nodiscard]] std::expected<void, std::string> verify_signature(
    std::span<const std::uint8_t> data, std::string_view base64_signature_file,
    const SigningPublicKey& key);

}  // namespace tawnlit
