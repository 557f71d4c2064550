#!/usr/bin/env python3
"""The real launcher against a server with a very long base URL, where one file
of a version is missing: the download fails, the window stays open, the status
line keeps the end of the sentence (the reason) in sight, and "launcher.log" in
the data folder holds the start, the catalogue load and the whole failure
sentence with the file's URL.

Usage: test_window_failure.py CROSS_BUILD_FOLDER (ctest passes it). The
screenshot of the failure is kept in $SYLVARAN_ARTIFACTS
(window-failed-download.png).
"""
import hashlib
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver  # noqa: E402

check = driver.check

WHITE, AMBER = (255, 255, 255), (255, 184, 89)
STATUS = (40, 466, 960, 488)


def text_columns(shot, band, reference):
    """The x of every column of `band` where `shot` differs from `reference`."""
    left, top, right, bottom = band
    return [x for x in range(left, right + 2)
            if any(shot.pixel(x, y) != reference.pixel(x, y) for y in range(top, bottom + 1))]


def test():
    build = driver.BUILD
    launcher = build / "sylvaran-launcher.exe"
    game = (build / "demo" / "sylva.exe").read_bytes()

    # A base URL of more than 200 characters, and a manifest path long enough
    # that the sentence naming it does not fit the status line either.
    served = driver.Served("mises-a-jour-du-studio-" + "tres-long-" * 18)
    song = "data/musique/" + "la-tres-longue-chanson-des-lucioles-" * 4 + "finale.ogg"
    missing = b"une chanson que le serveur n'a plus"
    served.publish("1.3.0", {"sylva.exe": game, song: missing}, date="2024-09-01")
    served.put("server.txt", "1.3.0\n")
    (served.path / "files" / hashlib.sha256(missing).hexdigest()).unlink()
    check(len(served.url) > 200, f"base URL of {len(served.url)} characters")

    home = driver.Home("window-failure")
    home.install_copy(launcher, served.url)
    app = driver.Program(driver.win(home.installed_exe()), home.appdata)
    try:
        app.wait_window()
        app.move(990, 510)
        driver.poll(lambda: app.screenshot().pixel(44, 154) == WHITE, 30, interval=0.3,
                    what="the list with the server's version chosen")
        idle = app.screenshot()

        app.double_click(200, 154 + 19)
        log = home.data / "launcher.log"
        driver.poll(lambda: log.exists() and "échec" in log.read_text(encoding="utf-8"), 60,
                    what="the failure in launcher.log")
        check(app.running(), "the launcher stays open after a failure")
        # Idle again (the play button has its outline back) and the status
        # line the same in two screenshots in a row: the failure is shown.
        seen = []

        def settled():
            s = app.screenshot()
            band = [s.pixel(x, y) for x in range(STATUS[0], STATUS[2] + 2) for y in range(STATUS[1], STATUS[3] + 1)]
            steady = bool(seen) and seen[-1] == band
            seen.append(band)
            return steady and s.pixel(700, 250) == AMBER
        driver.poll(settled, 20, interval=0.3, what="the failure on the status line")
        shot = app.screenshot("window-failed-download.png")

        # The sentence fills the line to its right end and no further: cut in
        # the middle, not at the end.
        columns = text_columns(shot, STATUS, idle)
        check(columns and columns[-1] >= 900, f"the status text ends at x {columns[-1] if columns else None}")
        check(columns[-1] <= STATUS[2] + 1, f"the status text runs past its line to x {columns[-1]}")

        lines = log.read_text(encoding="utf-8").splitlines()
        stamp = r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  "
        check(all(re.match(stamp, line) for line in lines), f"undated lines in {lines}")
        # The installed copy's path starts with %APPDATA%: no account name.
        check(any(re.match(stamp + r"démarrage du lanceur \d+\.\d+\.\d+\.\d+ depuis "
                           + re.escape("%APPDATA%\\.sylvaran\\sylvaran-launcher.exe") + ", serveur "
                           + re.escape(served.url) + r", Windows \d+\.\d+\.\d+", line) for line in lines),
              f"no start line in {lines}")
        check(any("catalogue : versions publiées 1, installées 0, serveur de jeu en 1.3.0" in line
                  for line in lines), f"no catalogue line in {lines}")
        url = served.url + "files/" + hashlib.sha256(missing).hexdigest()
        check(any(line.endswith(" ; échec pour " + song + " : " + url + " a répondu 404")
                  and "partie de 1.3.0 : " in line for line in lines), f"no failure line with the URL in {lines}")

        # Killed, then started again: the log says that the last run did not end.
        app.kill()
        app = driver.Program(driver.win(home.installed_exe()), home.appdata)
        app.wait_window()
        unended = "la dernière exécution du lanceur ne s'est pas terminée (lanceur ouvert)"
        driver.poll(lambda: unended in log.read_text(encoding="utf-8"), 30, what="the unended run in the log")
    finally:
        app.kill()
    served.remove()
    home.remove()


if __name__ == "__main__":
    driver.main(test)
