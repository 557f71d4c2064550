#include "launcher/transfer/http.h"

#include <windows.h>
#include <winhttp.h>

#include <cwctype>
#include <utility>
#include <vector>

#include "launcher/core/text.h"
#include "update/protocol.h"

namespace launcher {

namespace {

constexpr DWORD pieceSize = 65536;

// Owner of one WinHTTP handle.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
    ~InternetHandle() {
        if (h_) WinHttpCloseHandle(h_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

// True for the hosts a plain-HTTP fetch may reach: localhost, 127.0.0.0/8, ::1.
bool isLoopback(std::wstring host) {
    for (auto& c : host) c = static_cast<wchar_t>(std::towlower(c));
    if (host == L"localhost" || host == L"[::1]" || host == L"::1") return true;
    // Four dotted decimal numbers of at most 255, the first 127.
    int parts = 0;
    std::size_t i = 0;
    std::wstring first;
    while (i <= host.size()) {
        std::size_t end = host.find(L'.', i);
        if (end == std::wstring::npos) end = host.size();
        const std::wstring part = host.substr(i, end - i);
        if (part.empty() || part.size() > 3) return false;
        for (wchar_t c : part)
            if (c < L'0' || c > L'9') return false;
        if (std::stoi(part) > 255) return false;
        if (parts == 0) first = part;
        ++parts;
        i = end + 1;
    }
    return parts == 4 && std::stoi(first) == 127;
}

std::string unreachable(const std::string& url, DWORD code) {
    return "impossible de joindre " + url + " (erreur " + std::to_string(code) + ")";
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

// A decimal number of at most 19 digits, the whole text; false otherwise.
bool decimal(const wchar_t* text, unsigned long long& value) {
    value = 0;
    int digits = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9' || ++digits > 19) return false;
        value = value * 10 + static_cast<unsigned long long>(*p - L'0');
    }
    return digits > 0;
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

// The range a 206 answer says it holds ("Content-Range: bytes
// FIRST-LAST/TOTAL"), when it reads as one; whether it is the one asked for is
// the caller's to judge.
bool contentRange(HINTERNET request, HttpOutcome& outcome) {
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
    return decimal(range.substr(6, dash - 6).c_str(), outcome.rangeFirst) &&
           decimal(range.substr(dash + 1, slash - dash - 1).c_str(), outcome.rangeLast) &&
           decimal(range.substr(slash + 1).c_str(), outcome.rangeTotal);
}

}  // namespace

HttpSession::HttpSession(unsigned stallMilliseconds, unsigned firstPause, int retries)
    : session_(WinHttpOpen(L"sylvaran-launcher", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)),
      openError_(session_ ? 0 : GetLastError()),
      cancelled_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stall_(stallMilliseconds),
      firstPause_(firstPause),
      retries_(retries < 3 ? retries : 3) {
    if (session_) {
        // A server that answers nothing for a whole stall window ends the
        // wait as a time-out; WinHTTP's own defaults would wait longer.
        const int window = static_cast<int>(stall_);
        WinHttpSetTimeouts(session_, 0, 60000, 30000, window);
        DWORD response = stall_;
        WinHttpSetOption(session_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
    }
}

HttpSession::~HttpSession() {
    if (session_) WinHttpCloseHandle(session_);
    if (cancelled_) CloseHandle(cancelled_);
}

void HttpSession::cancel() {
    if (cancelled_) SetEvent(cancelled_);
}

bool HttpSession::cancelled() const {
    return cancelled_ && WaitForSingleObject(cancelled_, 0) == WAIT_OBJECT_0;
}

bool HttpSession::pauseBeforeRetry(int retry) const {
    if (retry < 1 || retry > retries_ || cancelled()) return false;
    // The wait on the cancel event is the pause: a cancel ends it at once.
    return WaitForSingleObject(cancelled_, firstPause_ << (retry - 1)) != WAIT_OBJECT_0;
}

bool httpGet(HttpSession& session, const std::string& url, unsigned long long from,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             HttpOutcome& outcome, std::string& error) {
    outcome = HttpOutcome();
    const auto cancelled = [&] {
        outcome.cancelled = true;
        error = "téléchargement de " + url + " annulé";
        return false;
    };
    const std::wstring wide = widen(url);
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) {
        error = "adresse invalide " + url;
        return false;
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // The launcher runs what it downloads, and the digests that check it come
    // from the same server: only TLS authenticates that server.
    if (!secure && !isLoopback(host)) {
        error = "adresse non sécurisée " + url;
        return false;
    }
    if (session.cancelled()) return cancelled();

    if (!session.handle()) {
        error = unreachable(url, session.openError());
        return false;
    }
    // A connection handle names the server only: the connections themselves
    // belong to the session and outlive it.
    InternetHandle connection(WinHttpConnect(session.handle(), host, parts.nPort, 0));
    if (!connection) {
        error = unreachable(url, GetLastError());
        return false;
    }
    InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path, nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) {
        error = unreachable(url, GetLastError());
        return false;
    }
    // A redirect could lead a plain fetch from loopback to any host; the
    // 3xx answer itself then fails below. HTTPS keeps WinHTTP's policy, which
    // never follows a redirect to plain HTTP.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!secure &&
        !WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
        error = unreachable(url, GetLastError());
        return false;
    }
    // The session's time-outs, on the request too: a connection kept from
    // an earlier request keeps nothing of them.
    const int window = static_cast<int>(session.stallWindow());
    WinHttpSetTimeouts(request.get(), 0, 60000, 30000, window);
    const std::wstring range = from ? L"Range: bytes=" + std::to_wstring(from) + L"-" : std::wstring();
    if (!WinHttpSendRequest(request.get(), from ? range.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                            from ? static_cast<DWORD>(-1L) : 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        const DWORD code = GetLastError();
        if (session.cancelled()) return cancelled();
        outcome.transient = transientCode(code);
        error = unreachable(url, code);
        return false;
    }

    DWORD statusCode = 0;
    DWORD statusSize = sizeof statusCode;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &statusCode, &statusSize,
                        WINHTTP_NO_HEADER_INDEX);
    outcome.partial = statusCode == 206 && from > 0 && contentRange(request.get(), outcome);
    if (statusCode != 200 && !outcome.partial) {
        outcome.transient = statusCode >= 500 && statusCode <= 599;
        error = url + " a répondu " + std::to_string(statusCode);
        return false;
    }

    // A body shorter than announced is a cut body: otherwise a cut manifest
    // would pass as a complete one.
    outcome.hasLength = contentLength(request.get(), outcome.length);
    unsigned long long received = 0;

    // At least stallBytes in every stall window, or the transfer is stalled.
    ULONGLONG windowStart = GetTickCount64();
    unsigned long long windowBytes = 0;
    const auto stalled = [&] {
        outcome.transient = true;
        error = "téléchargement de " + url + " bloqué";
        return false;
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
                WinHttpQueryDataAvailable(request.get(), &available) &&
                (available == 0 ||
                 WinHttpReadData(request.get(), buffer.data() + filled,
                                 available < pieceSize - filled && windowBytes < pieceSize
                                     ? available
                                     : pieceSize - filled,
                                 &count));
            if (!read) {
                const DWORD code = GetLastError();
                if (session.cancelled()) return cancelled();
                if (code == ERROR_WINHTTP_TIMEOUT || code == 10060) return stalled();
                outcome.transient = true;
                error = "téléchargement de " + url + " coupé";
                return false;
            }
            if (session.cancelled()) return cancelled();
            if (available == 0 || count == 0) {
                ended = true;
                break;
            }
            filled += count;
            windowBytes += count;
            const ULONGLONG now = GetTickCount64();
            if (now - windowStart >= session.stallWindow()) {
                if (windowBytes < stallBytes) return stalled();
                windowStart = now;
                windowBytes = 0;
            }
        }
        if (filled == 0) break;
        received += filled;
        if (!chunk(buffer.data(), filled)) {
            error = "téléchargement de " + url + " arrêté";
            return false;
        }
    }
    if (outcome.hasLength && received < outcome.length) {
        outcome.transient = true;
        error = "téléchargement de " + url + " coupé";
        return false;
    }
    outcome.whole = outcome.hasLength;
    return true;
}

bool httpGet(const std::string& url,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             std::string& error) {
    HttpSession session;
    HttpOutcome outcome;
    return httpGet(session, url, 0, chunk, outcome, error);
}

bool httpText(HttpSession& session, const std::string& url, std::string& body,
              std::string& error, std::size_t limit, bool& whole) {
    whole = false;
    for (int retry = 1;; ++retry) {
        body.clear();
        HttpOutcome outcome;
        std::string failure;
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
        if (!outcome.transient || !session.pauseBeforeRetry(retry)) {
            error = failure;
            return false;
        }
    }
}

bool httpText(const std::string& url, std::string& body, std::string& error, bool& whole) {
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
    whole = fetched && outcome.whole;
    return fetched;
}

bool httpText(const std::string& url, std::string& body, std::string& error) {
    bool whole = false;
    return httpText(url, body, error, whole);
}

}  // namespace launcher
