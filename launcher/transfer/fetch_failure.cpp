#include "launcher/transfer/fetch_failure.h"

namespace launcher {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The decimal number at `at`, or -1 when there is none.
int numberAt(const std::string& s, std::size_t at) {
    int n = 0;
    std::size_t i = at;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - at < 9) n = n * 10 + (s[i++] - '0');
    return i == at ? -1 : n;
}

FetchFailure kindOfError(int code) {
    switch (code) {
    case 12002:  // timed out
    case 12007:  // host name not resolved
    case 12029:  // connection refused
    case 12030:  // connection ended
    case 12031:  // connection reset
        return FetchFailure::unreachable;
    case 12037:  // certificate out of date
    case 12038:  // certificate for another name
    case 12045:  // unknown authority
    case 12057:  // revocation not checked
    case 12157:  // secure channel refused (Wine, for an unknown authority)
    case 12169:  // invalid certificate
    case 12170:  // revoked certificate
    case 12175:  // secure failure (Windows, for an unknown authority)
    case 12179:  // certificate not meant for a server
        return FetchFailure::certificate;
    default:
        return FetchFailure::other;
    }
}

}  // namespace

FetchProblem classifyFetch(const std::string& sentence) {
    FetchProblem problem;
    if (startsWith(sentence, "adresse ")) {
        problem.kind = FetchFailure::address;
        return problem;
    }
    if (startsWith(sentence, "téléchargement de ")) {
        problem.kind = FetchFailure::incomplete;
        return problem;
    }
    // URLs hold no blank, so these words can only be the sentence's own.
    const std::string answered = " a répondu ";
    const std::size_t status = sentence.rfind(answered);
    if (status != std::string::npos) {
        problem.kind = FetchFailure::status;
        problem.code = numberAt(sentence, status + answered.size());
        return problem;
    }
    const std::string error = "(erreur ";
    const std::size_t code = sentence.rfind(error);
    if (startsWith(sentence, "impossible de joindre ") && code != std::string::npos) {
        problem.code = numberAt(sentence, code + error.size());
        problem.kind = kindOfError(problem.code);
    }
    return problem;
}

}  // namespace launcher
