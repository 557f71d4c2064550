// Blocking HTTP GET over WinHTTP, on a worker thread only (never the window
// thread). Failures are reported as a FetchError value in `error` (rendered
// by describe, fetch_failure.h), which is left untouched on success.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "launcher/core/handles.h"
#include "launcher/core/timeouts.h"
#include "launcher/transfer/fetch_failure.h"
#include "launcher/transfer/winhttp_owners.h"

namespace launcher {

// A transfer that receives fewer bytes than this in the stall window fails.
constexpr unsigned long long stallBytes = 1024;

// A retry about to happen, for the status line: retry number `retry` of
// `retries`, after a pause of `pause` milliseconds, because of `why`.
struct RetryNotice {
    int retry = 0;
    int retries = 0;
    unsigned pause = 0;
    FetchError why;
};

struct HttpOutcome;

// The WinHTTP session of one worker, reused for all its requests so that its
// connections stay alive between them (Windows shares no connection between
// sessions). Several threads may fetch on it at once. `cancel` may be called
// from any thread: transfers in progress stop at their next read, retry
// pauses end, and later requests fail at once. `stopRetries` (any thread)
// ends the pauses and allows no further retry, while transfers go on.
class HttpSession {
public:
    // `stallMilliseconds`: the window in which a transfer must receive at
    // least stallBytes (also the limit of a name resolution, a connection
    // and an answer); `firstPause`: the pause before the first retry, which
    // doubles before each next one; `retries`: how many retries follow a
    // transient failure (at most 3); `waitLimit`: how long a transfer may go
    // without receiving anything, retries and pauses included, before it
    // fails for good.
    explicit HttpSession(unsigned stallMilliseconds = defaultStallWindow,
                         unsigned firstPause = defaultRetryPause, int retries = 3,
                         unsigned waitLimit = defaultWaitLimit);
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Null when it could not be opened or given its time limits.
    HINTERNET handle() const { return session_.get(); }
    unsigned long openError() const { return openError_; }  // the last error then
    unsigned stallWindow() const { return stall_; }
    unsigned firstPause() const { return firstPause_; }
    int retries() const { return retries_; }
    unsigned waitLimit() const { return waitLimit_; }
    void cancel();
    bool cancelled() const;
    void stopRetries();
    bool retriesStopped() const;
    // Called (on the fetching thread) before each retry pause. Set before the
    // first request; it must be safe to call from several threads at once.
    void watchRetries(std::function<void(const RetryNotice&)> watcher) { watcher_ = std::move(watcher); }
    // Waits before retry number `retry`: one, two, four times the first
    // pause, each drawn between half and one and a half times that so that
    // many launchers do not all come back at the same moment. False when the
    // session allows no such retry, or was cancelled or stopped meanwhile.
    bool pauseBeforeRetry(int retry) const;
    // The same for the pause given, telling the watcher why (when `why` is a failure).
    bool pause(int retry, unsigned milliseconds, const FetchError& why) const;

private:
    InternetHandle session_;
    unsigned long openError_ = 0;
    KernelHandle cancelled_;  // manual-reset events
    KernelHandle stopped_;
    unsigned stall_;
    unsigned firstPause_;
    int retries_;
    unsigned waitLimit_;
    std::function<void(const RetryNotice&)> watcher_;
};

// What a request ended with, beyond its result.
struct HttpOutcome {
    bool transient = false;   // failed in a way another attempt may not: cut, reset, time-out, 5xx
    // 206 to a ranged request, with a readable Content-Range: the body holds
    // bytes rangeFirst to rangeLast of rangeTotal (set before the first
    // piece). A range with its last byte given is exactly the one asked; an
    // open one ("from-") the caller checks against what it asked.
    bool partial = false;
    unsigned long long rangeFirst = 0, rangeLast = 0, rangeTotal = 0;
    bool hasLength = false;   // the answer announced its body length (set before the first piece)
    bool chunked = false;     // the answer came in chunks (set before the first piece)
    // The body was shown complete: its announced length arrived, or it came
    // in chunks and ended without an error (WinHTTP then read its last
    // chunk; Wine also takes a chunked body cut short as ended).
    bool whole = false;
    unsigned long long length = 0;  // the announced length
    unsigned retryAfter = 0;        // milliseconds a failed answer asked to wait (Retry-After)
    unsigned long long lastReceived = 0;  // GetTickCount64 of the request, then of its last piece
};

// The attempts of one transfer on a session, from its first request on:
// after each failed attempt `next` tells whether another follows, and waits
// for it. A retry comes only after a transient failure, at most the
// session's retries times, never sooner than a server's Retry-After asks,
// and never once the transfer has gone the session's wait limit without
// receiving anything. Worker thread.
class Retries {
public:
    explicit Retries(const HttpSession& session);
    bool next(const FetchError& why, const HttpOutcome& outcome);

private:
    const HttpSession& session_;
    int done_ = 0;
    unsigned long long lastReceived_;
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
// than stallBytes in the session's stall window fails as stalled (transient),
// even while a few bytes keep coming.
bool httpGet(HttpSession& session, const std::string& url, unsigned long long from,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             HttpOutcome& outcome, FetchError& error);

// Bytes `first` to `last` (included, `last` > 0) of the body, asked with
// "Range: bytes=FIRST-LAST": true only for a 206 whose Content-Range names
// exactly those bytes, all of which arrived and were accepted. Any other
// answer, a 200 (a server that ignores ranges) or another range, fails as a
// status, not transient.
bool httpGetRange(HttpSession& session, const std::string& url, unsigned long long first,
                  unsigned long long last,
                  const std::function<bool(char const*, unsigned long long)>& chunk,
                  HttpOutcome& outcome, FetchError& error);

// The same on a session of its own, from the first byte.
bool httpGet(const std::string& url,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             FetchError& error);

// Fetches a text body of at most `limit` bytes into `body` (emptied first),
// retrying a transient failure as Retries says; the error is that of the
// last attempt (`oversized` for a body past the limit). `whole` tells whether
// the body was shown complete (HttpOutcome::whole). A body ended by the
// connection may have lost its end without an error.
bool httpText(HttpSession& session, const std::string& url, std::string& body,
              FetchError& error, std::size_t limit, bool& whole);

// A text body of at most update::textLimit bytes, on a session of its own, no
// retry.
bool httpText(const std::string& url, std::string& body, FetchError& error);

// The same, telling in `whole` whether the body was shown complete.
bool httpText(const std::string& url, std::string& body, FetchError& error, bool& whole);

}  // namespace launcher
