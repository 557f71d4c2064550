#!/usr/bin/env python3
"""No DLL from the launcher's own folder. DLLs that leave a trace when they are
loaded are planted, under the name of every DLL that a loader trace shows the
launcher loading while it runs, beside the downloaded launcher and in the data
folder where the installed copy will run. Then the first run installs, the
installed copy runs its catalogue load (WinHTTP), checks its own digest
(BCrypt), paints (AlphaBlend of MSIMG32) and answers a screen reader
(OLEACC, when another process asks for its accessible object); a second start of the download is
refused with a message box (themed: UXTHEME, which loads MSIMG32), and an
uninstallation is cancelled at its first box. None of the planted DLLs may be
loaded, and every module of the installed copy must come from the system
folder. The executable itself may import statically only DLLs that are known
DLLs on every supported Windows (which the system always takes from its own
folder); the others are delay-loaded.

Wine prefers its own builtin DLLs to a file found beside a program, where
Windows takes the first file on its search path: the planted names are set to
"native, then builtin" for this test, which gives Windows' order back. Not
planted: the known DLLs and the DLLs that the executable's imports import in
turn, which the loader resolves before any code of the launcher runs. Windows
takes those from its own folder whatever the program does; Wine, given the
"native" order, takes them from the program's folder, which no program can
prevent (and which would test Wine, not the launcher)."""

import ntpath
import os
import re
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402

# Known DLLs of both Windows 7 and Windows 10/11 (HKLM\SYSTEM\CurrentControlSet\
# Control\Session Manager\KnownDLLs), and ntdll, which is always loaded first.
KNOWN = {"advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
         "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll",
         "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
         "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll"}
# The launcher's delay-loaded DLLs, and the two that the system's DLLs load by
# name as soon as a box shows or a request ends: the trace must show them all.
EXPECTED = {"winhttp.dll", "bcrypt.dll", "msimg32.dll", "oleacc.dll", "uxtheme.dll", "crypt32.dll"}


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


def at_start(exe):
    """The DLLs loaded with `exe` before its code runs: its imports and theirs,
    through the system folder of the prefix, lower case."""
    system = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")
    files = {name.lower(): os.path.join(system, name) for name in os.listdir(system)}
    found, pending = set(), static_imports(exe)
    while pending:
        name = pending.pop()
        if name in found:
            continue
        found.add(name)
        if name in files:
            pending += static_imports(files[name])
    return found


def loaded_names(log):
    """The DLL names in a loader trace (WINEDEBUG=+loaddll), lower case."""
    with open(log, encoding="utf-8", errors="replace") as f:
        paths = re.findall(r'Loaded L"([^"]+)"', f.read())
    return {ntpath.basename(p.replace("\\\\", "\\")).lower() for p in paths} - {""}


class Scene:
    """A download folder and a data folder, the served launcher digest, and the
    runs that load DLLs: the first run with the installed copy's catalogue load
    and self-check, a refused second start of the download, and an
    uninstallation cancelled at its first box."""

    def __init__(self, name, planted=(), wine_env=None, log=None):
        root = d.fresh_folder("dlls", name)
        self.appdata = os.path.join(root, "Roaming")
        self.downloads = os.path.join(root, "Downloads")
        self.home = os.path.join(self.appdata, ".sylvaran")
        for folder in (self.downloads, self.home):
            os.makedirs(folder)
            for dll in planted:
                shutil.copyfile(d.TRACE_DLL, os.path.join(folder, dll))
        self.download = os.path.join(self.downloads, "sylvaran-launcher.exe")
        shutil.copyfile(d.EXE, self.download)
        self.installed_win = d.track(d.win(self.home) + "\\sylvaran-launcher.exe")
        self.wine_env = wine_env
        self.log = log
        # A server that announces the launcher's own digest: the installed
        # copy fetches it and hashes itself, and finds itself current.
        self.served = d.Served("system-dlls")
        self.served.put("launcher.txt", d.sha256(d.EXE) + "\n")
        self.served.put("versions.txt", "")
        with open(os.path.join(self.home, "launcher.cfg"), "w") as f:
            f.write(f"url={self.served.url}\n")

    def traces(self):
        return [os.path.join(folder, name) for folder in (self.downloads, self.home)
                for name in os.listdir(folder) if name.endswith(".loaded")]

    def first_run(self):
        """Returns the installed copy's modules {name: path} once WinHTTP,
        BCrypt, MSIMG32 and OLEACC are among them and it has fetched its digest."""
        window = d.install(self.download, self.appdata, wine_env=self.wine_env, log=self.log)
        # What a screen reader does: ask the window for its accessible object.
        d.check(d.helper("accessible", window["hwnd"]), "no accessible object in the installed copy")

        def loaded():
            names = {ntpath.basename(m).lower(): m for m in d.modules(window["pid"])}
            return names if {"winhttp.dll", "bcrypt.dll", "msimg32.dll", "oleacc.dll"} <= set(names) else None

        modules = d.poll(loaded, 60, "WinHTTP, BCrypt, MSIMG32 and OLEACC in the installed copy")
        d.poll(lambda: "launcher.txt" in self.served.requests(), 30, "launcher.txt fetched")
        return modules

    def refused_start(self):
        run = d.Program(d.win(self.download), self.appdata, wine_env=self.wine_env, log=self.log)
        box = run.wait_box()
        assert d.box_text(box) == d.INSTALL_FAILED, box
        run.answer_box(box, ["Return"])
        assert run.wait(30) == 0

    def cancelled_uninstall(self):
        run = d.Program(self.installed_win, self.appdata, args=["--uninstall"], wine_env=self.wine_env,
                        log=self.log)
        box = run.wait_box()
        assert d.box_text(box) == d.UNINSTALL_QUESTION, box
        run.answer_box(box, ["Escape"])
        assert run.wait(30) == 0

    def all_runs(self):
        modules = self.first_run()
        self.refused_start()
        d.close_launchers(self.installed_win)
        self.cancelled_uninstall()
        return modules


def overrides(extra):
    current = os.environ.get("WINEDLLOVERRIDES", "")
    return (current + ";" if current else "") + extra


def test():
    static = set(static_imports(d.EXE))
    assert static <= KNOWN, f"imported without delay and not known: {static - KNOWN}"

    # Which DLLs the launcher loads while it runs, from a loader trace of the
    # same runs without anything planted.
    log = os.path.join(d.fresh_folder("dlls-trace"), "loaddll.log")
    Scene("traced", wine_env={"WINEDEBUG": "+loaddll"}, log=log).all_runs()
    traced = {name for name in loaded_names(log) if name.endswith(".dll")}
    assert EXPECTED <= traced, f"the trace misses {EXPECTED - traced}: {sorted(traced)}"
    planted = sorted(traced - KNOWN - at_start(d.EXE))
    print("planted:", " ".join(planted))

    # No debugger if a planted DLL is loaded after all: the launcher would
    # call into it and crash.
    native_first = ",".join(name[:-4] for name in planted) + "=n,b;winedbg.exe=d"
    scene = Scene("planted", planted, wine_env={"WINEDLLOVERRIDES": overrides(native_first)})
    try:
        modules = scene.all_runs()
    except AssertionError as problem:
        # A planted DLL makes the launcher crash: say so rather than what failed next.
        if scene.traces():
            raise AssertionError(f"planted DLLs were loaded: {scene.traces()}") from problem
        raise
    for name, path in modules.items():
        if name == "sylvaran-launcher.exe":
            assert d.same_path(path, scene.installed_win), path
        else:
            assert path.lower().startswith("c:\\windows\\"), f"{name} loaded from {path}"
    assert not scene.traces(), f"planted DLLs were loaded: {scene.traces()}"
    scene.served.remove()


if __name__ == "__main__":
    d.main(test)
