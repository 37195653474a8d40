// Helpers of the updater's tests: temporary folders (temp_dir.h), the signing
// tool and the certificate tool run at test time, and a local HTTPS server.
// Failures throw, so that the test that hit them fails with the reason.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace tawnlit::testing {

// Whether a program of this name is on PATH.
[[nodiscard]] bool has_program(std::string_view name);

// Runs a program (looked up on PATH) with its output discarded; throws unless
// it exits with status 0.
void run_program(const std::vector<std::string>& argv);

void write_file(const std::filesystem::path& path, std::string_view contents);
[[nodiscard]] std::string read_file(const std::filesystem::path& path);
[[nodiscard]] std::string base64(std::string_view bytes);

// A key pair of the signing tool, made unencrypted in `folder`.
struct SigningKeys {
    std::filesystem::path public_key_file;
    std::filesystem::path secret_key_file;
    // Base64 of the public-key file, as the updater settings hold it.
    [[nodiscard]] std::string public_key_setting() const;
};
[[nodiscard]] SigningKeys make_signing_keys(const std::filesystem::path& folder,
                                            std::string_view name);

// The signature file that the tool writes for `file` (prehashed, the tool's
// default, or over the file itself).
[[nodiscard]] std::string sign_file(const std::filesystem::path& file, const SigningKeys& keys,
                                    bool prehashed = true);

// Writes `contents` as the installer `root` / `name`, signed with `keys`, and
// returns the Base64 of its signature file, as the release manifest holds it.
[[nodiscard]] std::string publish_installer(const std::filesystem::path& root,
                                            std::string_view name, std::string_view contents,
                                            const SigningKeys& keys);

// Writes the release manifest `file`: `version` with the installer at `url`
// and its `signature` for `platform`.
void publish_manifest(const std::filesystem::path& file, std::string_view version,
                      std::string_view url, std::string_view signature,
                      std::string_view platform);

// A throwaway self-signed certificate for 127.0.0.1 and its key.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
};
[[nodiscard]] TestCertificate make_certificate(const std::filesystem::path& folder);

struct TestServerOptions {
    int port = 0;                          // 0: a free port
    std::filesystem::path request_log;     // empty: no log
};

// The server of update_test_server.py, serving `root` over HTTPS on a port of
// 127.0.0.1 until destruction, which stops it and waits for it. With a
// request log, each request appends "<method> <path> <user agent>" to it.
class TestHttpsServer {
public:
    TestHttpsServer(const std::filesystem::path& root, const TestCertificate& certificate,
                    const TestServerOptions& options = {});
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    // "https://127.0.0.1:{port}" + path (which begins with "/").
    [[nodiscard]] std::string url(std::string_view path) const;

private:
    // Closes its input, which ends it, then terminates it and waits for it.
    void stop();

    int pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
};

// A port of 127.0.0.1 on which nothing listens (at the moment of the call).
[[nodiscard]] int unused_port();

}  // namespace tawnlit::testing
