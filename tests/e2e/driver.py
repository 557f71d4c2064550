"""Driving the real launcher under Wine and Xvfb, as a player would.

Shared by the end-to-end tests (tests/e2e/test_*.py). The environment comes
from scripts/test: WINEPREFIX, HOME, WINEDEBUG, WINEDLLOVERRIDES, DISPLAY (an
Xvfb of the run, whose prefix has the X11 driver's Managed=N, so keys reach the
window under the pointer and Wine draws the window frames itself),
SYLVARAN_TEST_RUN (the run folder; served/ is the test server's root) and
SYLVARAN_ARTIFACTS (where screenshots are kept).

    served = Served("window")                  # http://127.0.0.1:18080/<name>/
    served.publish("1.2.0", {"sylva.exe": game_bytes})
    home = Home("window")                      # its own APPDATA
    app = Program.start(build, home.installed_exe(), env=home.env())
    app.wait_window()
    shot = app.screenshot("window.png")       # client area only, kept as an artifact
    shot.pixel(44, 154)                        # (r, g, b) at client coordinates
    app.double_click(200, 173)
    app.wait_exit(30)

Every wait is bounded and polls; nothing is slept for long.
"""
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import threading
import time

HTTP_BASE = "http://127.0.0.1:18080/"


class Timeout(AssertionError):
    pass


def poll(condition, timeout=20.0, interval=0.1, what="the condition"):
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


def winpath(path):
    """The Windows path under Wine of a Linux path (through drive Z:)."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def run_folder():
    run = os.environ.get("SYLVARAN_TEST_RUN")
    if not run:
        raise SystemExit("SYLVARAN_TEST_RUN is not set: run the tests with scripts/test")
    return pathlib.Path(run)


def artifacts_folder():
    folder = pathlib.Path(os.environ.get("SYLVARAN_ARTIFACTS") or run_folder() / "artifacts")
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def unique(stem):
    return f"{stem}-{os.getpid()}-{int(time.time() * 1000) % 100000000}"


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

    def env(self):
        return {"APPDATA": winpath(self.appdata)}

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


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


class Program:
    """A Windows program started under Wine through the helper, so that the
    environment given here reaches it (Wine would put the prefix's own APPDATA
    over one taken from Linux)."""

    def __init__(self, build, exe, process, pid):
        self.build = pathlib.Path(build)
        self.exe = pathlib.Path(exe)
        self.process = process
        self.pid = pid  # the Windows process id
        self.origin = None

    @staticmethod
    def helper(build):
        return pathlib.Path(build) / "tests" / "e2e" / "winhelper.exe"

    @classmethod
    def start(cls, build, exe, env=None, args=()):
        pairs = [f"{k}={v}" for k, v in (env or {}).items()]
        command = ["wine", str(cls.helper(build)), "run", *pairs, "--", winpath(exe), *args]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   stdin=subprocess.DEVNULL, text=True)
        first = []
        reader = threading.Thread(target=lambda: first.append(process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(30)
        line = first[0].strip() if first else ""
        match = re.fullmatch(r"pid (\d+)", line)
        if not match:
            process.kill()
            raise AssertionError(f"could not start {exe}: helper said {line!r}")
        # Keep draining the pipe so the helper never blocks on it.
        threading.Thread(target=process.stdout.read, daemon=True).start()
        return cls(build, exe, process, int(match.group(1)))

    # The process

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=30.0):
        """Waits for the program to end; returns its exit code."""
        poll(lambda: not self.running(), timeout, what="the program to end")
        return self.process.returncode

    def unix_pid(self):
        """The Linux process id of the program (X windows carry it as
        _NET_WM_PID), found by its Windows path on its command line; or None."""
        wanted = winpath(self.exe).lower()
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                command = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if command.lower() == wanted:
                return int(entry.name)
        return None

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait(10)

    # The window

    def find_window(self, window_class="sylvaran_launcher"):
        """(x, y, width, height): the client area on the screen, or None."""
        # Through a file, not a pipe: a Wine process may leave the pipe open
        # in a service it starts, and reading to its end would never finish.
        answer = run_folder() / unique("origin")
        with open(answer, "w") as out:
            code = subprocess.run(["wine", str(self.helper(self.build)), "origin", str(self.pid), window_class],
                                  stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                  timeout=60).returncode
        text = answer.read_text()
        answer.unlink()
        if code != 0:
            return None
        x, y, w, h = (int(v) for v in text.split())
        return x, y, w, h

    def wait_window(self, window_class="sylvaran_launcher", timeout=30.0):
        found = poll(lambda: self.find_window(window_class), timeout, interval=0.3,
                     what=f"a window of class {window_class}")
        self.origin = found[:2]
        return found

    def _screen(self, x, y):
        if self.origin is None:
            self.wait_window()
        return str(self.origin[0] + x), str(self.origin[1] + y)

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
        subprocess.run(["convert", str(whole), "-crop", f"1000x520+{self.origin[0]}+{self.origin[1]}",
                        "+repage", str(target)], check=True)
        whole.unlink()
        return Screenshot(target)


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


def x_windows(name, pid=None):
    """X windows whose title is exactly `name` (and of Linux process `pid`)."""
    command = ["xdotool", "search", "--all", "--name", "^" + re.escape(name) + "$"]
    if pid is not None:
        command[3:3] = ["--pid", str(pid)]
    out = subprocess.run(command, capture_output=True, text=True)
    return [int(w) for w in out.stdout.split()]


def wait_box(name, program=None, timeout=20.0):
    """Waits for a message box titled `name` (of `program` when given) and
    returns its X window."""
    pid = None
    if program is not None:
        pid = poll(program.unix_pid, timeout, what=f"the process of {program.exe.name}")
    return poll(lambda: x_windows(name, pid), timeout, what=f"a message box named {name!r}")[0]


def answer_box(name, *keys, program=None, timeout=20.0):
    """Waits for a message box titled `name` (of `program` when given), puts
    the pointer on it and sends `keys` (for instance "Return" for the default
    button, "Escape" to cancel); then waits for it to close."""
    window = wait_box(name, program, timeout)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                              capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in geometry.split())
    x = int(values["X"]) + int(values["WIDTH"]) // 2
    y = int(values["Y"]) + int(values["HEIGHT"]) // 2
    pointer_to(x, y)
    subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)
    poll(lambda: window not in x_windows(name), timeout, what=f"the box {name!r} to close")
