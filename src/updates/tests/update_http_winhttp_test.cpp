// The WinHTTP client against the servers of tests/support/wine_https_rig.py.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tawnlit/updates/updater_https.h"
#include "update_http.h"
#include "update_test_support.h"

namespace tawnlit {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// An unset variable gives an empty string, which SetUp takes as the sign to skip. The check for
// null is needed because a std::string must not be built from a null pointer.
std::string rig(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Each test gets a new fixture, which reads the rig's variables and then writes its files below
// `root_`. The rig serves that folder at `origin_`, so a file written as `root_` / "hello.txt" is
// fetched as `origin_` + "/hello.txt".
class WinHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here returns from SetUp and keeps the test body from running. It has to come
        // before the writes: with an empty `root_` the files would land in the working directory.
        if (origin_.empty()) {
            GTEST_SKIP() << "runs under wine_https_rig.py, which starts its servers";
        }
        testing::write_file(root_ / "hello.txt", "hello");
        // These two sizes lie on either side of the `max_bytes` of 1000 in request(), so the three
        // numbers have to change together.
        testing::write_file(root_ / "at-limit.bin", std::string(1000, 'a'));
        testing::write_file(root_ / "over-limit.bin", std::string(1001, 'a'));
    }

    // The request refers to `url`, which must outlive it.
    static HttpsRequest request(const std::string& url) {
        // The low-speed fields are left out here; the test of slow transfers sets them itself.
        return HttpsRequest{
            .url = url,
            .connect_timeout = 5s,
            .total_timeout = 20s,
            .max_bytes = 1000,
            .ca_bundle = {},
            .user_agent = "Tawnlit/1.1.0",
        };
    }

    // Wraps `target` in `count` redirects, from the inside out: a count of 2 gives
    // origin/redirect/origin/redirect/target. Each hop should lead to what follows its own
    // "/redirect/", so the client arrives at `target` after exactly `count` redirects, and a count
    // of 0 returns `target` as it is.
    static std::string redirects_to(const std::string& target, int count, const std::string& origin) {
        std::string url = target;
        for (int i = 0; i < count; ++i) {
            url = origin + "/redirect/" + url;
        }
        return url;
    }

    const std::string origin_ = rig("TAWNLIT_TEST_HTTPS");
    const std::filesystem::path root_ = rig("TAWNLIT_TEST_HTTPS_ROOT");
};

TEST_F(WinHttpTest, RepliesWithinTheRulesArrive) {
    const std::string hello = origin_ + "/hello.txt";
    struct Case {
        std::string what;
        std::string url;
        std::size_t size;
    };
    // Both limits are tested at their last allowed value: five redirects and 1000 bytes. Without
    // an announced length the client can't judge the size beforehand and has to count the bytes as
    // they arrive.
    const Case cases[] = {
        {"a file", hello, 5},
        {"five redirects", redirects_to(hello, 5, origin_), 5},
        {"just within the limit", origin_ + "/at-limit.bin", 1000},
        {"within the limit without a length", origin_ + "/stream/1000", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = https_get(request(c.url));
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(reply->size(), c.size);
    }
}

TEST_F(WinHttpTest, EveryBrokenRuleIsAnErrorWithItsReason) {
    const std::string hello = origin_ + "/hello.txt";
    struct Case {
        std::string what;
        std::string url;
        std::string error_start;
    };
    // A redirect's target must pass the same checks as the first address: the plain HTTP address
    // behind two redirects is refused only at the second hop, and the error quotes that address,
    // not the one first asked for. A 304 is no redirect to follow, so it ends as a plain status
    // error. Port 1 needs no server, as the refusal comes before any connection.
    const Case cases[] = {
        {"404", origin_ + "/status/404", "HTTP status 404"},
        {"500", origin_ + "/status/500", "HTTP status 500"},
        {"a redirect to a 404", redirects_to(origin_ + "/status/404", 1, origin_), "HTTP status 404"},
        {"a 3xx that is not followed", origin_ + "/status/304", "HTTP status 304"},
        {"beyond the limit", origin_ + "/over-limit.bin", "the reply is larger than the limit of 1000 bytes"},
        {"beyond the limit without a length", origin_ + "/stream/1001",
         "the reply is larger than the limit of 1000 bytes"},
        {"plain HTTP", "http://localhost:1/hello.txt", "only HTTPS addresses are allowed, not \"http://localhost:1"},
        {"a redirect to plain HTTP", redirects_to("http://localhost:1/hello.txt", 2, origin_),
         "only HTTPS addresses are allowed, not \"http://localhost:1/hello.txt\""},
        {"a redirect to another scheme", redirects_to("ftp://localhost:1/hello.txt", 1, origin_),
         "only HTTPS addresses are allowed, not \"ftp://localhost:1/hello.txt\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = https_get(request(c.url));
        ASSERT_FALSE(reply.has_value());
        // Only the start is compared, so a message may go on with further details.
        EXPECT_THAT(reply.error(), StartsWith(c.error_start));
    }
    // One redirect more than allowed. The sixth would lead to `hello` itself, so the error names a
    // file that exists and shows that the count, not the target, ended the request.
    const auto looping = https_get(request(redirects_to(hello, 6, origin_)));
    ASSERT_FALSE(looping.has_value());
    EXPECT_THAT(looping.error(), StartsWith("more than 5 redirects, the last to \"" + hello + "\""));
}

TEST_F(WinHttpTest, OnlyACertificateOfTheSystemStoreForTheRightNameIsTrusted) {
    for (const std::string& url : {rig("TAWNLIT_TEST_HTTPS_UNTRUSTED"), rig("TAWNLIT_TEST_HTTPS_IP")}) {
        SCOPED_TRACE(url);
        const auto reply = https_get(request(url + "/hello.txt"));
        ASSERT_FALSE(reply.has_value());
        EXPECT_THAT(reply.error(), HasSubstr("certificate"));
        // WinHTTP's own codes begin at 12000, so this prefix shows that the error came from
        // WinHTTP while leaving the exact code open; a failed TLS check is commonly 12175.
        EXPECT_THAT(reply.error(), HasSubstr("(WinHTTP error 12"));
    }
}

TEST_F(WinHttpTest, AnUnreachableServerIsNamed) {
    const std::string closed = rig("TAWNLIT_TEST_HTTPS_CLOSED");
    const auto reply = https_get(request(closed + "/hello.txt"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_THAT(reply.error(), HasSubstr("localhost:"));
    // Narrower than the prefix in the certificate test: it admits 12000 to 12099, such as 12029
    // for a failed connection, but not the 12175 of a failed TLS check.
    EXPECT_THAT(reply.error(), HasSubstr("(WinHTTP error 120"));
}

TEST_F(WinHttpTest, SlowAndLongTransfersEnd) {
    // Two bytes a second for four seconds.
    const std::string trickle = origin_ + "/trickle/8";
    // The window of 2 s asks for 2048 bytes and gets about four. It also ends before the four
    // seconds of the transfer do; with a longer window the reply would arrive whole and no error
    // would come.
    HttpsRequest slow = request(trickle);
    slow.low_speed_limit = 1024;
    slow.low_speed_time = 2s;
    const auto too_slow = https_get(slow);
    ASSERT_FALSE(too_slow.has_value());
    EXPECT_EQ(too_slow.error(), "the transfer stayed below 1024 bytes per second for 2 s");

    // Now the speed rule can't be what ends the transfer: two bytes a second are above the limit
    // of 1, and the window of 60 s is far longer than the transfer. That leaves the total timeout,
    // which strikes at 1.5 s of the four.
    HttpsRequest limited = request(trickle);
    limited.low_speed_limit = 1;
    limited.low_speed_time = 60s;
    limited.total_timeout = 1500ms;
    const auto too_long = https_get(limited);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_THAT(too_long.error(), HasSubstr("took longer than 1500 ms"));
}

TEST_F(WinHttpTest, TheUpdaterChecksItsFeedOverWinHttp) {
    // The signature is far too short to be a real one, yet the check succeeds: check() only reads
    // the offer, and the signature matters when the installer is downloaded.
    testing::write_file(root_ / "latest.json",
                        R"({"version": "1.2.0", "platforms": {"windows-x86_64": )"
                        R"({"url": "https://localhost/setup.exe", "signature": "c2ln"}}})");
    // Platform and running version are set here so that the result doesn't depend on the build
    // under test: 1.2.0 is an offer because 1.1.0 is said to be running.
    UpdaterSettings settings = default_updater_settings();
    settings.endpoint = origin_ + "/latest.json";
    settings.platform = "windows-x86_64";
    settings.running_version = "1.1.0";
    const HttpsUpdaterFactory factory(settings);
    auto updater = factory.make_updater();
    ASSERT_TRUE(updater.has_value()) << updater.error();
    const auto offered = (*updater)->check();
    ASSERT_TRUE(offered.has_value()) << offered.error();
    // There are two layers: the outer value says that the check itself worked, the inner one that
    // there is a newer release. Without this line, "no update" would be dereferenced below.
    ASSERT_TRUE(offered->has_value());
    EXPECT_EQ((*offered)->version, "1.2.0");
}

TEST_F(WinHttpTest, TheUpdaterDownloadsOnlyAnInstallerThatItsKeySigned) {
    // The installer and its signature are read from the rig's folder instead of being made here,
    // because the signing tool can't be started under wine. They have to match the key in
    // TAWNLIT_TEST_SIGNING_KEY.
    const std::string installer = testing::read_file(root_ / "setup.exe");
    const std::string signature = testing::base64(testing::read_file(root_ / "setup.exe.minisig"));
    // One more byte at the end is enough to break the signature, which the case below reuses
    // unchanged.
    testing::write_file(root_ / "tampered.exe", installer + "!");
    UpdaterSettings settings = default_updater_settings();
    settings.endpoint = origin_ + "/latest.json";
    settings.public_key = rig("TAWNLIT_TEST_SIGNING_KEY");
    const HttpsUpdaterFactory factory(settings);
    auto updater = factory.make_updater();
    ASSERT_TRUE(updater.has_value()) << updater.error();

    // The record is built by hand, so download() is tested without a manifest or an earlier
    // check(). Its fields are version, notes, date, address and signature, in this order.
    const auto downloaded = (*updater)->download(UpdateRecord{"1.2.0", "", "", origin_ + "/setup.exe", signature});
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
    EXPECT_EQ(std::string(downloaded->begin(), downloaded->end()), installer);

    struct Case {
        std::string what;
        std::string path;
        std::string signature;
        std::string error_start;
    };
    // The two refusals have different causes and texts: a signature by a foreign key is recognised
    // by its key, while the tampered file names the right key and fails on its contents. Both run
    // on the updater that has just completed a good download.
    const Case cases[] = {
        {"signed with another key", "/foreign.exe", testing::base64(testing::read_file(root_ / "foreign.exe.minisig")),
         "the installer was signed with the key "},
        {"tampered bytes", "/tampered.exe", signature, "the installer's signature does not match its contents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refused = (*updater)->download(UpdateRecord{"1.2.0", "", "", origin_ + c.path, c.signature});
        ASSERT_FALSE(refused.has_value());
        EXPECT_THAT(refused.error(), StartsWith(c.error_start));
    }
}

}  // namespace
}  // namespace tawnlit
