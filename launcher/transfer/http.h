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
// a loopback host; HTTPS keeps the system's certificate checks.
bool httpGet(const std::string& url,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             std::string& error);

// Fetches a text body of at most update::textLimit bytes into `body` (emptied
// first).
bool httpText(const std::string& url, std::string& body, std::string& error);

}  // namespace launcher
