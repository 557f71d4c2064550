// Why a fetch failed, as a value: httpGet and httpText fill it, and each place
// that reports a failure renders it (the status line, the catalogue's words,
// the notes, the log). Nothing reads a failure back from its sentence. Any
// thread.
#pragma once

#include <string>

namespace launcher {

enum class FetchKind {
    none,         // no failure
    badAddress,   // the URL cannot be read
    insecure,     // plain HTTP to a host off loopback, refused before any connection
    unreachable,  // no connection: unknown host, refused, timed out, reset (systemCode)
    certificate,  // the server's certificate was refused (systemCode)
    system,       // any other error of the system's transfer (systemCode)
    status,       // the server answered another status than the one asked for (httpStatus)
    cut,          // the body broke off, or ended before its announced length
    stalled,      // fewer than stallBytes arrived in a stall window
    stopped,      // the consumer refused a piece
    oversized,    // the body went past the size the caller allows
    cancelled,    // the session was cancelled
};

struct FetchError {
    FetchKind kind = FetchKind::none;
    int httpStatus = 0;             // with `status`
    unsigned long systemCode = 0;   // with `unreachable`, `certificate`, `system`
    std::string url;                // what was fetched
    explicit operator bool() const { return kind != FetchKind::none; }
};

// A failure of the system's transfer with its error number, of the kind the
// number tells. Under Wine a certificate of an unknown authority fails with
// 12157, on Windows with 12175: both are `certificate`.
FetchError systemFailure(const std::string& url, unsigned long code);

// The sentence (UTF-8) that names the URL, as the log gives it:
// "impossible de joindre URL (erreur N)", "URL a répondu N",
// "téléchargement de URL coupé" ... Empty for `none`.
std::string describe(const FetchError& error);

// The same naming the file `file` (a manifest path) in place of its long URL,
// so that the reason at the end of the sentence stays in sight:
// "impossible de joindre le serveur pour FILE (erreur N)", "FILE a répondu N" ...
std::string describe(const FetchError& error, const std::string& file);

}  // namespace launcher
