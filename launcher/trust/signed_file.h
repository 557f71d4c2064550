// Fetching a signed text file of the server: the file, and when the launcher
// holds keys, its signature file beside it (path + ".sig"), checked against
// the keys, the clock and the highest sequence accepted before. Worker
// threads only (network).
#pragma once

#include <cstdint>
#include <string>

#include "launcher/transfer/fetch_failure.h"
#include "update/signature.h"

namespace launcher {

class HttpSession;

enum class Trust {
    accepted,     // fetched, and signed as it must be (or no keys to check)
    unreachable,  // the file itself could not be fetched: `error` says why
    invalid,      // no signature file, a malformed one, an unknown key, a bad signature
    expired,      // signed, but the signature's expiry has passed
    older,        // signed with a lower sequence than the highest accepted
};

// Fetches baseUrl `base` + `path` (at most `limit` bytes) into `body` on the
// worker's `session` (its connections kept, its retries). Without keys this
// is exactly one httpText call. With keys the signature file is fetched too
// and the body is kept only when accepted; the sequence then becomes the
// highest accepted for `path`, and `signature` (when not null) receives the
// signature file. On any other verdict `body` is empty. `whole` tells whether
// an accepted body was shown complete: its announced length arrived
// (httpText), or its signature covers it.
Trust fetchSigned(HttpSession& session, const std::string& base, const std::string& path,
                  std::size_t limit, std::string& body, FetchError& error, bool& whole,
                  update::Signature* signature = nullptr);

// The same on a session of its own, one attempt, at most update::textLimit bytes.
Trust fetchSigned(const std::string& base, const std::string& path, std::string& body,
                  FetchError& error);

// The verdict on `body` and its signature file's text `sigText` for `path`
// at `now` (seconds since 1970 UTC), recording the sequence when accepted.
// Needs keys.
Trust checkSigned(const std::string& path, const std::string& body, const std::string& sigText,
                  std::int64_t now, update::Signature& signature);

// The current time in seconds since 1970-01-01 UTC.
std::int64_t secondsNow();

// "la signature de " + path + " est invalide" (or "a expiré", "est plus
// ancienne que la dernière acceptée"), UTF-8, for a refusal verdict.
std::string refusalOf(Trust verdict, const std::string& path);

// What the player may do about a refusal, to follow its sentence where it is
// shown: an expired signature most often means a clock set ahead
// (" (vérifie la date et l'heure de l'ordinateur)"); empty for the others.
std::string refusalAdvice(Trust verdict);

}  // namespace launcher
