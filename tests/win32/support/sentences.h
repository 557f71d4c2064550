// The HTTP client's calls with the failure given as its sentence (describe),
// for the tests that check the exact sentences. The sentence is written only
// when a failure was reported, whatever the call returned: a call that
// reports one on success is caught by the caller's "left untouched" check.
#pragma once

#include <functional>
#include <string>

#include "launcher/transfer/fetch_failure.h"
#include "launcher/transfer/http.h"

namespace testenv {

inline bool sentenceOf(bool result, const launcher::FetchError& failure, std::string& error) {
    if (failure) error = launcher::describe(failure);
    return result;
}

using Chunk = std::function<bool(char const*, unsigned long long)>;

inline bool httpGet(launcher::HttpSession& session, const std::string& url, unsigned long long from,
                    const Chunk& chunk, launcher::HttpOutcome& outcome, std::string& error) {
    launcher::FetchError failure;
    return sentenceOf(launcher::httpGet(session, url, from, chunk, outcome, failure), failure, error);
}

inline bool httpGet(const std::string& url, const Chunk& chunk, std::string& error) {
    launcher::FetchError failure;
    return sentenceOf(launcher::httpGet(url, chunk, failure), failure, error);
}

inline bool httpText(launcher::HttpSession& session, const std::string& url, std::string& body,
                     std::string& error, std::size_t limit, bool& whole) {
    launcher::FetchError failure;
    return sentenceOf(launcher::httpText(session, url, body, failure, limit, whole), failure, error);
}

inline bool httpText(const std::string& url, std::string& body, std::string& error, bool& whole) {
    launcher::FetchError failure;
    return sentenceOf(launcher::httpText(url, body, failure, whole), failure, error);
}

inline bool httpText(const std::string& url, std::string& body, std::string& error) {
    launcher::FetchError failure;
    return sentenceOf(launcher::httpText(url, body, failure), failure, error);
}

}  // namespace testenv
