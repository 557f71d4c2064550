#!/usr/bin/env python3
"""A big file patched from its old bytes: the publisher writes the chunk index
of every big content, the real launcher installs a version, the version is
republished with a few places of its big file changed, and the next start
fetches only the index's parts and the changed chunks, by byte ranges, copying
the rest from the installed file; the file then holds the new bytes exactly,
and the log tells what was fetched and what was taken from the disk.

Usage: test_patch_install.py CROSS_BUILD_FOLDER (ctest passes it).
"""
import hashlib
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver  # noqa: E402

check = driver.check
SIZE = 12 << 20


def sent(served, since=0):
    """Bytes the server sent for each request of the folder, from line `since` on."""
    log = served.path / "sent.log"
    lines = log.read_text().splitlines()[since:] if log.exists() else []
    return [(line.rsplit(" ", 1)[0], int(line.rsplit(" ", 1)[1])) for line in lines]


def test():
    build = driver.BUILD
    game = (build / "demo" / "sylva.exe").read_bytes()
    rng = random.Random(20)
    pack = rng.randbytes(SIZE)
    patched = bytearray(pack)
    for at in (300_000, 5_000_000, 11_000_000):
        patched[at:at + 4096] = rng.randbytes(4096)
    patched = bytes(patched)
    old, new = hashlib.sha256(pack).hexdigest(), hashlib.sha256(patched).hexdigest()

    served = driver.Served("patch")
    home = driver.Home("patch")
    work = home.root / "builds"
    log = home.root / "publish.log"
    server = driver.win(served.path)
    driver.write_build(work / "2.0.0", {"sylva.exe": game, "data/game.pak": pack})
    driver.publish(log, "version", "--server", server, "--version", "2.0.0", "--date", "2026-03-01",
                   "--number", "1", driver.win(work / "2.0.0"))
    driver.publish(log, "server", "--server", server, "2.0.0")
    check((served.path / "files" / (old + ".chunks")).is_file(), "the big content has its index")
    check(not any(p.name.endswith(".chunks") and not p.name.startswith(old)
                  for p in (served.path / "files").iterdir()), "small contents have none")

    home.install_copy(build / "sylvaran-launcher.exe", served.url)
    report = home.root / "report.txt"
    driver.play_until_started(home, report)
    installed = home.data / "versions" / "2.0.0" / "data" / "game.pak"
    check(installed.read_bytes() == pack, "the big file installed whole")

    # Republished with three places of the big file changed.
    driver.write_build(work / "2.0.0", {"sylva.exe": game, "data/game.pak": patched})
    driver.publish(log, "version", "--server", server, "--version", "2.0.0", "--date", "2026-03-02",
                   "--number", "2", driver.win(work / "2.0.0"))
    driver.publish(log, "verify", "--server", server)
    before = len(sent(served))
    driver.play_until_started(home, report)
    check(installed.read_bytes() == patched, "the big file holds the new bytes")
    record = (home.data / "versions" / "2.0.0" / "installed.txt").read_text()
    check(f"file {new} {SIZE} data/game.pak" in record, f"the record names the new content: {record!r}")
    answers = sent(served, before)
    content = sum(n for path, n in answers if path.endswith("/files/" + new))
    index = sum(n for path, n in answers if path.endswith("/files/" + new + ".chunks") or
                path.endswith("/files/" + old + ".chunks"))
    check(0 < content <= 3 * 3 * 65536, f"only the changed chunks are fetched: {content} bytes")
    check(0 < index < 20000, f"and a small part of the indexes: {index} bytes")
    text = (home.data / "launcher.log").read_text(encoding="utf-8")
    line = [l for l in text.splitlines() if "partie de 2.0.0" in l][-1]
    check("du disque" in line and "data/game.pak" in line, f"the log tells what the patch did: {line!r}")

    served.remove()
    home.remove()


if __name__ == "__main__":
    driver.main(test)
