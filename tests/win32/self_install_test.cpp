// The first run from a download folder, inside this process: installSelf with
// the two message boxes it can show. Nothing of the Wine prefix's user is
// touched: HKEY_CURRENT_USER of this process is mapped onto a key of its own,
// and in that key the user's Start-menu programs and desktop folders are
// redirected into the test's scratch folder, so that the uninstall entry and
// both shortcuts land there. The "installed copy" is not a program, so the
// copy succeeds but its start fails.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/core/handles.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/system/self_install.h"
#include "launcher/system/shortcuts.h"
#include "tests/win32/support/message_box.h"
#include "tests/win32/support/test_env.h"

namespace {

using namespace launcher;

const wchar_t notStarted[] =
    L"Le jeu est installé, mais son lanceur n'a pas démarré : passe par le menu Démarrer.";
const wchar_t notCopied[] = L"Installation impossible : ferme le lanceur, puis réessaie.";

// Neither a PE image nor a script: the system refuses to start it.
const std::string downloaded = std::string("pas un programme\r\n\0\x01\x02\xff", 22) + "fin";

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

enum Icon { noIcon, errorIcon, warningIcon, otherIcon };

struct Box {
    std::wstring text;
    Icon icon = noIcon;
};

// Runs `call` on this thread while a helper thread answers, with OK, every
// message box of this process captioned "Sylvaran" that it shows, after
// keeping its text and icon. Answering them all keeps a call that shows a box
// too many from blocking the test.
class BoxAnswerer {
public:
    static std::vector<Box> during(const std::function<void()>& call) {
        BoxAnswerer answerer;
        std::thread helper([&answerer] { answerer.run(); });
        call();
        answerer.stop_ = true;
        helper.join();
        return answerer.boxes_;
    }

private:
    BoxAnswerer() = default;

    // The box's static controls: the one showing an icon, and the text.
    static BOOL CALLBACK child(HWND hwnd, LPARAM data) {
        auto* box = reinterpret_cast<Box*>(data);
        wchar_t kind[64] = {};
        GetClassNameW(hwnd, kind, 64);
        if (lstrcmpiW(kind, L"Static") != 0) return TRUE;
        if ((GetWindowLongW(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            DWORD_PTR shown = 0;
            SendMessageTimeoutW(hwnd, STM_GETICON, 0, 0, SMTO_BLOCK, 2000, &shown);
            const HICON icon = reinterpret_cast<HICON>(shown);
            box->icon = !icon                                      ? noIcon
                        : icon == LoadIconW(nullptr, IDI_ERROR)   ? errorIcon
                        : icon == LoadIconW(nullptr, IDI_WARNING) ? warningIcon
                                                                  : otherIcon;
            return TRUE;
        }
        wchar_t text[512] = {};
        GetWindowTextW(hwnd, text, 512);
        if (text[0]) box->text = text;
        return TRUE;
    }
    void run() {
        while (!stop_) {
            const HWND found = testenv::findMessageBox(L"Sylvaran");
            if (found) {
                Box box;
                EnumChildWindows(found, child, reinterpret_cast<LPARAM>(&box));
                boxes_.push_back(box);
                PostMessageW(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                // Gone before the next search, so that it is counted once.
                testenv::waitFor([found] { return !IsWindow(found); }, std::chrono::seconds(10));
            }
            Sleep(20);
        }
    }

    std::atomic<bool> stop_{false};
    std::vector<Box> boxes_;
};

// The call showed exactly one box, with `text` and `icon`.
void expectOneBox(const std::vector<Box>& boxes, const wchar_t* text, Icon icon, const std::string& label) {
    ASSERT_EQ(boxes.size(), 1u) << label;
    EXPECT_EQ(boxes[0].text, text) << label;
    EXPECT_EQ(boxes[0].icon, icon) << label;
}

std::wstring linkTarget(const std::wstring& file) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return std::wstring();
    std::wstring target;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        wchar_t buffer[1024] = {};
        if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(buffer, 1024, nullptr, SLGP_RAWPATH)))
            target = buffer;
        persist->Release();
    }
    link->Release();
    return target;
}

std::wstring readText(HKEY key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::wstring();
    return buffer;
}

// One first run: a download folder holding the launcher, a data folder not yet
// made, a private user whose Start-menu programs and desktop folders are in
// the scratch folder, and COM as on the launcher's main thread.
class FirstRun : public ::testing::Test {
protected:
    FirstRun() : folder_("selfinstall") {}

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        saved_ = {startup.home, startup.selfPath, startup.exeFolder};
        root_ = L"Software\\SylvaranTests\\" + wide(testenv::uniqueName("user"));
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, key_), ERROR_SUCCESS);

        programs_ = folder_.path() + L"menu\\Programs\\";
        desktop_ = folder_.path() + L"bureau\\";
        ASSERT_EQ(SHCreateDirectoryExW(nullptr, programs_.c_str(), nullptr), ERROR_SUCCESS);
        ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
        shellFolders(programs_, desktop_);
        ASSERT_EQ(startMenuLink(), programs_ + L"Sylvaran.lnk");
        ASSERT_EQ(desktopLink(), desktop_ + L"Sylvaran.lnk");

        const std::wstring download = folder_.path() + L"Téléchargements\\";
        testenv::writeFile(download + L"sylvaran-launcher (1).exe", downloaded);
        writeStartup().selfPath = download + L"sylvaran-launcher (1).exe";
        writeStartup().exeFolder = download;
        writeStartup().home = folder_.path() + L".sylvaran\\";
    }

    void TearDown() override {
        writeStartup().home = saved_.home;
        writeStartup().selfPath = saved_.self;
        writeStartup().exeFolder = saved_.folder;
        if (key_) {
            RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
            RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
            RegCloseKey(key_);
        }
        CoUninitialize();
    }

    // Points the private user's two shell folders at `programs` and `desktop`
    // (with their backslash), and checks that the links follow: a run that
    // would write into the prefix's real folders stops here.
    void shellFolders(const std::wstring& programs, const std::wstring& desktop) {
        const wchar_t userFolders[] =
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
        HKEY folders = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, userFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &folders, nullptr),
                  ERROR_SUCCESS);
        const std::pair<const wchar_t*, std::wstring> values[] = {{L"Programs", programs},
                                                                   {L"Desktop", desktop}};
        for (const auto& value : values) {
            const std::wstring path = value.second.substr(0, value.second.size() - 1);
            RegSetValueExW(folders, value.first, 0, REG_EXPAND_SZ,
                           reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(folders);
        const std::wstring inside = folder_.path();
        for (const std::wstring& link : {startMenuLink(), desktopLink()})
            ASSERT_TRUE(link.empty() || link.compare(0, inside.size(), inside) == 0)
                << "the shell folders were not redirected";
    }

    // The uninstall entry of the private user, or null.
    HKEY entry() const {
        HKEY key = nullptr;
        return RegOpenKeyExW(key_, uninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
    }

    void expectFullInstall(const std::string& label) {
        EXPECT_EQ(testenv::readWhole(installedExe()), downloaded) << label;
        EXPECT_EQ(testenv::readWhole(startup.selfPath), downloaded) << label;
        const HKEY key = entry();
        ASSERT_NE(key, nullptr) << label;
        EXPECT_EQ(readText(key, L"InstallLocation"), startup.home) << label;
        EXPECT_EQ(readText(key, L"UninstallString"), L"\"" + installedExe() + L"\" --uninstall") << label;
        RegCloseKey(key);
    }

    testenv::TempFolder folder_;
    std::wstring programs_, desktop_;

private:
    struct {
        std::wstring home, self, folder;
    } saved_;
    std::wstring root_;
    HKEY key_ = nullptr;
};

// Fresh, and over an older installed copy that is not running.
TEST_F(FirstRun, AnInstalledCopyThatCannotStartIsReportedAfterTheWholeInstallation) {
    for (const bool older : {false, true}) {
        const std::string label = older ? "over an older copy" : "fresh";
        const std::wstring links[] = {programs_ + L"Sylvaran.lnk", desktop_ + L"Sylvaran.lnk"};
        for (const std::wstring& link : links) DeleteFileW(link.c_str());
        if (older) testenv::writeFile(installedExe(), "MZ ancienne copie");
        expectOneBox(BoxAnswerer::during(installSelf), notStarted, warningIcon, label);
        expectFullInstall(label);
        for (const std::wstring& link : links)
            EXPECT_EQ(lstrcmpiW(linkTarget(link).c_str(), installedExe().c_str()), 0) << label;
    }
}

// A read-only download, over an older copy installed read-only: the copy
// replaces it, and the installed copy is not read-only (else ".old" could not
// be deleted after a self-update).
TEST_F(FirstRun, AReadOnlyDownloadGivesAWritableInstalledCopy) {
    for (const bool older : {false, true}) {
        const std::string label = older ? "over a read-only copy" : "fresh";
        DeleteFileW(installedExe().c_str());
        if (older) {
            testenv::writeFile(installedExe(), "MZ ancienne copie");
            testenv::markReadOnly(installedExe());
        }
        testenv::markReadOnly(startup.selfPath);
        ASSERT_TRUE(testenv::readOnly(startup.selfPath)) << label;
        expectOneBox(BoxAnswerer::during(installSelf), notStarted, warningIcon, label);
        expectFullInstall(label);
        EXPECT_FALSE(testenv::readOnly(installedExe())) << label;
        EXPECT_TRUE(DeleteFileW(installedExe().c_str())) << label;
        SetFileAttributesW(startup.selfPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// As while the installed launcher runs: its file is open without sharing.
TEST_F(FirstRun, ACopyThatFailsLeavesTheOldInstallationAsItWas) {
    ASSERT_TRUE(CreateDirectoryW(startup.home.c_str(), nullptr));
    testenv::writeFile(installedExe(), "MZ copie en marche");
    KernelHandle running(CreateFileW(installedExe().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(running.valid());
    expectOneBox(BoxAnswerer::during(installSelf), notCopied, errorIcon, "copy refused");
    running = KernelHandle();
    EXPECT_EQ(testenv::readWhole(installedExe()), "MZ copie en marche");
    const HKEY key = entry();
    EXPECT_EQ(key, nullptr);
    if (key) RegCloseKey(key);
    EXPECT_FALSE(testenv::exists(programs_ + L"Sylvaran.lnk"));
    EXPECT_FALSE(testenv::exists(desktop_ + L"Sylvaran.lnk"));
}

// A shell folder the system cannot give costs only its own link.
TEST_F(FirstRun, AMissingShellFolderLosesOnlyItsOwnLink) {
    const std::wstring nowhere = folder_.path() + L"absent\\";
    for (const bool desktopMissing : {true, false}) {
        const std::string label = desktopMissing ? "no desktop" : "no start menu";
        ASSERT_NO_FATAL_FAILURE(
            shellFolders(desktopMissing ? programs_ : nowhere, desktopMissing ? nowhere : programs_));
        ASSERT_EQ((desktopMissing ? desktopLink() : startMenuLink()), L"") << label;
        DeleteFileW((programs_ + L"Sylvaran.lnk").c_str());
        expectOneBox(BoxAnswerer::during(installSelf), notStarted, warningIcon, label);
        expectFullInstall(label);
        EXPECT_EQ(lstrcmpiW(linkTarget(programs_ + L"Sylvaran.lnk").c_str(), installedExe().c_str()), 0)
            << label;
        EXPECT_FALSE(testenv::exists(nowhere)) << label;
    }
}

}  // namespace
