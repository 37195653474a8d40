// One HTTPS GET with the updater's limits, over WinHTTP: the system's proxy
// settings and certificate store, redirects followed by WinHTTP itself.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "update_http.h"
#include "tawnlit/win32_text/win32_text.h"

namespace tawnlit {
namespace {

using Clock = std::chrono::steady_clock;

// Sole owner of a WinHTTP handle, closed on each way out of a scope. Null stands for no handle,
// which lets a member start empty and be filled later by reset.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) {
            ::WinHttpCloseHandle(handle_);
        }
    }
    // A copy would close the same handle twice.
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    [[nodiscard]] HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Takes ownership of `handle`, which may be null when the call that made it failed; the caller
    // then tests the object.
    void reset(HINTERNET handle) {
        if (handle_ != nullptr) {
            ::WinHttpCloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HINTERNET handle_;
};

// What the status callback learns while WinHTTP works: why a secure
// connection failed.
struct RequestNotes {
    // Flags of the last reported failure; 0 means that none was reported, and transport_error then
    // falls back to the plain error code.
    DWORD secure_failure = 0;
};

// The context is the address of the Transfer's notes_, set by configure. WinHTTP reports the
// precise reason only here, while the failed call itself yields just a general error code;
// transport_error joins the two.
void CALLBACK note_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    auto* notes = reinterpret_cast<RequestNotes*>(context);
    if (notes == nullptr || information == nullptr) {
        return;
    }
    // The length test makes sure that a whole DWORD is there to read.
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && length >= sizeof(DWORD)) {
        notes->secure_failure = *static_cast<const DWORD*>(information);
    }
}

std::string secure_failure_text(DWORD flags) {
    constexpr std::array<std::pair<DWORD, const char*>, 6> reasons = {{
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "the server's certificate is not issued by a trusted authority"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "the server's certificate names another host"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "the server's certificate has expired or is not yet valid"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "the server's certificate was revoked"},
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "the server's certificate is invalid"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "the revocation of the server's certificate cannot be checked"},
    }};
    // Several flags can be set at once, and the first match in table order wins: an unknown
    // authority together with a wrong date is reported as the unknown authority.
    for (const auto& [flag, text] : reasons) {
        if ((flags & flag) != 0) {
            return text;
        }
    }
    return "the server's certificate was refused";
}

// WinHTTP's error code as a clause, with the code. Known codes have texts of
// our own, since the system's message table may lack them (as under wine).
std::string winhttp_error_text(DWORD code) {
    constexpr std::array<std::pair<DWORD, const char*>, 18> texts = {{
        {ERROR_WINHTTP_TIMEOUT, "the operation timed out"},
        {ERROR_WINHTTP_NAME_NOT_RESOLVED, "the server name could not be resolved"},
        {ERROR_WINHTTP_CANNOT_CONNECT, "the connection to the server could not be made"},
        {ERROR_WINHTTP_CONNECTION_ERROR, "the connection to the server was reset or ended"},
        {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the server's reply is not valid HTTP"},
        {ERROR_WINHTTP_INVALID_URL, "the address is not valid"},
        {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "the address names an unknown scheme"},
        {ERROR_WINHTTP_REDIRECT_FAILED, "a redirect could not be followed"},
        {ERROR_WINHTTP_SECURE_CHANNEL_ERROR,
         "the secure connection could not be set up (the server's certificate may not match its name)"},
        {ERROR_WINHTTP_SECURE_FAILURE, "the server's certificate was refused"},
        {ERROR_WINHTTP_SECURE_INVALID_CA, "the server's certificate is not issued by a trusted authority"},
        {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "the server's certificate names another host"},
        {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "the server's certificate has expired or is not yet valid"},
        {ERROR_WINHTTP_SECURE_INVALID_CERT, "the server's certificate is invalid"},
        {ERROR_WINHTTP_SECURE_CERT_REVOKED, "the server's certificate was revoked"},
        {ERROR_WINHTTP_OPERATION_CANCELLED, "the operation was cancelled"},
        {ERROR_WINHTTP_SHUTDOWN, "the HTTP service is shutting down"},
        {ERROR_NOT_ENOUGH_MEMORY, "there is not enough memory"},
    }};
    // The numeric code is appended even to a known text, so that a report can be matched to
    // WinHTTP's own list.
    for (const auto& [known, text] : texts) {
        if (known == code) {
            return std::string(text) + " (WinHTTP error " + std::to_string(code) + ")";
        }
    }
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, hence the cast of a pointer to a pointer and the LocalFree below. The module's table
    // is searched before the system's, and inserts are left alone because no arguments are passed.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (length > 0 && buffer != nullptr) {
        message = win32::to_utf8(std::wstring_view(buffer, length));
        // System messages end in a full stop and a line break, which would split the clause:
        // "Access is denied." plus CR LF becomes "Access is denied".
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
            message.pop_back();
        }
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    return (message.empty() ? std::string("the transfer failed") : message) + " (WinHTTP error " +
           std::to_string(code) + ")";
}

// Carries one request through its redirects to the body. The total time-out runs from
// construction, across all hops, and where_ and notes_ gather what an error text needs. WinHTTP is
// given the address of notes_, so the object must stay in place while its request handles are
// open; run closes them before it returns. The HttpsRequest is held by reference and must outlive
// the object.
class Transfer {
public:
    explicit Transfer(const HttpsRequest& request) : request_(request), started_(Clock::now()) {}

    std::expected<std::vector<std::uint8_t>, std::string> run() {
        const std::wstring agent = win32::to_wide(request_.user_agent.empty() ? "Tawnlit" : request_.user_agent);
        // The final 0 asks for a synchronous session, so each later call blocks until it is done
        // or times out.
        HINTERNET opened = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0);
        if (opened == nullptr) {
            // Before Windows 8.1 only the configured proxy is known.
            opened = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
        }
        const InternetHandle session(opened);
        if (!session) {
            return std::unexpected(transport_error(::GetLastError()));
        }
        // Redirects are followed here, not by WinHTTP, so that each target is
        // checked and a refused one is named.
        std::string url(request_.url);
        // `redirects` counts the hops already followed. With a limit of 5, the requests numbered 0
        // to 5 may be sent, and a redirect in the reply to the last of them is an error.
        for (unsigned redirects = 0;; ++redirects) {
            // Made anew in each round, so the handles of the previous hop are closed before the
            // next request is opened.
            Exchange exchange;
            if (auto sent = send(session.get(), url, exchange); !sent) {
                return std::unexpected(std::move(sent.error()));
            }
            DWORD status = 0;
            DWORD size = sizeof status;
            // WINHTTP_QUERY_FLAG_NUMBER delivers the status as a DWORD instead of text.
            if (!::WinHttpQueryHeaders(exchange.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                       WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
                return std::unexpected(transport_error(::GetLastError()));
            }
            if (is_redirect_status(status)) {
                // A redirect status without a Location falls through to the range test and is
                // reported as, say, "HTTP status 302".
                if (const std::string location = header_text(exchange.request.get(), WINHTTP_QUERY_LOCATION);
                    !location.empty()) {
                    // Relative targets are resolved against the address of this hop, not the one
                    // first asked for.
                    std::string target = resolve_redirect(url, location);
                    // Tested before the hop is followed, so no request goes out to a target with
                    // another scheme.
                    if (!is_https_url(target)) {
                        return std::unexpected("only HTTPS addresses are allowed, not \"" + target + "\"");
                    }
                    if (redirects == max_https_redirects) {
                        return std::unexpected("more than " + std::to_string(max_https_redirects) +
                                               " redirects, the last to \"" + target + "\"");
                    }
                    url = std::move(target);
                    continue;
                }
            }
            if (status < 200 || status > 299) {
                return std::unexpected("HTTP status " + std::to_string(status));
            }
            // Saves reading a body that already announces itself as too long. Without a usable
            // length the limit is left to read_body, which counts what arrives.
            if (const std::optional<std::uint64_t> announced = content_length(exchange.request.get());
                announced && *announced > request_.max_bytes) {
                return std::unexpected(https_reply_too_large_text(request_.max_bytes));
            }
            return read_body(exchange.request.get());
        }
    }

private:
    // Members are destroyed in reverse order, so the request handle closes before the connection
    // it was opened from.
    struct Exchange {
        InternetHandle connection;
        InternetHandle request;
    };

    // Sends the GET for `url` and receives the reply's headers into `exchange`.
    std::expected<void, std::string> send(HINTERNET session, const std::string& url, Exchange& exchange) {
        const std::wstring wide = win32::to_wide(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // A length of -1 with a null pointer asks WinHttpCrackUrl to point into `wide` instead of
        // copying, so `wide` must outlive `parts`.
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
            parts.nScheme != INTERNET_SCHEME_HTTPS) {
            return std::unexpected("the address \"" + url + "\" is not valid");
        }
        // The parts are slices of `wide` without terminators of their own, so their lengths are
        // needed here.
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) {
            path = L"/";
        }
        // Set before the calls that reach the network, so that their errors name the host of the
        // current hop, as in "h:443".
        where_ = win32::to_utf8(host) + ":" + std::to_string(parts.nPort);

        const int connect_ms = milliseconds(request_.connect_timeout);
        // The four values are for resolving, connecting, sending and receiving. They are set
        // before the connection and request handles are made, which take them over from the
        // session, and again for each hop, since less of the total time is left by then.
        if (!::WinHttpSetTimeouts(session, connect_ms, connect_ms, read_timeout(), read_timeout())) {
            return std::unexpected(transport_error(::GetLastError()));
        }
        exchange.connection.reset(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
        if (!exchange.connection) {
            return std::unexpected(transport_error(::GetLastError()));
        }
        exchange.request.reset(::WinHttpOpenRequest(exchange.connection.get(), L"GET", path.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    WINHTTP_FLAG_SECURE));
        if (!exchange.request) {
            return std::unexpected(transport_error(::GetLastError()));
        }
        // Must come before sending: redirects would otherwise be followed by WinHTTP, and the
        // reason for a refused certificate would be lost.
        if (auto configured = configure(exchange.request.get()); !configured) {
            return configured;
        }
        // The response is awaited only after a successful send. Either failure is read with
        // GetLastError at once, before closing the handles can change it.
        if (!::WinHttpSendRequest(exchange.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                  0, 0, 0) ||
            !::WinHttpReceiveResponse(exchange.request.get(), nullptr)) {
            return std::unexpected(transport_error(::GetLastError()));
        }
        return {};
    }

    // WinHTTP takes 0 or a negative time-out as endless, so a spent budget of -300 ms becomes 1
    // ms. The upper bound keeps long durations within an int.
    static int milliseconds(std::chrono::milliseconds duration) {
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 1, 0x7fffffff));
    }

    // The rule needs both a rate and a window; with either at 0, only the total time-out bounds a
    // slow transfer.
    [[nodiscard]] bool has_low_speed_rule() const {
        return request_.low_speed_limit > 0 && request_.low_speed_time.count() > 0;
    }

    // A single wait for the server never outlasts the low-speed window nor
    // what is left of the whole time-out.
    [[nodiscard]] int read_timeout() const {
        // With a total of 60 s, 50 s gone and a 30 s window, the wait is 10 s; after only 5 s it
        // would be 30 s, cut from 55 s by the window.
        auto wait = request_.total_timeout -
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
        if (has_low_speed_rule()) {
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(request_.low_speed_time));
        }
        return milliseconds(wait);
    }

    [[nodiscard]] bool out_of_time() const { return Clock::now() - started_ >= request_.total_timeout; }

    // Prepares a request handle before it is sent, so that run sees redirect replies itself and
    // note_status can reach notes_.
    std::expected<void, std::string> configure(HINTERNET request) {
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&notes_);
        if (!::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy) ||
            !::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            return std::unexpected(transport_error(::GetLastError()));
        }
        // Failure has its own marker, because a null return just means that no callback was set
        // before. The flag limits the calls to secure failures, the one status that note_status
        // handles.
        if (::WinHttpSetStatusCallback(request, note_status,
                                       WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                       0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            return std::unexpected(transport_error(::GetLastError()));
        }
        return {};
    }

    // Asks twice: the first call, without a buffer, fails on purpose and gives the size in bytes,
    // and the second fetches the text. A missing header fails with another error and yields an
    // empty string, which run treats as no Location.
    static std::string header_text(HINTERNET request, DWORD header) {
        DWORD size = 0;
        ::WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                              WINHTTP_NO_HEADER_INDEX);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
            return {};
        }
        // The size counts bytes, not characters; the extra element leaves room for a terminator.
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        if (!::WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                   WINHTTP_NO_HEADER_INDEX)) {
            return {};
        }
        // After success `size` is the length in bytes without the terminator.
        return win32::to_utf8(std::wstring_view(text.c_str(), size / sizeof(wchar_t)));
    }

    // Read as text and converted by hand, so that lengths beyond 32 bits are understood. A header
    // that is missing, too long for the buffer or not made of digits gives no value.
    static std::optional<std::uint64_t> content_length(HINTERNET request) {
        std::array<wchar_t, 32> text{};
        // Holds back one element, which stays zero and ends the loop below.
        DWORD size = sizeof text - sizeof text[0];
        if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text.data(),
                                   &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (const wchar_t* c = text.data(); *c != L'\0'; ++c) {
            if (*c < L'0' || *c > L'9') {
                return std::nullopt;
            }
            // Stops before the next digit could overflow. The bound is 1844674407370955160: ten
            // times that plus 9 still fits in 64 bits. A larger value is reported as the maximum,
            // which exceeds any smaller limit.
            if (value > (UINT64_MAX - 9) / 10) {
                return UINT64_MAX;
            }
            value = value * 10 + static_cast<std::uint64_t>(*c - L'0');
        }
        return value;
    }

    // Reads blocks of up to 64 KiB until the reply ends, with the size, speed and time rules
    // applied after each block.
    std::expected<std::vector<std::uint8_t>, std::string> read_body(HINTERNET request) {
        std::vector<std::uint8_t> body;
        // The window starts with the body, so the time spent on connecting and headers does not
        // count as slow transfer.
        LowSpeedWatch watch(request_.low_speed_limit, request_.low_speed_time, Clock::now());
        std::array<std::uint8_t, 64 * 1024> chunk{};
        for (;;) {
            // Set again before each read, because the time left shrinks as the body arrives.
            int timeout = read_timeout();
            ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
            DWORD got = 0;
            if (!::WinHttpReadData(request, chunk.data(), static_cast<DWORD>(chunk.size()), &got)) {
                return std::unexpected(transport_error(::GetLastError()));
            }
            // A successful read of 0 bytes marks the end of the reply. It is tested before the
            // time rules, so a complete body is returned even if the time has just run out.
            if (got == 0) {
                return body;
            }
            // body.size() never exceeds max_bytes here, so the subtraction cannot wrap.
            if (got > request_.max_bytes - body.size()) {
                return std::unexpected(https_reply_too_large_text(request_.max_bytes));
            }
            body.insert(body.end(), chunk.begin(), chunk.begin() + got);
            // Catches a server that keeps sending, but too little. One that sends nothing is
            // caught by the receive time-out instead.
            if (has_low_speed_rule() && watch.too_slow(got, Clock::now())) {
                return std::unexpected(https_too_slow_text(request_.low_speed_limit, request_.low_speed_time));
            }
            // Each read may end well within its own time-out, so the sum of them has to be checked
            // here.
            if (out_of_time()) {
                return std::unexpected(timed_out_text());
            }
        }
    }

    [[nodiscard]] std::string timed_out_text() const {
        return "the transfer from " + where_ + " took longer than " +
               std::to_string(request_.total_timeout.count()) + " ms";
    }

    // Turns an error code into the clause for the user, from the most specific cause to the most
    // general. The caller passes GetLastError directly, before another call can replace it.
    std::string transport_error(DWORD code) const {
        // WinHTTP gives the same code for each kind of time-out, and read_timeout may have
        // shortened the wait, so the elapsed time decides which limit is named. With a 30 s window
        // and a 10 minute total, an error after 31 s reads as too slow, while one after 10 s stays
        // a plain time-out.
        if (code == ERROR_WINHTTP_TIMEOUT) {
            if (out_of_time()) {
                return timed_out_text();
            }
            if (has_low_speed_rule() && Clock::now() - started_ >= request_.low_speed_time) {
                return https_too_slow_text(request_.low_speed_limit, request_.low_speed_time);
            }
        }
        if (code == ERROR_WINHTTP_SECURE_FAILURE && notes_.secure_failure != 0) {
            return secure_failure_text(notes_.secure_failure) + " at " + where_ + " (WinHTTP error " +
                   std::to_string(code) + ")";
        }
        return winhttp_error_text(code) + " at " + where_;
    }

    // A reference: its string views and limits are read throughout run.
    const HttpsRequest& request_;
    const Clock::time_point started_;
    // Host and port of the current hop, replaced by send on each redirect.
    std::string where_;
    RequestNotes notes_;
};

}  // namespace

// WinHTTP needs no start for the process; the pair exists so that callers can treat both clients
// alike.
bool start_https_client() { return true; }

void stop_https_client() {}

// Checks the first address only; Transfer::run repeats the check for each redirect target.
std::expected<std::vector<std::uint8_t>, std::string> https_get(const HttpsRequest& request) {
    if (!is_https_url(request.url)) {
        return std::unexpected("only HTTPS addresses are allowed, not \"" + std::string(request.url) + "\"");
    }
    return Transfer(request).run();
}

}  // namespace tawnlit
