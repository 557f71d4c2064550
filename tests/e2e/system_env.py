"""Shared pieces of the end-to-end tests of installation and uninstallation
(tests/e2e/test_system_*.py).

Each test is run by ctest as `python3 test_system_X.py BUILD_DIR` with the
environment of scripts/test (WINEPREFIX, DISPLAY, SYLVARAN_TEST_RUN...). The
launcher is started through build/tests/system/sysprobe.exe, a Windows program,
because Wine rebuilds APPDATA from its registry for a program started from
Linux but keeps the environment that a Windows parent gives: so every test has
an APPDATA, and so a data folder, of its own. Windows are found through the
same helper (process id, executable, class, title and control texts); message
boxes are answered with xdotool keys on the X window of that process. The
uninstall entry and the two shortcuts are the prefix's own: the test_system_*
tests hold a ctest resource lock and clean up before and after.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
EXE = os.path.join(BUILD, "sylvaran-launcher.exe")
PROBE = os.path.join(BUILD, "tests", "system", "sysprobe.exe")
TRACE_DLL = os.path.join(BUILD, "tests", "system", "tracedll.dll")
RUN = os.environ.get("SYLVARAN_TEST_RUN", "")
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sylvaran"
CSIDL_PROGRAMS = 2
CSIDL_DESKTOPDIRECTORY = 0x10

INSTALL_FAILED = "Installation impossible : ferme le lanceur, puis réessaie."
UNINSTALL_QUESTION = ("Désinstaller Sylvaran ? Le lanceur, ses raccourcis et les versions installées "
                      "seront supprimés.")


def settings_question(home_win):
    return ("Supprimer aussi tes réglages ?\n\nNon les garde dans " + home_win +
            " pour une prochaine installation.")


def require_build():
    for path in (EXE, PROBE):
        if not os.path.exists(path):
            print(f"missing {path}: build the cross preset first", file=sys.stderr)
            sys.exit(1)
    if not RUN:
        print("SYLVARAN_TEST_RUN is not set: run through scripts/test", file=sys.stderr)
        sys.exit(1)


def win(path):
    """The Windows (Z:) form of a Linux path; a trailing separator is kept."""
    trailing = path.endswith("/")
    text = "Z:" + os.path.abspath(path).replace("/", "\\")
    return text + "\\" if trailing and not text.endswith("\\") else text


def unix(path_win):
    """The Linux form of a Z: or C: path of the prefix."""
    drive, rest = path_win[:2].lower(), path_win[2:].replace("\\", "/")
    if drive == "z:":
        return rest
    return os.path.join(os.environ["WINEPREFIX"], "dosdevices", drive) + rest


def same_path(a, b):
    return a.lower().rstrip("\\") == b.lower().rstrip("\\")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def wait_until(check, timeout, what, interval=0.2):
    """Polls `check` until it gives something true (returned) or `timeout` s pass."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out after {timeout} s: {what}")
        time.sleep(interval)


def fresh_folder(*parts):
    path = os.path.join(RUN, "e2e-system", *parts)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# --- the Windows helper ---------------------------------------------------

def probe(*args, check=True):
    """The JSON lines that sysprobe prints for `args`. Its last line says that
    the output is complete, so that output whose pipe another process keeps
    open (a Wine desktop process that the probe happened to start inherits
    it) is used after a short wait instead of waiting for its end."""
    command = ["wine", PROBE, *map(str, args)]
    try:
        done = subprocess.run(command, capture_output=True, timeout=15)
        out, code = done.stdout, done.returncode
    except subprocess.TimeoutExpired as timeout:
        out, code = timeout.stdout or b"", None
    lines = [json.loads(line) for line in out.decode("utf-8").splitlines() if line.startswith("{")]
    if not lines or "end" not in lines[-1]:
        raise AssertionError(f"sysprobe {' '.join(map(str, args))} gave no complete answer: {out!r}")
    end = lines.pop()["end"]
    code = end if code is None else code
    if check and code != 0:
        raise AssertionError(f"sysprobe {' '.join(map(str, args))} failed: {code}")
    return lines


def windows():
    return probe("windows")


def shell_folder(csidl):
    return probe("folder", csidl)[0]["path"]


def link_paths():
    return [shell_folder(CSIDL_PROGRAMS) + "\\Sylvaran.lnk",
            shell_folder(CSIDL_DESKTOPDIRECTORY) + "\\Sylvaran.lnk"]


def read_link(path_win):
    found = probe("link", path_win, check=False)
    return found[0] if found else None


def modules(pid):
    return [m["module"] for m in probe("modules", pid, check=False)]


class Started:
    """A program started through the helper, with an APPDATA of the test's (a
    Linux path), or none at all (appdata=None), and extra Windows environment."""

    def __init__(self, exe_win, appdata, args=(), env=None, appdata_win=None):
        command = ["wine", PROBE, "run"]
        if appdata_win is not None:
            command += ["--set", "APPDATA=" + appdata_win]
        elif appdata is not None:
            command += ["--set", "APPDATA=" + win(appdata)]
        else:
            command += ["--unset", "APPDATA"]
        command += ["--", exe_win, *args]
        environment = dict(os.environ)
        environment.update(env or {})
        self.exe_win = exe_win
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, env=environment)
        first = json.loads(self.process.stdout.readline().decode("utf-8") or "{}")
        if "pid" not in first:
            raise AssertionError(f"could not start {exe_win}: {first}")
        self.pid = first["pid"]

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=60):
        return self.process.wait(timeout=timeout)


# --- windows and message boxes ----------------------------------------------

def launcher_windows(exe_win=None, pid=None):
    return [w for w in windows()
            if w["class"] == "sylvaran_launcher" and w["visible"]
            and (exe_win is None or same_path(w["exe"], exe_win))
            and (pid is None or w["pid"] == pid)]


def visible_windows_of(pid):
    return [w for w in windows() if w["pid"] == pid and w["visible"]]


def wait_launcher_window(exe_win, timeout=60):
    return wait_until(lambda: launcher_windows(exe_win), timeout, f"launcher window of {exe_win}")[0]


def boxes(pid=None, exe_win=None):
    return [w for w in windows()
            if w["class"] == "#32770" and w["title"] == "Sylvaran" and w["visible"]
            and (pid is None or w["pid"] == pid)
            and (exe_win is None or same_path(w["exe"], exe_win))]


def box_text(box):
    """The message of a box: the longest text among its controls."""
    return max(box["texts"], key=len) if box["texts"] else ""


def linux_pids(exe_win):
    """Linux ids of the Wine processes that run `exe_win` (their command line
    starts with its Windows path)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                first = f.read().split(b"\0")[0].decode("utf-8", "replace").strip('"')
        except OSError:
            continue
        if same_path(first, exe_win):
            found.append(int(entry))
    return found


def x_windows(exe_win, title="^Sylvaran$"):
    """Mapped X windows titled `title` of the processes that run `exe_win`."""
    ids = []
    for pid in linux_pids(exe_win):
        done = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                               "--name", title], capture_output=True, text=True)
        ids += done.stdout.split()
    return ids


def wait_box(run, timeout=60):
    """The message box of the Started program `run`, once it shows."""
    def shown():
        found = boxes(pid=run.pid)
        if not found and not run.running():
            raise AssertionError(f"{run.exe_win} ended with {run.process.returncode} without a box")
        return found
    return wait_until(shown, timeout, f"a message box of {run.exe_win}")[0]


def answer_box(box, keys, exe_win):
    """Presses `keys` (xdotool names) in the message box `box` of the process
    running `exe_win`, and waits until the box is gone. The pointer is put on
    the box first: with Wine's unmanaged windows, keys go where it is."""
    def gone():
        return not [w for w in windows() if w["hwnd"] == box["hwnd"]]

    for _ in range(3):
        found = wait_until(lambda: x_windows(exe_win), 30, f"X window of the box of {exe_win}")
        if len(found) != 1:
            raise AssertionError(f"{len(found)} boxes of {exe_win} on the screen")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                                  capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        x = int(values["X"]) + int(values["WIDTH"]) // 2
        y = int(values["Y"]) + int(values["HEIGHT"]) // 2
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], capture_output=True)
        subprocess.run(["xdotool", "key", "--delay", "40", *keys], capture_output=True)
        try:
            return wait_until(gone, 10, f"box {box['hwnd']} closed")
        except AssertionError:
            continue  # the keys came before the box took input: once more
    raise AssertionError(f"box {box['hwnd']} of {exe_win} does not answer {keys}")


def close_launchers(exe_win, timeout=30):
    """Closes every launcher window of `exe_win` and waits until its processes end."""
    for w in launcher_windows(exe_win):
        probe("close", w["hwnd"], check=False)
    try:
        wait_until(lambda: not linux_pids(exe_win), timeout, f"{exe_win} ended")
    finally:
        for w in [w for w in windows() if same_path(w["exe"], exe_win)]:
            probe("kill", w["pid"], check=False)


# --- registry and shortcuts ---------------------------------------------------

def entry():
    """The uninstall entry's values {name: (type, data)}, or None without key."""
    done = subprocess.run(["wine", "reg", "query", KEY], capture_output=True, timeout=60)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode("cp437").splitlines():
        match = re.match(r"^    (\S+)    (REG_\w+)    (.*)$", line.rstrip("\r"))
        if match:
            values[match.group(1)] = (match.group(2), match.group(3))
    return values


def delete_entry():
    subprocess.run(["wine", "reg", "delete", KEY, "/f"], capture_output=True, timeout=60)


def expected_entry(home_win):
    exe = home_win + "sylvaran-launcher.exe"
    return {
        "DisplayName": ("REG_SZ", "Sylvaran"),
        "Publisher": ("REG_SZ", "Sylvaran"),
        "DisplayIcon": ("REG_SZ", exe + ",0"),
        "InstallLocation": ("REG_SZ", home_win),
        "UninstallString": ("REG_SZ", '"' + exe + '" --uninstall'),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }


def remove_links():
    for path in link_paths():
        try:
            os.remove(unix(path))
        except FileNotFoundError:
            pass


def clean_system():
    delete_entry()
    remove_links()


def check_links(home_win):
    """Both shortcuts open the installed copy in `home_win`."""
    exe = home_win + "sylvaran-launcher.exe"
    for path in link_paths():
        content = read_link(path)
        assert content is not None, f"no shortcut {path}"
        assert same_path(content["path"], exe), (path, content)
        assert content["workdir"] == home_win, (path, content)
        assert same_path(content["icon"], exe) and content["iconIndex"] == 0, (path, content)
        assert content["description"] == "Lanceur de Sylvaran", (path, content)
        assert content["arguments"] == "", (path, content)


def install(download_exe, appdata, env=None, home=None, appdata_win=None):
    """A first run of `download_exe` (Linux path) with `appdata` (see Started):
    returns the installed copy's window, in `home` (by default the data folder
    in `appdata`), once it shows. The installing process must end with exit
    code 0 without ever showing a window."""
    run = Started(win(download_exe), appdata, env=env, appdata_win=appdata_win)
    seen = []
    while run.running():
        seen += visible_windows_of(run.pid)
        time.sleep(0.1)
    assert run.wait() == 0, "the installing process did not end with 0"
    assert not seen, f"the installing process showed {seen}"
    home = home or os.path.join(appdata, ".sylvaran") + "/"
    return wait_launcher_window(win(home) + "sylvaran-launcher.exe")


_to_close = []


def track(exe_win):
    """Closes the launchers of `exe_win` when the test ends, whatever happens."""
    _to_close.append(exe_win)
    return exe_win


def main(test):
    require_build()
    clean_system()
    try:
        test()
    finally:
        for exe_win in _to_close:
            try:
                for box in boxes(exe_win=exe_win):
                    probe("kill", box["pid"], check=False)
                close_launchers(exe_win)
            except (AssertionError, subprocess.TimeoutExpired) as problem:
                print(f"cleanup: {problem}", file=sys.stderr)
        clean_system()
    print("ok")
