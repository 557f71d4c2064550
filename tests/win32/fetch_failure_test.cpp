// The failure value of a fetch: the kinds that real fetches against the test
// server give, the kinds of the system's numbers this machine cannot cause
// (Windows' own number for an unknown authority), and the two sentences each
// kind renders to, naming the URL or a manifest path.
#include <gtest/gtest.h>

#include <string>

#include "launcher/transfer/fetch_failure.h"
#include "launcher/transfer/http.h"
#include "tests/win32/support/test_env.h"

namespace {

using launcher::FetchError;
using launcher::FetchKind;

const char* nameOf(FetchKind kind) {
    switch (kind) {
    case FetchKind::none: return "none";
    case FetchKind::badAddress: return "badAddress";
    case FetchKind::insecure: return "insecure";
    case FetchKind::unreachable: return "unreachable";
    case FetchKind::certificate: return "certificate";
    case FetchKind::system: return "system";
    case FetchKind::status: return "status";
    case FetchKind::cut: return "cut";
    case FetchKind::stalled: return "stalled";
    case FetchKind::stopped: return "stopped";
    case FetchKind::oversized: return "oversized";
    case FetchKind::cancelled: return "cancelled";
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
        FetchKind kind;
        int code;  // the status, or the system's number; -1: any number
    };
    const Case cases[] = {
        {"missing file", served.url() + "absent.txt", FetchKind::status, 404},
        {"server error", base + "_/status/503/" + folder + "list.txt", FetchKind::status, 503},
        {"untrusted authority", served.url(testenv::untrustedBase()) + "list.txt", FetchKind::certificate, -1},
        {"refused connection", "http://127.0.0.1:1/versions.txt", FetchKind::unreachable, 12029},
        {"unknown host", "https://hote-inconnu.invalid/versions.txt", FetchKind::unreachable, 12007},
        {"cut body", base + "_/cut/1000/" + folder + "list.txt", FetchKind::cut, 0},
        {"over the text limit", base + "_/gen/1100000", FetchKind::oversized, 0},
        {"plain HTTP off loopback", "http://maj.example/versions.txt", FetchKind::insecure, 0},
        {"not a URL", "pas une adresse", FetchKind::badAddress, 0},
    };
    for (const Case& c : cases) {
        std::string body;
        FetchError error;
        ASSERT_FALSE(launcher::httpText(c.url, body, error)) << c.name;
        EXPECT_STREQ(nameOf(error.kind), nameOf(c.kind)) << c.name << ": " << launcher::describe(error);
        EXPECT_EQ(error.url, c.url) << c.name;
        const long long code = c.kind == FetchKind::status ? error.httpStatus : static_cast<long long>(error.systemCode);
        if (c.code >= 0) {
            EXPECT_EQ(code, c.code) << c.name << ": " << launcher::describe(error);
        } else {
            EXPECT_GT(code, 0) << c.name;
        }
    }
}

// Each number's kind, its log sentence (the number kept), and what the window
// says in its place.
TEST(FetchFailure, OfNumbersThisMachineCannotCause) {
    struct Case {
        unsigned long code;
        FetchKind kind;
        const char* meaning;  // in the window, for the kinds that have one
    };
    const Case cases[] = {
        {12175, FetchKind::certificate, nullptr}, {12157, FetchKind::certificate, nullptr},
        {12045, FetchKind::certificate, nullptr}, {12002, FetchKind::unreachable, "délai dépassé"},
        {12007, FetchKind::unreachable, "serveur introuvable"},
        {12029, FetchKind::unreachable, "connexion refusée"},
        {12030, FetchKind::unreachable, "connexion interrompue"},
        {12031, FetchKind::unreachable, "connexion réinitialisée"},
        {12152, FetchKind::system, "erreur de connexion"}, {10060, FetchKind::system, "délai dépassé"},
        {10054, FetchKind::system, "connexion réinitialisée"},
    };
    const std::string url = "https://maj.example/versions.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const FetchError e = launcher::systemFailure(url, c.code);
        EXPECT_STREQ(nameOf(e.kind), nameOf(c.kind));
        EXPECT_EQ(e.systemCode, c.code);
        const std::string number = " (erreur " + std::to_string(c.code) + ")";
        if (c.kind == FetchKind::certificate) {
            EXPECT_EQ(launcher::describe(e), "certificat du serveur refusé pour " + url + number);
            EXPECT_EQ(launcher::describe(e, "versions.txt"), "certificat du serveur refusé pour versions.txt");
        } else {
            EXPECT_EQ(launcher::describe(e), "impossible de joindre " + url + number);
            EXPECT_EQ(launcher::describe(e, "versions.txt"),
                      "impossible de joindre le serveur pour versions.txt (" + std::string(c.meaning) + ")");
        }
        EXPECT_EQ(launcher::describe(e, "versions.txt").find(std::to_string(c.code)), std::string::npos);
    }
}

// Each kind as the log gives it (the URL, the system's number) and as the
// status line gives it (the file's manifest path, the reason kept at the end,
// the number's meaning).
TEST(FetchFailure, RendersByKind) {
    const std::string url = "https://maj.example/files/ab12";
    struct Case {
        FetchKind kind;
        int status;
        unsigned long code;
        std::string logged;
        std::string shown;
    };
    const Case cases[] = {
        {FetchKind::badAddress, 0, 0, "adresse invalide " + url, "adresse invalide data/a.bin"},
        {FetchKind::insecure, 0, 0, "adresse non sécurisée " + url, "adresse non sécurisée data/a.bin"},
        {FetchKind::unreachable, 0, 12029, "impossible de joindre " + url + " (erreur 12029)",
         "impossible de joindre le serveur pour data/a.bin (connexion refusée)"},
        {FetchKind::certificate, 0, 12175, "certificat du serveur refusé pour " + url + " (erreur 12175)",
         "certificat du serveur refusé pour data/a.bin"},
        {FetchKind::system, 0, 12152, "impossible de joindre " + url + " (erreur 12152)",
         "impossible de joindre le serveur pour data/a.bin (erreur de connexion)"},
        {FetchKind::status, 404, 0, url + " a répondu 404", "data/a.bin a répondu 404"},
        {FetchKind::cut, 0, 0, "téléchargement de " + url + " coupé", "téléchargement de data/a.bin coupé"},
        {FetchKind::stalled, 0, 0, "téléchargement de " + url + " bloqué", "téléchargement de data/a.bin bloqué"},
        {FetchKind::stopped, 0, 0, "téléchargement de " + url + " arrêté", "téléchargement de data/a.bin arrêté"},
        {FetchKind::oversized, 0, 0, "téléchargement de " + url + " arrêté",
         "téléchargement de data/a.bin arrêté"},
        {FetchKind::cancelled, 0, 0, "téléchargement de " + url + " annulé",
         "téléchargement de data/a.bin annulé"},
        {FetchKind::none, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        FetchError e;
        e.kind = c.kind;
        e.httpStatus = c.status;
        e.systemCode = c.code;
        e.url = url;
        EXPECT_EQ(launcher::describe(e), c.logged) << nameOf(c.kind);
        EXPECT_EQ(launcher::describe(e, "data/a.bin"), c.shown) << nameOf(c.kind);
    }
}
