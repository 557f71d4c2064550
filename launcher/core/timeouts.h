// The network's time limits, in milliseconds: the defaults of the settings
// that tests shorten (the stall window, the first retry pause) and the fixed
// limits of every request. One place for all of them.
#pragma once

namespace launcher {

// A transfer that receives fewer than stallBytes (http.h) in this window
// fails as stalled; a server that answers nothing for as long times out.
constexpr unsigned defaultStallWindow = 60000;
// The pause before the first retry; it doubles before each next one.
constexpr unsigned defaultRetryPause = 1000;
// The first pause before an offline launcher tries the versions list again.
constexpr unsigned defaultOfflineRetry = 30000;
// Connecting to the server, and sending a request to it.
constexpr int connectTimeout = 60000;
constexpr int sendTimeout = 30000;

}  // namespace launcher
