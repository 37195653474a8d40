// One HTTPS GET with the updater's limits, over libcurl.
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
    std::string_view ca_bundle;  // empty: the system's trusted certificates
    std::string_view user_agent;
};

// Fetches `request.url` and returns the reply's body. Only https:// addresses,
// redirects included, with the server's certificate and name verified. An
// HTTP status outside 200..299, a body beyond `max_bytes`, a time-out, a
// transfer below the low-speed limit for its whole window and every
// transport failure are errors, as a clause for "Could not ...: {}". Blocks;
// any thread once curl_global_init has run.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> https_get(
    const HttpsRequest& request);

// Whether `url` names the https scheme (letter case ignored, as in URLs).
[[nodiscard]] bool is_https_url(std::string_view url);

}  // namespace tawnlit
