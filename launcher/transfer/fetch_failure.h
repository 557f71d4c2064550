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
// "impossible de joindre URL (erreur N)", "certificat du serveur refusé pour
// URL (erreur N)", "URL a répondu N", "téléchargement de URL coupé" ...
// Empty for `none`.
std::string describe(const FetchError& error);

// The sentence for the window, naming the file `file` (a manifest path, or
// the server file's own path) in place of its URL, so that the reason at the
// end stays in sight and no part of the server's address (an account in it)
// is shown; a system error is told by its meaning, never by its number:
// "impossible de joindre le serveur pour FILE (connexion refusée)",
// "certificat du serveur refusé pour FILE", "FILE a répondu N" ...
std::string describe(const FetchError& error, const std::string& file);

// What a system error of a transfer means, in a few words for a player:
// "connexion refusée", "serveur introuvable", "délai dépassé", "connexion
// interrompue", "connexion réinitialisée"; "erreur de connexion" for the others.
std::string meaningOf(unsigned long code);

}  // namespace launcher
