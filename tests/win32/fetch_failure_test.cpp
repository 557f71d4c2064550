// The kind of a failed fetch, from the sentences the HTTP client really gives
// against the test server, plus the few it cannot give here (Windows' own
// number for an unknown authority).
#include <gtest/gtest.h>

#include <string>

#include "launcher/transfer/fetch_failure.h"
#include "launcher/transfer/http.h"
#include "tests/win32/support/test_env.h"

namespace {

using launcher::FetchFailure;

const char* nameOf(FetchFailure kind) {
    switch (kind) {
    case FetchFailure::unreachable: return "unreachable";
    case FetchFailure::certificate: return "certificate";
    case FetchFailure::status: return "status";
    case FetchFailure::incomplete: return "incomplete";
    case FetchFailure::address: return "address";
    case FetchFailure::other: return "other";
    }
    return "?";
}

}  // namespace

TEST(FetchFailure, OfRealFetches) {
    testenv::ServedFolder served("fetch-failure");
    served.put("list.txt", std::string(300000, 'a'));
    const std::string base = testenv::httpBase();
    const std::string folder = served.url().substr(base.size());
    struct Case {
        const char* name;
        std::string url;
        FetchFailure kind;
        int code;  // -1: any number
    };
    const Case cases[] = {
        {"missing file", served.url() + "absent.txt", FetchFailure::status, 404},
        {"server error", base + "_/status/503/" + folder + "list.txt", FetchFailure::status, 503},
        {"untrusted authority", served.url(testenv::untrustedBase()) + "list.txt", FetchFailure::certificate, -1},
        {"refused connection", "http://127.0.0.1:1/versions.txt", FetchFailure::unreachable, 12029},
        {"unknown host", "https://hote-inconnu.invalid/versions.txt", FetchFailure::unreachable, 12007},
        {"cut body", base + "_/cut/1000/" + folder + "list.txt", FetchFailure::incomplete, 0},
        {"over the text limit", base + "_/gen/1100000", FetchFailure::incomplete, 0},
        {"plain HTTP off loopback", "http://maj.example/versions.txt", FetchFailure::address, 0},
        {"not a URL", "pas une adresse", FetchFailure::address, 0},
    };
    for (const Case& c : cases) {
        std::string body, error;
        ASSERT_FALSE(launcher::httpText(c.url, body, error)) << c.name;
        const launcher::FetchProblem problem = launcher::classifyFetch(error);
        EXPECT_STREQ(nameOf(problem.kind), nameOf(c.kind)) << c.name << ": " << error;
        if (c.code >= 0) {
            EXPECT_EQ(problem.code, c.code) << c.name << ": " << error;
        }
    }
}

TEST(FetchFailure, OfSentencesThisMachineCannotCause) {
    struct Case {
        const char* sentence;
        FetchFailure kind;
        int code;
    };
    const Case cases[] = {
        {"impossible de joindre https://maj.example/versions.txt (erreur 12175)", FetchFailure::certificate, 12175},
        {"impossible de joindre https://maj.example/versions.txt (erreur 12157)", FetchFailure::certificate, 12157},
        {"impossible de joindre https://maj.example/versions.txt (erreur 12002)", FetchFailure::unreachable, 12002},
        {"impossible de joindre https://maj.example/versions.txt (erreur 12152)", FetchFailure::other, 12152},
        {"https://maj.example/versions.txt a répondu 403", FetchFailure::status, 403},
        {"téléchargement de https://maj.example/files/ab arrêté", FetchFailure::incomplete, 0},
        {"", FetchFailure::other, 0},
    };
    for (const Case& c : cases) {
        const launcher::FetchProblem problem = launcher::classifyFetch(c.sentence);
        EXPECT_STREQ(nameOf(problem.kind), nameOf(c.kind)) << c.sentence;
        EXPECT_EQ(problem.code, c.code) << c.sentence;
    }
}
