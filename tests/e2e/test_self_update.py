#!/usr/bin/env python3
"""Self-update of the real launcher, end to end: the installed copy finds
another launcher announced by the server, swaps it in, starts it and ends; the
new copy, which finds the one-launcher-per-user lock free, shows its window,
finds itself current and removes ".old". The new launcher is this build with
bytes appended (the loader ignores what follows the image), so it runs alike.

Usage: test_self_update.py CROSS_BUILD_FOLDER (ctest passes it).
"""
import hashlib
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver as d  # noqa: E402


def test():
    newer = d.EXE.read_bytes() + b"\0a newer build\0"
    served = d.Served("self-update")
    served.put("launcher.txt", hashlib.sha256(newer).hexdigest() + "\n")
    served.put("sylvaran-launcher.exe", newer)
    served.put("versions.txt", "")
    home = d.Home("self-update")
    home.install_copy(d.EXE, served.url)
    exe_win = d.track(d.win(home.installed_exe()))
    old = home.data / "sylvaran-launcher.exe.old"

    first = d.Program(exe_win, home.appdata)
    assert first.wait(60) == 0, "the updating copy did not end by itself"
    window = d.wait_launcher_window(exe_win)
    assert window["pid"] != first.pid, window
    assert home.installed_exe().read_bytes() == newer, "the new launcher is not in place"
    d.poll(lambda: not old.exists(), 30, "the new copy to remove .old")
    d.poll(lambda: "versions.txt" in served.requests(), 30, "the new copy's catalogue load")
    asked = served.requests()
    # One update, then the new copy's own check and its catalogue.
    assert asked[:3] == ["launcher.txt", "sylvaran-launcher.exe", "launcher.txt"], asked
    assert asked.count("sylvaran-launcher.exe") == 1, asked
    d.close_launchers(exe_win)
    served.remove()
    home.remove()


if __name__ == "__main__":
    d.main(test)
