// The updater tests' helpers that only handle files and bytes (every platform).
#include "update_test_support.h"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tawnlit/json/json.h"

namespace tawnlit::testing {

// Replaces the whole file; binary mode keeps line ends as given, which matters for contents that
// are signed. The folder must already exist.
void write_file(const std::filesystem::path& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("could not read " + path.string());
    }
    std::ostringstream contents;
    // An empty file makes this insertion set the failbit of contents, but str() still returns the
    // empty string.
    contents << in.rdbuf();
    return contents.str();
}

std::string base64(std::string_view bytes) {
    // The length includes a terminating NUL: 4 bytes need 8 characters plus 1, so size is 9 and
    // the text is cut to 8. Empty input gives size 1 and an empty text.
    const std::size_t size =
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(size, '\0');
    sodium_bin2base64(text.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(size - 1);  // the terminating NUL
    return text;
}

// Encodes the whole key file, comment line included, which is the form read_signing_public_key
// unwraps.
std::string SigningKeys::public_key_setting() const { return base64(read_file(public_key_file)); }

std::string TestHttpsServer::url(std::string_view path) const {
    // The host is the address make_certificate puts in the certificate. No slash is added, so path
    // must start with one.
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string publish_installer(const std::filesystem::path& root, std::string_view name,
                              std::string_view contents, const SigningKeys& keys) {
    // The file has to be written before sign_file runs on it. The signature is returned for the
    // manifest, and sign_file also leaves a .minisig file beside the installer.
    write_file(root / name, contents);
    return base64(sign_file(root / name, keys));
}

void publish_manifest(const std::filesystem::path& file, std::string_view version,
                      std::string_view url, std::string_view signature,
                      std::string_view platform) {
    // The manifest is built from the inside out, since each finished object is moved into its
    // parent: the entry under its platform's name, then the platforms into the manifest. It offers
    // a single platform, and its notes and date are fixed.
    json::Value entry = json::Value::object();
    entry.add("url", json::Value::string(std::string(url)));
    entry.add("signature", json::Value::string(std::string(signature)));
    json::Value platforms = json::Value::object();
    platforms.add(std::string(platform), std::move(entry));
    json::Value manifest = json::Value::object();
    manifest.add("version", json::Value::string(std::string(version)));
    manifest.add("notes", json::Value::string("Smoother fades."));
    manifest.add("pub_date", json::Value::string("2026-11-02T09:00:00Z"));
    manifest.add("platforms", std::move(platforms));
    write_file(file, json::write_compact(manifest));
}

}  // namespace tawnlit::testing
