// Blocking HTTP GET over WinHTTP, on a worker thread only (never the window
// thread). Failures are reported as one French sentence (UTF-8) in `error`,
// which is left untouched on success.
#pragma once

#include <functional>
#include <string>

namespace launcher {

// Fetches `url` and hands the body to `chunk` piece by piece (at most 65,536
// bytes a piece; the pointer is valid only during the call). `chunk` returns
// false to stop the transfer. True when the server answered 200, the whole body
// arrived and every piece was accepted. A plain http:// URL is fetched only from
// a loopback host and never follows a redirect (a 3xx answer fails as any other
// status); HTTPS keeps the system's certificate checks and redirect policy.
bool httpGet(const std::string& url,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             std::string& error);

// Fetches a text body of at most update::textLimit bytes into `body` (emptied
// first).
bool httpText(const std::string& url, std::string& body, std::string& error);

// The same, telling in `whole` whether the body was shown complete: the answer
// announced its length and that many bytes arrived. A body ended by the
// connection, or sent in chunks (WinHTTP hides their framing, and Wine takes a
// chunked body cut short as complete), may have lost its end without an error.
bool httpText(const std::string& url, std::string& body, std::string& error, bool& whole);

}  // namespace launcher
