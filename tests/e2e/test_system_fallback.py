#!/usr/bin/env python3
"""Without a usable APPDATA the data folder is ".sylvaran" beside the launcher.
A first run from a download folder installs the launcher there, and the copy
installed there, which finds APPDATA unusable too, counts as the installed copy:
it shows its window instead of installing itself one folder deeper, at its
first start as at later ones (APPDATA missing, then empty)."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402


def test():
    root = d.fresh_folder("fallback")
    downloads = os.path.join(root, "Jeux Sylvaran")
    os.makedirs(downloads)
    download = os.path.join(downloads, "sylvaran-launcher.exe")
    shutil.copyfile(d.EXE, download)
    home = os.path.join(downloads, ".sylvaran") + "/"
    home_win = d.win(home)
    installed = os.path.join(home, "sylvaran-launcher.exe")
    installed_win = d.track(home_win + "sylvaran-launcher.exe")
    nested = os.path.join(home, ".sylvaran")

    window = d.install(download, None, home=home)
    assert d.sha256(installed) == d.sha256(download)
    assert not os.path.exists(nested), "the installed copy installed itself again"
    assert d.entry() == d.expected_entry(home_win), d.entry()
    d.check_links(home_win)
    assert not d.boxes(pid=window["pid"])
    d.close_launchers(installed_win)

    stamp = os.stat(installed).st_mtime_ns
    run = d.Program(installed_win, None, appdata_win="")
    found = d.poll(lambda: d.launcher_windows(installed_win) or d.boxes(pid=run.pid), 60,
                         "the installed copy's window (or a box)")
    assert found[0]["class"] == "sylvaran_launcher" and found[0]["pid"] == run.pid, found
    assert os.stat(installed).st_mtime_ns == stamp
    assert not os.path.exists(nested)
    assert d.entry() == d.expected_entry(home_win), d.entry()
    d.close_launchers(installed_win)
    assert run.wait(30) == 0


if __name__ == "__main__":
    d.main(test)
