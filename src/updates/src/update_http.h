// One HTTPS GET with the updater's limits: over libcurl (update_http.cpp) or
// WinHTTP (update_http_winhttp.cpp), with the rules that both share
// (update_http_rules.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tawnlit {

struct HttpsRequest {
    std::string_view url;
    std::chrono::milliseconds connect_timeout{};
    std::chrono::milliseconds total_timeout{};
    std::size_t max_bytes = 0;   // a longer reply is an error
    // Slower than `low_speed_limit` bytes per second for `low_speed_time` is
    // an error.
    std::size_t low_speed_limit = 0;
    std::chrono::seconds low_speed_time{};
    // Empty: the system's trusted certificates. WinHTTP always uses the
    // system's store and ignores it.
    std::string_view ca_bundle;
    std::string_view user_agent;
};

// Redirects that a request follows at most.
inline constexpr unsigned max_https_redirects = 5;

// Fetches `request.url` and returns the reply's body. Only https:// addresses,
// redirects included, with the server's certificate and name verified. An
// HTTP status outside 200..299, a body beyond `max_bytes`, a time-out, a
// transfer below the low-speed limit for its whole window and every
// transport failure are errors, as a clause for "Could not ...: {}". Blocks;
// any thread once start_https_client has succeeded.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> https_get(
    const HttpsRequest& request);

// Starts the HTTP library for the process (curl_global_init; nothing for
// WinHTTP); false when it cannot start. Call before threads use https_get and
// pair each success with stop_https_client.
[[nodiscard]] bool start_https_client();
void stop_https_client();

// Whether `url` names the https scheme (letter case ignored, as in URLs).
[[nodiscard]] bool is_https_url(std::string_view url);

// Whether an HTTP status asks to fetch the Location header's address instead
// (301, 302, 303, 307, 308). Pure.
[[nodiscard]] bool is_redirect_status(unsigned status);

// The absolute address of a redirect's Location `location` (absolute, or
// relative to `base`, the absolute address that answered with it). Pure.
[[nodiscard]] std::string resolve_redirect(std::string_view base, std::string_view location);

// The error clauses that both clients give. Pure.
[[nodiscard]] std::string https_reply_too_large_text(std::size_t max_bytes);
[[nodiscard]] std::string https_too_slow_text(std::size_t low_speed_limit, std::chrono::milliseconds low_speed_time);

// The low-speed rule over a transfer's progress: too slow once a whole window
// of `window` has passed with fewer than limit × window bytes. Pure; the caller
// gives the times.
class LowSpeedWatch {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    LowSpeedWatch(std::size_t limit, std::chrono::milliseconds window, TimePoint start)
        : limit_(limit), window_(window), window_start_(start) {}

    // Counts `bytes` received at `now`; whether the transfer is too slow.
    [[nodiscard]] bool too_slow(std::size_t bytes, TimePoint now);

private:
    std::size_t limit_;
    std::chrono::milliseconds window_;
    TimePoint window_start_;
    std::size_t window_bytes_ = 0;
};

}  // namespace tawnlit
