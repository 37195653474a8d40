// The Windows build runs its tests under wine, which cannot start the signing
// tool, the certificate tool or the test server (programs of the host): tests
// that need them skip, and the HTTPS client is tested through a rig that runs
// beside wine (tests/support/wine_https_rig.py).
#include <stdexcept>

#include "update_test_support.h"

namespace tawnlit::testing {
namespace {

[[noreturn]] void unavailable(std::string_view what) {
    throw std::runtime_error(std::string(what) + " is not available in the Windows build's tests");
}

}  // namespace

bool has_program(std::string_view) { return false; }

void run_program(const std::vector<std::string>& argv) { unavailable(argv.empty() ? "a program" : argv.front()); }

SigningKeys make_signing_keys(const std::filesystem::path&, std::string_view) { unavailable("minisign"); }

std::string sign_file(const std::filesystem::path&, const SigningKeys&, bool) { unavailable("minisign"); }

TestCertificate make_certificate(const std::filesystem::path&) { unavailable("openssl"); }

TestHttpsServer::TestHttpsServer(const std::filesystem::path&, const TestCertificate&, const TestServerOptions&) {
    unavailable("the test server");
}

TestHttpsServer::~TestHttpsServer() = default;

void TestHttpsServer::stop() {}

int unused_port() { unavailable("a free port"); }

}  // namespace tawnlit::testing
