#!/usr/bin/env python3
"""Self-installation, end to end: the first run from a download folder whose
path holds blanks, a second run while the installed copy is open (refused, and
nothing changes), a run once it is closed (the installed copy is replaced), and
a start of the installed copy through a path in other letter case after the
uninstall entry was deleted by hand (no new installation; the entry is back)."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_env as s  # noqa: E402


def test():
    root = s.fresh_folder("install")
    appdata = os.path.join(root, "Roaming Data")
    downloads = os.path.join(root, "Mes telechargements", "Jeux du soir")
    os.makedirs(appdata)
    os.makedirs(downloads)
    download = os.path.join(downloads, "sylvaran-launcher.exe")
    shutil.copyfile(s.EXE, download)
    home = os.path.join(appdata, ".sylvaran") + "/"
    home_win = s.win(home)
    installed = os.path.join(home, "sylvaran-launcher.exe")
    installed_win = s.track(home_win + "sylvaran-launcher.exe")
    links = s.link_paths()

    # First run: copy, entry, shortcuts, the installed copy started and shown;
    # the installing process ends with 0 and never shows a window (install()).
    window = s.install(download, appdata)
    assert s.sha256(installed) == s.sha256(download)
    assert window["title"] == "Sylvaran - lanceur", window
    assert window["client"] == [1000, 520], window
    assert s.entry() == s.expected_entry(home_win), s.entry()
    s.check_links(home_win)
    assert not s.launcher_windows(s.win(download))

    # A newer download run while the installed copy is open: refused with the
    # error box, and nothing changes, neither while the box is up nor after.
    newer = os.path.join(downloads, "sylvaran-launcher (1).exe")
    with open(s.EXE, "rb") as f:
        build = f.read()
    with open(newer, "wb") as f:
        f.write(build + b"\0a newer build\0")
    s.track(s.win(newer))

    def state():
        return (s.sha256(installed), os.stat(installed).st_mtime_ns, s.entry(),
                [s.read_link(link) for link in links],
                [os.stat(s.unix(link)).st_mtime_ns for link in links])

    before = state()
    run = s.Started(s.win(newer), appdata)
    box = s.wait_box(run)
    assert s.box_text(box) == s.INSTALL_FAILED, box
    assert state() == before
    s.answer_box(box, ["Return"], s.win(newer))
    assert run.wait(30) == 0
    assert state() == before
    assert not s.launcher_windows(s.win(newer))
    assert len(s.launcher_windows(installed_win)) == 1

    # The same run once the installed copy is closed replaces it.
    s.close_launchers(installed_win)
    s.install(newer, appdata)
    assert s.sha256(installed) == s.sha256(newer)
    assert s.entry() == s.expected_entry(home_win)
    s.check_links(home_win)
    s.close_launchers(installed_win)

    # The entry deleted by hand comes back at the next start of the installed
    # copy. That start goes through other letter case (Wine reports the
    # module's path in its real case, so APPDATA is given in other case too,
    # which makes the data folder's path differ from the module's path by case
    # only): it is still the installed copy, shows its own window, and neither
    # installs again nor nests a data folder.
    s.delete_entry()
    assert s.entry() is None
    stamp = os.stat(installed).st_mtime_ns
    appdata_other_case = s.win(appdata).upper()
    run = s.Started((home_win + "Sylvaran-Launcher.EXE").upper(), None, appdata_win=appdata_other_case)
    found = s.wait_until(lambda: s.launcher_windows(installed_win) or s.boxes(pid=run.pid), 60,
                         "the installed copy's window (or a box)")
    assert found[0]["class"] == "sylvaran_launcher", found
    assert found[0]["pid"] == run.pid, "another process than the one started shows the window"
    assert os.stat(installed).st_mtime_ns == stamp
    assert not os.path.exists(os.path.join(home, ".sylvaran"))
    assert s.entry() == s.expected_entry(appdata_other_case + "\\.sylvaran\\"), s.entry()
    s.close_launchers(installed_win)
    assert run.wait(30) == 0


if __name__ == "__main__":
    s.main(test)
