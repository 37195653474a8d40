/*
 * Holds the address, redirect and low-speed rules that need no HTTP library, working only on their
 * arguments and a LowSpeedWatch's own counters. A client checks an address with is_https_url, asks
 * is_redirect_status about the reply, and passes the resolved target through the scheme check
 * again, since resolve_redirect accepts a target of another scheme.
 */
#include <algorithm>
#include <cctype>

#include "update_http.h"

namespace tawnlit {

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

bool is_redirect_status(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

// Whether `text` begins with a scheme and its colon.
bool has_scheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    // The npos test precedes text[0], so an empty text is never indexed.
    if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    // A colon further on does not count: "a/b:c" fails at the slash and stays a relative path.
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::string resolve_redirect(std::string_view base, std::string_view location) {
    if (has_scheme(location)) {
        return std::string(location);
    }
    // The fragment goes first, so that a slash or question mark in it is not taken for part of the
    // path.
    base = base.substr(0, base.find('#'));
    const std::size_t scheme_end = base.find("://");
    const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t path = std::min(base.find_first_of("/?", authority), base.size());
    if (location.starts_with("//")) {
        return std::string(base.substr(0, scheme_end == std::string_view::npos ? 0 : scheme_end + 1)) +
               std::string(location);
    }
    if (location.starts_with("/")) {
        return std::string(base.substr(0, path)) + std::string(location);
    }
    const std::string_view without_query = base.substr(0, base.find('?', path));
    if (location.starts_with("?")) {
        return std::string(without_query) + std::string(location);
    }
    // A relative path replaces the last segment of the base's path.
    const std::size_t last_slash = without_query.rfind('/');
    if (last_slash == std::string_view::npos || last_slash < path) {
        return std::string(base.substr(0, path)) + "/" + std::string(location);
    }
    return std::string(without_query.substr(0, last_slash + 1)) + std::string(location);
}

std::string https_reply_too_large_text(std::size_t max_bytes) {
    return "the reply is larger than the limit of " + std::to_string(max_bytes) + " bytes";
}

std::string https_too_slow_text(std::size_t low_speed_limit, std::chrono::milliseconds low_speed_time) {
    return "the transfer stayed below " + std::to_string(low_speed_limit) + " bytes per second for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(low_speed_time).count()) + " s";
}

bool LowSpeedWatch::too_slow(std::size_t bytes, TimePoint now) {
    window_bytes_ += bytes;
    if (now - window_start_ < window_) {
        return false;
    }
    // Uses the time that really passed, not the nominal window: at 100 bytes per second and a 10 s
    // window, a call after 12 s needs 1200 bytes.
    const auto seconds = std::chrono::duration<double>(now - window_start_).count();
    if (static_cast<double>(window_bytes_) < static_cast<double>(limit_) * seconds) {
        return true;
    }
    window_start_ = now;
    window_bytes_ = 0;
    return false;
}

}  // namespace tawnlit
