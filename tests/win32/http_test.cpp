// httpGet and httpText against the test server: the failure table with its
// exact sentences, the loopback-only rule for plain HTTP, TLS with a trusted
// and an untrusted authority, and the text limit.
#include "launcher/transfer/http.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/support/test_env.h"

using launcher::httpGet;
using launcher::httpText;

namespace {

// The bytes the test server sends for /_/gen/N: 0, 1, ..., 255, 0, 1, ...
std::string generated(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

// Some bytes that are not a repeated pattern, so pieces cannot be swapped unseen.
std::string noise(std::size_t n) {
    std::string s(n, '\0');
    unsigned x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// The outcome of one httpGet: result, sentence, what the consumer saw.
struct Fetch {
    bool ok = false;
    std::string error;
    std::string body;
    int calls = 0;
    unsigned long long largest = 0;
};

Fetch fetch(const std::string& url, int refuseAt = -1) {
    Fetch f;
    f.error = "earlier";
    f.ok = httpGet(
        url,
        [&f, refuseAt](char const* data, unsigned long long n) {
            if (n > f.largest) f.largest = n;
            f.body.append(data, static_cast<std::size_t>(n));
            return f.calls++ != refuseAt;
        },
        f.error);
    return f;
}

// The kernel handles this process holds, found by asking after every possible
// handle value (Wine's GetProcessHandleCount always answers 0).
int handleCount() {
    int count = 0;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    return count;
}

}  // namespace

struct FailureCase {
    const char* name;
    std::string url;
    std::string error;
};

TEST(Http, EveryFailureGivesItsSentence) {
    testenv::ServedFolder served("http-fail");
    served.put("file.bin", noise(200000));
    served.put("small.txt", "hello\n");
    const std::string base = testenv::httpBase();
    const std::string folder = served.url().substr(base.size());  // name + '/'
    const std::string longHost = "https://" + std::string(300, 'a') + ".example/";
    const std::string longPath = base + std::string(3000, 'p');

    const FailureCase cases[] = {
        {"not a URL", "pas une adresse", "adresse invalide pas une adresse"},
        {"empty", "", "adresse invalide "},
        {"no scheme", "127.0.0.1:18080/x", "adresse invalide 127.0.0.1:18080/x"},
        {"other scheme", "ftp://127.0.0.1/x", "adresse invalide ftp://127.0.0.1/x"},
        {"base of an empty url= line", "/versions.txt", "adresse invalide /versions.txt"},
        {"host too long", longHost, "adresse invalide " + longHost},
        {"path too long", longPath, "adresse invalide " + longPath},
        {"refused", "http://127.0.0.1:1/x", "impossible de joindre http://127.0.0.1:1/x (erreur 12029)"},
        {"refused over TLS", "https://localhost:1/x",
         "impossible de joindre https://localhost:1/x (erreur 12029)"},
        {"unresolvable host", "https://nulle-part.invalid/versions.txt",
         "impossible de joindre https://nulle-part.invalid/versions.txt (erreur 12007)"},
        {"missing file", served.url() + "absent.txt", served.url() + "absent.txt a répondu 404"},
        {"404", base + "_/status/404/" + folder + "small.txt",
         base + "_/status/404/" + folder + "small.txt a répondu 404"},
        {"500", base + "_/status/500/" + folder + "small.txt",
         base + "_/status/500/" + folder + "small.txt a répondu 500"},
        {"204", base + "_/status/204/" + folder + "small.txt",
         base + "_/status/204/" + folder + "small.txt a répondu 204"},
        {"206", base + "_/status/206/" + folder + "small.txt",
         base + "_/status/206/" + folder + "small.txt a répondu 206"},
        {"201 over TLS", testenv::httpsBase() + "_/status/201/" + folder + "small.txt",
         testenv::httpsBase() + "_/status/201/" + folder + "small.txt a répondu 201"},
        {"cut mid-way", base + "_/cut/100000/" + folder + "file.bin",
         "téléchargement de " + base + "_/cut/100000/" + folder + "file.bin coupé"},
        {"cut before the body", base + "_/cut/0/" + folder + "file.bin",
         "téléchargement de " + base + "_/cut/0/" + folder + "file.bin coupé"},
        {"cut one byte short", base + "_/cut/199999/" + folder + "file.bin",
         "téléchargement de " + base + "_/cut/199999/" + folder + "file.bin coupé"},
        {"cut over TLS", testenv::httpsBase() + "_/cut/70000/" + folder + "file.bin",
         "téléchargement de " + testenv::httpsBase() + "_/cut/70000/" + folder + "file.bin coupé"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fetch f = fetch(c.url);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error, c.error);
    }
}

TEST(Http, PlainHttpOnlyReachesLoopback) {
    // Refused before any connection: none of these hosts could answer, so any
    // attempt would end in another sentence.
    const std::string insecure[] = {
        "http://10.1.2.3/versions.txt",
        "http://example.invalid/versions.txt",
        "http://localhost.example/x",
        "http://127.0.0.1.example/x",
        "http://128.0.0.1/x",
        "http://1127.0.0.1/x",
        "http://127.0.0/x",
        "http://127.0.0.1.5/x",
        "http://[::2]/x",
        "http://127.0.0.1@10.1.2.3/x",
        "http://localhost:18080@10.1.2.3:18080/x",
        "HTTP://10.1.2.3:18080/x",
    };
    for (const auto& url : insecure) {
        SCOPED_TRACE(url);
        const Fetch f = fetch(url);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error, "adresse non sécurisée " + url);
        EXPECT_EQ(f.calls, 0);
    }

    // Loopback hosts are let through to the connection (nothing listens on port 1).
    const std::string loopback[] = {
        "http://127.0.0.1:1/x",
        "http://127.3.4.5:1/x",
        "http://LOCALHOST:1/x",
        "http://localhost:1/x",
    };  // (Wine's WinHttpCrackUrl does not take IPv6 literals apart, so [::1] is left out)
    for (const auto& url : loopback) {
        SCOPED_TRACE(url);
        const Fetch f = fetch(url);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error.rfind("impossible de joindre " + url + " (erreur ", 0), 0u) << f.error;
    }
}

TEST(Http, FetchesWholeBodiesOverHttpAndHttps) {
    testenv::ServedFolder served("http-ok");
    const std::string content = noise(300000);  // several pieces, the last one short
    served.put("dir/file.bin", content);
    served.put("with space.txt", "espace");
    for (const std::string& base : {testenv::httpBase(), testenv::httpsBase()}) {
        SCOPED_TRACE(base);
        const Fetch f = fetch(served.url(base) + "dir/file.bin");
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.error, "earlier");  // left untouched
        EXPECT_EQ(f.body.size(), content.size());
        EXPECT_TRUE(f.body == content);
        EXPECT_GE(f.calls, 5);
        EXPECT_LE(f.largest, 65536u);

        const Fetch spaced = fetch(served.url(base) + "with%20space.txt");
        EXPECT_TRUE(spaced.ok) << spaced.error;
        EXPECT_EQ(spaced.body, "espace");
    }
    // "localhost" over plain HTTP is loopback too.
    const Fetch named = fetch("http://localhost:18080/" + served.url().substr(testenv::httpBase().size()) +
                              "dir/file.bin");
    EXPECT_TRUE(named.ok) << named.error;
    EXPECT_TRUE(named.body == content);
}

TEST(Http, BodyWithoutLengthEndsWithTheConnection) {
    testenv::ServedFolder served("http-nolength");
    const std::string content = noise(150000);
    served.put("file.bin", content);
    const std::string folder = served.url().substr(testenv::httpBase().size());
    const Fetch f = fetch(testenv::httpBase() + "_/nolength/" + folder + "file.bin");
    EXPECT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.body == content);
}

TEST(Http, UntrustedAuthorityIsRefused) {
    testenv::ServedFolder served("http-untrusted");
    served.put("versions.txt", "1.0.0 2024-01-01\n");
    const std::string url = served.url(testenv::untrustedBase()) + "versions.txt";
    const Fetch f = fetch(url);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.calls, 0);
    // The number differs between Wine (12157) and Windows (12175); the form does not.
    const std::string head = "impossible de joindre " + url + " (erreur ";
    ASSERT_EQ(f.error.rfind(head, 0), 0u) << f.error;
    const std::string number = f.error.substr(head.size(), f.error.size() - head.size() - 1);
    EXPECT_EQ(f.error.back(), ')');
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_NE(number[0], '0');

    // The same file from the trusted server comes whole.
    const Fetch trusted = fetch(served.url(testenv::httpsBase()) + "versions.txt");
    EXPECT_TRUE(trusted.ok) << trusted.error;
    EXPECT_EQ(trusted.body, "1.0.0 2024-01-01\n");
}

TEST(Http, ConsumerRefusalStopsAtOnce) {
    testenv::ServedFolder served("http-refuse");
    served.put("file.bin", noise(500000));
    for (int refuseAt : {0, 2}) {
        SCOPED_TRACE(refuseAt);
        const std::string url = served.url() + "file.bin";
        const Fetch f = fetch(url, refuseAt);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error, "téléchargement de " + url + " arrêté");
        EXPECT_EQ(f.calls, refuseAt + 1);  // no piece is read or handed on after the refusal
    }
    // A refusal on the first piece of a long body ends the transfer too.
    const std::string big = testenv::httpBase() + "_/gen/268435456";
    const Fetch f = fetch(big, 0);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.error, "téléchargement de " + big + " arrêté");
    EXPECT_EQ(f.calls, 1);
}

TEST(Http, EmptyBodyNeverCallsTheConsumer) {
    testenv::ServedFolder served("http-empty");
    served.put("empty.txt", "");
    for (const std::string& base : {testenv::httpBase(), testenv::httpsBase()}) {
        SCOPED_TRACE(base);
        const Fetch f = fetch(served.url(base) + "empty.txt");
        EXPECT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.calls, 0);
        EXPECT_EQ(f.error, "earlier");

        std::string body = "old content";
        std::string error = "earlier";
        EXPECT_TRUE(httpText(served.url(base) + "empty.txt", body, error));
        EXPECT_EQ(body, "");
        EXPECT_EQ(error, "earlier");
    }
}

struct TextCase {
    std::size_t size;
    bool ok;
};

TEST(Http, TextIsCappedJustUnderOneMebibyte) {
    const TextCase cases[] = {{0, true}, {1, true}, {65536, true}, {1048575, true},
                              {1048576, false}, {1048577, false}, {3000000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string url = testenv::httpBase() + "_/gen/" + std::to_string(c.size);
        std::string body = "old content";
        std::string error = "earlier";
        EXPECT_EQ(httpText(url, body, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(error, "earlier");
            EXPECT_EQ(body.size(), c.size);
            EXPECT_TRUE(body == generated(c.size));
        } else {
            EXPECT_EQ(error, "téléchargement de " + url + " arrêté");
            EXPECT_GE(body.size(), 1048576u);
        }
    }
}

TEST(Http, TextFailuresUseTheSameSentences) {
    testenv::ServedFolder served("http-text");
    served.put("notes.md", "Notes de version\n");
    std::string body;
    std::string error;
    const std::string missing = served.url() + "absent.md";
    EXPECT_FALSE(httpText(missing, body, error));
    EXPECT_EQ(error, missing + " a répondu 404");

    error = "earlier";
    EXPECT_TRUE(httpText(served.url(testenv::httpsBase()) + "notes.md", body, error));
    EXPECT_EQ(body, "Notes de version\n");
    EXPECT_EQ(error, "earlier");

    const std::string cut = testenv::httpBase() + "_/cut/5/" +
                            served.url().substr(testenv::httpBase().size()) + "notes.md";
    EXPECT_FALSE(httpText(cut, body, error));
    EXPECT_EQ(error, "téléchargement de " + cut + " coupé");
}

TEST(Http, EachCallAsksTheServerOnce) {
    testenv::ServedFolder served("http-requests");
    served.put("a.txt", "a");
    Fetch f = fetch(served.url() + "a.txt");
    EXPECT_TRUE(f.ok);
    f = fetch(served.url() + "b.txt");
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(served.requests(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(Http, EveryWayOutClosesWhatItOpened) {
    testenv::ServedFolder served("http-handles");
    served.put("file.bin", noise(200000));
    const std::string folder = served.url().substr(testenv::httpBase().size());
    const std::string urls[] = {
        served.url() + "file.bin",
        served.url(testenv::httpsBase()) + "file.bin",
        served.url() + "absent.bin",
        testenv::httpBase() + "_/cut/1000/" + folder + "file.bin",
        served.url(testenv::untrustedBase()) + "file.bin",
        "http://127.0.0.1:1/x",
    };
    for (const auto& url : urls) fetch(url);  // the first calls may load what stays
    fetch(served.url() + "file.bin", 0);
    const int before = handleCount();
    for (int round = 0; round < 5; ++round) {
        for (const auto& url : urls) fetch(url);
        fetch(served.url() + "file.bin", 0);
    }
    EXPECT_LE(handleCount(), before + 3) << "before: " << before;
}
