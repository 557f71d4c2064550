/*
 * Downloads a text and decides whether its body may be used. The short fetchSigned opens a session
 * and calls the long one, which gets the body, then its signature text, and hands both to
 * checkSigned. The resulting verdict goes back to the caller, and the two refusal functions turn
 * it into French text for the player.
 */
#include "launcher/trust/signed_file.h"

#include <windows.h>

#include "launcher/transfer/http.h"
#include "launcher/trust/keys.h"
#include "launcher/trust/sequences.h"
#include "update/protocol.h"
#include "update/signature_check.h"

namespace launcher {

std::int64_t secondsNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100 ns ticks since 1601-01-01; 11,644,473,600 s from there to 1970.
    return static_cast<std::int64_t>(ticks / 10000000ull) - 11644473600ll;
}

Trust checkSigned(const std::string& path, const std::string& body, const std::string& sigText,
                  std::int64_t now, update::Signature& signature) {
    if (!update::parseSignature(sigText, signature)) return Trust::invalid;
    bool good = false;
    // One matching key is enough: once good is true, the remaining keys cost no further covers
    // call.
    for (const std::string& key : publicKeys)
        good = good || update::covers(signature, key, path, body, crypto());
    if (!good) return Trust::invalid;
    // Checked once the signature is known to be the studio's: only then do
    // its expiry and sequence mean anything.
    if (signature.expires <= now) return Trust::expired;
    // Last, because it records the sequence: a body refused for its signature or its expiry must
    // not raise the mark of its path.
    if (!admitSequence(path, signature.sequence)) return Trust::older;
    return Trust::accepted;
}

Trust fetchSigned(const std::string& base, const std::string& path, std::string& body,
                  FetchError& error) {
    HttpSession session(defaultStallWindow, defaultRetryPause, 0);  // one attempt, as a plain httpText
    bool whole = false;
    return fetchSigned(session, base, path, update::textLimit, body, error, whole);
}

Trust fetchSigned(HttpSession& session, const std::string& base, const std::string& path,
                  std::size_t limit, std::string& body, FetchError& error, bool& whole,
                  update::Signature* signature) {
    if (!httpText(session, base + path, body, error, limit, whole)) {
        body.clear();
        return Trust::unreachable;
    }
    // Without keys, whole keeps what httpText reported for the body.
    if (publicKeys.empty()) return Trust::accepted;
    std::string sigText;
    // Kept apart from the caller's error, which describes the body's fetch alone; a signature that
    // cannot be fetched shows only as the verdict invalid.
    FetchError sigError;
    update::Signature read;
    bool sigWhole = false;
    const Trust verdict =
        httpText(session, base + path + ".sig", sigText, sigError, update::textLimit, sigWhole)
            ? checkSigned(path, body, sigText, secondsNow(), read)
            : Trust::invalid;
    if (verdict != Trust::accepted) {
        body.clear();
        return verdict;
    }
    // Copied out only on acceptance, so a refusal leaves the caller's signature untouched.
    if (signature) *signature = read;
    whole = true;  // a body cut short would not match its signature
    return verdict;
}

std::string refusalOf(Trust verdict, const std::string& path) {
    const std::string start = "la signature de " + path;
    switch (verdict) {
    case Trust::expired: return start + " a expiré";
    case Trust::older: return start + " est plus ancienne que la dernière acceptée";
    default: return start + " est invalide";
    }
}

std::string refusalAdvice(Trust verdict) {
    return verdict == Trust::expired ? " (vérifie la date et l'heure de l'ordinateur)" : std::string();
}

}  // namespace launcher
