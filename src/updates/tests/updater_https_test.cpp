/*
 * Tests the HTTPS updater end to end against a local server, with a certificate and signing keys
 * made for each test. The fixture writes manifests and installers into the served folder, then
 * builds updaters through real factories, so each request passes through the same path as in the
 * program. Cases cover version choice, size and speed limits, certificate and scheme rules,
 * signatures, and what a check stores in the shared state. The first test stands outside the
 * fixture, because it must observe the process before the HTTP library is loaded.
 */
#include "tawnlit/updates/updater_https.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "tawnlit/updates/update_state.h"
#include "update_test_support.h"

namespace tawnlit {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using namespace tawnlit::testing;

constexpr std::string_view platform = "linux-x86_64";

// RTLD_NOLOAD makes dlopen return a handle only for a library that is already in the process, so
// the question itself doesn't load it.
bool http_library_loaded() { return ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr; }

// The program makes its factory at start, long before any check.
TEST(HttpsUpdaterFactoryStart, LoadsTheHttpLibraryOnlyForTheFirstUpdater) {
    // Loading is process-wide, so this test can only tell something when it runs before the others
    // or in a process of its own.
    if (http_library_loaded()) {
        GTEST_SKIP() << "an earlier test in this process loaded it";
    }
    UpdaterSettings settings;
    settings.endpoint = "https://127.0.0.1:1/latest.json";
    HttpsUpdaterFactory factory(settings);
    EXPECT_FALSE(http_library_loaded());
    (void)factory.make_updater();
    // make_updater starts the library before it looks at the endpoint or the key, so its result
    // doesn't matter here, even with no public key set.
    EXPECT_TRUE(http_library_loaded());
}

// A feed on a local HTTPS server with a throwaway certificate, and installers
// signed by a key pair made for the test.
class HttpsUpdaterTest : public ::testing::Test {
protected:
    // A skip here returns at once and the test body doesn't run, so no test sees a null server_.
    // The folder and the certificate must exist before the server that uses them starts.
    void SetUp() override {
        for (const char* program : {"minisign", "openssl", "python3"}) {
            if (!has_program(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        // Only this subfolder is served; the certificate and the keys are made beside it, in the
        // parent folder.
        std::filesystem::create_directory(root());
        certificate_ = make_certificate(dir_.path());
        keys_ = make_signing_keys(dir_.path(), "release");
        other_keys_ = make_signing_keys(dir_.path(), "other");
        server_ = std::make_unique<TestHttpsServer>(root(), certificate_);
    }

    std::filesystem::path root() const { return dir_.path() / "www"; }

    // Leaves the size limits and the low-speed window at their defaults. The feed tests rely on
    // that for the manifest limit of 1048576 bytes.
    UpdaterSettings settings(std::string endpoint) const {
        UpdaterSettings settings;
        settings.endpoint = std::move(endpoint);
        settings.public_key = keys_.public_key_setting();
        settings.platform = std::string(platform);
        settings.running_version = "1.1.0";
        settings.install_mode = "passive";
        settings.ca_bundle = certificate_.certificate.string();
        settings.connect_timeout = 5s;
        settings.manifest_timeout = 20s;
        settings.installer_timeout = 20s;
        return settings;
    }
    UpdaterSettings feed_settings() const { return settings(server_->url("/latest.json")); }

    // Publishes an installer and returns the Base64 of its signature file.
    std::string publish_installer(std::string_view name, std::string_view contents,
                                  const SigningKeys& keys) {
        return testing::publish_installer(root(), name, contents, keys);
    }

    // Writes the same latest.json on each call, so a loop over cases must publish, check and
    // compare before it goes on to the next case.
    void publish_manifest(std::string_view version, std::string_view url,
                          std::string_view signature, std::string_view for_platform = platform) {
        testing::publish_manifest(root() / "latest.json", version, url, signature, for_platform);
    }

    // Keeps the factory in the fixture, since its destructor stops the HTTP library while the
    // returned updater may still be in use. A factory that gives no updater fails the test and
    // returns null, which callers must handle.
    std::unique_ptr<Updater> updater(const UpdaterSettings& settings) {
        factories_.push_back(std::make_unique<HttpsUpdaterFactory>(settings));
        auto made = factories_.back()->make_updater();
        EXPECT_TRUE(made.has_value()) << made.error();
        return made ? std::move(*made) : nullptr;
    }

    std::expected<UpdateCheckResult, std::string> check(const UpdaterSettings& settings) {
        auto made = updater(settings);
        if (!made) {
            return std::unexpected(std::string("no updater"));
        }
        return made->check();
    }

    // Members are destroyed in reverse order: the factories go first, then the server, and this
    // folder last, after everything that reads from it.
    TempDir dir_;
    TestCertificate certificate_;
    SigningKeys keys_;
    SigningKeys other_keys_;
    std::unique_ptr<TestHttpsServer> server_;
    std::vector<std::unique_ptr<HttpsUpdaterFactory>> factories_;
};

// The running version is 1.1.0. A pre-release ranks below its own release but above earlier ones,
// so 1.2.0-beta.1 is offered while 1.1.0-rc.1 is not.
TEST_F(HttpsUpdaterTest, OffersOnlyAReleaseAboveTheRunningVersion) {
    struct Case {
        std::string_view version;
        bool offered;
        std::string_view listed_platform = platform;
    };
    constexpr std::array<Case, 6> cases = {{
        {"1.2.0", true},
        {"1.1.0", false},
        {"1.0.9", false},
        {"1.2.0-beta.1", true},
        {"1.1.0-rc.1", false},
        // Nothing newer: no installer for this platform is needed.
        {"1.1.0", false, "windows-x86_64"},
    }};
    // No installer is written under this address: a check only passes the address and the
    // signature on, without fetching or verifying anything.
    const std::string url = server_->url("/tawnlit-setup.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " for " + std::string(c.listed_platform));
        publish_manifest(c.version, url, "c2ln", c.listed_platform);
        const auto result = check(feed_settings());
        ASSERT_TRUE(result.has_value()) << result.error();
        // The outer result says whether the check worked, the inner one whether it found an
        // update. Asserting the inner one here guards the double dereference below.
        ASSERT_EQ(result->has_value(), c.offered);
        if (c.offered) {
            EXPECT_EQ(**result, (UpdateRecord{std::string(c.version), "Smoother fades.",
                                              "2026-11-02T09:00:00Z", url, "c2ln"}));
        }
    }
}

TEST_F(HttpsUpdaterTest, AFeedThatFailsGivesTheReason) {
    write_file(root() / "not-json.json", "<html>Welcome</html>");
    // One byte over the limit: 1048576 + 1 = 1048577 spaces.
    write_file(root() / "too-large.json", std::string((std::size_t{1} << 20) + 1, ' '));
    // Exactly at the limit: 1048574 spaces and the two bytes of "{}" make 1048576. JSON allows
    // leading spaces, so the body parses and the check fails only later, on the absent version.
    write_file(root() / "at-limit.json", std::string((std::size_t{1} << 20) - 2, ' ') + "{}");
    // The version must be above 1.1.0, because an installer for the platform is only looked for
    // when there is something newer to offer.
    write_file(
        root() / "windows-only.json",
        R"({"version": "1.2.0", "platforms": {"windows-x86_64": {"url": "https://a", "signature": "b"}}})");
    struct Case {
        std::string what;
        std::string endpoint;
        std::string error_start;
    };
    // The two oversized replies differ in whether a length is announced. Without one, the limit
    // can only be enforced by counting the bytes as they arrive.
    const std::array<Case, 8> cases = {{
        {"404", server_->url("/status/404"), "HTTP status 404"},
        {"500", server_->url("/status/500"), "HTTP status 500"},
        {"a missing file", server_->url("/missing.json"), "HTTP status 404"},
        {"not JSON", server_->url("/not-json.json"), "the update manifest is not valid JSON ("},
        {"no installer for the platform", server_->url("/windows-only.json"),
         "the update manifest offers no installer for linux-x86_64"},
        {"beyond the size limit", server_->url("/too-large.json"),
         "the reply is larger than the limit of 1048576 bytes"},
        {"beyond the limit without a length", server_->url("/stream/1048577"),
         "the reply is larger than the limit of 1048576 bytes"},
        {"just within the limit", server_->url("/at-limit.json"),
         "the update manifest has no \"version\""},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = check(settings(c.endpoint));
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error(), StartsWith(c.error_start));
    }
}

TEST_F(HttpsUpdaterTest, OnlyHttpsWithAVerifiedCertificateIsUsed) {
    publish_manifest("1.2.0", server_->url("/tawnlit-setup.exe"), "c2ln");

    HttpsUpdaterFactory plain_http(settings("http://127.0.0.1:1/latest.json"));
    const auto refused = plain_http.make_updater();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "the update feed \"http://127.0.0.1:1/latest.json\" is not an HTTPS address");

    // Redirects may not leave HTTPS either.
    const std::string plain_address = "http://127.0.0.1:1/latest.json";
    // The feed address itself is HTTPS, so the factory accepts it and the refusal has to come from
    // the request, once the server has answered with the redirect.
    const auto redirected = check(settings(server_->url("/redirect/" + plain_address)));
    ASSERT_FALSE(redirected.has_value());
    EXPECT_EQ(redirected.error(),
              "only HTTPS addresses are allowed, not \"" + plain_address + "\"");

    // Without the test's certificate among the trusted ones, the server is refused.
    UpdaterSettings system_store = feed_settings();
    system_store.ca_bundle.clear();
    const auto untrusted = check(system_store);
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_THAT(untrusted.error(), HasSubstr("certificate"));
}

// Getting an updater needs no connection, so the failure shows up in check(), and its text must
// name the host that was tried.
TEST_F(HttpsUpdaterTest, AnUnreachableFeedIsAnError) {
    const auto result =
        check(settings("https://127.0.0.1:" + std::to_string(unused_port()) + "/latest.json"));
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), HasSubstr("127.0.0.1"));
}

// One updater does both steps, and the record from check() goes unchanged into download(). The
// 300002 bytes must come back identical.
TEST_F(HttpsUpdaterTest, DownloadsAndVerifiesTheInstaller) {
    const std::string contents = "MZ" + std::string(300000, 'i');
    const std::string signature = publish_installer("tawnlit-setup.exe", contents, keys_);
    publish_manifest("1.2.0", server_->url("/tawnlit-setup.exe"), signature);

    auto made = updater(feed_settings());
    ASSERT_NE(made, nullptr);
    const auto offered = made->check();
    ASSERT_TRUE(offered.has_value() && offered->has_value());
    const auto installer = made->download(**offered);
    ASSERT_TRUE(installer.has_value()) << installer.error();
    EXPECT_EQ(std::string(installer->begin(), installer->end()), contents);
}

TEST_F(HttpsUpdaterTest, ADownloadThatFailsGivesTheReason) {
    const std::string contents = "MZ" + std::string(4096, 'i');
    const std::string signature = publish_installer("good.exe", contents, keys_);
    const std::string foreign = publish_installer("foreign.exe", contents, other_keys_);
    // One byte longer than the signed contents. It is later paired with the signature of good.exe,
    // so the key is right and only the contents differ.
    write_file(root() / "tampered.exe", contents + "!");
    // One byte over the 8192 set below; the other files, at 4098 and 4099 bytes, stay within it.
    write_file(root() / "large.exe", std::string(8193, 'i'));

    UpdaterSettings limited = feed_settings();
    limited.installer_limit = 8192;
    // A second in place of a minute, so that the trickle below is cut off at
    // once while the other downloads still pass the same rule.
    limited.low_speed_time = 1s;
    // The factory and the updater copy the settings, so both limits have to be changed before this
    // call.
    auto made = updater(limited);
    ASSERT_NE(made, nullptr);
    struct Case {
        std::string what;
        std::string path;
        std::string signature;
        std::string error_start;
    };
    // Each row fails at a different stage, and the expected text shows which. The size, status,
    // scheme and speed rows carry a valid signature for other bytes, yet must report the
    // transfer's error, as verification comes after it.
    const std::array<Case, 6> cases = {{
        {"signed with another key", "/foreign.exe", foreign,
         "the installer was signed with the key "},
        {"tampered bytes", "/tampered.exe", signature,
         "the installer's signature does not match its contents"},
        {"missing", "/status/404", signature, "HTTP status 404"},
        {"beyond the size limit", "/large.exe", signature,
         "the reply is larger than the limit of 8192 bytes"},
        {"plain HTTP", "", signature, "only HTTPS addresses are allowed"},
        // Two bytes a second, well under the limit of 1 KiB/s, for 100 s.
        {"trickled below the low-speed limit", "/trickle/200", signature, "Operation too slow"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url =
            c.path.empty() ? "http://127.0.0.1:1/good.exe" : server_->url(c.path);
        // Built by hand instead of taken from a check, because download() uses only the address
        // and the signature.
        const auto installer = made->download(UpdateRecord{"1.2.0", "", "", url, c.signature});
        ASSERT_FALSE(installer.has_value());
        EXPECT_THAT(installer.error(), StartsWith(c.error_start));
    }
}

TEST_F(HttpsUpdaterTest, TheCheckStoresTheFeedsAnswer) {
    const std::string url = server_->url("/tawnlit-setup.exe");
    publish_manifest("1.2.0", url, "c2ln");
    // Both factories live until the end of the test, so the library is started twice in one
    // process and each start gets its own stop.
    const HttpsUpdaterFactory feed(feed_settings());
    const HttpsUpdaterFactory unreachable(
        settings("https://127.0.0.1:" + std::to_string(unused_port()) + "/latest.json"));
    // A fixed time makes last_checked comparable exactly.
    struct FixedClock final : Clock {
        double now_unix_seconds() const override { return 1'800'000'000.0; }
    } clock;
    SharedUpdateState updates;

    // The order matters: the failing check runs second, on the same state, to show that it records
    // its error without discarding the update found before.
    run_update_check(feed, clock, updates);
    run_update_check(unreachable, clock, updates);

    auto state = updates.lock();
    ASSERT_TRUE(state.has_value());
    ASSERT_TRUE((*state)->pending_update.has_value());
    EXPECT_EQ((*state)->pending_update->version, "1.2.0");
    // An absent error becomes an empty string, which fails the match instead of reading an empty
    // optional.
    EXPECT_THAT((*state)->check_error.value_or(""), StartsWith("Could not check for updates: "));
    EXPECT_EQ((*state)->last_checked, 1'800'000'000.0);
}

}  // namespace
}  // namespace tawnlit
