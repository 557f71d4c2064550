// The catalogue loader against the test server: which rows, which choice and
// which sentence each real server state gives, and that the result appears in
// the shared state all at once.
#include "launcher/catalogue/catalogue.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/files.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "tests/win32/support/test_env.h"

namespace {

using launcher::Row;

const std::wstring nothingAndOffline =
    L"Serveur de mises à jour injoignable, et rien n'est encore installé.";
const std::wstring installedOnly =
    L"Hors ligne : seules les versions installées démarrent. Ctrl+R réessaie.";
const std::wstring notFoundNothing = L"Le serveur a répondu 404, et rien n'est encore installé.";
const std::wstring unreadableList =
    L"Liste des versions illisible : elle est peut-être incomplète. Ctrl+R réessaie.";
const std::wstring emptyList = L"Aucune version publiée pour l'instant.";
const std::wstring normalList = L"Choisis une version, puis Jouer. Ctrl+R cherche les nouvelles.";

// Nothing listens there inside the test namespace: the connection is refused.
const std::string unreachable = "http://127.0.0.1:9/";

// A copy of what the loader published, taken under the lock.
struct Published {
    std::vector<Row> rows;
    int selected = 0;
    int scroll = 0;
    bool busy = false;
    bool online = false;
    std::string serverVersion;
    std::wstring status;
    float progress = 0;
};

Published published() {
    auto s = launcher::shared.lock();
    return {s->rows, s->selected, s->scroll, s->busy, s->online, s->serverVersion, s->status, s->progress};
}

// "text date installed published" per row, to compare whole lists at once.
std::vector<std::string> describe(const std::vector<Row>& rows) {
    std::vector<std::string> lines;
    for (const Row& row : rows)
        lines.push_back(row.version.text + " [" + row.version.date + "]" +
                        (row.installed ? " installed" : "") + (row.unfinished ? " unfinished" : "") +
                        (row.published ? " published" : ""));
    return lines;
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher::writeStartup().home = folder.path();
        launcher::writeStartup().exeFolder = folder.path();
        // Not the installed copy: no self-update in these tests.
        launcher::writeStartup().selfPath = folder.path() + L"downloads\\sylvaran-launcher.exe";
        messages = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(messages, nullptr);
        launcher::writeStartup().window = messages;
        reset();
    }

    void TearDown() override {
        launcher::writeStartup().window = nullptr;
        DestroyWindow(messages);
    }

    // The shared state as a previous load and the user left it.
    void reset() {
        auto s = launcher::shared.lock();
        s->rows = {Row()};  // a stale list the load must replace
        s->selected = 0;
        s->scroll = 0;
        s->busy = true;
        s->online = false;
        s->serverVersion = "stale";
        s->status = L"Recherche des versions...";
        s->progress = 0.25f;
    }

    void pointAt(const std::string& url) {
        testenv::writeFile(folder.path() + L"launcher.cfg", "url=" + url + "\n");
    }

    // A complete installation, or only one of its two marks.
    void install(const std::string& version, bool record = true, bool game = true) {
        const std::wstring dir = launcher::versionFolder(version);
        CreateDirectoryW((folder.path() + L"versions").c_str(), nullptr);
        CreateDirectoryW(dir.c_str(), nullptr);
        if (record) testenv::writeFile(dir + L"installed.txt", "");
        if (game) testenv::writeFile(dir + L"sylva.exe", "");
    }

    // Runs one load on a worker thread, as the window does.
    Published load() {
        std::thread worker(launcher::loadVersions);
        worker.join();
        return published();
    }

    bool repaintRequested() {
        MSG message;
        bool seen = false;
        while (PeekMessageW(&message, messages, launcher::repaintMessage, launcher::repaintMessage,
                            PM_REMOVE))
            seen = true;
        return seen;
    }

    testenv::TempFolder folder{"catalogue-home"};
    testenv::ServedFolder server{"catalogue"};
    HWND messages = nullptr;
};

TEST_F(CatalogueTest, FourSentencesFromRealServerStates) {
    struct Case {
        const char* name;
        bool reachable;
        const char* list;  // nullptr: no "versions.txt" on the server (404)
        std::vector<std::string> installed;
        std::vector<std::string> rows;
        int selected;
        bool online;
        const std::wstring& status;
    };
    const Case cases[] = {
        {"refused, nothing installed", false, nullptr, {}, {}, -1, false, nothingAndOffline},
        {"no list, nothing installed", true, nullptr, {}, {}, -1, false, notFoundNothing},
        {"refused, two installed",
         false,
         nullptr,
         {"1.9.0", "1.10.0"},
         {"1.10.0 [] installed", "1.9.0 [] installed"},
         0,
         false,
         installedOnly},
        {"empty list", true, "", {}, {}, -1, true, emptyList},
        {"list of blank lines", true, "\n\r\n\n", {}, {}, -1, true, emptyList},
        {"normal list",
         true,
         "1.0.0 2024-01-01\n1.1.0 2024-02-01\n",
         {},
         {"1.1.0 [2024-02-01] published", "1.0.0 [2024-01-01] published"},
         0,
         true,
         normalList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        launcher::deleteTree(folder.path() + L"versions");
        testenv::ServedFolder site("catalogue-site");
        if (c.list) site.put("versions.txt", c.list);
        pointAt(c.reachable ? site.url() : unreachable);
        for (const auto& version : c.installed) install(version);

        const Published after = load();
        EXPECT_EQ(describe(after.rows), c.rows);
        EXPECT_EQ(after.selected, c.selected);
        EXPECT_EQ(after.scroll, 0);
        EXPECT_EQ(after.online, c.online);
        EXPECT_FALSE(after.busy);
        EXPECT_EQ(after.serverVersion, "");
        EXPECT_EQ(after.status, c.status);
        EXPECT_EQ(after.progress, 0.25f) << "the loader leaves the progress alone";
        EXPECT_TRUE(repaintRequested());
    }
}

TEST_F(CatalogueTest, SaysWhyTheListCannotBeUsed) {
    testenv::ServedFolder site("catalogue-why");
    site.put("versions.txt", "1.2.0 2024-01-01\n");
    testenv::ServedFolder garbled("catalogue-garbled");
    garbled.put("versions.txt", "ceci n'est pas une liste\n");
    testenv::ServedFolder missing("catalogue-missing");
    testenv::ServedFolder two("catalogue-two");
    two.put("versions.txt", "1.2.0 2024-01-01\n1.3.0 2024-02-01\n");
    const std::string base = testenv::httpBase();
    const std::string sitePath = site.url().substr(base.size());
    // Sent without a length, a list cut at a line end would read as a shorter
    // one; its rows are still listed, as above a bad line.
    const std::string cutAtLineEnd = base + "_/nolength/_/cut/17/" + two.url().substr(base.size());
    const std::string noLength = base + "_/nolength/" + sitePath;
    struct Case {
        const char* name;
        std::string url;
        const wchar_t* withInstalled;  // status with one version installed
        const wchar_t* withNothing;    // status with nothing installed
        const wchar_t* label;
        std::string failure;  // how the full sentence starts
    };
    const Case cases[] = {
        {"untrusted certificate", site.url(testenv::untrustedBase()),
         L"Serveur refusé (certificat non valide) : seules les versions installées démarrent. Ctrl+R réessaie.",
         L"Serveur refusé (certificat non valide), et rien n'est encore installé.", L"Serveur refusé",
         "certificat du serveur refusé pour " + site.url(testenv::untrustedBase()) + "versions.txt (erreur "},
        {"list missing", missing.url(),
         L"Le serveur a répondu 404 : seules les versions installées démarrent. Ctrl+R réessaie.",
         L"Le serveur a répondu 404, et rien n'est encore installé.", L"Réponse 404 du serveur",
         missing.url() + "versions.txt a répondu 404"},
        {"server error", base + "_/status/503/" + sitePath,
         L"Le serveur a répondu 503 : seules les versions installées démarrent. Ctrl+R réessaie.",
         L"Le serveur a répondu 503, et rien n'est encore installé.", L"Réponse 503 du serveur",
         base + "_/status/503/" + sitePath + "versions.txt a répondu 503"},
        {"list that does not parse", garbled.url(), unreadableList.c_str(),
         L"Liste des versions illisible, et rien n'est encore installé.", L"Liste illisible",
         "la liste des versions " + garbled.url() + "versions.txt est illisible"},
        {"list cut short", base + "_/cut/4/" + sitePath, unreadableList.c_str(),
         L"Liste des versions illisible, et rien n'est encore installé.", L"Liste illisible",
         "téléchargement de " + base + "_/cut/4/" + sitePath + "versions.txt coupé"},
        {"list without length, cut at a line end", cutAtLineEnd, unreadableList.c_str(), unreadableList.c_str(), L"Liste illisible",
         "la liste des versions " + cutAtLineEnd + "versions.txt est illisible"},
        {"list without length", noLength, unreadableList.c_str(), unreadableList.c_str(), L"Liste illisible",
         "la liste des versions " + noLength + "versions.txt est illisible"},
        {"unreachable", unreachable, installedOnly.c_str(), nothingAndOffline.c_str(), L"Hors ligne",
         "impossible de joindre " + unreachable + "versions.txt (erreur 12029)"},
        {"plain HTTP off loopback", "http://maj.example/",
         L"Adresse du serveur non valide : seules les versions installées démarrent. Ctrl+R réessaie.",
         L"Adresse du serveur non valide, et rien n'est encore installé.", L"Adresse non valide",
         "adresse non sécurisée http://maj.example/versions.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointAt(c.url);
        for (bool installed : {true, false}) {
            launcher::deleteTree(folder.path() + L"versions");
            if (installed) install("1.0.0");
            const launcher::Catalogue catalogue = launcher::readCatalogue();
            EXPECT_FALSE(catalogue.online);
            EXPECT_EQ(catalogue.status, installed ? c.withInstalled : c.withNothing);
            EXPECT_EQ(catalogue.label, c.label);
            EXPECT_EQ(catalogue.failure.rfind(c.failure, 0), 0u) << catalogue.failure;
        }
    }

    // A list whose end was shown by its last chunk is whole.
    pointAt(base + "_/chunked/" + sitePath);
    EXPECT_TRUE(launcher::readCatalogue().online);

    // A list in use says nothing of a failure.
    pointAt(site.url());
    const launcher::Catalogue fine = launcher::readCatalogue();
    EXPECT_TRUE(fine.online);
    EXPECT_EQ(fine.label, L"");
    EXPECT_EQ(fine.failure, "");
    EXPECT_EQ(fine.serverFailure, site.url() + "server.txt a répondu 404");

    // A whole load publishes the words and writes its line to the log, with
    // the failure in full.
    launcher::startLog(folder.path());
    const std::string untrusted = site.url(testenv::untrustedBase());
    pointAt(untrusted);
    install("1.0.0");
    EXPECT_EQ(load().online, false);
    EXPECT_EQ(launcher::shared.lock()->listFailure, L"Serveur refusé");
    std::string log = testenv::readWhole(folder.path() + L"launcher.log");
    const std::string refused = "  catalogue : liste non utilisée (certificat du serveur refusé pour " +
                                untrusted + "versions.txt (erreur ";
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_NE(log.find("), versions publiées 0, installées 1\r\n"), std::string::npos) << log;

    site.put("server.txt", "v1.2.0\n");
    pointAt(site.url());
    EXPECT_EQ(load().online, true);
    log = testenv::readWhole(folder.path() + L"launcher.log");
    EXPECT_NE(log.find("  catalogue : versions publiées 1, installées 1, serveur de jeu en 1.2.0\r\n"),
              std::string::npos)
        << log;
}

// While the list cannot be used the rows are those installed here; they keep
// the dates that the last list in use gave them, whatever the reason.
TEST_F(CatalogueTest, RowsKeepTheirDatesWhileTheListCannotBeUsed) {
    testenv::ServedFolder missing("catalogue-dates-missing");
    testenv::ServedFolder garbled("catalogue-dates-garbled");
    garbled.put("versions.txt", "1.1.0 2024-03-03\nceci n'est pas une ligne\n");
    struct Case {
        const char* name;
        std::string url;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"unreachable", unreachable, {"1.1.0 [2024-02-02] installed", "1.0.0 [2024-01-01] installed"}},
        {"list missing", missing.url(), {"1.1.0 [2024-02-02] installed", "1.0.0 [2024-01-01] installed"}},
        // A line read before the bad one gives its own, newer date.
        {"list that stops parsing", garbled.url(),
         {"1.1.0 [2024-03-03] installed published", "1.0.0 [2024-01-01] installed"}},
    };
    install("1.0.0");
    install("1.1.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("versions.txt", "1.0.0 2024-01-01\n1.1.0 2024-02-02\n1.2.0 2024-04-04\n");
        pointAt(server.url());
        ASSERT_TRUE(load().online);
        pointAt(c.url);
        const Published offline = load();
        EXPECT_FALSE(offline.online);
        EXPECT_EQ(describe(offline.rows), c.rows);
    }
    // Dates come only from a list: the first load of a run has none to keep.
    reset();
    pointAt(unreachable);
    EXPECT_EQ(describe(load().rows),
              (std::vector<std::string>{"1.1.0 [] installed", "1.0.0 [] installed"}));
}

TEST_F(CatalogueTest, MergesInstalledFoldersWithThePublishedList) {
    install("1.4.12");                       // installed and published
    install("1.2.0");                        // installed only
    install("01.2.0");                       // same rank as 1.2.0, another version
    install("2.0.0", true, false);           // published, but no game: not installed
    install("3.0.0", true, false);           // incomplete and not published: no row
    install("3.1.0", false, true);           // no record: no row
    install("notes");                        // not a version
    install("1.2.3.4");                      // not a version
    install("v1.5.0");                       // not a version
    install("1.2.3-and-a-long-tail");        // longer than 15 characters
    testenv::writeFile(folder.path() + L"versions\\1.6.0", "a file, not a folder");
    server.put("versions.txt",
               "1.4.12 2024-05-17\n"
               "2.0.0 2024-07-01\r\n"
               "\n"
               "1.4.12 2024-05-20\n"  // listed twice: one row, the later date
               "0.9.0 2023-01-01");
    pointAt(server.url());

    const Published after = load();
    const std::vector<std::string> lines = describe(after.rows);
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "2.0.0 [2024-07-01] published");
    EXPECT_EQ(lines[1], "1.4.12 [2024-05-20] installed published");
    EXPECT_EQ(lines[4], "0.9.0 [2023-01-01] published");
    // 1.2.0 and 01.2.0 rank equally: both are there, in either order.
    std::vector<std::string> tied = {lines[2], lines[3]};
    std::sort(tied.begin(), tied.end());
    EXPECT_EQ(tied, (std::vector<std::string>{"01.2.0 [] installed", "1.2.0 [] installed"}));
    EXPECT_EQ(after.rows[1].version.major, 1);
    EXPECT_EQ(after.rows[1].version.minor, 4);
    EXPECT_EQ(after.rows[1].version.patch, 12);
    EXPECT_TRUE(after.online);
    EXPECT_EQ(after.status, normalList);
}

// A folder holding a run that did not complete (its pending list is there)
// is listed as unfinished, never as installed, published or not, whatever
// else it holds.
TEST_F(CatalogueTest, AnUnfinishedFolderIsListedAsSuch) {
    install("1.2.0");
    install("1.1.0");
    install("1.0.0", false, false);  // a first install stopped early
    for (const char* v : {"1.1.0", "1.0.0"}) testenv::writeFile(launcher::versionFolder(v) + launcher::pendingName, "");
    server.put("versions.txt", "1.1.0 2024-01-01\n");
    pointAt(server.url());

    const Published after = load();
    EXPECT_EQ(describe(after.rows), (std::vector<std::string>{"1.2.0 [] installed",
                                                              "1.1.0 [2024-01-01] unfinished published",
                                                              "1.0.0 [] unfinished"}));
}

TEST_F(CatalogueTest, BadLineKeepsTheEntriesAboveAndCountsAsOffline) {
    install("1.2.0");
    server.put("versions.txt",
               "1.3.0 2024-01-01\n"
               "1.1.0 2024-6-1\n"  // date of 8 characters
               "1.0.0 2023-01-01\n");
    server.put("server.txt", "1.3.0\n");
    pointAt(server.url());

    const Published after = load();
    EXPECT_EQ(describe(after.rows), (std::vector<std::string>{"1.3.0 [2024-01-01] published",
                                                              "1.2.0 [] installed"}));
    EXPECT_FALSE(after.online);
    EXPECT_EQ(after.serverVersion, "");
    EXPECT_EQ(after.selected, 0);
    EXPECT_EQ(after.status, unreadableList);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"versions.txt"});
}

TEST_F(CatalogueTest, ServerVersionChoosesTheRow) {
    // Ten rows, newest first: 1.9.0 at index 0 ... 1.1.0 at 8, 1.0.0 at 9.
    std::string list;
    for (int minor = 0; minor < 10; ++minor) list += "1." + std::to_string(minor) + ".0 2024-01-01\n";
    struct Case {
        const char* text;  // nullptr: no "server.txt" (404)
        std::string version;
        int selected;
        int scroll;
    };
    const Case cases[] = {
        {"v1.1.0\r\n", "1.1.0", 8, 3},
        {"1.1.0", "1.1.0", 8, 3},
        {"v1.0.0\n\r\n", "1.0.0", 9, 4},
        {"1.7.0\n", "1.7.0", 2, 0},  // scroll not below 0
        {"1.9.0", "1.9.0", 0, 0},
        {"1.20.0\n", "1.20.0", 0, 0},   // not in the list: kept, row 0 chosen
        {"01.1.0\n", "01.1.0", 0, 0},   // same numbers as 1.1.0, another version
        {" 1.1.0\n", "", 0, 0},         // blank before the version
        {"v1.1.0 \n", "", 0, 0},        // blank after it
        {"vv1.1.0\n", "", 0, 0},        // only one v is dropped
        {"V1.1.0\n", "", 0, 0},
        {"", "", 0, 0},
        {nullptr, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        testenv::ServedFolder site("catalogue-server");
        site.put("versions.txt", list);
        if (c.text) site.put("server.txt", c.text);
        pointAt(site.url());
        {
            // As at start-up: nothing chosen yet.
            auto s = launcher::shared.lock();
            s->rows.clear();
            s->selected = -1;
            s->scroll = 0;
            s->busy = true;
        }
        const Published after = load();
        ASSERT_EQ(after.rows.size(), 10u);
        EXPECT_EQ(after.serverVersion, c.version);
        EXPECT_EQ(after.selected, c.selected);
        EXPECT_EQ(after.scroll, c.scroll);
        EXPECT_EQ(after.rows[8].version.text, "1.1.0");
        EXPECT_TRUE(after.online);
        EXPECT_EQ(site.requests(), (std::vector<std::string>{"versions.txt", "server.txt"}));
    }
}

TEST_F(CatalogueTest, AReloadKeepsThePlayersChoiceWhileTheListHasIt) {
    // Ten versions, 1.9.0 at index 0 down to 1.0.0 at 9; the server runs 1.5.0 (index 4).
    std::string ten;
    for (int minor = 0; minor < 10; ++minor) ten += "1." + std::to_string(minor) + ".0 2024-01-01\n";
    std::string withoutChoice;
    for (int minor = 0; minor < 10; ++minor)
        if (minor != 2) withoutChoice += "1." + std::to_string(minor) + ".0 2024-01-01\n";
    struct Case {
        const char* name;
        std::string list;
        int selectedBefore;  // in the list of ten; -1: nothing chosen
        int scrollBefore;
        std::string chosen;  // the version chosen after
        int selected;
        int scroll;
    };
    const Case cases[] = {
        {"same list", ten, 7, 3, "1.2.0", 7, 3},
        {"scrolled away from the choice", ten, 7, 0, "1.2.0", 7, 1},
        {"three newer versions", "2.0.0 2024-02-01\n2.1.0 2024-02-02\n2.2.0 2024-02-03\n" + ten, 7, 3, "1.2.0",
         10, 4},
        {"a shorter list below the view", "1.2.0 2024-01-01\n1.1.0 2024-01-01\n", 7, 3, "1.2.0", 0, 0},
        {"choice gone", withoutChoice, 7, 3, "1.5.0", 4, 0},
        {"nothing chosen", ten, -1, 0, "1.5.0", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("versions.txt", ten);
        server.put("server.txt", "1.5.0\n");
        pointAt(server.url());
        load();
        {
            auto s = launcher::shared.lock();
            ASSERT_EQ(s->rows.size(), 10u);
            s->selected = c.selectedBefore;
            s->scroll = c.scrollBefore;
            s->busy = true;  // as the reload request sets it
        }
        server.put("versions.txt", c.list);
        const Published after = load();
        ASSERT_GE(after.selected, 0);
        EXPECT_EQ(after.rows[after.selected].version.text, c.chosen);
        EXPECT_EQ(after.selected, c.selected);
        EXPECT_EQ(after.scroll, c.scroll);
    }
}

TEST_F(CatalogueTest, ReaderNeverSeesAHalfPublishedList) {
    // Two servers whose lists differ in length and in the chosen row, so that
    // rows from one load with the choice of the other would be caught.
    struct Site {
        testenv::ServedFolder folder;
        std::size_t rows;
        int selected;
        std::string version;
    };
    std::string longList;
    for (int patch = 0; patch < 40; ++patch) longList += "2.0." + std::to_string(patch) + " 2024-01-01\n";
    Site big{testenv::ServedFolder("catalogue-big"), 40, 39, "2.0.0"};
    big.folder.put("versions.txt", longList);
    big.folder.put("server.txt", "2.0.0\n");
    Site small{testenv::ServedFolder("catalogue-small"), 3, 0, "3.0.2"};
    small.folder.put("versions.txt", "3.0.0 2024-01-01\n3.0.1 2024-01-02\n3.0.2 2024-01-03\n");
    small.folder.put("server.txt", "v3.0.2\n");

    std::atomic<bool> stop{false};
    std::atomic<int> looks{0};
    std::atomic<int> faults{0};
    const Site* expected = nullptr;  // guarded by the launcher's mutex
    std::string firstFault;          // written by the reader only
    std::thread reader([&] {
        while (!stop) {
            {
                auto s = launcher::shared.lock();
                std::ostringstream fault;
                const int n = static_cast<int>(s->rows.size());
                if (s->selected < -1 || s->selected >= n || (n > 0 && s->selected < 0))
                    fault << "selected " << s->selected << " with " << n << " rows";
                else if (!s->busy && expected &&
                         (s->rows.size() != expected->rows || s->selected != expected->selected ||
                          s->serverVersion != expected->version ||
                          s->rows[s->selected].version.text != expected->version))
                    fault << "not busy with " << n << " rows, selected " << s->selected << ", server "
                          << s->serverVersion;
                if (!fault.str().empty() && faults++ == 0) firstFault = fault.str();
            }
            ++looks;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 24; ++i) {
        const Site& site = i % 2 ? small : big;
        pointAt(site.folder.url());
        {
            auto s = launcher::shared.lock();
            s->busy = true;
            expected = &site;
        }
        load();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0) << firstFault;
    EXPECT_GT(looks.load(), 24);
    const Published after = published();
    EXPECT_EQ(after.rows.size(), 3u);
    EXPECT_EQ(after.selected, 0);
}

}  // namespace

// The installed copy's load over HTTPS: the self-update check and both lists
// go through the worker's one session, so one kept-alive connection serves
// them all. (Wine pools connections across sessions too, so here this shows
// the connection kept alive; on Windows it also needs the one session.)
TEST_F(CatalogueTest, OneLoadUsesOneConnection) {
    const std::string self = "the running launcher";
    testenv::writeFile(launcher::installedExe(), self);
    launcher::writeStartup().selfPath = launcher::installedExe();
    server.put("launcher.txt", testenv::sha256Hex(self) + "\n");
    server.put("versions.txt", "1.0.0 2024-01-01\n");
    server.put("server.txt", "1.0.0\n");
    pointAt(server.url(testenv::httpsBase()));

    const Published p = load();
    EXPECT_TRUE(p.online);
    EXPECT_EQ(p.serverVersion, "1.0.0");
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"launcher.txt", "versions.txt", "server.txt"}));
    EXPECT_EQ(server.connections(), 1);
}
