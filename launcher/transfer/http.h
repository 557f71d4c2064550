// Blocking HTTP GET over WinHTTP, on a worker thread only (never the window
// thread). Failures are reported as one French sentence (UTF-8) in `error`,
// which is left untouched on success.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace launcher {

// A transfer that receives fewer bytes than this in the stall window fails.
constexpr unsigned long long stallBytes = 1024;

// The WinHTTP session of one worker, reused for all its requests so that its
// connections stay alive between them (Windows shares no connection between
// sessions). Several threads may fetch on it at once. `cancel` may be called
// from any thread: transfers in progress stop at their next piece, retry
// pauses end, and later requests fail at once.
class HttpSession {
public:
    // `stallMilliseconds`: the window in which a transfer must receive at
    // least stallBytes; `firstPause`: the pause before the first retry, which
    // doubles before each next one; `retries`: how many retries follow a
    // transient failure (at most 3).
    explicit HttpSession(unsigned stallMilliseconds = 60000, unsigned firstPause = 1000,
                         int retries = 3);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void* handle() const { return session_; }  // null when it could not be opened
    unsigned long openError() const { return openError_; }  // the last error then
    unsigned stallWindow() const { return stall_; }
    void cancel();
    bool cancelled() const;
    // Waits before retry number `retry` (1, 2, 3: one, two, four times the
    // first pause). False when the session allows no such retry or was
    // cancelled meanwhile.
    bool pauseBeforeRetry(int retry) const;

private:
    void* session_;  // HINTERNET
    unsigned long openError_;
    HANDLE cancelled_;
    unsigned stall_;
    unsigned firstPause_;
    int retries_;
};

// What a request ended with, beyond its result.
struct HttpOutcome {
    bool transient = false;   // failed in a way another attempt may not: cut, reset, time-out, 5xx
    bool cancelled = false;   // the session was cancelled
    // 206 to a ranged request, with a readable Content-Range: the body holds
    // bytes rangeFirst to rangeLast of rangeTotal, which the caller checks
    // against what it asked (set before the first piece).
    bool partial = false;
    unsigned long long rangeFirst = 0, rangeLast = 0, rangeTotal = 0;
    bool hasLength = false;   // the answer announced its body length (set before the first piece)
    bool whole = false;       // the body was shown complete: announced, and that many bytes arrived
    unsigned long long length = 0;  // that length
};

// Fetches `url` on `session` and hands the body to `chunk` piece by piece (at
// most 65,536 bytes a piece; the pointer is valid only during the call).
// `chunk` returns false to stop the transfer. With `from` > 0 only the body
// from that byte on is asked for; a server may still send the whole body
// (200, outcome.partial false). True when the server answered 200 (or 206 to
// such a request), the whole body arrived and every piece was accepted. A
// plain http:// URL is fetched only from a loopback host and never follows a
// redirect (a 3xx answer fails as any other status); HTTPS keeps the system's
// certificate checks and redirect policy. No retry here. A transfer that receives fewer
// than stallBytes in the session's stall window fails as stalled (transient).
bool httpGet(HttpSession& session, const std::string& url, unsigned long long from,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             HttpOutcome& outcome, std::string& error);

// The same on a session of its own, from the first byte.
bool httpGet(const std::string& url,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             std::string& error);

// Fetches a text body of at most `limit` bytes into `body` (emptied first),
// retrying a transient failure as the session says; the error is that of the
// last attempt. `whole` tells whether the body was shown complete: the answer
// announced its length and that many bytes arrived. A body ended by the
// connection, or sent in chunks (WinHTTP hides their framing, and Wine takes a
// chunked body cut short as complete), may have lost its end without an error.
bool httpText(HttpSession& session, const std::string& url, std::string& body,
              std::string& error, std::size_t limit, bool& whole);

// A text body of at most update::textLimit bytes, on a session of its own, no
// retry.
bool httpText(const std::string& url, std::string& body, std::string& error);

// The same, telling in `whole` whether the body was shown complete.
bool httpText(const std::string& url, std::string& body, std::string& error, bool& whole);

}  // namespace launcher
