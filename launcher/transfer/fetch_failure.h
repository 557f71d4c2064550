// What went wrong in a failed fetch, read from the sentence that httpGet and
// httpText give: the catalogue and the notes tell the player whether the
// server is out of reach, refused, or answered something unusable. Any thread.
#pragma once

#include <string>

namespace launcher {

enum class FetchFailure {
    unreachable,  // no connection: unknown host, refused, timed out, reset
    certificate,  // the server's certificate was refused
    status,       // the server answered another status than 200
    incomplete,   // the body was cut, stopped or over its size limit
    address,      // the URL is not usable (malformed, plain HTTP off loopback)
    other,        // any other error of the transfer
};

struct FetchProblem {
    FetchFailure kind = FetchFailure::other;
    int code = 0;  // the HTTP status, or the WinHTTP error number; 0 when none
};

// The kind of the failure that `sentence` (an error sentence of httpGet)
// reports. Under Wine a certificate of an unknown authority fails with 12157,
// on Windows with 12175: both are `certificate`.
FetchProblem classifyFetch(const std::string& sentence);

}  // namespace launcher
