#include "launcher/system/self_install.h"

#include <windows.h>

#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/paths.h"
#include "launcher/core/process.h"
#include "launcher/core/state.h"
#include "launcher/system/shortcuts.h"

namespace launcher {

namespace {

void setText(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void setNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace


void installSelf() {
    CreateDirectoryW(startup.home.c_str(), nullptr);
    // A download may be read-only, and a copy keeps the mark: the installed
    // copy could then be neither replaced here nor, once a self-update has
    // moved it to ".old", deleted.
    clearReadOnly(installedExe());
    // Fails while the installed copy runs: then nothing else may change.
    if (!CopyFileW(startup.selfPath.c_str(), installedExe().c_str(), FALSE)) {
        MessageBoxW(nullptr, L"Installation impossible : ferme le lanceur, puis réessaie.", L"Sylvaran",
                    MB_ICONERROR);
        return;
    }
    clearReadOnly(installedExe());
    registerApp();
    shortcut(startMenuLink());
    shortcut(desktopLink());
    if (!startProcess(installedExe(), startup.home, 0, std::wstring()))
        MessageBoxW(nullptr,
                    L"Le jeu est installé, mais son lanceur n'a pas démarré : passe par le menu Démarrer.",
                    L"Sylvaran", MB_ICONWARNING);
}

void registerApp() {
    RegistryKey owned;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, uninstallKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, owned.put(), nullptr) != ERROR_SUCCESS)
        return;
    const HKEY key = owned.get();
    const std::wstring exe = installedExe();
    setText(key, L"DisplayName", L"Sylvaran");
    setText(key, L"Publisher", L"Sylvaran");
    setText(key, L"DisplayIcon", exe + L",0");
    setText(key, L"InstallLocation", startup.home);
    setText(key, L"UninstallString", L"\"" + exe + L"\" --uninstall");
    setNumber(key, L"NoModify", 1);
    setNumber(key, L"NoRepair", 1);
}

}  // namespace launcher
