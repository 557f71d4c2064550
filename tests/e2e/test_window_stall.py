#!/usr/bin/env python3
"""The real launcher against a server that stalls: each file gives a piece's
worth at once, then a few bytes a second. While next to nothing arrives the
text beside the status line says so ("en attente du serveur…", the speed
fallen to what arrives), and Escape ends the run at once: the launcher stays
open, nothing starts, and the log says the run was cancelled.

Usage: test_window_stall.py CROSS_BUILD_FOLDER (ctest passes it). The
screenshot of the stall is kept in $SYLVARAN_ARTIFACTS (window-stall.png).
"""
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver  # noqa: E402
from test_window_dpi import plain, read_text  # noqa: E402  (the OCR of the window's texts)

check = driver.check

WHITE = (255, 255, 255)
STATUS = (40, 466, 960, 488)


def test():
    build = driver.BUILD
    launcher = build / "sylvaran-launcher.exe"
    game = (build / "demo" / "sylva.exe").read_bytes()

    served = driver.Served("stall")
    served.publish("1.3.0", {"sylva.exe": game, "data/niveaux.pak": os.urandom(600000)}, date="2024-09-01")
    served.put("server.txt", "1.3.0\n")
    # The lists and the manifest come at once; the contents stall.
    base = driver.HTTP_BASE + "_/unless/.txt/_/burst/70000/_/trickle/20/" + served.name + "/"

    home = driver.Home("window-stall")
    home.install_copy(launcher, base)
    report = home.root / "report.txt"
    app = driver.Program(driver.win(home.installed_exe()), home.appdata,
                         env={"SYLVARAN_GAME_REPORT": driver.win(report)})
    try:
        app.wait_window()
        app.move(990, 510)
        driver.poll(lambda: app.screenshot().pixel(44, 154) == WHITE, 30, interval=0.3,
                    what="the list with the server's version chosen")
        app.double_click(200, 154 + 19)

        def waiting():
            shot = app.screenshot()
            return shot if "en attente du serveur" in plain(read_text(shot, STATUS, 96)) else None
        driver.poll(waiting, 40, interval=0.5, what="the wait for the server on the status line")
        app.screenshot("window-stall.png")

        app.key("Escape")
        log = home.data / "launcher.log"
        driver.poll(lambda: log.exists() and "; annulé" in log.read_text(encoding="utf-8"), 20,
                    what="the cancel in launcher.log")
        check(app.running(), "the launcher stays open after a cancel")
        check(not report.exists(), "the game started after a cancel")
        line = [l for l in log.read_text(encoding="utf-8").splitlines() if "partie de 1.3.0" in l]
        check(line and line[-1].endswith(" ; annulé"), f"the run's line: {line}")
    finally:
        app.kill()
    served.remove()
    home.remove()


if __name__ == "__main__":
    driver.main(test)
