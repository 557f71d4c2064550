#!/usr/bin/env python3
"""No DLL from the launcher's own folder. DLLs that leave a trace when they are
loaded are planted, under the names of DLLs the launcher uses, beside the
downloaded launcher and in the data folder where the installed copy will run;
then the first run installs and the installed copy runs its catalogue load
(WinHTTP), checks its own digest (BCrypt) and paints (AlphaBlend of MSIMG32).
None of the planted DLLs may be loaded, and every module of the installed copy
must come from the system folder. The executable itself may import statically
only DLLs that are known DLLs on every supported Windows (which the system
always takes from its own folder); the others are delay-loaded.

Wine prefers its own builtin DLLs to a file found beside a program, where
Windows takes the first file on its search path: the planted names are set to
"native, then builtin" for this test, which gives Windows' order back."""

import ntpath
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402

# The DLLs that the launcher itself uses and that are not known DLLs, planted
# beside the downloaded launcher. Wine resolves the imports of its own DLLs
# through the program's folder even after the search has been restricted
# (its WinHTTP delay-loads CRYPT32, which imports BCRYPT, before the launcher
# hashes anything), where Windows applies the restriction to dependencies
# too; so BCRYPT is not planted where the installed copy runs, and no name
# that only the system's own DLLs use (version.dll, say) is planted at all:
# that would test Wine, not the launcher.
PLANTED = ["winhttp.dll", "bcrypt.dll", "msimg32.dll"]
PLANTED_IN_HOME = ["winhttp.dll", "msimg32.dll"]
# Known DLLs of both Windows 7 and Windows 10/11 (HKLM\SYSTEM\CurrentControlSet\
# Control\Session Manager\KnownDLLs), and ntdll, which is always loaded first.
KNOWN = {"advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
         "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll",
         "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
         "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll"}


def static_imports(path):
    """The DLLs of a PE32+ file's import table, lower case. (GNU ld leaves the
    delay-import directory empty, so delay-loaded DLLs show only at run time.)"""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not PE32+"
    sections = [struct.unpack_from("<8sIIII", data, optional + optional_size + 40 * i)
                for i in range(sections_count)]

    def offset(rva):
        for _, size, address, raw_size, raw in sections:
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise AssertionError(f"rva {rva:#x} outside every section")

    names = []
    at = offset(struct.unpack_from("<I", data, optional + 112 + 8)[0])
    while data[at:at + 20] != bytes(20):
        start = offset(struct.unpack_from("<I", data, at + 12)[0])
        names.append(data[start:data.index(b"\0", start)].decode("ascii").lower())
        at += 20
    return names


def test():
    static = set(static_imports(d.EXE))
    assert static <= KNOWN, f"imported without delay and not known: {static - KNOWN}"

    root = d.fresh_folder("dlls")
    appdata = os.path.join(root, "Roaming")
    downloads = os.path.join(root, "Downloads")
    home = os.path.join(appdata, ".sylvaran")
    for folder, names in ((downloads, PLANTED), (home, PLANTED_IN_HOME)):
        os.makedirs(folder)
        for name in names:
            shutil.copyfile(d.TRACE_DLL, os.path.join(folder, name))
    download = os.path.join(downloads, "sylvaran-launcher.exe")
    shutil.copyfile(d.EXE, download)
    installed_win = d.track(d.win(home) + "\\sylvaran-launcher.exe")

    # A server that announces the launcher's own digest: the installed copy
    # fetches it and hashes itself, and finds itself current.
    served = d.Served("system-dlls")
    served.put("launcher.txt", d.sha256(d.EXE) + "\n")
    served.put("versions.txt", "")
    with open(os.path.join(home, "launcher.cfg"), "w") as f:
        f.write(f"url={served.url}\n")

    overrides = os.environ.get("WINEDLLOVERRIDES", "")
    native_first = ",".join(name[:-4] for name in PLANTED) + "=n,b"
    # No debugger if a planted DLL is loaded after all: the launcher would
    # call into it and crash.
    env = {"WINEDLLOVERRIDES": (overrides + ";" if overrides else "") + native_first +
           ";winedbg.exe=d"}

    def traces():
        return [os.path.join(folder, name) for folder in (downloads, home)
                for name in os.listdir(folder) if name.endswith(".loaded")]

    try:
        window = d.install(download, appdata, wine_env=env)

        def loaded():
            names = {ntpath.basename(m).lower(): m for m in d.modules(window["pid"])}
            return names if set(PLANTED) <= set(names) else None

        modules = d.poll(loaded, 60, "WinHTTP, BCrypt and MSIMG32 in the installed copy")
        d.poll(lambda: "launcher.txt" in served.requests(), 30, "launcher.txt fetched")
    except AssertionError as problem:
        # A planted DLL makes the launcher crash: say so rather than what failed next.
        if traces():
            raise AssertionError(f"planted DLLs were loaded: {traces()}") from problem
        raise
    for name, path in modules.items():
        if name == "sylvaran-launcher.exe":
            assert d.same_path(path, installed_win), path
        else:
            assert path.lower().startswith("c:\\windows\\"), f"{name} loaded from {path}"
    assert not traces(), f"planted DLLs were loaded: {traces()}"
    d.close_launchers(installed_win)
    served.remove()


if __name__ == "__main__":
    d.main(test)
