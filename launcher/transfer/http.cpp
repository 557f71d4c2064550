#include "launcher/transfer/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <utility>
#include <vector>

#include "launcher/core/text.h"
#include "update/numbers.h"
#include "update/protocol.h"

namespace launcher {

namespace {

constexpr DWORD pieceSize = 65536;

// A decimal number of at most 19 digits, the whole text; false otherwise.
bool decimal(const wchar_t* text, unsigned long long& value) {
    std::string ascii;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p > 0x7F) return false;
        ascii += static_cast<char>(*p);
    }
    std::uint64_t read = 0;
    if (!update::parseDecimal(ascii, 19, read)) return false;
    value = read;
    return true;
}

// True for the hosts a plain-HTTP fetch may reach: localhost, 127.0.0.0/8, ::1.
bool isLoopback(std::wstring host) {
    for (auto& c : host) c = static_cast<wchar_t>(std::towlower(c));
    if (host == L"localhost" || host == L"[::1]" || host == L"::1") return true;
    // Four dotted decimal numbers of at most 255, the first 127.
    int parts = 0;
    std::size_t i = 0;
    unsigned long long first = 0;
    while (i <= host.size()) {
        std::size_t end = host.find(L'.', i);
        if (end == std::wstring::npos) end = host.size();
        unsigned long long number = 0;
        if (end - i > 3 || !decimal(host.substr(i, end - i).c_str(), number) || number > 255) return false;
        if (parts == 0) first = number;
        ++parts;
        i = end + 1;
    }
    return parts == 4 && first == 127;
}

// Fills `error` with a failure of this kind; false, for the caller to return.
bool failWith(FetchError& error, FetchKind kind, const std::string& url) {
    error = FetchError();
    error.kind = kind;
    error.url = url;
    return false;
}

bool failWithCode(FetchError& error, const std::string& url, DWORD code) {
    error = systemFailure(url, code);
    return false;
}

// Failures of a sound request that the next attempt may not meet: a time-out,
// a connection the server reset or ended, an answer cut in its headers. Wine
// reports some of them with the socket's own codes (WSAETIMEDOUT, WSAECONNRESET,
// WSAECONNABORTED).
bool transientCode(DWORD code) {
    return code == ERROR_WINHTTP_TIMEOUT || code == ERROR_WINHTTP_CONNECTION_ERROR ||
           code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE || code == 10060 || code == 10054 ||
           code == 10053;
}


// The value of one header of the answer; false when it has none, or one too
// long to be any header this client reads (none of them passes 95 characters).
bool headerText(HINTERNET request, DWORD header, std::wstring& value) {
    wchar_t text[96] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return false;
    value = text;
    return true;
}

// The announced body length, when the answer carries one.
bool contentLength(HINTERNET request, unsigned long long& length) {
    std::wstring text;
    return headerText(request, WINHTTP_QUERY_CONTENT_LENGTH, text) && decimal(text.c_str(), length);
}

// The range a 206 answer says it holds ("Content-Range: bytes
// FIRST-LAST/TOTAL"), into `outcome`, when it reads as one.
bool contentRange(HINTERNET request, HttpOutcome& outcome) {
    std::wstring range;
    if (!headerText(request, WINHTTP_QUERY_CONTENT_RANGE, range) || range.compare(0, 6, L"bytes ") != 0)
        return false;
    const std::size_t dash = range.find(L'-', 6);
    const std::size_t slash = range.find(L'/', 6);
    if (dash == std::wstring::npos || slash == std::wstring::npos || slash < dash) return false;
    return decimal(range.substr(6, dash - 6).c_str(), outcome.rangeFirst) &&
           decimal(range.substr(dash + 1, slash - dash - 1).c_str(), outcome.rangeLast) &&
           decimal(range.substr(slash + 1).c_str(), outcome.rangeTotal);
}

// True when the answer came in chunks ("Transfer-Encoding: chunked").
bool chunkedAnswer(HINTERNET request) {
    std::wstring encoding;
    if (!headerText(request, WINHTTP_QUERY_TRANSFER_ENCODING, encoding)) return false;
    for (auto& c : encoding) c = static_cast<wchar_t>(std::towlower(c));
    return encoding.find(L"chunked") != std::wstring::npos;
}

// The wait a failed answer asks for with Retry-After (seconds, or a date),
// in milliseconds; 0 when it asks for none. At most a day.
unsigned retryAfter(HINTERNET request) {
    std::wstring text;
    if (!headerText(request, WINHTTP_QUERY_RETRY_AFTER, text)) return 0;
    constexpr unsigned long long day = 86400;
    unsigned long long seconds = 0;
    if (decimal(text.c_str(), seconds)) return static_cast<unsigned>(std::min(seconds, day) * 1000);
    SYSTEMTIME when = {};
    FILETIME then = {}, now = {};
    if (!WinHttpTimeToSystemTime(text.c_str(), &when) || !SystemTimeToFileTime(&when, &then)) return 0;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    if (ticks(then) <= ticks(now)) return 0;
    return static_cast<unsigned>(std::min((ticks(then) - ticks(now)) / 10000, day * 1000));
}

// A pause of about `base` milliseconds: drawn between half and one and a
// half times it, so that launchers that failed together come back apart.
unsigned jittered(unsigned base) {
    // One generator for the process (splitmix64), seeded from the clock and
    // the process id; any thread may draw from it.
    static std::atomic<unsigned long long> state{[] {
        LARGE_INTEGER counter = {};
        QueryPerformanceCounter(&counter);
        return static_cast<unsigned long long>(counter.QuadPart) ^
               (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
    }()};
    unsigned long long z = state.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return base / 2 + static_cast<unsigned>(z % (static_cast<unsigned long long>(base) + 1));
}

// The URL's parts that a request needs, once the URL policy let it through.
struct Target {
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    INTERNET_PORT port = 0;
    bool secure = false;
};

// Reads `url`; false when it is malformed, or a plain-HTTP URL off loopback.
bool readUrl(const std::string& url, Target& target, FetchError& error) {
    const std::wstring wide = widen(url);
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = target.host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = target.path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return failWith(error, FetchKind::badAddress, url);
    target.port = parts.nPort;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // The launcher runs what it downloads, and the digests that check it come
    // from the same server: only TLS authenticates that server.
    if (!target.secure && !isLoopback(target.host)) return failWith(error, FetchKind::insecure, url);
    return true;
}

// The session's time limits on `handle`: a stall window without a resolved
// name, a connection, an answer or a byte ends the wait as a time-out;
// WinHTTP's own defaults wait longer, a name resolution without end.
bool setTimeouts(HINTERNET handle, unsigned stallWindow) {
    const int window = static_cast<int>(stallWindow);
    return WinHttpSetTimeouts(handle, window, window, window, window) != FALSE;
}

// Opens the request for `target` on the session and sends it, asking for the
// body from byte `from` on (to byte `to` included, when not 0); true once the
// answer's headers have arrived.
bool openRequest(HttpSession& session, const Target& target, const std::string& url,
                 unsigned long long from, unsigned long long to, InternetHandle& connection,
                 InternetHandle& request,
                 HttpOutcome& outcome, FetchError& error) {
    if (!session.handle()) return failWithCode(error, url, session.openError());
    // A connection handle names the server only: the connections themselves
    // belong to the session and outlive it.
    connection = InternetHandle(WinHttpConnect(session.handle(), target.host, target.port, 0));
    if (!connection) return failWithCode(error, url, GetLastError());
    request = InternetHandle(WinHttpOpenRequest(connection.get(), L"GET", target.path, nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return failWithCode(error, url, GetLastError());
    // A redirect could lead a plain fetch from loopback to any host; the
    // 3xx answer itself then fails as a status. HTTPS keeps WinHTTP's policy,
    // which never follows a redirect to plain HTTP.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!target.secure &&
        !WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never))
        return failWithCode(error, url, GetLastError());
    // The session's time-outs, on the request too: a connection kept from
    // an earlier request keeps nothing of them.
    if (!setTimeouts(request.get(), session.stallWindow())) return failWithCode(error, url, GetLastError());
    const bool ranged = from || to;
    const std::wstring range = L"Range: bytes=" + std::to_wstring(from) + L"-" +
                               (to ? std::to_wstring(to) : std::wstring());
    if (!WinHttpSendRequest(request.get(), ranged ? range.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                            ranged ? static_cast<DWORD>(-1L) : 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        const DWORD code = GetLastError();
        if (session.cancelled()) return failWith(error, FetchKind::cancelled, url);
        outcome.transient = transientCode(code);
        return failWithCode(error, url, code);
    }
    return true;
}

// True when the answer is the one asked for: 200, or 206 from byte `from` to
// the end for a request from there; only that 206 for a request that names its
// last byte `to`. Notes the body's announced length.
bool readStatus(HINTERNET request, const std::string& url, unsigned long long from,
                unsigned long long to, HttpOutcome& outcome, FetchError& error) {
    DWORD statusCode = 0;
    DWORD statusSize = sizeof statusCode;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &statusCode, &statusSize,
                             WINHTTP_NO_HEADER_INDEX)) {
        // An answer without a status line is no answer (never "status 0").
        const DWORD code = GetLastError();
        outcome.transient = transientCode(code);
        return failWithCode(error, url, code);
    }
    outcome.partial = statusCode == 206 && (from > 0 || to > 0) && contentRange(request, outcome) &&
                      (to == 0 || (outcome.rangeFirst == from && outcome.rangeLast == to &&
                                   to < outcome.rangeTotal));
    if ((statusCode != 200 || to > 0) && !outcome.partial) {
        // A server in trouble, or one that asks to come back later.
        outcome.transient = (statusCode >= 500 && statusCode <= 599) || statusCode == 429;
        if (outcome.transient) outcome.retryAfter = retryAfter(request);
        failWith(error, FetchKind::status, url);
        error.httpStatus = static_cast<int>(statusCode);
        return false;
    }
    // A body shorter than announced is a cut body: otherwise a cut manifest
    // would pass as a complete one.
    outcome.hasLength = contentLength(request, outcome.length);
    outcome.chunked = chunkedAnswer(request);
    return true;
}

// Reads the body piece by piece into `chunk`, checking the stall window.
bool readBody(HttpSession& session, HINTERNET request, const std::string& url,
              const std::function<bool(char const*, unsigned long long)>& chunk,
              HttpOutcome& outcome, FetchError& error) {
    unsigned long long received = 0;
    // At least stallBytes in every stall window, or the transfer is stalled.
    ULONGLONG windowStart = GetTickCount64();
    unsigned long long windowBytes = 0;
    const auto transientFailure = [&](FetchKind kind) {
        outcome.transient = true;
        return failWith(error, kind, url);
    };

    // Each piece is filled from what has arrived. A read waits until all it
    // asks for has come, so it never asks for more than is available: a
    // trickle then meets the stall check and a cancel after every read, and
    // a read waits only while nothing at all arrives (up to the receive
    // time-out, a stall window).
    std::vector<char> buffer(pieceSize, 0);
    for (bool ended = false; !ended;) {
        DWORD filled = 0;
        while (filled < pieceSize) {
            DWORD available = 0;
            DWORD count = 0;
            const bool read =
                WinHttpQueryDataAvailable(request, &available) &&
                (available == 0 ||
                 WinHttpReadData(request, buffer.data() + filled, std::min(available, pieceSize - filled),
                                 &count));
            if (!read) {
                const DWORD code = GetLastError();
                if (session.cancelled()) return failWith(error, FetchKind::cancelled, url);
                if (code == ERROR_WINHTTP_TIMEOUT || code == 10060) return transientFailure(FetchKind::stalled);
                return transientFailure(FetchKind::cut);
            }
            if (session.cancelled()) return failWith(error, FetchKind::cancelled, url);
            if (available == 0 || count == 0) {
                ended = true;
                break;
            }
            filled += count;
            windowBytes += count;
            const ULONGLONG now = GetTickCount64();
            outcome.lastReceived = now;
            if (now - windowStart >= session.stallWindow()) {
                if (windowBytes < stallBytes) return transientFailure(FetchKind::stalled);
                windowStart = now;
                windowBytes = 0;
            }
        }
        if (filled == 0) break;
        received += filled;
        if (!chunk(buffer.data(), filled)) return failWith(error, FetchKind::stopped, url);
    }
    if (outcome.hasLength && received < outcome.length) return transientFailure(FetchKind::cut);
    outcome.whole = outcome.hasLength || outcome.chunked;
    return true;
}

}  // namespace

HttpSession::HttpSession(unsigned stallMilliseconds, unsigned firstPause, int retries,
                         unsigned waitLimit)
    : session_(WinHttpOpen(L"sylvaran-launcher", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)),
      cancelled_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stopped_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stall_(stallMilliseconds),
      firstPause_(firstPause),
      retries_(retries < 3 ? retries : 3),
      waitLimit_(waitLimit) {
    DWORD response = stall_;
    // A session without its limits could wait for ever: it is not used.
    if (!session_ || !setTimeouts(session_.get(), stall_) ||
        !WinHttpSetOption(session_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response,
                          sizeof response)) {
        openError_ = GetLastError();
        session_.close();
    }
}

void HttpSession::cancel() {
    if (cancelled_.valid()) SetEvent(cancelled_.get());
}

bool HttpSession::cancelled() const {
    return cancelled_.valid() && WaitForSingleObject(cancelled_.get(), 0) == WAIT_OBJECT_0;
}

void HttpSession::stopRetries() {
    if (stopped_.valid()) SetEvent(stopped_.get());
}

bool HttpSession::retriesStopped() const {
    return stopped_.valid() && WaitForSingleObject(stopped_.get(), 0) == WAIT_OBJECT_0;
}

bool HttpSession::pauseBeforeRetry(int retry) const {
    if (retry < 1 || retry > retries_) return false;
    return pause(retry, jittered(firstPause_ << (retry - 1)), FetchError());
}

bool HttpSession::pause(int retry, unsigned milliseconds, const FetchError& why) const {
    if (retry < 1 || retry > retries_ || cancelled() || retriesStopped()) return false;
    if (watcher_ && why) {
        RetryNotice notice;
        notice.retry = retry;
        notice.retries = retries_;
        notice.pause = milliseconds;
        notice.why = why;
        watcher_(notice);
    }
    // The wait on the two events is the pause: a cancel or a stop ends it at once.
    const HANDLE events[] = {cancelled_.get(), stopped_.get()};
    return WaitForMultipleObjects(2, events, FALSE, milliseconds) == WAIT_TIMEOUT;
}

Retries::Retries(const HttpSession& session) : session_(session), lastReceived_(GetTickCount64()) {}

bool Retries::next(const FetchError& why, const HttpOutcome& outcome) {
    if (!outcome.transient || done_ >= session_.retries()) return false;
    ++done_;
    lastReceived_ = std::max(lastReceived_, outcome.lastReceived);
    unsigned pause = jittered(session_.firstPause() << (done_ - 1));
    // Never sooner than the server asked, and still spread out.
    if (outcome.retryAfter > 0) pause = std::max(pause, outcome.retryAfter + pause / 2);
    if (GetTickCount64() + pause - lastReceived_ > session_.waitLimit()) return false;
    return session_.pause(done_, pause, why);
}

namespace {

bool get(HttpSession& session, const std::string& url, unsigned long long from,
         unsigned long long to, const std::function<bool(char const*, unsigned long long)>& chunk,
         HttpOutcome& outcome, FetchError& error) {
    outcome = HttpOutcome();
    outcome.lastReceived = GetTickCount64();
    Target target;
    if (!readUrl(url, target, error)) return false;
    if (session.cancelled()) return failWith(error, FetchKind::cancelled, url);
    InternetHandle connection, request;
    return openRequest(session, target, url, from, to, connection, request, outcome, error) &&
           readStatus(request.get(), url, from, to, outcome, error) &&
           readBody(session, request.get(), url, chunk, outcome, error);
}

}  // namespace

bool httpGet(HttpSession& session, const std::string& url, unsigned long long from,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             HttpOutcome& outcome, FetchError& error) {
    return get(session, url, from, 0, chunk, outcome, error);
}

bool httpGetRange(HttpSession& session, const std::string& url, unsigned long long first,
                  unsigned long long last,
                  const std::function<bool(char const*, unsigned long long)>& chunk,
                  HttpOutcome& outcome, FetchError& error) {
    return get(session, url, first, last, chunk, outcome, error);
}

bool httpGet(const std::string& url,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             FetchError& error) {
    HttpSession session;
    HttpOutcome outcome;
    return httpGet(session, url, 0, chunk, outcome, error);
}

bool httpText(HttpSession& session, const std::string& url, std::string& body,
              FetchError& error, std::size_t limit, bool& whole) {
    whole = false;
    Retries retries(session);
    for (;;) {
        body.clear();
        HttpOutcome outcome;
        FetchError failure;
        const bool fetched = httpGet(
            session, url, 0,
            [&](char const* data, unsigned long long n) {
                // One buffer of the announced size: a big text is never
                // copied into a grown one.
                if (body.empty() && outcome.hasLength && outcome.length <= limit)
                    body.reserve(static_cast<std::size_t>(outcome.length));
                body.append(data, static_cast<std::size_t>(n));
                return body.size() <= limit;
            },
            outcome, failure);
        if (fetched) {
            whole = outcome.whole;
            return true;
        }
        if (failure.kind == FetchKind::stopped) failure.kind = FetchKind::oversized;
        if (!retries.next(failure, outcome)) {
            error = failure;
            return false;
        }
    }
}

bool httpText(const std::string& url, std::string& body, FetchError& error, bool& whole) {
    HttpSession session;
    HttpOutcome outcome;
    body.clear();
    whole = false;
    const bool fetched = httpGet(
        session, url, 0,
        [&body](char const* data, unsigned long long n) {
            body.append(data, static_cast<std::size_t>(n));
            return body.size() <= update::textLimit;
        },
        outcome, error);
    if (!fetched && error.kind == FetchKind::stopped) error.kind = FetchKind::oversized;
    whole = fetched && outcome.whole;
    return fetched;
}

bool httpText(const std::string& url, std::string& body, FetchError& error) {
    bool whole = false;
    return httpText(url, body, error, whole);
}

}  // namespace launcher
