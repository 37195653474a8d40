/*
 * Checks the rules of the HTTPS client that need no network: which addresses count as HTTPS, when
 * a transfer is too slow, how a redirect's location becomes an address, and how two limits are
 * worded. The tests share nothing and mostly run over tables of cases. Time reaches the speed
 * watch as an argument, so a minute of transfer is tested without waiting.
 */
#include <gtest/gtest.h>

#include "update_http.h"

namespace tawnlit {
namespace {

using namespace std::chrono_literals;

TEST(HttpsUrl, OnlyTheHttpsSchemeWithSomethingAfterIt) {
    for (const std::string_view url : {"https://a", "HTTPS://example.org/x", "hTtPs://127.0.0.1:1/"}) {
        EXPECT_TRUE(is_https_url(url)) << url;
    }
    for (const std::string_view url : {"https://", "http://a", "ftp://a", "https:/a", " https://a", ""}) {
        EXPECT_FALSE(is_https_url(url)) << url;
    }
}

// Transfers as (milliseconds since the start, bytes received then).
TEST(LowSpeedWatch, TooSlowOnlyAfterAWholeWindowBelowTheLimit) {
    // `at_ms` counts from the start of the transfer, not from the previous step, while `bytes` is
    // what arrived at that step, not a running total.
    struct Step {
        int at_ms;
        std::size_t bytes;
        bool too_slow;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // At 1024 bytes per second, a window of 60 s needs 61440 bytes. In the fourth case the first
    // window gets 71680 and passes, the second gets 20 and fails; without a fresh count at 60 s
    // the total of 71700 would hide the stall. In the last case the first report comes 30 s after
    // the window's end and is judged at once.
    const Case cases[] = {
        {"a slow start is forgiven until the window ends", {{1000, 10, false}, {59'999, 10, false}}},
        {"a window below the limit", {{30'000, 1000, false}, {60'000, 1000, true}}},
        {"exactly the limit is enough", {{60'000, 60 * 1024, false}}},
        {"each window is judged by itself",
         {{60'000, 70 * 1024, false}, {100'000, 10, false}, {120'000, 10, true}}},
        {"a stall ended by a late byte", {{90'000, 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LowSpeedWatch::TimePoint start{};
        LowSpeedWatch watch(1024, 60s, start);
        for (const Step& step : c.steps) {
            EXPECT_EQ(watch.too_slow(step.bytes, start + std::chrono::milliseconds(step.at_ms)), step.too_slow)
                << "at " << step.at_ms << " ms";
        }
    }
}

TEST(Redirects, LocationsResolveAgainstTheAddressThatAnswered) {
    struct Case {
        std::string_view base;
        std::string_view location;
        std::string_view expected;
    };
    // A colon before any slash makes "a:b" an address with a scheme of its own, while "./a:b/c"
    // stays relative and keeps its "./". The slash in "?q=/x" belongs to the query and must not be
    // taken for the end of a folder. Plain HTTP targets are resolved like others here, since
    // refusing them is a separate step.
    constexpr Case cases[] = {
        {"https://a.example/feed/latest.json", "https://b.example/x", "https://b.example/x"},
        {"https://a.example/feed/latest.json", "http://b.example/x", "http://b.example/x"},
        {"https://a.example/feed/latest.json", "HTTPS://b.example", "HTTPS://b.example"},
        {"https://a.example/feed/latest.json", "//b.example/x", "https://b.example/x"},
        {"https://a.example:8443/feed/latest.json?v=1", "/other/y", "https://a.example:8443/other/y"},
        {"https://a.example/feed/latest.json?v=1", "next.json", "https://a.example/feed/next.json"},
        {"https://a.example/feed/latest.json#top", "?v=2", "https://a.example/feed/latest.json?v=2"},
        {"https://a.example", "next.json", "https://a.example/next.json"},
        {"https://a.example?q=/x", "next.json", "https://a.example/next.json"},
        {"https://a.example/feed/", "a:b", "a:b"},
        {"https://a.example/feed/", "./a:b/c", "https://a.example/feed/./a:b/c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.location));
        EXPECT_EQ(resolve_redirect(c.base, c.location), c.expected);
    }
    for (const unsigned status : {301U, 302U, 303U, 307U, 308U}) {
        EXPECT_TRUE(is_redirect_status(status)) << status;
    }
    // 300, 304 and 305 are in the 3xx range, so testing for the range alone would be wrong.
    for (const unsigned status : {200U, 300U, 304U, 305U, 399U}) {
        EXPECT_FALSE(is_redirect_status(status)) << status;
    }
}

TEST(HttpsErrorTexts, NameTheLimits) {
    EXPECT_EQ(https_reply_too_large_text(1 << 20), "the reply is larger than the limit of 1048576 bytes");
    EXPECT_EQ(https_too_slow_text(1024, 60s), "the transfer stayed below 1024 bytes per second for 60 s");
}

}  // namespace
}  // namespace tawnlit
