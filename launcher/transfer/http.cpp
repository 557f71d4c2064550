#include "launcher/transfer/http.h"

#include <windows.h>
#include <winhttp.h>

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


// The announced body length, when the answer carries one.
bool contentLength(HINTERNET request, unsigned long long& length) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    return decimal(text, length);
}

// True when a 206 answer holds the body from byte `from` to its end
// ("Content-Range: bytes FROM-LAST/TOTAL" with LAST + 1 = TOTAL).
bool rangeFrom(HINTERNET request, unsigned long long from) {
    wchar_t text[96] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    std::wstring range = text;
    if (range.compare(0, 6, L"bytes ") != 0) return false;
    const std::size_t dash = range.find(L'-', 6);
    const std::size_t slash = range.find(L'/', 6);
    if (dash == std::wstring::npos || slash == std::wstring::npos || slash < dash) return false;
    unsigned long long first = 0, last = 0, total = 0;
    return decimal(range.substr(6, dash - 6).c_str(), first) &&
           decimal(range.substr(dash + 1, slash - dash - 1).c_str(), last) &&
           decimal(range.substr(slash + 1).c_str(), total) && first == from && last + 1 == total;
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

// The session's time limits on `handle`: a stall window without an answer
// or a byte ends the wait as a time-out; WinHTTP's own defaults wait longer.
bool setTimeouts(HINTERNET handle, unsigned stallWindow) {
    const int window = static_cast<int>(stallWindow);
    return WinHttpSetTimeouts(handle, 0, connectTimeout, sendTimeout, window) != FALSE;
}

// Opens the request for `target` on the session and sends it, asking for the
// body from byte `from` on; true once the answer's headers have arrived.
bool openRequest(HttpSession& session, const Target& target, const std::string& url,
                 unsigned long long from, InternetHandle& connection, InternetHandle& request,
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
    const std::wstring range = from ? L"Range: bytes=" + std::to_wstring(from) + L"-" : std::wstring();
    if (!WinHttpSendRequest(request.get(), from ? range.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                            from ? static_cast<DWORD>(-1L) : 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        const DWORD code = GetLastError();
        if (session.cancelled()) return failWith(error, FetchKind::cancelled, url);
        outcome.transient = transientCode(code);
        return failWithCode(error, url, code);
    }
    return true;
}

// True when the answer is the one asked for: 200, or 206 from byte `from` to
// the end for a request from there. Notes the body's announced length.
bool readStatus(HINTERNET request, const std::string& url, unsigned long long from,
                HttpOutcome& outcome, FetchError& error) {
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
    outcome.partial = statusCode == 206 && from > 0 && rangeFrom(request, from);
    if (statusCode != 200 && !outcome.partial) {
        outcome.transient = statusCode >= 500 && statusCode <= 599;
        failWith(error, FetchKind::status, url);
        error.httpStatus = static_cast<int>(statusCode);
        return false;
    }
    // A body shorter than announced is a cut body: otherwise a cut manifest
    // would pass as a complete one.
    outcome.hasLength = contentLength(request, outcome.length);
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
    // asks for has come: it asks for the whole rest of the piece only once
    // the window has seen a piece's worth (so the read ends within about a
    // window), otherwise for what is available, so that a trickle meets the
    // stall check and a cancel between two reads.
    std::vector<char> buffer(pieceSize, 0);
    for (bool ended = false; !ended;) {
        DWORD filled = 0;
        while (filled < pieceSize) {
            DWORD available = 0;
            DWORD count = 0;
            const bool read =
                WinHttpQueryDataAvailable(request, &available) &&
                (available == 0 ||
                 WinHttpReadData(request, buffer.data() + filled,
                                 available < pieceSize - filled && windowBytes < pieceSize
                                     ? available
                                     : pieceSize - filled,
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
    outcome.whole = outcome.hasLength;
    return true;
}

}  // namespace

HttpSession::HttpSession(unsigned stallMilliseconds, unsigned firstPause, int retries)
    : session_(WinHttpOpen(L"sylvaran-launcher", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)),
      cancelled_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stall_(stallMilliseconds),
      firstPause_(firstPause),
      retries_(retries < 3 ? retries : 3) {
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

bool HttpSession::pauseBeforeRetry(int retry) const {
    if (retry < 1 || retry > retries_ || cancelled()) return false;
    // The wait on the cancel event is the pause: a cancel ends it at once.
    return WaitForSingleObject(cancelled_.get(), firstPause_ << (retry - 1)) != WAIT_OBJECT_0;
}

bool httpGet(HttpSession& session, const std::string& url, unsigned long long from,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             HttpOutcome& outcome, FetchError& error) {
    outcome = HttpOutcome();
    Target target;
    if (!readUrl(url, target, error)) return false;
    if (session.cancelled()) return failWith(error, FetchKind::cancelled, url);
    InternetHandle connection, request;
    return openRequest(session, target, url, from, connection, request, outcome, error) &&
           readStatus(request.get(), url, from, outcome, error) &&
           readBody(session, request.get(), url, chunk, outcome, error);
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
    for (int retry = 1;; ++retry) {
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
        if (!outcome.transient || !session.pauseBeforeRetry(retry)) {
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
