#!/usr/bin/env python3
"""The real launcher, run as the installed copy under Wine and Xvfb against the
test server: the window shows the list, answers the pointer and the keys, and a
double click on a version that is not installed downloads it, starts the game
and ends the launcher.

Usage: test_window.py CROSS_BUILD_FOLDER (ctest passes it). Screenshots are kept
in $SYLVARAN_ARTIFACTS (window.png, window-hover.png).
"""
import hashlib
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver  # noqa: E402

check = driver.check

REPO = pathlib.Path(__file__).resolve().parents[2]
WHITE, AMBER, BRONZE = (255, 255, 255), (255, 184, 89), (135, 101, 52)
# MSAA roles and states (oleacc.h).
ROLE_LIST, ROLE_BUTTON, ROLE_CHECKBOX = 0x21, 0x2B, 0x2C
UNAVAILABLE, SELECTED, CHECKED = 0x1, 0x2, 0x10


def slot_top(i):
    return 154 + 40 * i


def background_pixels(path):
    """The 24-bit bottom-up BMP as a function (x, y) -> (r, g, b)."""
    data = pathlib.Path(path).read_bytes()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert (width, abs(height), bits) == (1000, 520, 24), (width, height, bits)
    stride = (width * 3 + 3) & ~3

    def pixel(x, y):
        row = height - 1 - y if height > 0 else y
        b, g, r = data[offset + row * stride + x * 3: offset + row * stride + x * 3 + 3]
        return (r, g, b)

    return pixel


def record(files):
    """An installed.txt for `files` (path -> bytes), as the installer writes it."""
    lines = ["version 1"]
    for path in sorted(files):
        lines.append(f"file {hashlib.sha256(files[path]).hexdigest()} {len(files[path])} {path}")
    return "\n".join(lines) + "\n"


def test():
    build = driver.BUILD
    launcher = build / "sylvaran-launcher.exe"
    game = (build / "demo" / "sylva.exe").read_bytes()
    console = (build / "demo" / "sylva.console.exe").read_bytes()

    served = driver.Served("window")
    served.publish("1.1.0", {"sylva.exe": game, "sylva.console.exe": console, "data/notes.txt": b"1.1"},
                   date="2024-03-15")
    served.publish("1.2.0", {"sylva.exe": game, "sylva.console.exe": console, "data/notes.txt": b"1.2"},
                   date="2024-06-01")
    served.put("server.txt", "v1.2.0\r\n")

    home = driver.Home("window")
    home.install_copy(launcher, served.url)
    # An older version, installed here, that the server no longer lists.
    old = home.data / "versions" / "1.0.0"
    old.mkdir(parents=True)
    (old / "sylva.exe").write_bytes(game)
    (old / "installed.txt").write_text(record({"sylva.exe": game}))

    report = home.root / "report.txt"
    app = driver.Program(driver.win(home.installed_exe()), home.appdata,
                         env={"SYLVARAN_GAME_REPORT": driver.win(report)})
    try:
        x, y, width, height = app.wait_window()
        check((width, height) == (1000, 520), f"client area {width} x {height}")

        # The list arrives: three rows, the server's version (the first row) chosen.
        app.move(990, 510)
        shot = driver.poll(lambda: (lambda s: s if s.pixel(44, slot_top(0)) == WHITE else None)(app.screenshot()),
                           30, interval=0.3, what="the list with its selected row")
        shot = app.screenshot("window.png")
        check(shot.pixel(44, slot_top(0)) == WHITE, "selected row frame")
        # Version names (bold white) in the first three slots only.
        for i, shown in ((0, True), (1, True), (2, True), (3, False)):
            bright = sum(1 for px in range(56, 140) for py in range(slot_top(i) + 4, slot_top(i) + 34)
                         if sum(shot.pixel(px, py)) > 600)
            check((bright > 10) == shown, f"slot {i}: {bright} bright pixels")
        picture = background_pixels(REPO / "resources" / "background.bmp")
        for px, py in ((2, 2), (990, 140), (680, 500), (999, 519), (500, 112)):
            check(shot.pixel(px, py) == picture(px, py), f"background at {px},{py}: {shot.pixel(px, py)}")
        check(shot.pixel(40, 150) == BRONZE, "list panel frame")
        check(shot.pixel(700, 250) == AMBER, "play button outline (enabled, primary)")
        check(shot.pixel(700, 406) != WHITE and shot.pixel(700, 406) != AMBER, "uninstall button has no outline")
        # No progress bar and no counter with three rows.
        check(shot.pixel(500, 499) == picture(500, 499), "no progress bar")
        check(all(shot.pixel(px, py) == picture(px, py) for px in range(40, 660, 3) for py in range(442, 462)),
              "no list counter")

        # The pointer over the play button outlines it in white.
        app.move(800, 280)
        driver.poll(lambda: app.screenshot().pixel(701, 251) == WHITE, 10, interval=0.2,
                    what="the hover outline of the play button")
        app.screenshot("window-hover.png")
        app.move(990, 510)

        # What a screen reader reads from another process: the list, one item
        # per row named as it reads, the selection marked; the buttons.
        hwnd = [w for w in driver.windows() if w["pid"] == app.pid and w["class"] == "sylvaran_launcher"][0]["hwnd"]

        def reader():
            return {e["path"]: e for e in driver.helper("accessible", hwnd)}

        tree = reader()
        check((tree["2"]["role"], tree["2"]["name"]) == (ROLE_LIST, "Versions"), tree.get("2"))
        names = [tree[f"2/{i}"]["name"] for i in (1, 2, 3)]
        check(names == ["1.2.0, 2024-06-01, dernière, non téléchargée, rejoint le serveur",
                        "1.1.0, 2024-03-15, non téléchargée, ne rejoint pas le serveur",
                        "1.0.0, installée, ne rejoint pas le serveur"], names)
        check([bool(tree[f"2/{i}"]["state"] & SELECTED) for i in (1, 2, 3)] == [True, False, False], tree)
        check((tree["6"]["role"], tree["6"]["name"]) == (ROLE_BUTTON, "Installer et jouer"), tree.get("6"))
        check(tree["9"]["name"] == "Désinstaller cette version" and tree["9"]["state"] & UNAVAILABLE, tree.get("9"))
        check(tree["8"]["role"] == ROLE_CHECKBOX and not tree["8"]["state"] & CHECKED, tree.get("8"))

        # Keys move the selection.
        app.key("Down")
        driver.poll(lambda: app.screenshot().pixel(44, slot_top(1)) == WHITE, 10, interval=0.2,
                    what="the second row selected by the Down key")
        tree = reader()
        check([bool(tree[f"2/{i}"]["state"] & SELECTED) for i in (1, 2, 3)] == [False, True, False], tree)
        check(tree["5"]["name"] == "Version choisie : 1.1.0", tree.get("5"))
        app.key("Up")
        driver.poll(lambda: app.screenshot().pixel(44, slot_top(0)) == WHITE, 10, interval=0.2,
                    what="the first row selected again by the Up key")

        # Removing the installed 1.0.0, which the server does not list: the
        # confirmation box, cancelled first, then accepted; the row goes.
        app.click(200, slot_top(2) + 19)
        driver.poll(lambda: app.screenshot().pixel(44, slot_top(2)) == WHITE, 10, interval=0.2,
                    what="the third row selected by a click")
        app.click(800, 420)
        app.answer_box(app.wait_box(), ["Escape"])
        app.click(800, 420)
        # The window takes this click only once the first command is over.
        box = app.wait_box()
        check((old / "sylva.exe").exists(), "a cancelled removal keeps the version")
        app.answer_box(box, ["Return"])
        driver.poll(lambda: not old.exists(), 10, what="the version folder to go")
        shot = driver.poll(lambda: (lambda s: s if s.pixel(44, slot_top(1)) == WHITE else None)(app.screenshot()),
                           10, interval=0.2, what="the selection on the last remaining row")
        bright = sum(1 for px in range(56, 140) for py in range(slot_top(2) + 4, slot_top(2) + 34)
                     if sum(shot.pixel(px, py)) > 600)
        check(bright == 0, "the removed row is gone")
        app.click(200, slot_top(0) + 19)

        # A double click on 1.2.0 (not installed): download, start, close.
        app.double_click(200, slot_top(0) + 19)
        driver.poll(report.exists, 60, what="the game's report")
        lines = report.read_text(encoding="utf-8").split("\n")
        folder = driver.win(home.data / "versions" / "1.2.0")
        check(lines[1] == folder, f"game folder {lines[1]!r}")
        check(lines[2] == folder + "\\sylva.exe", f"game path {lines[2]!r}")
        check(lines[3] == "normal", f"build {lines[3]!r}")
        check(app.wait(30) == 0, "launcher exit code")
        version = home.data / "versions" / "1.2.0"
        check((version / "installed.txt").exists(), "installed.txt written")
        check((version / "data" / "notes.txt").read_bytes() == b"1.2", "data file installed")
        asked = served.requests()
        check("versions/1.2.0.txt" in asked, f"manifest fetched: {asked}")
    finally:
        app.kill()
    served.remove()
    home.remove()


if __name__ == "__main__":
    driver.main(test)
