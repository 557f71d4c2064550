#include "launcher/system/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "launcher/core/paths.h"
#include "launcher/core/state.h"

namespace launcher {

namespace {

std::wstring linkIn(int csidl) {
    const std::wstring folder = shellFolder(csidl);
    return folder.empty() ? folder : folder + L"Sylvaran.lnk";
}

}  // namespace

std::wstring shellFolder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)) || !buffer[0])
        return std::wstring();
    return std::wstring(buffer) + L"\\";
}

std::wstring startMenuLink() { return linkIn(CSIDL_PROGRAMS); }

std::wstring desktopLink() { return linkIn(CSIDL_DESKTOPDIRECTORY); }

void shortcut(const std::wstring& link) {
    if (link.empty()) return;
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
        return;
    const std::wstring target = installedExe();
    shellLink->SetPath(target.c_str());
    shellLink->SetWorkingDirectory(startup.home.c_str());
    shellLink->SetIconLocation(target.c_str(), 0);
    shellLink->SetDescription(L"Lanceur de Sylvaran");
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        file->Save(link.c_str(), TRUE);
        file->Release();
    }
    shellLink->Release();
}

}  // namespace launcher
