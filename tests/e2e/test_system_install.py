#!/usr/bin/env python3
"""Self-installation, end to end: the first run from a download folder whose
path holds blanks, a second run while the installed copy is open (refused, and
nothing changes), a second start of the installed copy itself (it ends and
brings the open window to the front), a run once it is closed (the installed copy is replaced), and
a start of the installed copy through a path in other letter case after the
uninstall entry was deleted by hand (no new installation; the entry is back)."""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402


def test():
    root = d.fresh_folder("install")
    appdata = os.path.join(root, "Roaming Data")
    downloads = os.path.join(root, "Mes telechargements", "Jeux du soir")
    os.makedirs(appdata)
    os.makedirs(downloads)
    download = os.path.join(downloads, "sylvaran-launcher.exe")
    shutil.copyfile(d.EXE, download)
    home = os.path.join(appdata, ".sylvaran") + "/"
    home_win = d.win(home)
    installed = os.path.join(home, "sylvaran-launcher.exe")
    installed_win = d.track(home_win + "sylvaran-launcher.exe")
    links = d.link_paths()

    # First run: copy, entry, shortcuts, the installed copy started and shown;
    # the installing process ends with 0 and never shows a window (install()).
    window = d.install(download, appdata)
    assert d.sha256(installed) == d.sha256(download)
    assert window["title"] == "Sylvaran - lanceur", window
    assert window["client"] == [1000, 520], window
    assert d.entry() == d.expected_entry(home_win), d.entry()
    d.check_links(home_win)
    assert not d.launcher_windows(d.win(download))

    # A newer download run while the installed copy is open: refused with the
    # error box, and nothing changes, neither while the box is up nor after.
    newer = os.path.join(downloads, "sylvaran-launcher (1).exe")
    with open(d.EXE, "rb") as f:
        build = f.read()
    with open(newer, "wb") as f:
        f.write(build + b"\0a newer build\0")
    d.track(d.win(newer))

    def state():
        return (d.sha256(installed), os.stat(installed).st_mtime_ns, d.entry(),
                [d.read_link(link) for link in links],
                [os.stat(d.unix(link)).st_mtime_ns for link in links])

    before = state()
    run = d.Program(d.win(newer), appdata)
    box = run.wait_box()
    assert d.box_text(box) == d.INSTALL_FAILED, box
    assert state() == before
    run.answer_box(box, ["Return"])
    assert run.wait(30) == 0
    assert state() == before
    assert not d.launcher_windows(d.win(newer))
    assert len(d.launcher_windows(installed_win)) == 1

    # A second start of the installed copy while it is open (a double
    # double-click): it ends with 0 at once, shows no window of its own and
    # changes nothing, and the open window comes to the front, over the
    # stand-in game's window put there first.
    game = d.Program(d.win(d.BUILD / "demo" / "sylva.exe"), appdata)
    d.poll(lambda: [w for w in d.visible_windows_of(game.pid) if w["foreground"]], 30,
           "the stand-in game's window in front")
    second = d.Program(installed_win, appdata)
    shown = []
    end = time.monotonic() + 30
    while second.running() and time.monotonic() < end:
        shown += d.launcher_windows(pid=second.pid)
    assert second.wait(30) == 0
    assert not shown, shown
    assert state() == before
    front = d.poll(lambda: [w for w in d.launcher_windows(installed_win) if w["foreground"]], 10,
                   "the open launcher's window in front")
    assert front[0]["pid"] == window["pid"], front
    game.kill()

    # The same run once the installed copy is closed replaces it.
    d.close_launchers(installed_win)
    d.install(newer, appdata)
    assert d.sha256(installed) == d.sha256(newer)
    assert d.entry() == d.expected_entry(home_win)
    d.check_links(home_win)
    d.close_launchers(installed_win)

    # The entry deleted by hand comes back at the next start of the installed
    # copy. That start goes through other letter case (Wine reports the
    # module's path in its real case, so APPDATA is given in other case too,
    # which makes the data folder's path differ from the module's path by case
    # only): it is still the installed copy, shows its own window, and neither
    # installs again nor nests a data folder.
    d.delete_entry()
    assert d.entry() is None
    stamp = os.stat(installed).st_mtime_ns
    appdata_other_case = d.win(appdata).upper()
    run = d.Program((home_win + "Sylvaran-Launcher.EXE").upper(), None, appdata_win=appdata_other_case)
    found = d.poll(lambda: d.launcher_windows(installed_win) or d.boxes(pid=run.pid), 60,
                         "the installed copy's window (or a box)")
    assert found[0]["class"] == "sylvaran_launcher", found
    assert found[0]["pid"] == run.pid, "another process than the one started shows the window"
    assert os.stat(installed).st_mtime_ns == stamp
    assert not os.path.exists(os.path.join(home, ".sylvaran"))
    wanted = d.expected_entry(appdata_other_case + "\\.sylvaran\\")
    d.poll(lambda: d.entry() == wanted, 20, "the uninstall entry written again")
    d.close_launchers(installed_win)
    assert run.wait(30) == 0


if __name__ == "__main__":
    d.main(test)
