// The network's time limits, in milliseconds: the defaults of the settings
// that tests shorten. One place for all of them.
#pragma once

namespace launcher {

// A transfer that receives fewer than stallBytes (http.h) in this window
// fails as stalled; a name resolution, a connection or an answer that takes
// as long times out.
constexpr unsigned defaultStallWindow = 30000;
// The pause before the first retry; it doubles before each next one.
constexpr unsigned defaultRetryPause = 1000;
// The first pause before an offline launcher tries the versions list again.
constexpr unsigned defaultOfflineRetry = 30000;
// How long a transfer may go without receiving anything before its last
// retry starts, pauses included: with the default window, four stalled
// attempts end a transfer in about two minutes.
constexpr unsigned defaultWaitLimit = 120000;

}  // namespace launcher
