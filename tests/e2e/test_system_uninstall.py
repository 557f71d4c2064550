#!/usr/bin/env python3
"""Uninstallation, end to end, after a real first run: "--uninstall" counts as
first argument and in lower case only; Cancel removes nothing; No keeps the
settings and removes the versions, the entry, both shortcuts and, after the
delay, the executable; Yes removes the whole data folder. The data folders'
paths hold blanks, '&' and '%', and their neighbours must survive. A launcher
open in the middle of a download is closed before anything is removed; one
that does not close keeps everything in place, and a box says why."""

import os
import pathlib
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d  # noqa: E402

STILL_OPEN = ("Désinstallation impossible : le lanceur est encore ouvert et rien n'a été supprimé. "
              "Ferme-le, puis réessaie.")


class Installed:
    """A launcher installed by a first run with an APPDATA named `appdata_name`,
    then closed, with two versions, settings and neighbours of its data folder."""

    def __init__(self, name, appdata_name):
        root = d.fresh_folder("uninstall", name)
        self.appdata = os.path.join(root, appdata_name)
        os.makedirs(self.appdata)
        downloads = os.path.join(root, "Telechargements")
        os.makedirs(downloads)
        download = os.path.join(downloads, "sylvaran-launcher.exe")
        shutil.copyfile(d.EXE, download)
        self.download_win = d.win(download)
        self.home = os.path.join(self.appdata, ".sylvaran") + "/"
        self.home_win = d.win(self.home)
        self.exe = os.path.join(self.home, "sylvaran-launcher.exe")
        self.exe_win = d.track(self.home_win + "sylvaran-launcher.exe")

        d.install(download, self.appdata)
        d.close_launchers(self.exe_win)
        with open(os.path.join(self.home, "launcher.cfg"), "w") as f:
            f.write("keepOpen=1\nurl=http://127.0.0.1:1/\n")
        for version in ("1.0.0", "0.9.0"):
            folder = os.path.join(self.home, "versions", version)
            os.makedirs(folder, exist_ok=True)
            for file in ("installed.txt", "sylva.exe"):
                with open(os.path.join(folder, file), "w") as f:
                    f.write("x")
        self.neighbours = [os.path.join(self.appdata, ".sylvaran voisin", "garde.txt"),
                           os.path.join(self.appdata, "garde.txt")]
        for path in self.neighbours:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("x")
        assert d.entry() == d.expected_entry(self.home_win)
        d.check_links(self.home_win)

    def installed_exe(self):
        return self.exe

    def untouched(self):
        return (d.entry() == d.expected_entry(self.home_win)
                and all(d.read_link(link) for link in d.link_paths())
                and os.path.exists(self.exe)
                and os.path.exists(os.path.join(self.home, "versions", "1.0.0", "sylva.exe"))
                and os.path.exists(os.path.join(self.home, "launcher.cfg")))

    def neighbours_kept(self):
        return all(os.path.exists(path) for path in self.neighbours)


def run_uninstall(installed, answers, exe_win=None):
    """Starts `exe_win` (by default the installed copy) with "--uninstall" and
    answers its boxes in turn: `answers` is a list of (expected text, keys).
    Returns its exit code; it shows no launcher window meanwhile, and when it
    is the installed copy, none of that copy is left open."""
    run = d.Program(exe_win or installed.exe_win, installed.appdata, args=["--uninstall"])
    for text, keys in answers:
        box = run.wait_box()
        assert d.box_text(box) == text, (d.box_text(box), text)
        assert not d.launcher_windows(pid=run.pid)
        run.answer_box(box, keys)
    code = run.wait(30)
    if exe_win is None:
        assert not d.launcher_windows(installed.exe_win)
    return code


def check_arguments():
    installed = Installed("arguments", "Roaming")
    for args in (["--Uninstall"], ["--UNINSTALL"], ["autre", "--uninstall"]):
        run = d.Program(installed.exe_win, installed.appdata, args=args)
        found = d.poll(lambda: d.launcher_windows(pid=run.pid) or d.boxes(pid=run.pid), 60,
                             f"a window or a box for {args}")
        assert found[0]["class"] == "sylvaran_launcher", (args, found)
        d.close_launchers(installed.exe_win)
        assert run.wait(30) == 0
        assert installed.untouched(), args


def check_cancel():
    installed = Installed("cancel", "Roaming Data")
    assert run_uninstall(installed, [(d.UNINSTALL_QUESTION, ["Escape"])]) == 0
    assert installed.untouched()
    assert installed.neighbours_kept()


def check_answer(name, appdata_name, everything):
    installed = Installed(name, appdata_name)
    # No is the default button; Tab moves to Yes. Not space to press it: under
    # Wine the box's text takes a space typed as the mnemonic of a path's "& ".
    keys = ["Tab", "Return"] if everything else ["Return"]
    assert run_uninstall(installed, [(d.UNINSTALL_QUESTION, ["Return"]),
                                     (d.settings_question(installed.home_win), keys)]) == 0
    # Done before the process ends: entry, shortcuts, versions.
    assert d.entry() is None
    for link in d.link_paths():
        assert not os.path.exists(d.unix(link)), link
    assert not os.path.exists(os.path.join(installed.home, "versions"))
    # After the delay: the executable, or the whole data folder.
    gone = installed.home if everything else installed.exe
    d.poll(lambda: not os.path.exists(gone), 30, f"{gone} removed")
    if not everything:
        with open(os.path.join(installed.home, "launcher.cfg")) as f:
            assert f.read() == "keepOpen=1\nurl=http://127.0.0.1:1/\n"
    assert installed.neighbours_kept()
    assert os.path.isdir(installed.appdata)


def check_open_launcher():
    installed = Installed("open", "Roaming")
    served = d.Served("uninstall-open")
    served.publish("2.0.0", {"sylva.exe": b"MZ game", "data/big.bin": bytes(200000)})
    served.put("server.txt", "2.0.0\n")
    # One byte a millisecond: the lists come in a moment, the big file would
    # take minutes.
    with open(os.path.join(installed.home, "launcher.cfg"), "w") as f:
        f.write(f"url={d.HTTP_BASE}_/trickle/1/{served.name}/\n")
    report = os.path.join(installed.appdata, "report.txt")
    app = d.play_first_row(installed, pathlib.Path(report))
    folder = os.path.join(installed.home, "versions", "2.0.0")
    d.poll(lambda: any(name.endswith("~") for _, _, names in os.walk(folder) for name in names), 60,
           "the download under way")

    assert run_uninstall(installed, [(d.UNINSTALL_QUESTION, ["Return"]),
                                     (d.settings_question(installed.home_win), ["Return"])]) == 0
    assert not app.running(), "the open launcher was closed first"
    assert not os.path.exists(os.path.join(installed.home, "versions"))
    assert d.entry() is None
    with open(os.path.join(installed.home, "launcher.log"), encoding="utf-8") as f:
        assert "désinstallation : le lanceur ouvert a été fermé" in f.read()
    d.poll(lambda: not os.path.exists(installed.exe), 30, f"{installed.exe} removed")
    assert not os.path.exists(os.path.join(installed.home, "versions")), "nothing wrote into versions again"
    assert not os.path.exists(report), "no game started"


def check_launcher_that_stays():
    installed = Installed("stays", "Roaming")
    # A stand-in for a launcher that does not answer: it holds this user's
    # lock and shows a launcher window that ignores a request to close.
    shutil.copyfile(d.BUILD / "tests" / "win32" / "hold_launcher.exe", installed.exe)
    ready = os.path.join(installed.appdata, "ready")
    holder = d.Program(installed.exe_win, installed.appdata, args=["user", "stays", d.win(ready)])
    d.poll(lambda: os.path.exists(ready), 30, "the open launcher's lock and window")

    # Run from the download folder: the installed copy is the one held open.
    assert run_uninstall(installed, [(d.UNINSTALL_QUESTION, ["Return"]),
                                     (d.settings_question(installed.home_win), ["Tab", "Return"]),
                                     (STILL_OPEN, ["Return"])],
                         exe_win=installed.download_win) == 0
    assert holder.running()
    assert installed.untouched()
    assert os.path.exists(os.path.join(installed.home, "versions", "0.9.0", "sylva.exe"))
    with open(os.path.join(installed.home, "launcher.log"), encoding="utf-8") as f:
        assert "désinstallation : le lanceur ouvert ne s'est pas fermé, rien n'est supprimé" in f.read()
    holder.kill()


def test():
    check_arguments()
    check_open_launcher()
    check_launcher_that_stays()
    check_cancel()
    check_answer("no", "Roaming Data & 100%", everything=False)
    check_answer("yes", "Roaming %SYLVARAN_NOT_SET% & Co", everything=True)


if __name__ == "__main__":
    d.main(test)
