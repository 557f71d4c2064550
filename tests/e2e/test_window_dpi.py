#!/usr/bin/env python3
"""The real launcher on scaled displays: in a Wine prefix of its own whose DPI
is set to 96, 120, 144 and 192 in turn (HKCU\\Control Panel\\Desktop
LogPixels), on an Xvfb screen of its own large enough for 200 %, the window's
client area is 1000 x 520 scaled, the picture is the one drawn for that scale,
the texts read back (OCR), and clicks and the pointer land on the scaled
buttons and rows. The executable declares per-monitor DPI awareness (Wine
reports every program aware, so the manifest is read from the file).

Usage: test_window_dpi.py CROSS_BUILD_FOLDER (ctest passes it). Screenshots
window-96.png and window-192.png are kept in $SYLVARAN_ARTIFACTS.
"""
import difflib
import os
import pathlib
import subprocess
import sys
import unicodedata

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver  # noqa: E402

REPO = pathlib.Path(__file__).resolve().parents[2]
check = driver.check
WHITE, AMBER = (255, 255, 255), (255, 184, 89)
SCALES = (96, 120, 144, 192)


def scaled(v, dpi):
    """The launcher's rounding of logical pixels (layout.h)."""
    return (v * dpi + 48) // 96


def plain(text):
    """Lower case, accents and punctuation gone: what OCR is compared on."""
    text = unicodedata.normalize("NFKD", text.lower())
    return "".join(c if c.isalnum() else " " for c in text if not unicodedata.combining(c))


def read_text(shot, box, dpi):
    """Tesseract's French reading of `box` (logical pixels) of a screenshot:
    light text on a dark picture, so it is turned grey, negated and enlarged to
    about 300 % of the 96 DPI size first."""
    x0, y0, x1, y1 = (scaled(v, dpi) for v in box)
    crop = shot.path.with_name(shot.path.stem + f"-ocr-{box[0]}-{box[1]}.png")
    subprocess.run(["convert", str(shot.path), "-crop", f"{x1 - x0}x{y1 - y0}+{x0}+{y0}", "+repage",
                    "-colorspace", "Gray", "-negate", "-resize", f"{round(300 * 96 / dpi)}%", str(crop)],
                   check=True)
    out = subprocess.run(["tesseract", str(crop), "-", "-l", "fra", "--psm", "6"], capture_output=True,
                         text=True, check=True).stdout
    crop.unlink()
    return out


def reads(text, expected):
    """Whether every word of `expected` is in the OCR `text`, allowing one
    letter in seven to be misread."""
    words = plain(text).split()
    for want in plain(expected).split():
        if not any(difflib.SequenceMatcher(None, want, w).ratio() >= 0.85 for w in words):
            return False
    return True


class Display:
    """An Xvfb screen of 2400 x 1400 and a Wine prefix of this test's own
    (made as scripts/test makes the run's), put in place of the run's in this
    process's environment until `close`."""

    def __init__(self):
        self.folder = pathlib.Path(driver.fresh_folder("dpi"))
        self.saved = {k: os.environ.get(k) for k in ("WINEPREFIX", "DISPLAY")}
        ready = self.folder / "display"
        with open(ready, "w") as out:
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(out.fileno()), "-nolisten", "tcp", "-screen",
                                          "0", "2400x1400x24"], pass_fds=(out.fileno(),),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        driver.poll(lambda: ready.read_text().strip(), 20, "Xvfb to start")
        os.environ["DISPLAY"] = ":" + ready.read_text().strip().splitlines()[0]
        os.environ["WINEPREFIX"] = str(self.folder / "prefix")
        subprocess.run(["bash", "-c", f'. "{REPO}/scripts/sandbox.sh" && sandbox_prefix'], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=240)

    def set_dpi(self, dpi):
        subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                        "REG_DWORD", "/d", str(dpi), "/f"], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        # The DPI is read when the server starts.
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)

    def close(self):
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)
        self.xvfb.kill()
        self.xvfb.wait(10)
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def check_manifest(exe):
    data = exe.read_bytes()
    for declared in (b'<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>',
                     b'<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">'
                     b'PerMonitorV2, PerMonitor</dpiAwareness>'):
        check(declared in data, f"the manifest lacks {declared.decode()}")


def one_scale(dpi, home, pictures):
    def at(v):
        return scaled(v, dpi)

    def slot_top(i):
        return at(154 + 40 * i)

    app = driver.Program(driver.win(home.installed_exe()), home.appdata)
    try:
        _, _, width, height = app.wait_window()
        check((width, height) == (at(1000), at(520)), f"{dpi}: client area {width} x {height}")
        app.move(at(990), at(510))
        shot = driver.poll(lambda: (lambda s: s if s.pixel(at(44), slot_top(0)) == WHITE else None)(
            app.screenshot()), 30, interval=0.3, what=f"{dpi}: the list with its selected row")
        shot = app.screenshot(f"window-{dpi}.png" if dpi in (96, 192) else None)

        # The picture drawn for this scale, pixel for pixel where nothing is
        # drawn over it.
        if dpi in pictures:
            picture = pictures[dpi]
            for x, y in ((2, 2), (990, 140), (999, 519), (500, 112), (680, 500)):
                check(shot.pixel(at(x), at(y)) == picture.pixel(at(x), at(y)),
                      f"{dpi}: background at {x},{y}: {shot.pixel(at(x), at(y))} != {picture.pixel(at(x), at(y))}")

        # The texts read back.
        texts = [((40, 110, 660, 150), "Versions"),
                 ((40, 150, 660, 270), "1.2.0 1.1.0"),
                 ((700, 150, 960, 190), "Nouveautés"),
                 ((700, 205, 960, 245), "Version choisie 1.2.0"),
                 ((700, 250, 960, 310), "Installer et jouer"),
                 ((700, 322, 960, 362), "Jouer avec la console"),
                 ((700, 372, 960, 404), "Garder le lanceur ouvert"),
                 ((560, 60, 960, 90), "Le serveur est en version 1.2.0")]
        for box, expected in texts:
            seen = read_text(shot, box, dpi)
            check(reads(seen, expected), f"{dpi}: {expected!r} read as {seen!r}")

        # The pointer over the scaled play button outlines it in white; a click
        # on the scaled second row selects it; one on the scaled box ticks it.
        app.move(at(800), at(280))
        driver.poll(lambda: app.screenshot().pixel(at(700) + 1, at(250) + 1) == WHITE, 10, interval=0.2,
                    what=f"{dpi}: the hover outline of the play button")
        app.click(at(300), slot_top(1) + at(19))
        driver.poll(lambda: app.screenshot().pixel(at(44), slot_top(1)) == WHITE, 10, interval=0.2,
                    what=f"{dpi}: the second row selected by a click")
        app.click(at(709), at(388))
        driver.poll(lambda: app.screenshot().pixel(at(709), at(388)) == AMBER, 10, interval=0.2,
                    what=f"{dpi}: the keep-open tick")
        app.click(at(709), at(388))
    finally:
        driver.close_launchers(app.exe_win)
        app.kill()


def test():
    launcher = driver.EXE
    check_manifest(launcher)
    pictures = {96: driver.Screenshot(REPO / "resources" / "background.bmp")}
    for dpi in (144, 192):
        path = REPO / "resources" / f"background-{dpi}.png"
        if path.exists():
            pictures[dpi] = driver.Screenshot(path)
            check((pictures[dpi].width, pictures[dpi].height) == (scaled(1000, dpi), scaled(520, dpi)),
                  f"{path.name} is {pictures[dpi].width} x {pictures[dpi].height}")

    served = driver.Served("window-dpi")
    game = (driver.BUILD / "demo" / "sylva.exe").read_bytes()
    served.publish("1.1.0", {"sylva.exe": game}, date="2024-03-15")
    served.publish("1.2.0", {"sylva.exe": game}, date="2024-06-01")
    served.put("server.txt", "v1.2.0\r\n")
    home = driver.Home("window-dpi")
    home.install_copy(launcher, served.url)

    display = Display()
    try:
        for dpi in SCALES:
            display.set_dpi(dpi)
            one_scale(dpi, home, pictures)
    finally:
        display.close()


if __name__ == "__main__":
    driver.main(test, system=False)
