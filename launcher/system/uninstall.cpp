#include "launcher/system/uninstall.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/launcher_lock.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/process.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/system/self_install.h"
#include "launcher/system/shortcuts.h"
#include "launcher/system/single_instance.h"

namespace launcher {

bool uninstallRequested(const wchar_t* commandLine) {
    int count = 0;
    const LocalMemory<LPWSTR> arguments(CommandLineToArgvW(commandLine, &count));
    return arguments.valid() && count > 1 && lstrcmpW(arguments.get()[1], L"--uninstall") == 0;
}

bool uninstallRequested() { return uninstallRequested(GetCommandLineW()); }

std::wstring removalCommand(bool everything) {
    // cmd.exe expands %NAME% once, before it splits the line, and the double
    // quotes keep a '&' or a blank of the value inside one argument.
    const std::wstring target = std::wstring(L"\"%") + removalVariable + L"%\"";
    // /d: no AutoRun command of the registry runs first; /v:off: a '!' of the
    // path is never read as delayed expansion, whatever the registry enables.
    return L"cmd.exe /d /v:off /c ping -n 3 127.0.0.1 >nul & " +
           (everything ? L"rmdir /s /q " + target : L"del /q " + target);
}

bool startRemoval(bool everything) {
    const std::wstring system = shellFolder(CSIDL_SYSTEM);
    const std::wstring& home = startup.home;
    if (system.empty() || home.empty()) return false;
    const std::wstring target = everything ? home.substr(0, home.size() - 1) : installedExe();
    if (!SetEnvironmentVariableW(removalVariable, target.c_str())) return false;
    // The interpreter is named by its full path: left to the search, a cmd.exe
    // beside this launcher (a download folder) would come first.
    return startProcess(system + L"cmd.exe", system, CREATE_NO_WINDOW, removalCommand(everything));
}

void uninstall() {
    if (MessageBoxW(nullptr,
                    L"Désinstaller Sylvaran ? Le lanceur, ses raccourcis et les versions installées "
                    L"seront supprimés.",
                    L"Sylvaran", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        logEvent("désinstallation annulée");
        return;
    }
    const std::wstring question = L"Supprimer aussi tes réglages ?\n\nNon les garde dans " + startup.home +
                                  L" pour une prochaine installation.";
    const bool everything = MessageBoxW(nullptr, question.c_str(), L"Sylvaran",
                                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    const Takeover open = claimLauncherClosingOthers(launcherMutexName(), installedExe(), launcherCloseWait);
    if (open == Takeover::stillRunning) {
        logEvent("désinstallation : le lanceur ouvert ne s'est pas fermé, rien n'est supprimé");
        MessageBoxW(nullptr, launcherStillOpen, L"Sylvaran", MB_OK | MB_ICONWARNING);
        return;
    }
    if (open == Takeover::closedFirst) logEvent("désinstallation : le lanceur ouvert a été fermé");
    logEvent(everything ? "désinstallation : tout supprimer, réglages compris"
                        : "désinstallation : les réglages restent dans " + loggedPath(startup.home));
    const LONG entry = RegDeleteKeyW(HKEY_CURRENT_USER, uninstallKey);
    const bool menu = DeleteFileW(startMenuLink().c_str()) != 0;
    const bool desktop = DeleteFileW(desktopLink().c_str()) != 0;
    deleteTree(startup.home + L"versions");
    logEvent("désinstallation : entrée " + std::string(entry == ERROR_SUCCESS ? "supprimée" : "absente") +
             ", raccourci du menu " + (menu ? "supprimé" : "absent") + ", raccourci du bureau " +
             (desktop ? "supprimé" : "absent") + ", versions supprimées");
    // Written before the removal starts: it may take the log with it.
    logEvent(everything ? "désinstallation : suppression différée du dossier de données"
                        : "désinstallation : suppression différée du lanceur");
    if (!startRemoval(everything)) logEvent("désinstallation : suppression différée impossible à lancer");
}

}  // namespace launcher
