// play when a transfer fails: every failure sentence from a real fault, the
// folder and the record left as the lifecycle says, what starts after a
// failure, retries of transient failures, a stall, the first failure among
// many transfers, and a cancel.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/core/files.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/transfer/http.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/file_calls.h"
#include "tests/win32/support/play_fixture.h"
#include "tests/win32/support/test_env.h"
#include "update/manifest.h"
#include "update/protocol.h"

using namespace playtest;

// Each real fault in the middle of an update. Before it, a.bin is placed; the
// failing file keeps its old content; z.bin is not tried; stale.bin, due for
// deletion, stays. The next run, with the fault gone, fetches only what still
// differs and completes the version.
TEST_F(PlayTest, AFailedUpdateLeavesTheFolderAsRecordedAndTheNextRunResumes) {
    oneAtATime();  // z.bin, after the failing file, is never started
    struct Fault {
        const char* what;
        std::string bad;                      // the path that fails
        std::function<std::string()> before;  // makes the fault; gives the base
        std::function<void()> after;          // removes it
        std::function<std::string(const std::string& base, const std::string& digest)> sentence;
        const char* shown;  // the status line's sentence when it differs from the logged one
    };
    const std::string aNew = noise(1000, 10), zNew = noise(1500, 11);
    const std::string mOld = noise(2000, 12), mNew = noise(20000, 13);
    Child holder;
    std::string v;  // set per case
    const std::vector<Fault> faults = {
        {"one byte too many", "m.bin",
         [&] {
             served->put("files/" + testenv::sha256Hex(mNew), mNew + "!");
             return served->url();
         },
         [&] { served->put("files/" + testenv::sha256Hex(mNew), mNew); },
         [](const std::string& base, const std::string& d) {
             return "téléchargement de " + base + "files/" + d + " arrêté";
         },
         "téléchargement de m.bin arrêté"},
        {"a body cut short", "m.bin", [&] { return faulty("_/cut/5000/"); }, [] {},
         [](const std::string& base, const std::string& d) {
             return "téléchargement de " + base + "files/" + d + " coupé";
         },
         "téléchargement de m.bin coupé"},
        {"content missing on the server", "m.bin",
         [&] {
             served->remove("files/" + testenv::sha256Hex(mNew));
             return served->url();
         },
         [&] { served->put("files/" + testenv::sha256Hex(mNew), mNew); },
         [](const std::string& base, const std::string& d) {
             return base + "files/" + d + " a répondu 404";
         },
         "m.bin a répondu 404"},
        {"one byte too few", "m.bin",
         [&] {
             served->put("files/" + testenv::sha256Hex(mNew), mNew.substr(1));
             return served->url();
         },
         [&] { served->put("files/" + testenv::sha256Hex(mNew), mNew); },
         [](const std::string&, const std::string&) { return std::string("m.bin est arrivé abîmé"); },
         nullptr},
        {"wrong bytes", "m.bin",
         [&] {
             std::string wrong = mNew;
             wrong[wrong.size() / 2] ^= 0x40;
             served->put("files/" + testenv::sha256Hex(mNew), wrong);
             return served->url();
         },
         [&] { served->put("files/" + testenv::sha256Hex(mNew), mNew); },
         [](const std::string&, const std::string&) { return std::string("m.bin est arrivé abîmé"); },
         nullptr},
        {"held open by a running program", "m.bin",
         [&] {
             // The version's game, running, holds the file.
             const std::wstring heldReport = homeDir->path() + L"holder-report.txt";
             SetEnvironmentVariableW(L"SYLVARAN_GAME_HOLD", file(v, "m.bin").c_str());
             SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", heldReport.c_str());
             const std::wstring exe = file(v, "sylva.exe");
             EXPECT_TRUE(holder.start(exe, L"\"" + exe + L"\""));
             SetEnvironmentVariableW(L"SYLVARAN_GAME_HOLD", nullptr);
             SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", report.c_str());
             EXPECT_TRUE(testenv::waitFor([&] {
                 return testenv::readWhole(heldReport).find("hold ok") != std::string::npos;
             })) << "the holder did not take the file";
             return served->url();
         },
         [&] { holder.end(); },
         [](const std::string&, const std::string&) {
             return std::string("ferme d'abord le jeu (m.bin est utilisé)");
         },
         nullptr},
        {"a file where a folder must be", "m/x.bin",
         [&] {
             testenv::writeFile(file(v, "m"), "the player's file named m");
             return served->url();
         },
         [&] { DeleteFileW(file(v, "m").c_str()); },
         [](const std::string&, const std::string&) {
             return std::string("impossible d'écrire m/x.bin");
         },
         nullptr},
    };
    int n = 0;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        v = "3.0." + std::to_string(n++);
        const Files current = {{"a.bin", aNew}, {fault.bad, mNew}, {"sylva.exe", game}, {"z.bin", zNew}};
        Files previous = {{"a.bin", noise(900, 14)}, {"stale.bin", "stale"}, {"sylva.exe", game},
                          {"z.bin", noise(800, 15)}};
        if (fault.bad == "m.bin") previous["m.bin"] = mOld;
        const update::Manifest s = publish(v, current, 2);
        const update::Manifest old = manifestOf(previous, 1);
        installLocally(v, previous, old);
        const std::string base = fault.before();
        useBase(base);

        Seen seen = runPlay(row(v, true, false), false);

        const std::string sentence = fault.sentence(base, s.files.at(fault.bad).sha256);
        EXPECT_EQ(seen.finalStatus, L"Échec : " + launcher::fromUtf8(fault.shown ? fault.shown : sentence));
        // The log has the whole sentence, URL included, and what the run did.
        const std::string logged = lastLogLine();
        EXPECT_NE(logged.find("  partie de " + v + " : 4 fichiers vérifiés, 1 sur 3 téléchargés, "),
                  std::string::npos) << logged;
        // A transfer's failure names the file by its manifest path too.
        const std::string ending =
            (fault.shown ? " ; échec pour " + fault.bad + " : " : std::string(" ; échec : ")) + sentence;
        ASSERT_GT(logged.size(), ending.size());
        EXPECT_EQ(logged.substr(logged.size() - ending.size()), ending);
        EXPECT_FALSE(seen.busyAtEnd);
        EXPECT_FALSE(seen.closed);
        update::Manifest expected = old;
        expected.files["a.bin"] = s.files.at("a.bin");
        EXPECT_EQ(record(v), update::write(expected));
        EXPECT_TRUE(content(v, "a.bin") == aNew);
        EXPECT_TRUE(content(v, "z.bin") == previous["z.bin"]);
        EXPECT_EQ(content(v, "stale.bin"), "stale");
        EXPECT_TRUE(partFiles(folder(v)).empty());
        // Changed, not completed: shown as such, and never started.
        EXPECT_FALSE(rowInstalled(v));
        EXPECT_TRUE(rowUnfinished(v));
        EXPECT_TRUE(launcher::unfinishedIn(folder(v)));

        fault.after();
        // Read only now: a held file cannot be opened by anyone else.
        if (fault.bad == "m.bin") {
            EXPECT_TRUE(content(v, "m.bin") == mOld) << "m.bin lost its old content";
        }
        useBase(served->url());
        const std::size_t second = served->requests().size();
        setKeepOpen(true);
        seen = runPlay(row(v, true, true), false);
        setKeepOpen(false);
        EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
        const std::vector<std::string> fetched = {"versions/" + v + ".txt",
                                                  "files/" + s.files.at(fault.bad).sha256,
                                                  "files/" + s.files.at("z.bin").sha256};
        EXPECT_EQ(requestsFrom(second), fetched);
        EXPECT_EQ(record(v), update::write(s));
        for (const auto& f : current) EXPECT_TRUE(content(v, f.first) == f.second) << f.first;
        EXPECT_FALSE(testenv::exists(file(v, "stale.bin")));
        EXPECT_TRUE(partFiles(folder(v)).empty());
        expectStarted(v, L"sylva.exe", "normal");
        // The next case fetches its files: none is copied from this version.
        DeleteFileW((folder(v) + L"installed.txt").c_str());
    }
}

// An installed version whose update fails after it changed the folder mixes
// two versions: the failure is shown and the game is not started. One that
// failed before changing anything starts as it is.
TEST_F(PlayTest, AFailureAfterTheFolderChangedIsNeverShownAsAStart) {
    oneAtATime();  // a.bin is placed before m.bin is tried
    const std::string aNew = noise(200, 61), mNew = noise(20000, 62);
    struct Case {
        const char* what;
        bool aUpToDate;  // then m.bin is the first and only file to fetch
        std::string faults;
        std::function<void(const update::Manifest&)> breakIt;
        const char* shown;  // the status after "Échec : ", or null: started
    };
    const Case cases[] = {
        {"missing on the server after a file was placed", false, "",
         [&](const update::Manifest& s) { served->remove("files/" + s.files.at("m.bin").sha256); },
         "m.bin a répondu 404"},
        {"cut after a file was placed", false, "_/cut/5000/", [](const update::Manifest&) {},
         "téléchargement de m.bin coupé"},
        {"damaged after a file was placed", false, "",
         [&](const update::Manifest& s) { served->put("files/" + s.files.at("m.bin").sha256, noise(20000, 63)); },
         "m.bin est arrivé abîmé"},
        {"missing on the server, nothing placed before", true, "",
         [&](const update::Manifest& s) { served->remove("files/" + s.files.at("m.bin").sha256); }, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "14." + std::to_string(n++) + ".0";
        const Files current = {{"a.bin", aNew}, {"m.bin", mNew}, {"sylva.exe", game}};
        const Files previous = {{"a.bin", c.aUpToDate ? aNew : noise(150, 64)}, {"m.bin", "old m"},
                                {"sylva.exe", game}};
        const update::Manifest s = publish(v, current, 2);
        c.breakIt(s);
        const update::Manifest old = manifestOf(previous, 1);
        installLocally(v, previous, old);
        const std::string base = faulty(c.faults);
        useBase(base);

        const Seen seen = runPlay(row(v, true, true), false);

        EXPECT_EQ(content(v, "m.bin"), "old m");
        if (c.shown) {
            EXPECT_EQ(seen.finalStatus, L"Échec : " + launcher::fromUtf8(c.shown));
            EXPECT_FALSE(seen.closed);
            EXPECT_FALSE(testenv::exists(report)) << "the game was started";
            EXPECT_TRUE(content(v, "a.bin") == aNew);
            EXPECT_FALSE(rowInstalled(v));
            EXPECT_TRUE(rowUnfinished(v));
            // The mixed folder never starts: not when the next run fails
            // before changing anything, nor offline, whatever the row says.
            for (const std::string& again : {base, std::string("http://127.0.0.1:1/")}) {
                useBase(again);
                const Seen next = runPlay(row(v, true, true), false);
                EXPECT_EQ(next.finalStatus.compare(0, 8, L"Échec : "), 0) << launcher::toUtf8(next.finalStatus);
                EXPECT_FALSE(next.closed);
                EXPECT_FALSE(testenv::exists(report)) << "the mixed folder was started";
                EXPECT_TRUE(rowUnfinished(v));
            }
        } else {
            EXPECT_TRUE(seen.closed);
            EXPECT_EQ(record(v), update::write(old));
            expectStarted(v, L"sylva.exe", "normal");
        }
    }
}

// Eight transfers at once and one fails: the others stop, no temporary file
// stays, and the record lists exactly the files placed, each as it is on disk.
TEST_F(PlayTest, TheFirstFailureAmongEightTransfersStopsThemAll) {
    struct Case {
        const char* what;
        const char* prefix;  // misbehaviour of the server
        // Makes the fault in version v, whose manifest is s; gives the
        // sentence for the failing file, as the status line names it.
        std::function<std::string(const std::string& v, const update::Manifest& s, const std::string& url)> fault;
        std::size_t asked;  // requests for the failing file
    };
    const std::string bad = noise(9000, 70);  // the only file longer than a cut of 3000
    const Case cases[] = {
        {"a 404 among 8 in flight", "",
         [&](const std::string&, const update::Manifest& s, const std::string& url) {
             served->remove("files/" + s.files.at("k/bad.bin").sha256);
             return url + " a répondu 404";
         },
         1},
        {"a cut, on every attempt", "_/cut/3000/",
         [&](const std::string&, const update::Manifest&, const std::string& url) {
             return "téléchargement de " + url + " coupé";
         },
         4},
        {"a refused write", "",
         [&](const std::string& v, const update::Manifest&, const std::string&) {
             // A folder where the temporary file must be.
             CreateDirectoryW(file(v, "k").c_str(), nullptr);
             CreateDirectoryW(launcher::temporaryFor(file(v, "k/bad.bin")).c_str(), nullptr);
             return std::string("impossible d'écrire k/bad.bin");
         },
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "10.0." + std::to_string(n++);
        Files current = {{"k/bad.bin", bad}};
        for (int i = 0; i < 30; ++i) current["f" + std::to_string(100 + i)] = noise(2000, 200 + n * 40 + i);
        const update::Manifest s = publish(v, current, 2);
        installLocally(v, {}, update::Manifest());
        const std::string base = c.prefix[0] ? faulty(c.prefix) : served->url();
        // The status line names the failing file by its manifest path.
        const std::string sentence = c.fault(v, s, "k/bad.bin");
        useBase(base);
        const std::size_t mark = served->requests().size();

        const Seen seen = runPlay(row(v, true, false), false);

        EXPECT_EQ(seen.finalStatus, L"Échec : " + launcher::fromUtf8(sentence));
        EXPECT_FALSE(seen.busyAtEnd);
        std::size_t asked = 0;
        for (const auto& r : requestsFrom(mark)) asked += r == "files/" + s.files.at("k/bad.bin").sha256;
        EXPECT_EQ(asked, c.asked);
        std::vector<std::wstring> parts = partFiles(folder(v));
        EXPECT_TRUE(parts.empty()) << "a temporary file was left";
        const int placed = recordedAsServer(record(v), s, [&](const std::string& p) { return content(v, p); });
        EXPECT_LT(placed, static_cast<int>(current.size()));
        EXPECT_FALSE(testenv::exists(report)) << "the game started";
        DeleteFileW((folder(v) + L"installed.txt").c_str());  // no copies for the next case
    }
}

// Transient failures are retried up to three times; a 4xx answer and a wrong
// digest after a complete body are not.
TEST_F(PlayTest, TransientFailuresAreRetriedOthersAreNot) {
    struct Case {
        const char* what;
        const char* prefix;  // misbehaviour of the server (the manifest is too short for cuts)
        const char* served;  // what the server holds for x.bin: "right", "none" or "wrong"
        bool starts;
        std::size_t asked;  // requests for x.bin
    };
    const Case cases[] = {
        {"a 503 then 200", "_/times/1/_/status/503/", "right", true, 2},
        {"a reset then whole", "_/times/1/_/reset/500/", "right", true, 2},
        {"three cuts then whole", "_/times/3/_/cut/500/", "right", true, 4},
        {"a 404", "", "none", false, 1},
        {"wrong bytes", "", "wrong", false, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "13.0." + std::to_string(n++);
        const std::string x = noise(6000, 120 + n);
        const update::Manifest s = publish(v, {{"sylva.exe", game}, {"x.bin", x}}, 1);
        const std::string digest = s.files.at("x.bin").sha256;
        if (std::string(c.served) == "none") served->remove("files/" + digest);
        if (std::string(c.served) == "wrong") served->put("files/" + digest, noise(6000, 99));
        installLocally(v, {{"sylva.exe", game}}, manifestOf({{"sylva.exe", game}}, 0));
        useBase(c.prefix[0] ? faulty(c.prefix) : served->url());
        setKeepOpen(true);
        const std::size_t mark = served->requests().size();

        const Seen seen = runPlay(row(v, true, false), false);

        std::size_t asked = 0;
        for (const auto& r : requestsFrom(mark)) asked += r == "files/" + digest;
        EXPECT_EQ(asked, c.asked);
        if (c.starts) {
            EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
            EXPECT_TRUE(content(v, "x.bin") == x);
            gameReport();
        } else {
            EXPECT_EQ(seen.finalStatus.compare(0, 8, L"Échec : "), 0) << launcher::toUtf8(seen.finalStatus);
        }
        EXPECT_TRUE(partFiles(folder(v)).empty());
        DeleteFileW((folder(v) + L"installed.txt").c_str());
    }
}

// A server that trickles bytes: fewer than 1 KiB in the stall window fails
// the update, after its retries, with the sentence of the stall.
TEST_F(PlayTest, AStalledTransferEndsTheUpdate) {
    launcher::writeStartup().stallWindow = 800;
    const std::string v = "14.0.0";
    const update::Manifest s = publish(v, {{"x.bin", noise(6000, 130)}}, 1);
    const std::string base = faulty("_/trickle/3/");  // the manifest still comes within a window
    useBase(base);
    const Seen seen = runPlay(row(v, true, false), false);
    launcher::writeStartup().stallWindow = 60000;
    EXPECT_EQ(seen.finalStatus, L"Échec : téléchargement de x.bin bloqué");
    EXPECT_FALSE(seen.busyAtEnd);
    EXPECT_TRUE(partFiles(folder(v)).empty());
}

// Escape while files download (through the session it cancels): the
// transfers stop, the folder and the record stay as after a failure, nothing
// starts, and the status says so.
TEST_F(PlayTest, ACancelStopsTheDownloadsAndSaysSo) {
    const std::string v = "14.1.0";
    const Files current = {{"a.bin", noise(300, 131)}, {"slow.bin", noise(40000, 132)}};
    const update::Manifest s = publish(v, current, 1);
    installLocally(v, {}, update::Manifest());
    useBase(faulty("_/trickle/2/"));  // slow.bin would take more than a minute
    bool cancelled = false;
    const Seen seen = runPlay(row(v, true, false), false, [&](const std::wstring& text) {
        if (cancelled || text.find(L"slow.bin") == std::wstring::npos) return;
        auto state = launcher::shared.lock();
        ASSERT_NE(state->transfer, nullptr);
        state->transfer->cancel();
        cancelled = true;
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(seen.finalStatus, L"Téléchargement de 14.1.0 annulé.");
    EXPECT_FALSE(seen.busyAtEnd);
    EXPECT_FALSE(seen.closed);
    EXPECT_EQ(launcher::shared.lock()->transfer, nullptr);
    EXPECT_TRUE(partFiles(folder(v)).empty());
    recordedAsServer(record(v), s, [&](const std::string& p) { return content(v, p); });
    EXPECT_FALSE(testenv::exists(file(v, "slow.bin")));
    EXPECT_FALSE(testenv::exists(report));
}

// While nothing arrives the text beside the status line says so, its speed
// fallen to what really arrives, and each retry says so in the status line.
TEST_F(PlayTest, AStallShowsAndEachRetrySaysSo) {
    launcher::writeStartup().stallWindow = 3000;
    const std::string v = "14.2.0";
    publish(v, {{"sylva.exe", game}, {"x.bin", noise(200000, 133)}}, 1);
    installLocally(v, {}, update::Manifest());
    // The manifest comes at once; each file gives a piece's worth, then
    // trickles (about 200 bytes a second) until its stall; the retry is served.
    useBase(faulty("_/times/1/_/burst/70000/_/trickle/5/"));
    setKeepOpen(true);
    const Seen seen = runPlay(row(v, true, false), false);
    launcher::writeStartup().stallWindow = 60000;
    EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
    gameReport();
    bool waited = false;
    for (const std::wstring& t : seen.transfers)
        waited = waited || t.find(L" \u00B7 0,0 Mo/s \u00B7 en attente du serveur\u2026") != std::wstring::npos;
    EXPECT_TRUE(waited) << "no text said that the server was awaited";
    // Named by its manifest path (the two files stall at once: either shows).
    EXPECT_TRUE(anyContains(seen.statuses, L"téléchargement de x.bin bloqué, nouvel essai 1/3 dans 1 s") ||
                anyContains(seen.statuses, L"téléchargement de sylva.exe bloqué, nouvel essai 1/3 dans 1 s"))
        << ::testing::PrintToString(seen.statuses);
}

// One file that fails for good among transfers that are being retried: the
// others end their pauses and try no more (8 requests, not 8 times 4).
TEST_F(PlayTest, AFailureForGoodEndsTheOthersRetries) {
    launcher::writeStartup().retryPause = 2000;
    const std::string v = "14.3.0";
    Files current;
    for (int i = 0; i < 8; ++i) current["f" + std::to_string(i)] = noise(3000, 140 + i);
    const update::Manifest s = publish(v, current, 1);
    installLocally(v, {}, update::Manifest());
    // The server answers 503 for every content but f7, which it does not have.
    const std::string f7 = s.files.at("f7").sha256;
    served->remove("files/" + f7);
    useBase(faulty("_/unless/versions/_/unless/" + f7 + "/_/status/503/"));
    const std::size_t mark = served->requests().size();
    const Seen seen = runPlay(row(v, true, false), false);
    launcher::writeStartup().retryPause = 1;
    std::size_t asked = 0;
    for (const auto& r : requestsFrom(mark)) asked += r.compare(0, 6, "files/") == 0;
    EXPECT_EQ(asked, 8u);
    EXPECT_EQ(seen.finalStatus, L"Échec : f7 a répondu 404");
}

// Escape while the manifest is fetched or retried ends the run at once:
// nothing is fetched or started, not even the installed version.
TEST_F(PlayTest, ACancelWhileTheManifestComesStartsNothing) {
    launcher::writeStartup().retryPause = 60000;
    struct Case {
        const char* what;
        const char* fault;
        const wchar_t* when;  // the status text at which Escape comes
    };
    const Case cases[] = {
        {"in a retry pause", "_/status/503/", L"nouvel essai 1/3"},
        {"while the manifest trickles", "_/trickle/20/", L"Vérification de "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "14.4." + std::to_string(n++);
        const Files current = {{"sylva.exe", game}, {"a.bin", noise(300, 150)}};
        publish(v, current, 2);
        installLocally(v, {{"sylva.exe", game}}, manifestOf({{"sylva.exe", game}}, 1));
        useBase(faulty(c.fault));
        const std::size_t mark = served->requests().size();
        const ULONGLONG start = GetTickCount64();
        bool cancelled = false;
        const Seen seen = runPlay(row(v, true, true), false, [&](const std::wstring& text) {
            if (cancelled || text.find(c.when) == std::wstring::npos) return;
            Sleep(300);  // into the fetch
            auto state = launcher::shared.lock();
            ASSERT_NE(state->transfer, nullptr);
            state->transfer->cancel();
            cancelled = true;
        });
        EXPECT_TRUE(cancelled);
        EXPECT_LT(GetTickCount64() - start, 20000u) << "the cancel waited for the fetch";
        EXPECT_EQ(seen.finalStatus, L"Téléchargement de " + widen(v) + L" annulé.");
        EXPECT_FALSE(seen.closed);
        EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
        EXPECT_FALSE(testenv::exists(report)) << "the game started";
        EXPECT_EQ(launcher::shared.lock()->transfer, nullptr);
    }
    launcher::writeStartup().retryPause = 1;
}

// Escape while files are copied from another installed version stops the
// copies at once, and nothing starts.
TEST_F(PlayTest, ACancelIsHonouredWhileFilesAreCopied) {
    oneAtATime();
    Files many = {{"sylva.exe", game}};
    for (int i = 0; i < 300; ++i) many["d/f" + std::to_string(1000 + i)] = noise(65536, 600 + i);
    publish("18.0.0", many, 1);
    installLocally("18.0.0", many, manifestOf(many, 1));  // every content on disk already
    struct Case {
        const char* what;
        std::string v;
        const char* prefix;    // misbehaviour of the server
        const wchar_t* when;   // the status at which Escape comes
        unsigned retryPause;
    };
    const Case cases[] = {
        {"files copied from another version", "18.1.0", "", L"Téléchargement de", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        publish(c.v, many, 2);
        const bool installed = c.prefix[0] != '\0';
        if (installed) installLocally(c.v, {{"sylva.exe", game}}, manifestOf({{"sylva.exe", game}}, 1));
        useBase(c.prefix[0] ? faulty(c.prefix) : served->url());
        launcher::writeStartup().retryPause = c.retryPause;
        bool cancelled = false;
        const Seen seen = runPlay(row(c.v, true, installed), false, [&](const std::wstring& text) {
            if (cancelled || text.find(c.when) == std::wstring::npos) return;
            auto state = launcher::shared.lock();
            ASSERT_NE(state->transfer, nullptr);
            state->transfer->cancel();
            cancelled = true;
        });
        launcher::writeStartup().retryPause = 1;
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(seen.finalStatus, L"Téléchargement de " + widen(c.v) + L" annulé.");
        EXPECT_FALSE(seen.closed);
        EXPECT_FALSE(testenv::exists(report)) << "the game was started";
        EXPECT_LT(testenv::filesBelow(folder(c.v)).size(), many.size()) << "every file was placed";
    }
}

// The bytes to fetch are known once the manifest is read: without room for
// them and a margin the run fails at once, changing nothing; a write that
// finds the disk full says the same.
TEST_F(PlayTest, WithoutRoomOnTheDiskTheRunFailsAndSaysHowMuch) {
    const std::wstring shown = L"Échec : Espace disque insuffisant : il faut ";
    const auto expectSpaceSentence = [&](const Seen& seen) {
        EXPECT_EQ(seen.finalStatus.compare(0, shown.size(), shown), 0) << launcher::toUtf8(seen.finalStatus);
        EXPECT_NE(seen.finalStatus.find(L" Mo, il reste "), std::wstring::npos);
        EXPECT_EQ(seen.finalStatus.substr(seen.finalStatus.size() - 4), L" Mo.");
        EXPECT_FALSE(seen.closed);
        EXPECT_FALSE(testenv::exists(report)) << "the game was started";
    };
    // A thousand files of almost a terabyte each: more than any disk.
    update::Manifest huge;
    huge.version = 1;
    for (int i = 0; i < 1000; ++i)
        huge.files["f" + std::to_string(i)] = update::File{testenv::sha256Hex(std::to_string(i)), 999999999999ull};
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        const std::string v = installed ? "19.0.1" : "19.0.0";
        served->put("versions/" + v + ".txt", update::writeVersionLast(huge));
        const update::Manifest old = manifestOf({{"sylva.exe", game}}, 0);
        if (installed) installLocally(v, {{"sylva.exe", game}}, old);
        const std::size_t mark = served->requests().size();
        const Seen seen = runPlay(row(v, true, installed), false);
        expectSpaceSentence(seen);
        const unsigned long long needed = (1000 * 999999999999ull + (64ull << 20) + (1 << 20) - 1) >> 20;
        EXPECT_NE(seen.finalStatus.find(L"il faut " + std::to_wstring(needed) + L" Mo"), std::wstring::npos);
        EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
        if (installed) {
            EXPECT_EQ(record(v), update::write(old));
            EXPECT_EQ(entries(folder(v)), (std::vector<std::wstring>{L"installed.txt", L"sylva.exe"}));
            EXPECT_TRUE(rowInstalled(v));
        } else {
            EXPECT_FALSE(testenv::exists(folder(v)));
        }
    }

    // The disk fills up while a file, the pending list or the record is
    // written.
    int n = 0;
    for (const wchar_t* written : {L".bin~", L"installed.txt~pending", L"installed.txt~"}) {
        SCOPED_TRACE(launcher::toUtf8(written));
        const std::string v = "19.1." + std::to_string(n++);
        publish(v, {{"sylva.exe", game}, {"a.bin", noise(5000, 700)}}, 1);
        const std::wstring suffix = written;
        Seen seen;
        {
            testenv::FileCalls full(nullptr, [&suffix](const std::wstring& path) -> unsigned long {
                return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(),
                                                                    suffix) == 0
                           ? ERROR_DISK_FULL
                           : 0;
            });
            seen = runPlay(row(v, true, false), false);
        }
        expectSpaceSentence(seen);
        EXPECT_TRUE(partFiles(folder(v)).empty());
    }
}
