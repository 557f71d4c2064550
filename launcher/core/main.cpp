// The entry function: uninstall, install, or run the launcher's window.
#include <windows.h>

#include <objbase.h>

#include <string>
#include <thread>

#include "launcher/catalogue/catalogue.h"
#include "launcher/core/about.h"
#include "launcher/core/last_run.h"
#include "launcher/core/launcher_lock.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/system/dll_search.h"
#include "launcher/system/self_install.h"
#include "launcher/system/single_instance.h"
#include "launcher/system/uninstall.h"
#include "launcher/trust/keys.h"
#include "launcher/window/look.h"
#include "launcher/window/main_window.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int show) {
    using namespace launcher;
    // Before anything can load a DLL by name from the folder we were started
    // in (typically the user's downloads).
    restrictDllSearch();
    writeStartup().instance = hInstance;
    computeLocations();
    loadPublicKeys();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    startLog(startup.home);
    const std::string started = "démarrage du lanceur " + launcherVersion() + " depuis " +
                                loggedPath(startup.selfPath) + ", serveur " + baseUrl() + ", Windows " +
                                windowsVersion();

    if (uninstallRequested()) {
        logEvent(started + " : désinstallation demandée");
        uninstall();
        return 0;
    }
    if (!isInstalledCopy()) {
        // Before the first installation the data folder is not there yet, and
        // this line is dropped: the installed copy's start says it all.
        logEvent(started + " : installation");
        installSelf();
        return 0;
    }
    // A second start of the installed copy shows the running one instead.
    if (!claimLauncher(launcherMutexName())) {
        logEvent(started + " : déjà ouvert, la fenêtre ouverte est montrée");
        showRunningLauncher();
        return 0;
    }
    logEvent(started);
    registerApp();

    // At the system's DPI; the window makes it again if its display differs.
    makeLook(windowDpi(nullptr));
    const HWND window = createWindow();
    // Without a window the message loop would wait for ever.
    if (!window) return 0;
    const std::string unfinished = beginRun();
    if (!unfinished.empty())
        logEvent("la dernière exécution du lanceur ne s'est pas terminée (" + unfinished + ")");
    writeStartup().window = window;
    ShowWindow(window, show);
    // The file is read before the lock is taken: no disk access under the lock.
    const bool stayOpen = readKeepOpen();
    shared.lock()->keepOpen = stayOpen;
    std::thread(loadVersions).detach();
    messageLoop();
    endRun();
    return 0;
}
