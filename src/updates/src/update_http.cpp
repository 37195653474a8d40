#include "update_http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tawnlit {
namespace {

// libcurl's calls, from the library loaded at the first start of the client:
// linked into the program, libcurl and the thirty libraries it brings would
// be loaded, relocated and initialised before the program's first colours,
// for a check that comes later if at all.
struct CurlCalls {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_global_cleanup) global_cleanup = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
};

// Set by start_https_client before any thread uses https_get.
CurlCalls curl_calls;

template <typename Call>
bool find_call(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(library, name));
    return call != nullptr;
}

// Loads libcurl, once for the process; false when it or one of its calls is
// missing. Never unloaded: the TLS library under it keeps state for the
// process.
bool load_curl() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        CurlCalls calls;
        loaded = find_call(library, "curl_global_init", calls.global_init) &&
                 find_call(library, "curl_global_cleanup", calls.global_cleanup) &&
                 find_call(library, "curl_easy_init", calls.easy_init) &&
                 find_call(library, "curl_easy_cleanup", calls.easy_cleanup) &&
                 find_call(library, "curl_easy_setopt", calls.easy_setopt) &&
                 find_call(library, "curl_easy_perform", calls.easy_perform) &&
                 find_call(library, "curl_easy_getinfo", calls.easy_getinfo) &&
                 find_call(library, "curl_easy_strerror", calls.easy_strerror);
        if (loaded) curl_calls = calls;
    });
    return loaded;
}

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_calls.easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct Body {
    std::vector<std::uint8_t> bytes;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

// Works on the Body that CURLOPT_WRITEDATA names, once for each block that arrives. The stored
// size stays at or below max_bytes, so the subtraction cannot wrap, as a sum of sizes could. With
// a limit of 10 and 8 bytes held, a block of 3 is refused because 3 > 2, and nothing of it is
// stored.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    Body& body = *static_cast<Body*>(user);
    const std::size_t length = size * count;
    if (length > body.max_bytes - body.bytes.size()) {
        body.too_large = true;
        return 0;  // anything but `length` ends the transfer with CURLE_WRITE_ERROR
    }
    body.bytes.insert(body.bytes.end(), data, data + length);
    return length;
}

// At least 1, because libcurl reads 0 as its default connect time-out or as no total time-out at
// all.
long milliseconds(std::chrono::milliseconds duration) {
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(duration.count(), 1));
}

}  // namespace

bool start_https_client() {
    return load_curl() && curl_calls.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void stop_https_client() { curl_calls.global_cleanup(); }

std::expected<std::vector<std::uint8_t>, std::string> https_get(const HttpsRequest& request) {
    if (!is_https_url(request.url)) {
        return std::unexpected("only HTTPS addresses are allowed, not \"" +
                               std::string(request.url) + "\"");
    }
    const EasyHandle handle(curl_calls.easy_init());
    if (!handle) {
        return std::unexpected(std::string("the HTTP client could not start"));
    }
    CURL* curl = handle.get();
    const std::string url(request.url);
    const std::string ca_bundle(request.ca_bundle);
    const std::string user_agent(request.user_agent);
    char error_text[CURL_ERROR_SIZE] = {};
    Body body;
    body.max_bytes = request.max_bytes;

    curl_calls.easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_calls.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_calls.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_calls.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_calls.easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(max_https_redirects));
    curl_calls.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_calls.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_bundle.empty()) {
        curl_calls.easy_setopt(curl, CURLOPT_CAINFO, ca_bundle.c_str());
    }
    // Signals cannot carry time-outs on a worker thread.
    curl_calls.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_calls.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connect_timeout));
    curl_calls.easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(request.total_timeout));
    // A server that trickles bytes would otherwise hold the download until the
    // total time-out, half an hour for an installer.
    curl_calls.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_limit));
    curl_calls.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::chrono::seconds::rep>(request.low_speed_time.count(), 1)));
    // Refuses at once a reply that announces its size; append_body catches
    // the ones that do not.
    curl_calls.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    curl_calls.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_calls.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    if (!user_agent.empty()) {
        curl_calls.easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    }
    curl_calls.easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_calls.easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    const CURLcode result = curl_calls.easy_perform(curl);
    long status = 0;
    curl_calls.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (result == CURLE_HTTP_RETURNED_ERROR ||
        (result == CURLE_OK && (status < 200 || status > 299))) {
        return std::unexpected("HTTP status " + std::to_string(status));
    }
    if (body.too_large || result == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(https_reply_too_large_text(request.max_bytes));
    }
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
        // Only a redirect can get here, since the address itself was checked.
        char* target = nullptr;
        curl_calls.easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &target);
        return std::unexpected(std::string("only HTTPS addresses are allowed, not \"") +
                               (target != nullptr ? target : "") + "\"");
    }
    if (result != CURLE_OK) {
        return std::unexpected(
            std::string(error_text[0] != '\0' ? error_text : curl_calls.easy_strerror(result)));
    }
    return std::move(body.bytes);
}

}  // namespace tawnlit
