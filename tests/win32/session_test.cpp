// One HTTP session reused for many requests: its connections kept alive, Range
// requests and the two answers a server may give them, the stall window, the
// retries of httpText with their limits, and a cancel from another thread.
#include "launcher/transfer/http.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/win32/support/sentences.h"
#include "tests/win32/support/test_env.h"

using launcher::HttpOutcome;
using launcher::HttpSession;

namespace {

std::string noise(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// The server address of a misbehaviour applied to a served folder's URL.
std::string faulty(const testenv::ServedFolder& served, const std::string& prefix,
                   const std::string& base = testenv::httpBase()) {
    return base + prefix + served.url(base).substr(base.size());
}

struct Fetched {
    bool ok = false;
    launcher::FetchError failure;
    std::string error;  // its sentence
    std::string body;
    HttpOutcome outcome;
    bool partialAtFirstPiece = false;
};

Fetched get(HttpSession& session, const std::string& url, unsigned long long from = 0) {
    Fetched f;
    f.ok = launcher::httpGet(
        session, url, from,
        [&f](char const* data, unsigned long long n) {
            if (f.body.empty()) f.partialAtFirstPiece = f.outcome.partial;
            f.body.append(data, static_cast<std::size_t>(n));
            return true;
        },
        f.outcome, f.failure);
    f.error = launcher::describe(f.failure);
    return f;
}

}  // namespace

// Requests one after another, then from eight threads at once, all on one
// session: every body right, and the server saw no more connections than the
// threads that were fetching at the same time.
TEST(Session, RequestsShareTheSessionsConnections) {
    testenv::ServedFolder served("session-keep");
    std::vector<std::string> contents;
    for (int i = 0; i < 40; ++i) {
        contents.push_back(noise(1000 + 37 * i, i + 1));
        served.put("f" + std::to_string(i), contents.back());
    }
    HttpSession session;
    for (int i = 0; i < 40; ++i) {
        const Fetched f = get(session, served.url(testenv::httpsBase()) + "f" + std::to_string(i));
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.body, contents[i]);
    }
    EXPECT_LE(served.connections(), 1);

    testenv::ServedFolder parallel("session-parallel");
    for (int i = 0; i < 40; ++i) parallel.put("f" + std::to_string(i), contents[i]);
    std::atomic<int> next{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < 40; i = next++) {
                const Fetched f = get(session, parallel.url(testenv::httpsBase()) + "f" + std::to_string(i));
                if (!f.ok || f.body != contents[i]) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(parallel.connections(), 8);
    EXPECT_EQ(parallel.requests().size(), 40u);
}

// A Range request: the rest of the body with 206, or the whole with 200 from a
// server that ignores Range; either way the consumer knows before the first piece.
TEST(Session, RangeRequestsTakeEitherAnswer) {
    testenv::ServedFolder served("session-range");
    const std::string content = noise(300000);
    served.put("big.bin", content);
    struct Case {
        const char* name;
        std::string url;
        unsigned long long from;
        bool partial;
        std::string body;
    };
    const Case cases[] = {
        {"206 with the rest", served.url(testenv::httpsBase()) + "big.bin", 123456, true,
         content.substr(123456)},
        {"200 from a server ignoring Range", faulty(served, "_/norange/") + "big.bin", 123456, false,
         content},
        {"no Range from the first byte", served.url() + "big.bin", 0, false, content},
    };
    HttpSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fetched f = get(session, c.url, c.from);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.outcome.partial, c.partial);
        EXPECT_EQ(f.partialAtFirstPiece, c.partial);
        EXPECT_TRUE(f.body == c.body);
    }
    const std::vector<std::string> ranges = served.ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_NE(ranges[0].find("bytes=123456-"), std::string::npos);
}

// Fewer than 1 KiB in a stall window fails, whether the bytes trickle from
// the start, trickle once more than a piece's worth came at once (a read
// asking for the rest of its piece would wait for it as long as bytes keep
// coming), or the server says nothing; a slow but steady body is no stall.
TEST(Session, AStalledTransferFails) {
    testenv::ServedFolder served("session-stall");
    served.put("f.bin", noise(4000));
    served.put("big.bin", noise(200000));
    HttpSession session(800, 1);
    for (const std::string& trickled : {faulty(served, "_/trickle/20/") + "f.bin",
                                       faulty(served, "_/burst/70000/_/trickle/20/") + "big.bin"}) {
        SCOPED_TRACE(trickled);
        const ULONGLONG start = GetTickCount64();
        const Fetched f = get(session, trickled);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error, "téléchargement de " + trickled + " bloqué");
        EXPECT_TRUE(f.outcome.transient);
        // Within a few windows, not once the server gives up its trickle (60 s).
        EXPECT_LT(GetTickCount64() - start, 20000u) << "a read waited for the rest of its piece";
    }

    const std::string silent = faulty(served, "_/hang/") + "f.bin";
    const Fetched h = get(session, silent);
    EXPECT_FALSE(h.ok);
    EXPECT_EQ(h.error.rfind("impossible de joindre " + silent + " (erreur ", 0), 0u) << h.error;
    EXPECT_TRUE(h.outcome.transient);

    const Fetched slow = get(session, faulty(served, "_/slow/300/") + "f.bin");
    EXPECT_TRUE(slow.ok) << slow.error;
}

// httpText retries what another attempt may cure, up to three times, and
// reports the sentence of the last attempt; other failures are not retried.
TEST(Session, TextRetriesTransientFailuresOnly) {
    testenv::ServedFolder served("session-retry");
    const std::string text = noise(5000);
    struct Case {
        const char* name;
        std::string prefix;
        bool ok;
        std::size_t requests;
        std::string error;  // the sentence, before the URL and after it
        std::string after;
    };
    const Case cases[] = {
        {"503 then 200", "_/times/1/_/status/503/", true, 2, "", ""},
        {"two cuts then whole", "_/times/2/_/cut/100/", true, 3, "", ""},
        {"two resets then whole", "_/times/2/_/reset/100/", true, 3, "", ""},
        {"always 503", "_/status/503/", false, 4, "", " a répondu 503"},
        {"always cut", "_/cut/100/", false, 4, "téléchargement de ", " coupé"},
        {"404 once", "_/status/404/", false, 1, "", " a répondu 404"},
        {"too long once", "_/extra/10/", false, 1, "", ""},
    };
    HttpSession session(60000, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("t-") + std::to_string(&c - cases) + ".txt";
        served.put(name, text);
        const std::string url = faulty(served, c.prefix) + name;
        std::string body, error = "earlier";
        bool whole = false;
        const bool ok = testenv::httpText(session, url, body, error, text.size() + 5, whole);
        EXPECT_EQ(ok, c.ok) << error;
        if (c.ok) {
            EXPECT_TRUE(whole);
            EXPECT_EQ(body, text);
            EXPECT_EQ(error, "earlier");
        } else if (!c.after.empty()) {
            EXPECT_EQ(error, c.error + url + c.after);
        }
        std::size_t asked = 0;
        for (const std::string& r : served.requests()) asked += r == name;
        EXPECT_EQ(asked, c.requests);
    }
}

// A retry never comes sooner than the server's Retry-After asks (seconds, or
// a date), nor once the transfer's wait limit would be passed: the session
// then fails at once. The watcher hears of each retry before its pause.
TEST(Session, RetriesHonourRetryAfterWithinTheWaitLimit) {
    testenv::ServedFolder served("session-retry-after");
    served.put("t.txt", "texte");
    struct Case {
        const char* name;
        std::string prefix;
        bool ok;
        std::size_t requests;
        unsigned least;  // milliseconds the call takes at least
    };
    const Case cases[] = {
        {"503, Retry-After 1 s, then 200", "_/times/1/_/retryafter/1/_/status/503/", true, 2, 1000},
        {"429, Retry-After 1 s, then 200", "_/times/1/_/retryafter/1/_/status/429/", true, 2, 1000},
        {"Retry-After past the wait limit", "_/retryafter/30/_/status/503/", false, 1, 0},
        {"a date past the wait limit", "_/retrydate/30/_/status/503/", false, 1, 0},
        {"no Retry-After: the session's pauses", "_/times/2/_/status/503/", true, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSession session(60000, 1, 3, 5000);
        std::vector<launcher::RetryNotice> notices;
        session.watchRetries([&notices](const launcher::RetryNotice& n) { notices.push_back(n); });
        const std::string name = std::string("r-") + std::to_string(&c - cases) + ".txt";
        served.put(name, "texte");
        const std::string url = faulty(served, c.prefix) + name;
        std::string body, error;
        bool whole = false;
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(testenv::httpText(session, url, body, error, 100, whole), c.ok) << error;
        EXPECT_GE(GetTickCount64() - start, c.least);
        std::size_t asked = 0;
        for (const std::string& r : served.requests()) asked += r == name;
        EXPECT_EQ(asked, c.requests);
        ASSERT_EQ(notices.size(), c.requests - 1);
        for (std::size_t i = 0; i < notices.size(); ++i) {
            EXPECT_EQ(notices[i].retry, static_cast<int>(i + 1));
            EXPECT_EQ(notices[i].retries, 3);
            EXPECT_EQ(notices[i].why.kind, launcher::FetchKind::status);
            EXPECT_EQ(notices[i].why.url, url);
            EXPECT_GE(notices[i].pause, c.least);
        }
    }
}

// Retry pauses are drawn between half and one and a half times their base
// (one, two, four times the first pause), so that launchers that lost the
// server together do not all come back at the same moment.
TEST(Session, RetryPausesAreSpreadOut) {
    HttpSession session(60000, 20);
    std::vector<unsigned> pauses;
    session.watchRetries([&pauses](const launcher::RetryNotice& n) { pauses.push_back(n.pause); });
    HttpOutcome failed;
    failed.transient = true;
    failed.lastReceived = GetTickCount64();
    launcher::FetchError why;
    why.kind = launcher::FetchKind::cut;
    for (int i = 0; i < 10; ++i) {
        launcher::Retries retries(session);
        for (int retry = 1; retry <= 3; ++retry) EXPECT_TRUE(retries.next(why, failed));
        EXPECT_FALSE(retries.next(why, failed)) << "a fourth retry";
    }
    ASSERT_EQ(pauses.size(), 30u);
    bool spread = false;
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        const unsigned base = 20u << (i % 3);
        EXPECT_GE(pauses[i], base / 2);
        EXPECT_LE(pauses[i], base + base / 2);
        spread = spread || pauses[i] != pauses[i % 3];
    }
    EXPECT_TRUE(spread) << "every pause the same";
}

// Stopping the retries (one transfer of a pool failed for good) ends a pause
// at once and allows no other, while requests still go.
TEST(Session, StoppedRetriesEndThePausesOnly) {
    testenv::ServedFolder served("session-stop");
    served.put("f.txt", "texte");
    HttpSession session(60000, 60000);
    std::thread stopper([&session] {
        Sleep(300);
        session.stopRetries();
    });
    std::string body, error;
    bool whole = false;
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(testenv::httpText(session, faulty(served, "_/status/503/") + "f.txt", body, error, 100, whole));
    stopper.join();
    EXPECT_LT(GetTickCount64() - start, 30000u) << "the minute's pause was waited";
    EXPECT_FALSE(session.pauseBeforeRetry(1));
    const Fetched later = get(session, served.url() + "f.txt");
    EXPECT_TRUE(later.ok) << later.error;
}

// Every wait of a request is bounded by the stall window, the name
// resolution's too (WinHTTP's own default waits for it without end).
TEST(Session, EveryWaitOfARequestIsBounded) {
    HttpSession session(4321, 1);
    ASSERT_NE(session.handle(), nullptr);
    for (DWORD option : {WINHTTP_OPTION_RESOLVE_TIMEOUT, WINHTTP_OPTION_CONNECT_TIMEOUT, WINHTTP_OPTION_SEND_TIMEOUT,
                         WINHTTP_OPTION_RECEIVE_TIMEOUT, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT}) {
        DWORD value = 0, size = sizeof value;
        ASSERT_TRUE(WinHttpQueryOption(session.handle(), option, &value, &size)) << option;
        EXPECT_EQ(value, 4321u) << option;
    }
}

// The text bound is the caller's: a manifest may be far larger than 1 MiB.
TEST(Session, TextBoundIsTheCallers) {
    HttpSession session;
    const std::string base = testenv::httpBase() + "_/gen/";
    const std::size_t bound = (1u << 20) + 4096;
    std::string body, error;
    bool whole = false;
    EXPECT_TRUE(testenv::httpText(session, base + std::to_string(bound), body, error, bound, whole))
        << error;
    EXPECT_EQ(body.size(), bound);
    const std::string over = base + std::to_string(bound + 1);
    EXPECT_FALSE(testenv::httpText(session, over, body, error, bound, whole));
    EXPECT_EQ(error, "téléchargement de " + over + " arrêté");
}

// A cancel from another thread ends a transfer in progress and every later
// request, and ends a retry pause at once.
TEST(Session, CancelStopsTransfersAndPauses) {
    testenv::ServedFolder served("session-cancel");
    served.put("f.bin", noise(3000));
    HttpSession session(60000, 60000);
    std::thread canceller([&session] {
        Sleep(300);
        session.cancel();
    });
    const Fetched f = get(session, faulty(served, "_/trickle/10/") + "f.bin");
    canceller.join();
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.failure.kind, launcher::FetchKind::cancelled);
    EXPECT_FALSE(f.outcome.transient);
    EXPECT_LT(f.body.size(), 3000u);

    const std::size_t before = served.requests().size();
    const Fetched later = get(session, served.url() + "f.bin");
    EXPECT_FALSE(later.ok);
    EXPECT_EQ(later.failure.kind, launcher::FetchKind::cancelled);
    EXPECT_EQ(served.requests().size(), before);
    EXPECT_FALSE(session.pauseBeforeRetry(1));  // would be a minute otherwise
}
