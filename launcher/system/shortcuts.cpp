/*
 * Builds the two link paths from shell folders and writes a link through COM. A folder the shell
 * cannot give becomes an empty path, which `shortcut` takes as nothing to do, so callers can pass
 * the result on unchecked.
 */
#include "launcher/system/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "launcher/core/handles.h"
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
    // A success with an empty buffer counts as a failure too: the result would otherwise be a lone
    // backslash, the root of the current drive.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)) || !buffer[0])
        return std::wstring();
    return std::wstring(buffer) + L"\\";
}

std::wstring startMenuLink() { return linkIn(CSIDL_PROGRAMS); }

std::wstring desktopLink() { return linkIn(CSIDL_DESKTOPDIRECTORY); }

void shortcut(const std::wstring& link) {
    if (link.empty()) return;
    ComRef<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                shellLink.putVoid())))
        return;
    // A link saved with a setter refused would start nothing, or start the
    // launcher in the wrong folder: the previous link is better kept.
    const std::wstring target = installedExe();
    if (FAILED(shellLink->SetPath(target.c_str())) ||
        FAILED(shellLink->SetWorkingDirectory(startup.home.c_str())) ||
        FAILED(shellLink->SetIconLocation(target.c_str(), 0)) ||
        FAILED(shellLink->SetDescription(L"Lanceur de Sylvaran")))
        return;
    ComRef<IPersistFile> file;
    // The setters above change only the object in memory; the file is written here, which is why
    // an earlier return leaves an existing link untouched.
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, file.putVoid()))) file->Save(link.c_str(), TRUE);
}

}  // namespace launcher
