// Signed releases against the test server: a table of attacks served to a
// launcher holding the test key, each ending with nothing installed, deleted
// or started and the sentence of its kind; then the good paths (a signed
// tree installs and starts, a key rotation, a launcher without keys). The
// keys are made here, at test time, by the publisher's own BCrypt code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/catalogue/catalogue.h"
#include "launcher/catalogue/self_update.h"
#include "launcher/core/files.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/install/play.h"
#include "launcher/trust/keys.h"
#include "launcher/trust/sequences.h"
#include "launcher/trust/signed_file.h"
#include "launcher/window/notes.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/test_env.h"
#include "tools/publish/signing.h"
#include "update/manifest.h"
#include "update/numbers.h"
#include "update/signature.h"

namespace {

using Files = std::map<std::string, std::string>;

// Each pass cuts the path at its last backslash: the first removes the program's name, the next
// two remove a folder each. C:\b\x\y\t.exe becomes C:\b\x\y, then C:\b\x, then C:\b, and the
// backslash is put back at the end. The test program must therefore sit two folders below the
// build folder.
std::wstring buildFolder() {
    wchar_t buffer[MAX_PATH] = {};
    std::wstring path(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
    for (int i = 0; i < 3; ++i) path.erase(path.rfind(L'\\'));
    return path + L"\\";
}

// An empty result is taken to mean that the file was not built. The check is an EXPECT because
// gtest's ASSERT macros return without a value and cannot be used in a function that returns a
// string.
std::string built(const std::wstring& relative) {
    const std::string bytes = testenv::readWhole(buildFolder() + relative);
    EXPECT_FALSE(bytes.empty()) << launcher::toUtf8(relative) << " is not built";
    return bytes;
}

// Each call makes a separate pair. `point` is the half that goes into launcher::publicKeys; the
// whole pair is needed to sign.
publish::KeyPair newKey() {
    publish::KeyPair key;
    std::string error;
    EXPECT_TRUE(publish::generateKey(key, error)) << error;
    return key;
}

// In seconds, the unit of launcher::secondsNow(), to which it is added for the default expiry.
const std::int64_t day = 86400;

// The signature file of `bytes` served as `path`.
std::string signatureOf(const publish::KeyPair& key, const std::string& path,
                        const std::string& bytes, std::uint64_t sequence, std::int64_t expires,
                        const std::string& launcherVersion = std::string()) {
    // The path goes into the signature along with the bytes, so a signature made for one path does
    // not count for another. The launcher version is left empty except for launcher.txt.
    std::string error;
    const std::string text =
        publish::signatureFile(key, path, bytes, sequence, expires, launcherVersion, error);
    EXPECT_FALSE(text.empty()) << error;
    return text;
}

// One served tree, one data folder and one trusted key list, fresh for each
// case. The installed version 1.4.12 is on disk before anything runs.
class Scene {
public:
    // The startup state, publicKeys, the shared state and the environment belong to the whole
    // process, so only one Scene should be alive at a time. Tests that need other values set them
    // after construction.
    Scene()
        : served("signed"), home("signed-home"), key(newKey()), game(built(L"demo\\sylva.exe")) {
        launcher::writeStartup().home = home.path();
        launcher::writeStartup().exeFolder = home.path();
        launcher::writeStartup().selfPath = home.path() + L"downloads\\sylvaran-launcher.exe";
        CreateDirectoryW((launcher::startup.home + L"versions").c_str(), nullptr);
        // The url= line sends the launcher's requests to this scene's own served folder.
        testenv::writeFile(launcher::startup.home + L"launcher.cfg", "keepOpen=0\nurl=" + served.url() + "\n");
        // Holding at least one key is what makes the launcher ask for .sig files; with an empty
        // list it does not fetch them.
        launcher::publicKeys = {key.point};
        report = home.path() + L"game-report.txt";
        // Programs started from this process inherit the variable. The demo game writes this file
        // when it starts, so the tests take the file's existence as the sign that something was
        // started.
        SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", report.c_str());
        // One transfer at a time: the files come in manifest order, so that
        // a refused content leaves the later files untried.
        launcher::writeStartup().transfers = 1;
        // The two versions share sylva.exe and differ in one data file each. A wrongly accepted
        // manifest would thus show as a deleted old.bin or a new new.bin.
        installed = {{"sylva.exe", game}, {"data/old.bin", testenv::noise(900, 3)}};
        // The version number is left at its default of 0; only the file entries are filled in.
        update::Manifest record;
        for (const auto& f : installed) {
            record.files[f.first] = testenv::entryOf(f.second);
            testenv::writeFile(launcher::localPath(launcher::versionFolder("1.4.12"), f.first), f.second);
        }
        testenv::writeFile(launcher::versionFolder("1.4.12") + L"installed.txt", update::write(record));
        installedRecord = update::write(record);
        fresh = {{"sylva.exe", game}, {"data/new.bin", testenv::noise(5000, 4)}};
        // The lock is taken last and is released when the constructor returns, before a test uses
        // the shared state.
        auto shared = launcher::shared.lock();
        shared->rows.clear();
        shared->busy = true;
        shared->status.clear();
    }
    // Puts back process-wide settings that would otherwise leak into later tests. Passing nullptr
    // removes the environment variable.
    ~Scene() {
        launcher::writeStartup().transfers = 8;
        launcher::publicKeys.clear();
        SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", nullptr);
    }

    // Serves `bytes` as `path`, signed by `by` (the scene's key when null).
    void putSigned(const std::string& path, const std::string& bytes, std::uint64_t sequence,
                   std::int64_t expires = 0, const publish::KeyPair* by = nullptr,
                   const std::string& launcherVersion = std::string()) {
        // The defaults stand for the ordinary case: an expiry of 0 means one day from now, and a
        // null `by` means the scene's key. A case that wants an expired signature passes a time in
        // the past, such as secondsNow() - 60.
        served.put(path, bytes);
        served.put(path + ".sig", signatureOf(by ? *by : key, path, bytes, sequence,
                                              expires ? expires : launcher::secondsNow() + day,
                                              launcherVersion));
    }
    // `number` is the manifest's own version field. It is separate from the signature's sequence,
    // which putSigned receives.
    std::string manifestText(const Files& files, int number) {
        update::Manifest m;
        m.version = number;
        for (const auto& f : files) m.files[f.first] = testenv::entryOf(f.second);
        return update::write(m);
    }
    // A whole signed tree: contents, manifests of 1.4.12 and 1.5.0, the list.
    void publishTree(std::uint64_t sequence, const publish::KeyPair* by = nullptr) {
        // Contents are stored under the digest of their bytes and get no signature of their own:
        // the signed manifest lists them, which ties them to the signature. sylva.exe is the same
        // in both sets, so it lands twice on the same name.
        for (const Files* files : {&installed, &fresh})
            for (const auto& f : *files) served.put("files/" + testenv::sha256Hex(f.second), f.second);
        // The four signed texts share one sequence and one key, so a case can replace a single one
        // and leave the rest valid.
        putSigned("versions/1.4.12.txt", manifestText(installed, 1), sequence, 0, by);
        putSigned("versions/1.5.0.txt", manifestText(fresh, 2), sequence, 0, by);
        putSigned("versions.txt", "1.4.12 2026-01-10\n1.5.0 2026-02-20\n", sequence, 0, by);
        putSigned("server.txt", "1.5.0\n", sequence, 0, by);
    }

    // Runs play on this thread for a published row of `version`.
    std::wstring play(const std::string& version) {
        // The row is always marked as published, and as installed only for 1.4.12, which matches
        // what the constructor put on disk.
        launcher::Row row;
        row.version.text = version;
        row.published = true;
        row.installed = version == "1.4.12";
        {
            // The inner block ends the lock before launcher::play runs, because play reports its
            // result through the same shared state.
            auto shared = launcher::shared.lock();
            shared->rows = {row};
            shared->busy = true;
        }
        launcher::play(row, false);
        // The temporary lock lasts until the status has been copied into the return value.
        return launcher::shared.lock()->status;
    }

    // Nothing was started or deleted, and 1.5.0 holds nothing its record
    // does not list as it is. A refused manifest leaves no record and places
    // nothing; a content refused by its digest never reaches the folder, but
    // the genuine files fetched at the same time may be placed before the
    // failure stops them, and are then recorded.
    void expectUntouched() {
        // Tests that expect a start must delete the report before calling this.
        EXPECT_FALSE(testenv::exists(report)) << "a game was started";
        for (const auto& f : installed)
            EXPECT_TRUE(testenv::readWhole(launcher::localPath(launcher::versionFolder("1.4.12"),
                                                               f.first)) == f.second)
                << "1.4.12's " << f.first << " changed";
        EXPECT_EQ(testenv::readWhole(launcher::versionFolder("1.4.12") + L"installed.txt"),
                  installedRecord);
        const std::wstring folder = launcher::versionFolder("1.5.0");
        update::Manifest record;
        // A missing or unreadable record is replaced by an empty one, so the loop below then
        // demands that none of the new files is present.
        if (!update::parse(testenv::readWhole(folder + L"installed.txt"), record)) record = update::Manifest();
        // The manifest of 1.5.0 carries number 2. A record of a partial install stays at 0, so any
        // other number would claim a complete one.
        EXPECT_EQ(record.version, 0) << "1.5.0's record says it was installed in full";
        // Each file must be in one of two states: not recorded and absent, or recorded and on disk
        // with exactly the published bytes. A file present without a record, or recorded with
        // other bytes, fails.
        for (const auto& f : fresh) {
            const std::wstring local = launcher::localPath(folder, f.first);
            const auto recorded = record.files.find(f.first);
            if (recorded == record.files.end())
                EXPECT_FALSE(testenv::exists(local)) << "1.5.0's " << f.first << " was installed";
            else
                EXPECT_TRUE(recorded->second == testenv::entryOf(f.second) &&
                            testenv::readWhole(local) == f.second)
                    << "1.5.0's " << f.first << " is recorded but not placed as it is";
            EXPECT_FALSE(testenv::exists(launcher::temporaryFor(local)))
                << "1.5.0's " << f.first << " left its temporary file";
        }
    }

    // Reads a served file straight from disk, so the slashes of its web path are turned round:
    // versions/1.4.12.txt becomes versions\1.4.12.txt. No request is logged for it.
    std::string servedText(const std::string& relative) {
        std::string windows = relative;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        return testenv::readWhole(served.path() + launcher::widen(windows));
    }

    // The length test comes first because size() - 4 would wrap around to a huge offset for a
    // shorter name, and compare would throw.
    bool fetchedSignatures() {
        for (const std::string& r : served.requests())
            if (r.size() > 4 && r.compare(r.size() - 4, 4, ".sig") == 0) return true;
        return false;
    }

    testenv::ServedFolder served;
    testenv::TempFolder home;
    publish::KeyPair key;
    std::string game;
    Files installed, fresh;
    // The exact text of 1.4.12's installed.txt. A case that rightly lets the launcher rewrite that
    // record has to refresh this copy before expectUntouched compares it.
    std::string installedRecord;
    std::wstring report;
};

const std::wstring invalidList = L"Liste des versions refusée : signature invalide.";

// `serve` prepares the server, and `target` selects the launcher call that must refuse it. An
// empty sentence accepts any status that begins with "Échec : ".
struct Attack {
    const char* what;
    std::function<void(Scene&)> serve;
    enum { play150, catalogue } target;
    std::wstring sentence;
};

// Most rows publish a valid tree first and then spoil one thing, so that the refusal can only come
// from that change.
TEST(SignedReleases, EveryAttackIsRefusedWithItsSentence) {
    const std::wstring invalid150 = L"Échec : la signature de versions/1.5.0.txt est invalide";
    const std::vector<Attack> attacks = {
        {"a manifest changed after signing",
         [](Scene& s) {
             // The planted content is served under its own correct digest and the new manifest
             // lists it properly, so the digest check would pass. Only the signature, still that
             // of the old manifest, gives the change away.
             s.publishTree(5);
             const std::string planted = testenv::noise(700, 66);
             s.served.put("files/" + testenv::sha256Hex(planted), planted);
             s.served.put("versions/1.5.0.txt",
                          s.manifestText({{"sylva.exe", s.game}, {"data/new.bin", planted}}, 2));
         },
         Attack::play150, invalid150},
        {"another version's manifest and signature under this version's name",
         [](Scene& s) {
             // Both files are copied together, so the signature does match the bytes and the key
             // is the right one. What does not match is the path that was signed,
             // versions/1.4.12.txt.
             s.publishTree(5);
             s.served.put("versions/1.5.0.txt", s.servedText("versions/1.4.12.txt"));
             s.served.put("versions/1.5.0.txt.sig", s.servedText("versions/1.4.12.txt.sig"));
         },
         Attack::play150, invalid150},
        {"a versions list signed with a lower sequence than the last accepted",
         [](Scene& s) {
             // Reading the list once makes 7 the accepted sequence. The list served next is signed
             // with the trusted key and has not expired, so its 6 is the only reason to refuse it.
             // A failed ASSERT here leaves just this lambda, not the whole test.
             s.publishTree(7);
             ASSERT_TRUE(launcher::readCatalogue().online);
             EXPECT_EQ(launcher::acceptedSequence("versions.txt"), 7u);
             s.putSigned("versions.txt", "1.5.0 2026-02-20\n", 6);
         },
         Attack::catalogue,
         L"Liste des versions refusée : signature plus ancienne que la dernière acceptée."},
        {"an expired versions list",
         [](Scene& s) {
             // The sequence goes up from 5 to 6 so that age cannot be the reason; the expiry a
             // minute ago is the only thing wrong.
             s.publishTree(5);
             s.putSigned("versions.txt", "1.5.0 2026-02-20\n", 6, launcher::secondsNow() - 60);
         },
         Attack::catalogue, L"Liste des versions refusée : signature expirée."},
        {"an expired manifest",
         [](Scene& s) {
             s.publishTree(5);
             s.putSigned("versions/1.5.0.txt", s.manifestText(s.fresh, 2), 6,
                         launcher::secondsNow() - 1);
         },
         Attack::play150,
         L"Échec : la signature de versions/1.5.0.txt a expiré (vérifie la date et l'heure de l'ordinateur)"},
        {"a manifest signed by a key the launcher does not hold",
         [](Scene& s) {
             // The tree is consistent in itself, but launcher::publicKeys still holds only the
             // scene's key.
             const publish::KeyPair other = newKey();
             s.publishTree(5, &other);
         },
         Attack::play150, invalid150},
        {"a versions list signed by another key",
         [](Scene& s) {
             const publish::KeyPair other = newKey();
             s.publishTree(5, &other);
         },
         Attack::catalogue, invalidList},
        {"a missing signature file",
         [](Scene& s) {
             // For a launcher that holds keys, a missing signature gets the same sentence as a
             // wrong one; the list is not taken as unsigned.
             s.publishTree(5);
             s.served.remove("versions.txt.sig");
         },
         Attack::catalogue, invalidList},
        {"a missing manifest signature",
         [](Scene& s) {
             s.publishTree(5);
             s.served.remove("versions/1.5.0.txt.sig");
         },
         Attack::play150, invalid150},
        {"a truncated signature file",
         [](Scene& s) {
             s.publishTree(5);
             const std::string sig = s.servedText("versions/1.5.0.txt.sig");
             s.served.put("versions/1.5.0.txt.sig", sig.substr(0, sig.size() - 20));
         },
         Attack::play150, invalid150},
        {"a malformed signature file",
         [](Scene& s) {
             // Nine characters are replaced by ten, which adds a colon after the field's name; the
             // rest of the file stays as signed.
             s.publishTree(5);
             std::string sig = s.servedText("versions.txt.sig");
             sig.replace(sig.find("sequence "), 9, "sequence: ");
             s.served.put("versions.txt.sig", sig);
         },
         Attack::catalogue, invalidList},
        {"a signature whose sequence was raised by hand",
         [](Scene& s) {
             // "sequence 5" becomes "sequence 50". The number is covered by the signature, so the
             // signature no longer matches.
             s.publishTree(5);
             std::string sig = s.servedText("versions.txt.sig");
             sig.replace(sig.find("sequence 5"), 10, "sequence 50");
             s.served.put("versions.txt.sig", sig);
         },
         Attack::catalogue, invalidList},
        {"a signed tree whose content under files/ was swapped: the digest catches it",
         [](Scene& s) {
             // The replacement has the same 5000 bytes of length as the genuine file, so its size
             // gives nothing away. Every signature in the tree stays valid, which leaves the
             // digest in the manifest as the check that fails.
             s.publishTree(5);
             s.served.put("files/" + testenv::sha256Hex(s.fresh.at("data/new.bin")),
                          testenv::noise(5000, 99));
         },
         Attack::play150, L""},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        // A new Scene for each row gives it its own key, served folder and data folder, so no
        // accepted sequence carries over from the row before.
        Scene scene;
        attack.serve(scene);
        if (attack.target == Attack::catalogue) {
            const launcher::Catalogue c = launcher::readCatalogue();
            EXPECT_EQ(c.status, attack.sentence);
            EXPECT_FALSE(c.online) << "a refused list reads as an unreachable server";
            // An ASSERT, since rows[0] is read next. The one row left is the version found on
            // disk, shown as not published because the list that names it was refused.
            ASSERT_EQ(c.rows.size(), 1u);
            EXPECT_EQ(c.rows[0].version.text, "1.4.12");
            EXPECT_FALSE(c.rows[0].published);
        } else {
            // 1.5.0 is not installed, so there is nothing to start offline and the refusal must
            // end in a failure.
            const std::wstring status = scene.play("1.5.0");
            if (attack.sentence.empty())
                EXPECT_EQ(status.compare(0, 8, L"Échec : "), 0) << launcher::toUtf8(status);
            else
                EXPECT_EQ(status, attack.sentence);
        }
        // Run for both targets: reading a refused list must not change the disk either.
        scene.expectUntouched();
    }
}

// What is installed was checked when it was installed: a refused manifest
// (an attack, a broken server, a clock set ahead) starts it as offline, with
// the reason in the status line, and changes nothing in its folder.
TEST(SignedReleases, ARefusedManifestStartsTheInstalledVersionOffline) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> serve;
        std::wstring status;
    };
    // Each refused manifest lists the files of 1.5.0 under number 9. Had the launcher followed it,
    // old.bin would be gone and new.bin added, and expectUntouched would notice.
    const Case cases[] = {
        {"changed after signing",
         [](Scene& s) { s.served.put("versions/1.4.12.txt", s.manifestText(s.fresh, 9)); },
         L"1.4.12 a démarré hors ligne : la signature de versions/1.4.12.txt est invalide."},
        {"expired",
         [](Scene& s) {
             s.putSigned("versions/1.4.12.txt", s.manifestText(s.fresh, 9), 6, launcher::secondsNow() - 1);
         },
         L"1.4.12 a démarré hors ligne : la signature de versions/1.4.12.txt a expiré (vérifie la date et "
         L"l'heure de l'ordinateur)."},
        {"older than the last accepted",
         [](Scene& s) {
             ASSERT_EQ(s.play("1.4.12"), L"1.4.12 a démarré.");  // accepts sequence 5
             // The game writes its report in its own time. Deleting it without waiting could let
             // it appear later and pass for the second start.
             ASSERT_TRUE(testenv::waitFor([&] { return testenv::exists(s.report); }));
             DeleteFileW(s.report.c_str());
             // That run recorded the manifest's number: the folder as it is now.
             s.installedRecord = testenv::readWhole(launcher::versionFolder("1.4.12") + L"installed.txt");
             // 4 is below the 5 accepted by the run above, while the key and the expiry are both
             // good.
             s.putSigned("versions/1.4.12.txt", s.manifestText(s.fresh, 9), 4);
         },
         L"1.4.12 a démarré hors ligne : la signature de versions/1.4.12.txt est plus ancienne que la "
         L"dernière acceptée."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.publishTree(5);
        // Tests that set this expect the sentence "a démarré"; those that leave it alone expect
        // "Démarrage de 1.5.0...".
        launcher::shared.lock()->keepOpen = true;
        c.serve(scene);
        // Counted after `serve`, because one case has already played once and made requests of its
        // own. Only later requests are compared: the manifest and its signature, with no content
        // under files/.
        const std::size_t asked = scene.served.requests().size();
        EXPECT_EQ(scene.play("1.4.12"), c.status);
        EXPECT_TRUE(testenv::waitFor([&] { return testenv::exists(scene.report); })) << "not started";
        const std::vector<std::string> requests = scene.served.requests();
        EXPECT_EQ(std::vector<std::string>(requests.begin() + asked, requests.end()),
                  (std::vector<std::string>{"versions/1.4.12.txt", "versions/1.4.12.txt.sig"}));
        // The shared state outlives the Scene, and its constructor does not reset this field.
        launcher::shared.lock()->keepOpen = false;
        // A start was expected here, so its report is removed before expectUntouched, which takes
        // any report as a fault.
        DeleteFileW(scene.report.c_str());
        scene.expectUntouched();
    }
}

// The running launcher is the real one of this build (its version resource
// says 1.0.0.0); the "new" one is the demo game, which reports its start.
TEST(SignedReleases, SelfUpdateRefusesAnOlderOrUnsignedLauncherSilently) {
    // A null version serves launcher.txt without a signature file, while an empty one signs it
    // without a launcher version. Both must be refused. An equal version is enough to update; only
    // a lower one counts as older.
    struct Case {
        const char* what;
        const char* version;  // in launcher.txt's signature; null: no signature file
        bool updates;
    };
    const Case cases[] = {
        {"an older launcher, validly signed", "0.9.9.9", false},
        {"no signature file", nullptr, false},
        {"a signature that carries no launcher version", "", false},
        {"the same version", "1.0.0.0", true},
        {"a newer launcher", "1.0.1.0", true},
    };
    const std::string running = built(L"sylvaran-launcher.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        // Replaces the path the Scene chose, and the real launcher's bytes are put there so that
        // an update has a file to replace.
        launcher::writeStartup().selfPath = launcher::installedExe();
        testenv::writeFile(launcher::startup.selfPath, running);
        // A message-only window gives the launcher a valid window handle to work with and shows
        // nothing on screen.
        HWND messages = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, nullptr, nullptr);
        launcher::writeStartup().window = messages;
        // launcher.txt holds the digest of the new program, so signing this short text vouches for
        // the program file as well.
        const std::string text = testenv::sha256Hex(scene.game) + "\n";
        scene.served.put("sylvaran-launcher.exe", scene.game);
        if (c.version)
            scene.putSigned("launcher.txt", text, 3, 0, nullptr, c.version);
        else
            scene.served.put("launcher.txt", text);

        // The log must be open in the scene's folder before selfUpdate runs, since the checks
        // below read it from there.
        launcher::startLog(launcher::startup.home);
        EXPECT_EQ(launcher::selfUpdate(), c.updates);
        // The log names the versions compared, not only the digest.
        const std::string log = testenv::readWhole(launcher::startup.home + L"launcher.log");
        if (c.updates) {
            EXPECT_NE(log.find("mise à jour du lanceur : lanceur " + std::string(c.version) + " ("),
                      std::string::npos) << log;
        } else if (c.version && *c.version) {
            // Reached only when a version was announced. The rows with a null or empty version
            // have none to name, so their log text is not checked.
            EXPECT_NE(log.find("mise à jour du lanceur : refusée, le lanceur annoncé (" + std::string(c.version) +
                               ") est plus ancien que celui-ci (1.0.0.0)"),
                      std::string::npos) << log;
        }
        const std::vector<std::string> requests = scene.served.requests();
        // A refusal must come before the download: the program file is not even requested.
        const bool downloaded = std::find(requests.begin(), requests.end(),
                                          "sylvaran-launcher.exe") != requests.end();
        EXPECT_EQ(downloaded, c.updates);
        if (c.updates) {
            // The served program is the demo game, so its report shows that the update also
            // started what it installed.
            EXPECT_TRUE(testenv::waitFor([&] { return testenv::exists(scene.report); }))
                << "the new launcher did not start";
        } else {
            EXPECT_EQ(testenv::readWhole(launcher::startup.selfPath), running) << "the running file changed";
            EXPECT_FALSE(testenv::exists(launcher::startup.selfPath + L".new"));
            EXPECT_FALSE(testenv::exists(scene.report));
            EXPECT_EQ(launcher::shared.lock()->status, L"") << "the refusal is silent";
        }
        // The handle is cleared before the window is destroyed, so the startup state does not keep
        // naming a dead window.
        launcher::writeStartup().window = nullptr;
        DestroyWindow(messages);
        // Windows does not delete a program that is still running, so the deletion is retried
        // until the started process has ended.
        testenv::waitFor([&] { return DeleteFileW(launcher::startup.selfPath.c_str()) != 0; });
    }
}

TEST(SignedReleases, ASignedTreeInstallsAndStartsAndRecordsItsSequences) {
    Scene scene;
    scene.publishTree(12);
    // Reading the catalogue accepts server.txt and versions.txt; the manifest of 1.5.0 is accepted
    // by the play that follows. The manifest of 1.4.12 is not read, which is why it has no line in
    // sequences.txt below.
    const launcher::Catalogue c = launcher::readCatalogue();
    EXPECT_TRUE(c.online);
    EXPECT_EQ(c.serverVersion, "1.5.0");
    EXPECT_EQ(c.status, L"Choisis une version, puis Jouer. Ctrl+R cherche les nouvelles.");
    EXPECT_EQ(scene.play("1.5.0"), L"Démarrage de 1.5.0...");
    EXPECT_TRUE(testenv::waitFor([&] { return testenv::exists(scene.report); }));
    for (const auto& f : scene.fresh)
        EXPECT_TRUE(testenv::readWhole(launcher::localPath(launcher::versionFolder("1.5.0"),
                                                           f.first)) == f.second)
            << f.first;
    // Written whole, by a temporary file and a move.
    EXPECT_EQ(testenv::readWhole(launcher::startup.home + L"sequences.txt"),
              "12 server.txt\n12 versions.txt\n12 versions/1.5.0.txt\n");
    EXPECT_FALSE(testenv::exists(launcher::startup.home + L"sequences.txt~"));
    // The same state read again is accepted, and a higher sequence raises the record.
    scene.putSigned("versions.txt", "1.4.12 2026-01-10\n1.5.0 2026-02-20\n", 13);
    EXPECT_TRUE(launcher::readCatalogue().online);
    EXPECT_EQ(launcher::acceptedSequence("versions.txt"), 13u);
    // Sequences are kept for each path, so raising the one of versions.txt to 13 leaves the
    // manifest's at 12.
    EXPECT_EQ(launcher::acceptedSequence("versions/1.5.0.txt"), 12u);
    // A refused signature never raises the record, however high its number.
    scene.putSigned("versions.txt", "1.5.0 2026-02-20\n", 90, launcher::secondsNow() - 1);
    EXPECT_FALSE(launcher::readCatalogue().online);
    const publish::KeyPair other = newKey();
    scene.putSigned("versions.txt", "1.5.0 2026-02-20\n", 91, 0, &other);
    EXPECT_FALSE(launcher::readCatalogue().online);
    // Had the refused 90 or 91 been recorded, a genuine list signed with 14 would be turned down
    // as too old.
    EXPECT_EQ(launcher::acceptedSequence("versions.txt"), 13u);
}

TEST(SignedReleases, RefusedNotesShowAsMissing) {
    Scene scene;
    const std::string notes = "Nouveautés\n- Un niveau.\n";
    scene.putSigned("versions/1.5.0.md", notes, 3);
    // The lock of the first statement is released at its end, before loadNotes runs. The last line
    // takes it again and returns a copy of the notes.
    const auto shown = [] {
        launcher::shared.lock()->notesFor = "1.5.0";
        launcher::loadNotes("1.5.0");
        return launcher::shared.lock()->notes;
    };
    EXPECT_EQ(shown(), launcher::fromUtf8(notes));
    // Only the text changes and the old .sig stays, so the signature no longer fits. The new text
    // must not be shown, not even with a warning.
    scene.served.put("versions/1.5.0.md", "Nouveautés\n- Téléchargez ailleurs.\n");
    EXPECT_EQ(shown(), L"Pas de notes pour cette version.");
}

TEST(SignedReleases, AKeyRotationIsAccepted) {
    Scene scene;
    const publish::KeyPair next = newKey();
    // Either key is enough: the tree below is signed by the new one alone.
    launcher::publicKeys = {scene.key.point, next.point};
    scene.publishTree(20, &next);
    EXPECT_TRUE(launcher::readCatalogue().online);
    EXPECT_EQ(scene.play("1.5.0"), L"Démarrage de 1.5.0...");
    EXPECT_TRUE(testenv::waitFor([&] { return testenv::exists(scene.report); }));
    // The old key still counts until a launcher drops it.
    scene.putSigned("versions.txt", "1.5.0 2026-02-20\n", 21);
    // 21 is above the 20 accepted from the new key, so the sequence gives no reason to refuse this
    // list.
    EXPECT_TRUE(launcher::readCatalogue().online);
}

TEST(SignedReleases, ALauncherWithoutKeysReadsASignedTreeAsBefore) {
    Scene scene;
    // The Scene has installed its key, so the list is emptied after construction to get a launcher
    // without any.
    launcher::publicKeys.clear();
    scene.publishTree(4);
    scene.served.put("versions/1.5.0.txt.sig", "not a signature");  // never read
    const launcher::Catalogue c = launcher::readCatalogue();
    EXPECT_TRUE(c.online);
    EXPECT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(scene.play("1.5.0"), L"Démarrage de 1.5.0...");
    EXPECT_TRUE(testenv::waitFor([&] { return testenv::exists(scene.report); }));
    EXPECT_FALSE(scene.fetchedSignatures());
    // Without signatures there is no sequence to accept, so no record of them is created.
    EXPECT_FALSE(testenv::exists(launcher::startup.home + L"sequences.txt"));
}

TEST(SignedReleases, PublicKeysAreReadFromHexLines) {
    const publish::KeyPair a = newKey(), b = newKey();
    const std::string hexA = update::toHex(a.point), hexB = update::toHex(b.point);
    // Semicolons and line ends both separate keys. The last two entries are dropped without
    // affecting the good ones: "04abc" is too short, and the letter g is not a hex digit.
    const auto keys = launcher::parsePublicKeys(hexA + ";" + hexB + "\r\n" + "04abc;" +
                                                std::string(130, 'g') + "\n");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], a.point);
    EXPECT_EQ(keys[1], b.point);
    // The launcher and the publisher each have their own function for the key id, and the two must
    // agree on the same point.
    EXPECT_EQ(launcher::keyIdOf(a.point), publish::keyIdOf(a.point));
}

}  // namespace

// A manifest whose signature checks is shown whole, however it was sent:
// served without a length it still deletes the files it no longer lists,
// where a launcher without keys, which cannot tell it from a cut text, keeps
// them recorded.
TEST(SignedReleases, ASignedManifestWithoutALengthStillDeletes) {
    Scene scene;
    // data/old.bin is left out, so a launcher that trusts this manifest as complete has to delete
    // it.
    const Files kept = {{"sylva.exe", scene.game}};
    scene.served.put("files/" + testenv::sha256Hex(scene.game), scene.game);
    scene.putSigned("versions/1.4.12.txt", scene.manifestText(kept, 3), 5);
    // The scene's address without the server's base, so that the same folder can be asked for
    // again under _/nolength/, where the answers carry no length.
    const std::string folder = scene.served.url().substr(testenv::httpBase().size());
    testenv::writeFile(launcher::startup.home + L"launcher.cfg",
                       "keepOpen=0\nurl=" + testenv::httpBase() + "_/nolength/" + folder + "\n");
    launcher::shared.lock()->keepOpen = true;
    const std::wstring oldFile = launcher::localPath(launcher::versionFolder("1.4.12"), "data/old.bin");
    const std::wstring record = launcher::versionFolder("1.4.12") + L"installed.txt";

    // The run without keys has to come first: the signed run deletes old.bin, and nothing would
    // then be left to show that the first one keeps it.
    launcher::publicKeys.clear();
    EXPECT_EQ(scene.play("1.4.12"), L"1.4.12 a démarré.");
    EXPECT_TRUE(testenv::exists(oldFile));
    EXPECT_EQ(testenv::readWhole(record), scene.installedRecord);
    // The first start's report has to be seen and deleted, or it would pass for the second start
    // checked at the end.
    ASSERT_TRUE(testenv::waitFor([&] { return testenv::exists(scene.report); }));
    DeleteFileW(scene.report.c_str());

    // The served bytes are the same as in the first run; only the trusted key is back. Now old.bin
    // goes, and the record becomes the manifest's text with number 3.
    launcher::publicKeys = {scene.key.point};
    EXPECT_EQ(scene.play("1.4.12"), L"1.4.12 a démarré.");
    EXPECT_FALSE(testenv::exists(oldFile));
    EXPECT_EQ(testenv::readWhole(record), scene.manifestText(kept, 3));
    EXPECT_TRUE(testenv::waitFor([&] { return testenv::exists(scene.report); }));
    launcher::shared.lock()->keepOpen = false;
}
