"""Driving the real launcher under Wine and Xvfb, as a player would: the one
driver of the end-to-end tests (tests/e2e/test_*.py).

Each test is run by ctest as `python3 test_X.py CROSS_BUILD_FOLDER` with the
environment of scripts/test: WINEPREFIX, HOME, WINEDEBUG, WINEDLLOVERRIDES,
DISPLAY (an Xvfb of the run, whose prefix has the X11 driver's Managed=N, so
keys reach the window under the pointer and Wine draws the window frames
itself), SYLVARAN_TEST_RUN (the run folder; served/ is the test server's root)
and SYLVARAN_ARTIFACTS (where screenshots are kept).

Programs are started through the Windows helper (build/tests/e2e/winhelper.exe),
because Wine rebuilds APPDATA from its registry for a program started from
Linux but keeps the environment that a Windows parent gives: so every test has
an APPDATA, and so a data folder, of its own. Windows are found through the same
helper (process id, executable, class, title, place and control texts); message
boxes are answered with xdotool keys on the X window of that process. The
uninstall entry and the two shortcuts are the prefix's own: main() cleans them
up before and after a test, and the tests hold a ctest resource lock.

    served = Served("window")                  # http://127.0.0.1:18080/<name>/
    served.publish("1.2.0", {"sylva.exe": game_bytes})
    home = Home("window")                      # its own APPDATA
    home.install_copy(EXE, served.url)
    app = Program(win(home.installed_exe()), home.appdata)
    app.wait_window()
    shot = app.screenshot("window.png")       # client area only, kept as an artifact
    shot.pixel(44, 154)                        # (r, g, b) at client coordinates
    app.double_click(200, 173)
    app.wait(30)

Every wait is bounded and polls; nothing is slept for long.
"""
import hashlib
import itertools
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading
import time

BUILD = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else pathlib.Path()
EXE = BUILD / "sylvaran-launcher.exe"
HELPER = BUILD / "tests" / "e2e" / "winhelper.exe"
TRACE_DLL = BUILD / "tests" / "system" / "tracedll.dll"
HTTP_BASE = "http://127.0.0.1:18080/"
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sylvaran"
CSIDL_PROGRAMS = 2
CSIDL_DESKTOPDIRECTORY = 0x10

INSTALL_FAILED = "Installation impossible : ferme le lanceur, puis réessaie."
UNINSTALL_QUESTION = ("Désinstaller Sylvaran ? Le lanceur, ses raccourcis et les versions installées "
                      "seront supprimés.")


def settings_question(home_win):
    return ("Supprimer aussi tes réglages ?\n\nNon les garde dans " + home_win +
            " pour une prochaine installation.")


# --- waiting, paths and folders ------------------------------------------------

class Timeout(AssertionError):
    pass


def poll(condition, timeout=20.0, what="the condition", interval=0.1):
    """Calls `condition` until it returns something true, for at most `timeout`
    seconds; returns that value or raises Timeout."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            raise Timeout(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def win(path):
    """The Windows (Z:) form of a Linux path; a trailing separator is kept."""
    path = str(path)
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


def run_folder():
    run = os.environ.get("SYLVARAN_TEST_RUN")
    if not run:
        raise SystemExit("SYLVARAN_TEST_RUN is not set: run the tests with scripts/test")
    return pathlib.Path(run)


def artifacts_folder():
    folder = pathlib.Path(os.environ.get("SYLVARAN_ARTIFACTS") or run_folder() / "artifacts")
    folder.mkdir(parents=True, exist_ok=True)
    return folder


_serial = itertools.count()


def unique(stem):
    return f"{stem}-{os.getpid()}-{next(_serial)}"


def fresh_folder(*parts):
    """An empty folder of this run, with a name that says which test made it."""
    path = os.path.join(run_folder(), "e2e", *parts)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class Served:
    """A fresh folder of the test server, filled like an update server."""

    def __init__(self, name):
        self.name = unique(name)
        self.path = run_folder() / "served" / self.name
        shutil.rmtree(self.path, ignore_errors=True)
        self.path.mkdir(parents=True)
        self.url = HTTP_BASE + self.name + "/"
        self.listed = []

    def put(self, relative, content):
        target = self.path / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content if isinstance(content, bytes) else content.encode("utf-8"))

    def publish(self, version, files, date="2024-06-01"):
        """Serves `files` (manifest path -> bytes) as `version`: the contents
        under files/<digest>, the manifest versions/<version>.txt, and a line
        of versions.txt (the newest first, as the publisher writes it)."""
        lines = ["version 1"]
        for path in sorted(files, key=lambda p: p.encode()):
            content = files[path]
            digest = hashlib.sha256(content).hexdigest()
            self.put("files/" + digest, content)
            lines.append(f"file {digest} {len(content)} {path}")
        self.put(f"versions/{version}.txt", "\n".join(lines) + "\n")
        self.listed.insert(0, f"{version} {date}")
        self.put("versions.txt", "\n".join(self.listed) + "\n")

    def requests(self):
        log = self.path / "requests.log"
        prefix = "/" + self.name + "/"
        if not log.exists():
            return []
        return [line[len(prefix):] if line.startswith(prefix) else line
                for line in log.read_text().splitlines()]

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Home:
    """An APPDATA of its own, with the data folder `.sylvaran` inside."""

    def __init__(self, name):
        self.root = run_folder() / unique(name)
        shutil.rmtree(self.root, ignore_errors=True)
        self.appdata = self.root / "appdata"
        self.data = self.appdata / ".sylvaran"
        self.data.mkdir(parents=True)

    def installed_exe(self):
        return self.data / "sylvaran-launcher.exe"

    def install_copy(self, exe, url):
        """Puts `exe` where the installed launcher lives, with a settings file
        naming the server `url`."""
        shutil.copyfile(exe, self.installed_exe())
        (self.data / "launcher.cfg").write_text(f"url={url}\n")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


# --- the Windows helper ---------------------------------------------------------

def reported_exit(text):
    """The code of the helper's last line {"exit": N}; None when it has none."""
    for line in reversed(text.splitlines()):
        if line.startswith('{"exit": '):
            try:
                return int(json.loads(line)["exit"])
            except ValueError:
                return None
    return None


def run_windows(exe, *args, log=None, timeout=120, check=True, reported=False):
    """Runs the Windows program `exe` (a Linux path) under Wine until it ends;
    returns (exit code, what it wrote on its standard output). Its output goes
    through a file, not a pipe: a Wine process that it happens to start (the
    desktop) may inherit a pipe and keep it open, and reading to its end would
    never end. With `log`, its error output and then its output are appended
    to that file. With `reported` (the helper, whose last line {"exit": N} says
    how its command ended), that is the exit code, and a run that ended
    without it is run again, at most three runs: on a busy machine Wine now
    and then loses a process before it has done its work (status 1, not a
    word) or after it (glibc's ld.so fails an assertion in _dl_fini, status
    127). With `check`, an exit code other than 0 fails the test, with the
    error output in the failure."""
    for _ in range(3 if reported else 1):
        code, text, said = _run_once(exe, args, log, timeout)
        told = reported_exit(text) if reported else None
        if told is not None:
            code = told
            break
    if check and code != 0:
        name = " ".join([pathlib.Path(exe).name, *map(str, args)])
        raise AssertionError(f"{name} failed with {code}" + (f": {said}" if said.strip() else ""))
    return code, text


def _run_once(exe, args, log, timeout):
    """One run of run_windows: (exit status, output, error output)."""
    answer = run_folder() / unique("output")
    # Without a log, the error output is kept until the end: when Wine itself
    # fails to run the program, it is the only word of why.
    errors = pathlib.Path(log) if log else run_folder() / unique("errors")
    try:
        with open(answer, "wb") as out, open(errors, "ab") as err:
            try:
                code = subprocess.run(["wine", str(exe), *map(str, args)], stdout=out, stderr=err,
                                      stdin=subprocess.DEVNULL, timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                name = " ".join([pathlib.Path(exe).name, *map(str, args)])
                raise AssertionError(f"{name} did not end within {timeout} s") from None
        text = answer.read_bytes().decode("utf-8")
        said = errors.read_text(encoding="utf-8", errors="replace")
    finally:
        answer.unlink(missing_ok=True)
        if not log:
            errors.unlink(missing_ok=True)
    if log:
        with open(log, "a", encoding="utf-8") as err:
            err.write(text)
            said += text
    return code, text, said


def check(condition, message):
    """Fails the test with `message` unless `condition` holds (an assert that
    python -O would not drop)."""
    if not condition:
        raise AssertionError(message)


def helper(*args, check=True):
    """The JSON lines that the Windows helper prints for `args`, but the last
    one (its exit code)."""
    _, text = run_windows(HELPER, *args, timeout=60, check=check, reported=True)
    return [json.loads(line) for line in text.splitlines()
            if line.startswith("{") and not line.startswith('{"exit": ')]


def windows():
    return helper("windows")


def shell_folder(csidl):
    return helper("folder", csidl)[0]["path"]


def link_paths():
    return [shell_folder(CSIDL_PROGRAMS) + "\\Sylvaran.lnk",
            shell_folder(CSIDL_DESKTOPDIRECTORY) + "\\Sylvaran.lnk"]


def read_link(path_win):
    found = helper("link", path_win, check=False)
    return found[0] if found else None


def modules(pid):
    return [m["module"] for m in helper("modules", pid, check=False)]


def launcher_windows(exe_win=None, pid=None):
    return [w for w in windows()
            if w["class"] == "sylvaran_launcher" and w["visible"]
            and (exe_win is None or same_path(w["exe"], exe_win))
            and (pid is None or w["pid"] == pid)]


def visible_windows_of(pid):
    return [w for w in windows() if w["pid"] == pid and w["visible"]]


def wait_launcher_window(exe_win, timeout=60):
    return poll(lambda: launcher_windows(exe_win), timeout, f"launcher window of {exe_win}")[0]


def boxes(pid=None, exe_win=None):
    return [w for w in windows()
            if w["class"] == "#32770" and w["title"] == "Sylvaran" and w["visible"]
            and (pid is None or w["pid"] == pid)
            and (exe_win is None or same_path(w["exe"], exe_win))]


def box_text(box):
    """The message of a box: the longest text among its controls."""
    return max(box["texts"], key=len) if box["texts"] else ""


# --- X windows --------------------------------------------------------------------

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


def pointer_to(x, y):
    """Moves the pointer to screen (x, y) and waits until it is there. (A
    synchronous move to where the pointer already is would wait for a motion
    that never comes.)"""
    x, y = int(x), int(y)
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True,
                           check=True).stdout
    values = dict(line.split("=", 1) for line in where.split())
    if (int(values["X"]), int(values["Y"])) != (x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True, timeout=20)


class Screenshot:
    """Pixels of a PNG, read once through ImageMagick."""

    def __init__(self, path):
        self.path = pathlib.Path(path)
        size = subprocess.run(["identify", "-format", "%w %h", str(self.path)], check=True,
                              capture_output=True, text=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.rgb = subprocess.run(["convert", str(self.path), "-depth", "8", "rgb:-"], check=True,
                                  capture_output=True).stdout

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])


# --- programs -------------------------------------------------------------------

_started = []


class Program:
    """A Windows program `exe_win` started through the helper, with an APPDATA of
    the test's (a Linux path) or none at all (appdata=None), or `appdata_win` as
    given; `env` holds more Windows variables for it, `wine_env` variables for
    the Wine process itself (WINEDLLOVERRIDES, WINEDEBUG), whose messages, and
    those of the processes it starts, go to the file `log` when given. Every
    program still running when the test ends is ended by main()."""

    def __init__(self, exe_win, appdata, args=(), env=None, wine_env=None, appdata_win=None, log=None):
        command = ["wine", str(HELPER), "run"]
        if appdata_win is not None:
            command += ["--set", "APPDATA=" + appdata_win]
        elif appdata is not None:
            command += ["--set", "APPDATA=" + win(appdata)]
        else:
            command += ["--unset", "APPDATA"]
        for name, value in (env or {}).items():
            command += ["--set", f"{name}={value}"]
        command += ["--", exe_win, *args]
        environment = dict(os.environ)
        environment.update(wine_env or {})
        self.exe_win = exe_win
        self.origin = None
        self.size = (1000, 520)
        with open(log or os.devnull, "ab") as messages:
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=messages,
                                            stdin=subprocess.DEVNULL, env=environment)
        _started.append(self)
        first = []
        reader = threading.Thread(target=lambda: first.append(self.process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(30)
        answer = json.loads(first[0].decode("utf-8") or "{}") if first else {}
        if "pid" not in answer:
            self.process.kill()
            raise AssertionError(f"could not start {exe_win}: {answer}")
        self.pid = answer["pid"]  # the Windows process id
        # Keep draining the pipe so the helper never blocks on it; its last
        # line reports the program's exit code.
        self.lines = []
        threading.Thread(target=self._drain, daemon=True).start()

    # The process

    def _drain(self):
        for line in self.process.stdout:
            self.lines.append(line.decode("utf-8", errors="replace"))

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=60):
        """Waits for the program to end; returns its exit code, as the helper
        reports it (its own exit status when it could not)."""
        poll(lambda: not self.running(), timeout, f"{self.exe_win} to end")
        try:
            # Written before the helper ended; a program it started may still
            # hold the pipe open, so its end is not awaited.
            poll(lambda: any(line.startswith('{"exit"') for line in self.lines), 5, "the helper's last line")
        except AssertionError:
            pass
        told = reported_exit("".join(self.lines))
        return self.process.returncode if told is None else told

    def kill(self):
        if self.running():
            helper("kill", self.pid, check=False)
            self.process.kill()
            self.process.wait(10)

    # The window

    def find_window(self, window_class="sylvaran_launcher"):
        """(x, y, width, height): the client area on the screen, or None."""
        for w in windows():
            if w["pid"] == self.pid and w["visible"] and w["class"] == window_class:
                return (*w["origin"], *w["client"])
        return None

    def wait_window(self, window_class="sylvaran_launcher", timeout=30.0):
        found = poll(lambda: self.find_window(window_class), timeout,
                     f"a window of class {window_class}", interval=0.3)
        self.origin = found[:2]
        self.size = found[2:]
        return found

    def _screen(self, x, y):
        if self.origin is None:
            self.wait_window()
        return self.origin[0] + x, self.origin[1] + y

    def move(self, x, y):
        pointer_to(*self._screen(x, y))

    def click(self, x, y):
        pointer_to(*self._screen(x, y))
        subprocess.run(["xdotool", "click", "1"], check=True)

    def double_click(self, x, y):
        pointer_to(*self._screen(x, y))
        subprocess.run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"], check=True)

    def wheel(self, x, y, notches):
        """Positive notches turn the wheel away from the user (+120 each)."""
        pointer_to(*self._screen(x, y))
        button = "4" if notches > 0 else "5"
        subprocess.run(["xdotool", "click", "--repeat", str(abs(notches)), "--delay", "40", button], check=True)

    def key(self, *keys):
        """Keys such as "Up", "Down", "Return", "ctrl+r"; they reach the window
        under the pointer."""
        subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)

    def screenshot(self, name=None):
        """The client area as a PNG (kept in the artifacts folder under `name`,
        else in the run folder), read for pixels."""
        if self.origin is None:
            self.wait_window()
        whole = (run_folder() / unique("screen")).with_suffix(".png")
        subprocess.run(["import", "-window", "root", str(whole)], check=True)
        target = (artifacts_folder() / name) if name else whole.with_name(whole.stem + "-client.png")
        subprocess.run(["convert", str(whole), "-crop", f"{self.size[0]}x{self.size[1]}+{self.origin[0]}+{self.origin[1]}",
                        "+repage", str(target)], check=True)
        whole.unlink()
        return Screenshot(target)

    # Message boxes

    def wait_box(self, timeout=60):
        """The message box of this program, once it shows."""
        def shown():
            found = boxes(pid=self.pid)
            if not found and not self.running():
                raise AssertionError(f"{self.exe_win} ended with {self.process.returncode} without a box")
            return found
        return poll(shown, timeout, f"a message box of {self.exe_win}")[0]

    def answer_box(self, box, keys):
        """Presses `keys` (xdotool names: "Return" for the default button,
        "Escape" to cancel) in the message box `box` of this program, and waits
        until the box is gone. The pointer is put on the box first: with Wine's
        unmanaged windows, keys go where it is."""
        def gone():
            return not [w for w in windows() if w["hwnd"] == box["hwnd"]]

        for _ in range(3):
            found = poll(lambda: x_windows(self.exe_win), 30, f"X window of the box of {self.exe_win}")
            if len(found) != 1:
                raise AssertionError(f"{len(found)} boxes of {self.exe_win} on the screen")
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                                      capture_output=True, text=True).stdout
            values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            x = int(values["X"]) + int(values["WIDTH"]) // 2
            y = int(values["Y"]) + int(values["HEIGHT"]) // 2
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], capture_output=True)
            subprocess.run(["xdotool", "key", "--delay", "40", *keys], capture_output=True)
            try:
                return poll(gone, 10, f"box {box['hwnd']} closed", interval=0.2)
            except AssertionError:
                continue  # the keys came before the box took input: once more
        raise AssertionError(f"box {box['hwnd']} of {self.exe_win} does not answer {keys}")


def write_build(folder, files):
    """A game build in `folder`, made anew: {manifest path: bytes}."""
    shutil.rmtree(folder, ignore_errors=True)
    for path, content in files.items():
        target = folder / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content)


def publish(log, *args):
    """Runs this build's Windows publisher under Wine, its output into `log`."""
    run_windows(BUILD / "tools" / "sylvaran-publish.exe", *args, log=log)


def keyed_launcher(folder, log):
    """A studio key made now by the Windows publisher (`folder`/studio.pem)
    and a copy of this build's launcher carrying its public key
    (`folder`/sylvaran-launcher.exe): returns (key file, public key, launcher)."""
    key = folder / "studio.pem"
    point = run_windows(BUILD / "tools" / "sylvaran-publish.exe", "key", "new", "--out", win(key),
                        log=log)[1].strip()
    check(len(point) == 130 and point.startswith("04"), f"public key: {point!r}")
    keyed = folder / "sylvaran-launcher.exe"
    shutil.copyfile(EXE, keyed)
    (folder / "keys.txt").write_text(point + "\n")
    run_windows(BUILD / "tests" / "e2e" / "stamp_keys.exe", win(keyed), win(folder / "keys.txt"),
                log=log)
    return key, point, keyed


def play_first_row(home, report):
    """Starts the installed launcher of `home` with the game's report going to
    `report`, waits for the list with the newest version selected (its white
    frame drawn in the first slot) and presses Enter; returns the program."""
    app = Program(win(home.installed_exe()), home.appdata,
                  env={"SYLVARAN_GAME_REPORT": win(report)})
    try:
        app.wait_window()
        app.move(990, 510)
        poll(lambda: app.screenshot().pixel(44, 154) == (255, 255, 255), 30,
             interval=0.3, what="the list with the newest version selected")
        app.key("Return")
    except BaseException:
        app.kill()
        raise
    return app


def play_until_started(home, report):
    """play_first_row, then waits for the game's report and for the launcher
    to end with 0 (it closes once the game has started)."""
    if report.exists():
        report.unlink()
    app = play_first_row(home, report)
    try:
        poll(report.exists, 60, what="the game's report")
        code = app.wait(30)
        assert code == 0, f"launcher exit code {code}"
    finally:
        app.kill()


def close_launchers(exe_win, timeout=30):
    """Closes every launcher window of `exe_win` and waits until its processes end."""
    for w in launcher_windows(exe_win):
        helper("close", w["hwnd"], check=False)
    try:
        poll(lambda: not linux_pids(exe_win), timeout, f"{exe_win} ended", interval=0.2)
    finally:
        for w in [w for w in windows() if same_path(w["exe"], exe_win)]:
            helper("kill", w["pid"], check=False)


# --- registry and shortcuts -------------------------------------------------------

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


def install(download_exe, appdata, wine_env=None, home=None, appdata_win=None, log=None):
    """A first run of `download_exe` (Linux path) with `appdata` (see Program):
    returns the installed copy's window, in `home` (by default the data folder
    in `appdata`), once it shows. The installing process must end with exit
    code 0 without ever showing a window."""
    run = Program(win(download_exe), appdata, wine_env=wine_env, appdata_win=appdata_win, log=log)
    seen = []
    end = time.monotonic() + 60
    while run.running() and time.monotonic() < end:
        seen += visible_windows_of(run.pid)
        time.sleep(0.1)
    assert run.wait() == 0, "the installing process did not end with 0"
    assert not seen, f"the installing process showed {seen}"
    home = home or os.path.join(appdata, ".sylvaran") + "/"
    return wait_launcher_window(win(home) + "sylvaran-launcher.exe")


# --- the test's frame -------------------------------------------------------------

_to_close = []


def track(exe_win):
    """Closes the launchers of `exe_win` when the test ends, whatever happens."""
    _to_close.append(exe_win)
    return exe_win


def main(test, system=True):
    """Runs `test` with a clean uninstall entry and shortcuts, then closes what
    it left open (its boxes, its launchers, every program it started), cleans
    up again and prints "ok". A test that runs the launcher in a Wine prefix of
    its own passes system=False: it leaves the run's entry and shortcuts alone
    (and need not hold the lock on them)."""
    for path in (EXE, HELPER):
        if not path.exists():
            print(f"missing {path}: build the cross preset first", file=sys.stderr)
            sys.exit(1)
    run_folder()
    if system:
        clean_system()
    try:
        test()
    finally:
        for exe_win in _to_close:
            try:
                for box in boxes(exe_win=exe_win):
                    helper("kill", box["pid"], check=False)
                close_launchers(exe_win)
            except (AssertionError, subprocess.TimeoutExpired) as problem:
                print(f"cleanup: {problem}", file=sys.stderr)
        for program in _started:
            try:
                program.kill()
            except (AssertionError, subprocess.TimeoutExpired) as problem:
                print(f"cleanup: {problem}", file=sys.stderr)
        if system:
            clean_system()
    print("ok")
