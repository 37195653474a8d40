/*
 * Reads a minisign public key and verifies a detached signature over a block of bytes with
 * libsodium. Both texts are Base64 around a whole key or signature file, so the key and signature
 * lines are decoded twice: first the outer file, then the Base64 line inside it. The key id and
 * Ed25519 key from read_signing_public_key go into verify_signature, which passes only if two
 * signatures hold, one over the data and one over the trusted comment. Failures come back as
 * message texts in the std::expected.
 */
#include "tawnlit/updates/update_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tawnlit {
namespace {

constexpr std::size_t algorithm_size = 2;
constexpr std::size_t key_id_size = 8;
// A decoded key line is 2 + 8 + 32 = 42 bytes: algorithm mark, key id, Ed25519 key.
constexpr std::size_t public_key_line_size =
    algorithm_size + key_id_size + crypto_sign_PUBLICKEYBYTES;
// A decoded signature line has the same head but a 64-byte signature, so 74 bytes.
constexpr std::size_t signature_line_size = algorithm_size + key_id_size + crypto_sign_BYTES;
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view pure_algorithm = "Ed";       // signs the data itself
constexpr std::string_view prehashed_algorithm = "ED";  // signs its BLAKE2b-512 digest
constexpr std::size_t prehash_size = 64;                // BLAKE2b-512
static_assert(prehash_size <= crypto_generichash_BYTES_MAX);

std::expected<void, std::string> start_sodium() {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure and
    // both public functions may call this each time.
    if (sodium_init() < 0) {
        return std::unexpected(std::string("the signature library could not start"));
    }
    return {};
}

// Base64 (standard alphabet, padded); blanks and line ends are skipped.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Four characters give at most three bytes; the extra 3 cover the rounded-down division. Ten
    // characters give room for 10 / 4 * 3 + 3 = 9 bytes, and an empty text still gets a buffer.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // With no end pointer given, libsodium also fails when characters are left over, so trailing
    // junk is refused.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The lines of a small text file; a CR before each LF is dropped, and so is
// an empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\n\nb\n" gives "a", ""
    // and "b": empty lines in the middle count.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Without a further LF, end is npos and end + 1 would wrap to 0, which would start over at
        // the same text forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The key id as the signing tool prints it: a 64-bit little-endian number in
// upper-case hex.
std::string key_id_text(std::span<const std::uint8_t, key_id_size> id) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Walks from byte 7 down to byte 0, because the last byte is the most significant; the
    // unsigned index is tested before it is lowered, so it never wraps inside the body.
    for (std::size_t i = key_id_size; i-- > 0;) {
        text += digits[id[i] >> 4];
        text += digits[id[i] & 0xF];
    }
    return text;
}

}  // namespace

std::expected<SigningPublicKey, std::string> read_signing_public_key(
    std::string_view base64_key_file) {
    if (auto started = start_sodium(); !started) {
        return std::unexpected(started.error());
    }
    const auto file = decode_base64(base64_key_file);
    if (!file) {
        return std::unexpected(std::string("the public key is not Base64 text"));
    }
    // The lines are views into the decoded file, so file has to stay a named local rather than a
    // temporary.
    const std::vector<std::string_view> lines = split_lines(as_text(*file));
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return std::unexpected(
            std::string("the public key is not a public-key file of the signing tool"));
    }
    const auto key_line = decode_base64(lines[1]);
    // The exact length is checked before the copies below, which rely on it. Key lines carry the
    // mark "Ed" even if the key is used for "ED" signatures.
    if (!key_line || key_line->size() != public_key_line_size ||
        as_text(*key_line).substr(0, algorithm_size) != pure_algorithm) {
        return std::unexpected(std::string("the public key's key line is not an Ed25519 key"));
    }
    SigningPublicKey key;
    // Bytes 2 to 9 are the key id and bytes 10 to 41 the key.
    auto at = key_line->begin() + algorithm_size;
    std::copy_n(at, key_id_size, key.key_id.begin());
    std::copy_n(at + key_id_size, crypto_sign_PUBLICKEYBYTES, key.key.begin());
    return key;
}

std::expected<void, std::string> verify_signature(std::span<const std::uint8_t> data,
                                                  std::string_view base64_signature_file,
                                                  const SigningPublicKey& key) {
    if (auto started = start_sodium(); !started) {
        return started;
    }
    const auto file = decode_base64(base64_signature_file);
    if (!file) {
        return std::unexpected(std::string("the signature is not Base64 text"));
    }
    const std::vector<std::string_view> lines = split_lines(as_text(*file));
    // The four lines are the untrusted comment, the signature line, the trusted comment and the
    // global signature. The text after the untrusted prefix is covered by neither signature and is
    // not used.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected(
            std::string("the signature is not a signature file of the signing tool"));
    }
    const auto signature_line = decode_base64(lines[1]);
    const auto global_signature = decode_base64(lines[3]);
    // Both lengths must be settled here: the fixed-size subspans below and libsodium's 64-byte
    // reads do no length check of their own.
    if (!signature_line || signature_line->size() != signature_line_size || !global_signature ||
        global_signature->size() != crypto_sign_BYTES) {
        return std::unexpected(std::string("the signature file's signature lines are malformed"));
    }

    const std::string_view algorithm = as_text(*signature_line).substr(0, algorithm_size);
    if (algorithm != pure_algorithm && algorithm != prehashed_algorithm) {
        return std::unexpected("the signature uses the unknown algorithm \"" +
                               std::string(algorithm) + "\"");
    }
    const std::span<const std::uint8_t> line(*signature_line);
    const auto key_id = line.subspan<algorithm_size, key_id_size>();
    const auto signature = line.subspan<algorithm_size + key_id_size, crypto_sign_BYTES>();
    // Comparing ids first gives a message naming both keys; the checks below use key.key alone.
    if (!std::ranges::equal(key_id, key.key_id)) {
        return std::unexpected("the installer was signed with the key " + key_id_text(key_id) +
                               ", not with the program's key " + key_id_text(key.key_id));
    }

    std::span<const std::uint8_t> signed_bytes = data;
    // The digest lives outside the branch because signed_bytes may still view it when the
    // signature is checked.
    std::array<std::uint8_t, prehash_size> digest{};
    if (algorithm == prehashed_algorithm) {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        signed_bytes = digest;
    }
    if (crypto_sign_verify_detached(signature.data(), signed_bytes.data(), signed_bytes.size(),
                                    key.key.data()) != 0) {
        return std::unexpected(
            std::string("the installer's signature does not match its contents"));
    }

    // The trusted comment is signed together with the signature, so that
    // neither can be swapped for another.
    const std::string_view trusted_comment = lines[2].substr(trusted_prefix.size());
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix:
    // a 10-character comment gives 74 bytes.
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    if (crypto_sign_verify_detached(global_signature->data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0) {
        return std::unexpected(std::string("the signature's trusted comment does not verify"));
    }
    return {};
}

}  // namespace tawnlit
