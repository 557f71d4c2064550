// httpGet and httpText against the test server: the failure table with its
// exact sentences, the loopback-only rule for plain HTTP, TLS with a trusted
// and an untrusted authority, and the text limit.
#include "launcher/transfer/http.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "tests/win32/support/sentences.h"
#include "tests/win32/support/test_env.h"

using testenv::httpGet;
using testenv::httpText;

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

// The status of a plain GET made with WinHTTP's defaults (redirects
// followed), and its body: what any program on this machine would get.
int plainStatus(const wchar_t* host, INTERNET_PORT port, const std::wstring& path, std::string& body) {
    int status = -1;
    HINTERNET session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = session ? WinHttpConnect(session, host, port, 0) : nullptr;
    HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                   : nullptr;
    if (request && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr)) {
        DWORD code = 0, size = sizeof code;
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
        status = static_cast<int>(code);
        char buffer[4096];
        DWORD n = 0;
        while (WinHttpReadData(request, buffer, sizeof buffer, &n) && n > 0) body.append(buffer, n);
    }
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
    return status;
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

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
    const std::string head = "certificat du serveur refusé pour " + url + " (erreur ";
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
    const int before = testenv::handleCount();
    for (int round = 0; round < 5; ++round) {
        for (const auto& url : urls) fetch(url);
        fetch(served.url() + "file.bin", 0);
    }
    EXPECT_LE(testenv::handleCount(), before + 3) << "before: " << before;
}

// A loopback server that answers with a redirect could lead a plain fetch to
// any host, where nothing authenticates what comes back: plain HTTP follows
// none, and the 3xx answer fails as any other status.
TEST(Http, PlainHttpFollowsNoRedirect) {
    testenv::ServedFolder served("http-redirect");
    served.put("versions.txt", "1.0.0 2024-01-01\n");
    const std::string folder = served.url().substr(testenv::httpBase().size());
    const std::wstring farLog = served.path() + L"far-requests.log";

    // The far side answers inside the test's namespace: what follows the
    // redirect there gets the file.
    std::string body;
    ASSERT_EQ(plainStatus(L"127.0.0.1", 18080, wide("/_/redirect/302/http/192.0.2.10:18080/" + folder + "versions.txt"),
                          body),
              200)
        << "no far server at " << testenv::farHttpBase();
    EXPECT_EQ(body, "1.0.0 2024-01-01\n");
    ASSERT_EQ(testenv::readWhole(farLog), "/" + folder + "versions.txt\n");
    DeleteFileW(farLog.c_str());

    struct Case {
        const char* code;
        std::string to;  // scheme/host:port of the Location
    };
    const Case cases[] = {
        {"301", "http/192.0.2.10:18080"}, {"302", "http/192.0.2.10:18080"},
        {"303", "http/192.0.2.10:18080"}, {"307", "http/192.0.2.10:18080"},
        {"308", "http/192.0.2.10:18080"}, {"302", "http/127.0.0.1:18080"},
        {"302", "https/localhost:18443"},
    };
    for (const Case& c : cases) {
        const std::string url = testenv::httpBase() + "_/redirect/" + c.code + "/" + c.to + "/" + folder +
                                "versions.txt";
        SCOPED_TRACE(url);
        std::string text = "earlier";
        std::string error;
        EXPECT_FALSE(httpText(url, text, error));
        EXPECT_EQ(error, url + " a répondu " + c.code);
        EXPECT_EQ(text, "");
    }
    EXPECT_FALSE(testenv::exists(farLog)) << testenv::readWhole(farLog);
    // Only the redirecting answers were asked for.
    EXPECT_EQ(served.requests(), std::vector<std::string>(1 + std::size(cases), "versions.txt"));
}

// HTTPS keeps the system's redirect policy: to HTTPS it is followed, to plain
// HTTP never (WinHTTP refuses it by itself).
TEST(Http, HttpsNeverRedirectsToPlainHttp) {
    testenv::ServedFolder served("http-redirect-tls");
    served.put("versions.txt", "1.0.0 2024-01-01\n");
    const std::string folder = served.url().substr(testenv::httpBase().size());
    const std::wstring farLog = served.path() + L"far-requests.log";

    for (const char* to : {"http/127.0.0.1:18080", "http/192.0.2.10:18080"}) {
        const std::string url = testenv::httpsBase() + "_/redirect/302/" + to + "/" + folder + "versions.txt";
        SCOPED_TRACE(url);
        std::string text, error;
        EXPECT_FALSE(httpText(url, text, error));
        // Wine fails the redirect itself (12156); Windows may hand back the
        // 302 answer. Either way nothing comes from the plain address.
        const std::string failed = "impossible de joindre " + url + " (erreur ";
        EXPECT_TRUE(error == url + " a répondu 302" ||
                    (error.compare(0, failed.size(), failed) == 0 && error.back() == ')'))
            << error;
    }
    EXPECT_FALSE(testenv::exists(farLog));
    EXPECT_EQ(served.requests(), std::vector<std::string>(2, "versions.txt"));

    const std::string url = testenv::httpsBase() + "_/redirect/302/https/localhost:18443/" + folder + "versions.txt";
    std::string text, error = "earlier";
    EXPECT_TRUE(httpText(url, text, error)) << error;
    EXPECT_EQ(text, "1.0.0 2024-01-01\n");
    EXPECT_EQ(error, "earlier");
}

// A text is shown complete by its announced length, or by its last chunk: a
// body ended by the connection may have lost its end without any read error.
// (WinHTTP on Windows fails a chunked body cut before its last chunk; Wine
// takes it as ended, so those cases show here as whole: a limit of Wine.)
TEST(Http, ATextIsWholeOnlyWhenItsEndWasShown) {
    testenv::ServedFolder served("http-whole");
    const std::string content = noise(150000);
    served.put("manifest.txt", content);
    const std::string folder = served.url().substr(testenv::httpBase().size());
    struct Case {
        const char* what;
        std::string faults;
        bool whole;
        std::size_t size;  // bytes that arrive
        bool cutChunks = false;  // refused as cut on Windows
    };
    const Case cases[] = {
        {"length announced", "", true, content.size()},
        {"no length", "_/nolength/", false, content.size()},
        {"no length, cut", "_/nolength/_/cut/70000/", false, 70000},
        {"chunked", "_/chunked/", true, content.size()},
        {"chunked, no last chunk", "_/chunked/_/cut/200000/", true, content.size(), true},
        {"chunked, cut", "_/chunked/_/cut/70000/", true, 70000, true},
    };
    for (const std::string& base : {testenv::httpBase(), testenv::httpsBase()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(base + " " + c.what);
            const std::string url = base + c.faults + folder + "manifest.txt";
            std::string text, error;
            bool whole = !c.whole;
            // Windows refuses a chunked body cut short; Wine takes it.
            if (!httpText(url, text, error, whole)) {
                EXPECT_TRUE(c.cutChunks) << error;
                EXPECT_EQ(error, "téléchargement de " + url + " coupé");
                continue;
            }
            EXPECT_EQ(whole, c.whole);
            EXPECT_EQ(text.size(), c.size);
            EXPECT_TRUE(text == content.substr(0, c.size));
        }
        // Cut short of its announced length: a failure, never a shorter text.
        const std::string cut = base + "_/cut/70000/" + folder + "manifest.txt";
        std::string text, error;
        bool whole = true;
        EXPECT_FALSE(httpText(cut, text, error, whole));
        EXPECT_EQ(error, "téléchargement de " + cut + " coupé");
    }
}
