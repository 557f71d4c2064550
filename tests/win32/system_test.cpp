// Installation and uninstallation pieces that can be checked inside one
// process: the uninstall entry (written under a private HKEY_CURRENT_USER), the
// shell links, the link paths, the command-line test, the delayed removal
// command run for real, the DLL search restriction with its delay-load hook,
// and the one-launcher-per-user lock. The whole first run and
// the message boxes are covered end to end (tests/e2e/test_system_*.py).
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <delayimp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/core/launcher_lock.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/system/dll_search.h"
#include "launcher/system/self_install.h"
#include "launcher/system/shortcuts.h"
#include "launcher/system/single_instance.h"
#include "launcher/system/uninstall.h"
#include "tests/win32/support/test_env.h"

namespace {

using namespace launcher;

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// For failure messages only (the paths of these tests are ASCII).
std::string ascii(const std::wstring& s) {
    std::string out;
    for (const wchar_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::wstring modulePath() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::wstring(buffer, n);
}

// Points the shared locations at a folder of the test for one scope.
class Locations {
public:
    Locations(const std::wstring& newHome, const std::wstring& newSelf)
        : home_(startup.home), self_(startup.selfPath), folder_(startup.exeFolder) {
        writeStartup().home = newHome;
        writeStartup().selfPath = newSelf;
        writeStartup().exeFolder = newSelf.substr(0, newSelf.rfind(L'\\') + 1);
    }
    ~Locations() {
        writeStartup().home = home_;
        writeStartup().selfPath = self_;
        writeStartup().exeFolder = folder_;
    }
    Locations(const Locations&) = delete;
    Locations& operator=(const Locations&) = delete;

private:
    std::wstring home_, self_, folder_;
};

class Com : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

// ---------------------------------------------------------------------------
// The uninstall entry, written while HKEY_CURRENT_USER of this process is
// mapped onto a key of its own, so that the real entry (which the end-to-end
// tests check) is never touched.

class PrivateUser : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = L"Software\\SylvaranTests\\" + wide(testenv::uniqueName("user"));
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, key_), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
        RegCloseKey(key_);
    }
    HKEY entry() const {
        HKEY key = nullptr;
        return RegOpenKeyExW(key_, uninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
    }

private:
    std::wstring root_;
    HKEY key_ = nullptr;
};

struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

Value read(HKEY key, const wchar_t* name) {
    Value v;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return Value();
    v.data.resize(size);
    RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size);
    v.data.resize(size);
    return v;
}

// What a REG_SZ of `text` holds: UTF-16 with its terminating NUL.
std::vector<BYTE> sz(const std::wstring& text) {
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t));
}

std::vector<BYTE> dword(DWORD n) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&n);
    return std::vector<BYTE>(p, p + 4);
}

TEST_F(PrivateUser, RegisterAppWritesTheSevenValues) {
    const std::wstring dataHome = L"C:\\users\\un joueur\\AppData\\Roaming\\.sylvaran\\";
    Locations at(dataHome, L"C:\\Téléchargements\\sylvaran-launcher.exe");
    // A stale entry: a wrong value is corrected, a foreign one is left alone.
    HKEY stale = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, uninstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &stale, nullptr),
              ERROR_SUCCESS);
    const std::wstring old = L"Ancien";
    RegSetValueExW(stale, L"DisplayName", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(old.c_str()),
                   static_cast<DWORD>((old.size() + 1) * 2));
    RegCloseKey(stale);

    registerApp();

    const HKEY key = entry();
    ASSERT_NE(key, nullptr);
    const std::wstring exe = dataHome + L"sylvaran-launcher.exe";
    const struct {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } expected[] = {
        {L"DisplayName", REG_SZ, sz(L"Sylvaran")},
        {L"Publisher", REG_SZ, sz(L"Sylvaran")},
        {L"DisplayIcon", REG_SZ, sz(exe + L",0")},
        {L"InstallLocation", REG_SZ, sz(dataHome)},
        {L"UninstallString", REG_SZ, sz(L"\"" + exe + L"\" --uninstall")},
        {L"NoModify", REG_DWORD, dword(1)},
        {L"NoRepair", REG_DWORD, dword(1)},
    };
    for (const auto& e : expected) {
        const Value v = read(key, e.name);
        EXPECT_EQ(v.type, e.type) << std::string(e.name, e.name + wcslen(e.name));
        EXPECT_EQ(v.data, e.data) << std::string(e.name, e.name + wcslen(e.name));
    }
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    EXPECT_EQ(values, 7u);
    RegCloseKey(key);
}

TEST_F(PrivateUser, RegisterAppBringsBackADeletedEntryWithTheCurrentHome) {
    {
        Locations at(L"D:\\ancien\\.sylvaran\\", L"D:\\ancien\\.sylvaran\\sylvaran-launcher.exe");
        registerApp();
    }
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, uninstallKey), ERROR_SUCCESS);
    ASSERT_EQ(entry(), nullptr);

    Locations at(L"E:\\nouveau\\.sylvaran\\", L"E:\\nouveau\\.sylvaran\\sylvaran-launcher.exe");
    registerApp();
    const HKEY key = entry();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(read(key, L"InstallLocation").data, sz(L"E:\\nouveau\\.sylvaran\\"));
    RegCloseKey(key);
}

// ---------------------------------------------------------------------------

TEST(InstalledCopy, ComparesSelfPathWithTheInstalledExeIgnoringCase) {
    const std::wstring dataHome = L"C:\\users\\Joueur\\AppData\\Roaming\\.sylvaran\\";
    const struct {
        const wchar_t* self;
        bool installed;
    } cases[] = {
        {L"C:\\users\\Joueur\\AppData\\Roaming\\.sylvaran\\sylvaran-launcher.exe", true},
        {L"c:\\USERS\\joueur\\appdata\\roaming\\.SYLVARAN\\Sylvaran-Launcher.EXE", true},
        {L"C:\\users\\Joueur\\Downloads\\sylvaran-launcher.exe", false},
        {L"C:\\users\\Joueur\\AppData\\Roaming\\.sylvaran\\sylvaran-launcher.exe.new", false},
        {L"C:\\users\\Joueur\\AppData\\Roaming\\.sylvaran\\versions\\sylvaran-launcher.exe", false},
    };
    for (const auto& c : cases) {
        Locations at(dataHome, c.self);
        EXPECT_EQ(isInstalledCopy(), c.installed) << ascii(c.self);
    }
}

// ---------------------------------------------------------------------------
// Shell links.

struct LinkContent {
    std::wstring path, workdir, icon, description, arguments;
    int iconIndex = -1;
    WORD hotkey = 0xFFFF;
};

bool readLink(const std::wstring& file, LinkContent& out) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* persist = nullptr;
    bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)));
    if (ok) {
        ok = SUCCEEDED(persist->Load(file.c_str(), STGM_READ));
        persist->Release();
    }
    if (ok) {
        wchar_t buffer[1024];
        buffer[0] = 0;
        link->GetPath(buffer, 1024, nullptr, SLGP_RAWPATH);
        out.path = buffer;
        buffer[0] = 0;
        link->GetWorkingDirectory(buffer, 1024);
        out.workdir = buffer;
        buffer[0] = 0;
        link->GetIconLocation(buffer, 1024, &out.iconIndex);
        out.icon = buffer;
        buffer[0] = 0;
        link->GetDescription(buffer, 1024);
        out.description = buffer;
        buffer[0] = 0;
        link->GetArguments(buffer, 1024);
        out.arguments = buffer;
        link->GetHotkey(&out.hotkey);
    }
    link->Release();
    return ok;
}

// A link made some other way, to be overwritten.
void writeForeignLink(const std::wstring& file) {
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    link->SetPath(L"C:\\windows\\notepad.exe");
    link->SetArguments(L"--autre");
    link->SetWorkingDirectory(L"C:\\windows\\");
    link->SetDescription(L"ancien lien");
    link->SetHotkey(MAKEWORD('S', HOTKEYF_CONTROL | HOTKEYF_ALT));
    IPersistFile* persist = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))));
    EXPECT_TRUE(SUCCEEDED(persist->Save(file.c_str(), TRUE)));
    persist->Release();
    link->Release();
}

using Shortcut = Com;

TEST_F(Shortcut, PointsAtTheInstalledCopyAndOverwritesAnOldLink) {
    testenv::TempFolder folder("links");
    const std::wstring dataHome = folder.path() + L"mon jeu & 100%\\.sylvaran\\";
    Locations at(dataHome, L"C:\\Téléchargements\\sylvaran-launcher (1).exe");
    const std::wstring exe = dataHome + L"sylvaran-launcher.exe";
    testenv::writeFile(exe, "MZ");  // as after the copy

    for (const bool existing : {false, true}) {
        const std::wstring file = folder.path() + (existing ? L"old.lnk" : L"new.lnk");
        if (existing) writeForeignLink(file);
        shortcut(file);
        LinkContent content;
        ASSERT_TRUE(readLink(file, content)) << existing;
        EXPECT_EQ(lstrcmpiW(content.path.c_str(), exe.c_str()), 0) << existing;
        EXPECT_EQ(content.workdir, dataHome) << existing;
        EXPECT_EQ(lstrcmpiW(content.icon.c_str(), exe.c_str()), 0) << existing;
        EXPECT_EQ(content.iconIndex, 0) << existing;
        EXPECT_EQ(content.description, L"Lanceur de Sylvaran") << existing;
        EXPECT_EQ(content.arguments, L"") << existing;
        EXPECT_EQ(content.hotkey, 0) << existing;
    }
    EXPECT_EQ(testenv::entries(folder.path()),
              (std::vector<std::wstring>{L"mon jeu & 100%", L"new.lnk", L"old.lnk"}));
}

TEST_F(Shortcut, EmptyPathMakesNothing) {
    testenv::TempFolder folder("nolink");
    Locations at(folder.path() + L".sylvaran\\", folder.path() + L"sylvaran-launcher.exe");
    shortcut(L"");
    EXPECT_TRUE(testenv::entries(folder.path()).empty());
}

TEST(ShellFolders, LinkPathsAreTheUsersFoldersAndSylvaranLnk) {
    const struct {
        int csidl;
        std::wstring (*link)();
    } cases[] = {{CSIDL_PROGRAMS, startMenuLink}, {CSIDL_DESKTOPDIRECTORY, desktopLink}};
    for (const auto& c : cases) {
        wchar_t expected[MAX_PATH] = {};
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, expected)));
        const std::wstring folder = shellFolder(c.csidl);
        EXPECT_EQ(folder, std::wstring(expected) + L"\\");
        EXPECT_EQ(c.link(), folder + L"Sylvaran.lnk");
    }
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(lstrcmpiW(shellFolder(CSIDL_SYSTEM).c_str(), (std::wstring(system) + L"\\").c_str()), 0);
    EXPECT_EQ(shellFolder(0x7F), L"");  // no such folder
}

// ---------------------------------------------------------------------------

TEST(UninstallRequested, OnlyAsFirstArgumentAndInLowerCase) {
    const struct {
        const wchar_t* commandLine;
        bool requested;
    } cases[] = {
        {L"\"C:\\un dossier\\sylvaran-launcher.exe\" --uninstall", true},
        {L"sylvaran-launcher.exe --uninstall", true},
        {L"sylvaran-launcher.exe \"--uninstall\"", true},
        {L"sylvaran-launcher.exe --uninstall autre chose", true},
        {L"sylvaran-launcher.exe", false},
        {L"", false},
        {L"sylvaran-launcher.exe --Uninstall", false},
        {L"sylvaran-launcher.exe --UNINSTALL", false},
        {L"sylvaran-launcher.exe autre --uninstall", false},
        {L"sylvaran-launcher.exe --uninstallx", false},
        {L"sylvaran-launcher.exe -uninstall", false},
        {L"sylvaran-launcher.exe \"--uninstall \"", false},
        {L"\"sylvaran-launcher.exe --uninstall\"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uninstallRequested(c.commandLine), c.requested) << ascii(c.commandLine);
    }
}

TEST(RemovalCommand, NamesItsTargetOnlyThroughTheVariable) {
    EXPECT_EQ(removalCommand(true),
              L"cmd.exe /d /v:off /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"%SYLVARAN_REMOVE%\"");
    EXPECT_EQ(removalCommand(false),
              L"cmd.exe /d /v:off /c ping -n 3 127.0.0.1 >nul & del /q \"%SYLVARAN_REMOVE%\"");
}

// The real command, run by the real interpreter, on data folders whose paths
// hold blanks, '&' and '%' (a lone one, and a pair naming no variable: Wine's
// cmd.exe expands a variable's value again when it holds a defined %NAME%,
// which Windows does not), and '!' (which delayed expansion would eat). A
// neighbour of the data folder must survive.
TEST(StartRemoval, RemovesTheDataFolderOrOnlyTheExecutable) {
    testenv::TempFolder folder("removal");
    struct Case {
        std::wstring base;
        bool everything;
        std::string label;
    };
    std::vector<Case> cases;
    for (const std::wstring name :
         {L"app data", L"a&b 100% c", L"x %SYLVARAN_NOT_SET% & y", L"fini! !SYLVARAN_REMOVE! z"})
        for (const bool everything : {true, false})
            cases.push_back({folder.path() + name + (everything ? L" oui\\" : L" non\\"), everything,
                             ascii(name) + (everything ? " yes" : " no")});

    // All started first: each interpreter takes the variable's value of the
    // moment it starts, and then waits its two seconds.
    for (const Case& c : cases) {
        const std::wstring dataHome = c.base + L".sylvaran\\";
        testenv::writeFile(dataHome + L"launcher.cfg", "keepOpen=1\n");
        testenv::writeFile(dataHome + L"sylvaran-launcher.exe", "MZ");
        testenv::writeFile(dataHome + L"versions\\1.0.0\\sylva.exe", "MZ");
        testenv::writeFile(c.base + L".sylvaran voisin\\garde.txt", "x");
        testenv::writeFile(c.base + L"garde.txt", "x");
        Locations at(dataHome, dataHome + L"sylvaran-launcher.exe");
        ASSERT_TRUE(startRemoval(c.everything)) << c.label;
        wchar_t value[1024] = {};
        GetEnvironmentVariableW(removalVariable, value, 1024);
        EXPECT_EQ(std::wstring(value), c.everything ? dataHome.substr(0, dataHome.size() - 1)
                                                    : dataHome + L"sylvaran-launcher.exe")
            << c.label;
    }
    for (const Case& c : cases) {
        const std::wstring dataHome = c.base + L".sylvaran\\";
        const std::wstring gone = c.everything ? dataHome : dataHome + L"sylvaran-launcher.exe";
        EXPECT_TRUE(testenv::waitFor([&] { return !testenv::exists(gone); }, std::chrono::seconds(30)))
            << c.label;
        EXPECT_EQ(testenv::exists(dataHome + L"launcher.cfg"), !c.everything) << c.label;
        EXPECT_EQ(testenv::exists(dataHome + L"versions\\1.0.0\\sylva.exe"), !c.everything) << c.label;
        EXPECT_TRUE(testenv::exists(c.base + L".sylvaran voisin\\garde.txt")) << c.label;
        EXPECT_TRUE(testenv::exists(c.base + L"garde.txt")) << c.label;
    }
}

// ---------------------------------------------------------------------------

// A DLL that only this test's folder holds is found there by an ordinary
// search, and no longer once the search is restricted.
TEST(RestrictDllSearch, TheProgramsOwnFolderIsNoLongerSearched) {
    const std::wstring self = modulePath();
    const std::wstring folder = self.substr(0, self.rfind(L'\\') + 1);
    const std::wstring source = folder + L"..\\system\\tracedll.dll";
    const std::wstring name = L"sylvtrace-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
    const std::wstring planted = folder + name;
    ASSERT_TRUE(CopyFileW(source.c_str(), planted.c_str(), FALSE)) << "tracedll.dll not built";

    HMODULE before = LoadLibraryW(name.c_str());
    EXPECT_NE(before, nullptr);
    if (before) FreeLibrary(before);
    EXPECT_TRUE(testenv::exists(planted + L".loaded"));
    DeleteFileW((planted + L".loaded").c_str());

    restrictDllSearch();
    HMODULE after = LoadLibraryW(name.c_str());
    EXPECT_EQ(after, nullptr);
    if (after) FreeLibrary(after);
    EXPECT_FALSE(testenv::exists(planted + L".loaded"));
    // The system's own DLLs are still found, and delay-loaded ones work.
    HMODULE system = LoadLibraryW(L"winhttp.dll");
    EXPECT_NE(system, nullptr);
    if (system) FreeLibrary(system);
    // The DLLs that the system's DLLs load by name are loaded, from the system
    // folder: a later load by name finds them without a search.
    wchar_t systemFolder[MAX_PATH] = {};
    GetSystemDirectoryW(systemFolder, MAX_PATH);
    for (const char* dll : systemDllsLoadedByName) {
        const HMODULE loaded = GetModuleHandleA(dll);
        ASSERT_NE(loaded, nullptr) << dll;
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(loaded, path, MAX_PATH);
        EXPECT_EQ(lstrcmpiW(path, (std::wstring(systemFolder) + L"\\" + wide(dll)).c_str()), 0)
            << ascii(path);
    }

    DeleteFileW((planted + L".loaded").c_str());
    DeleteFileW(planted.c_str());
}

// The delay-load helper asks the hook first: a DLL that only the program's
// folder holds is not loaded from there, and one of the system's comes from
// the system folder, whatever the search order is.
TEST(DelayLoadHook, LoadsOnlyFromTheSystemFolder) {
    ASSERT_NE(__pfnDliNotifyHook2, nullptr) << "the toolchain's empty hook was linked instead";
    const std::wstring self = modulePath();
    const std::wstring folder = self.substr(0, self.rfind(L'\\') + 1);
    const std::string name = "sylvhook-" + std::to_string(GetCurrentProcessId()) + ".dll";
    const std::wstring planted = folder + wide(name);
    ASSERT_TRUE(CopyFileW((folder + L"..\\system\\tracedll.dll").c_str(), planted.c_str(), FALSE))
        << "tracedll.dll not built";

    DelayLoadInfo info = {};
    info.cb = sizeof info;
    info.szDll = name.c_str();
    EXPECT_EQ(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info), nullptr);
    EXPECT_FALSE(testenv::exists(planted + L".loaded"));

    info.szDll = "winhttp.dll";
    const HMODULE system = reinterpret_cast<HMODULE>(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info));
    ASSERT_NE(system, nullptr);
    wchar_t path[MAX_PATH] = {}, systemFolder[MAX_PATH] = {};
    GetModuleFileNameW(system, path, MAX_PATH);
    GetSystemDirectoryW(systemFolder, MAX_PATH);
    EXPECT_EQ(lstrcmpiW(path, (std::wstring(systemFolder) + L"\\winhttp.dll").c_str()), 0) << ascii(path);
    FreeLibrary(system);
    // Other notifications are left to the helper.
    EXPECT_EQ(__pfnDliNotifyHook2(dliNotePreGetProcAddress, &info), nullptr);

    DeleteFileW((planted + L".loaded").c_str());
    DeleteFileW(planted.c_str());
}

// The mutex of the running launcher: a second claim is refused while it is
// held, and a self-update's release lets the next launcher take it.
TEST(SingleInstance, ASecondClaimIsRefusedUntilTheFirstLetsGo) {
    const std::wstring user = launcherMutexName();
    EXPECT_EQ(user.rfind(L"Local\\Sylvaran-launcher-S-1-", 0), 0u) << ascii(user);
    // A name of this test's: a launcher of the end-to-end tests may hold the real one.
    const std::wstring name = user + L"-" + wide(testenv::uniqueName("test"));
    EXPECT_FALSE(releaseLauncher()) << "nothing held yet";
    ASSERT_TRUE(claimLauncher(name));
    EXPECT_FALSE(claimLauncher(name));
    EXPECT_TRUE(releaseLauncher());
    EXPECT_TRUE(claimLauncher(name));
    EXPECT_TRUE(releaseLauncher());
    EXPECT_FALSE(releaseLauncher());
    EXPECT_TRUE(claimLauncher(L"")) << "no name: the launcher runs alone";
}

// An open launcher of this user, played by the helper hold_launcher: it holds
// the lock `name` and shows a launcher window until that window is asked to
// close ("closes") or until it is ended ("stays").
class OpenLauncher {
public:
    OpenLauncher(const std::wstring& name, const wchar_t* mode, const std::wstring& ready) {
        std::wstring command = L"\"" + image() + L"\" \"" + name + L"\" " + mode + L" \"" + ready + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (!CreateProcessW(image().c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info))
            return;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        testenv::waitFor([&] { return testenv::exists(ready) || ended(0); });
    }
    ~OpenLauncher() {
        if (!process_) return;
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 30000);
        CloseHandle(process_);
    }
    OpenLauncher(const OpenLauncher&) = delete;
    OpenLauncher& operator=(const OpenLauncher&) = delete;

    static std::wstring image() {
        const std::wstring self = modulePath();
        return self.substr(0, self.rfind(L'\\') + 1) + L"hold_launcher.exe";
    }
    bool started() const { return process_ != nullptr; }
    bool ended(DWORD wait) const { return !process_ || WaitForSingleObject(process_, wait) == WAIT_OBJECT_0; }

private:
    HANDLE process_ = nullptr;
};

// Taking the lock over for an uninstallation: at once when no launcher holds
// it; after asking the open one to close, once it has ended; and never from
// a launcher that does not close, or whose window belongs to another program
// (that one is not asked).
TEST(SingleInstance, TakingOverClosesTheOpenLauncherOrFindsItStillRunning) {
    testenv::TempFolder folder("takeover");
    const std::wstring name = launcherMutexName() + L"-" + wide(testenv::uniqueName("takeover"));
    EXPECT_EQ(claimLauncherClosingOthers(name, OpenLauncher::image(), 5000), Takeover::claimed);
    EXPECT_TRUE(releaseLauncher());

    struct Case {
        const wchar_t* mode;
        std::wstring image;  // the program whose window may be asked to close
        Takeover expected;
    };
    const Case cases[] = {
        {L"closes", OpenLauncher::image(), Takeover::closedFirst},
        {L"stays", OpenLauncher::image(), Takeover::stillRunning},
        {L"closes", L"C:\\autre\\sylvaran-launcher.exe", Takeover::stillRunning},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(ascii(std::wstring(c.mode) + L" " + c.image));
        const std::wstring ready = folder.path() + L"ready" + std::to_wstring(round++);
        OpenLauncher open(name, c.mode, ready);
        ASSERT_TRUE(open.started());
        ASSERT_TRUE(testenv::exists(ready)) << "the helper did not take the lock and show its window";
        const unsigned limit = c.expected == Takeover::stillRunning ? 1500 : 20000;
        EXPECT_EQ(claimLauncherClosingOthers(name, c.image, limit), c.expected);
        const bool claimed = c.expected != Takeover::stillRunning;
        EXPECT_EQ(open.ended(claimed ? 10000 : 0), claimed);
        EXPECT_EQ(releaseLauncher(), claimed);
    }
}

}  // namespace
