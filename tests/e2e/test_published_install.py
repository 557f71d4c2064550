#!/usr/bin/env python3
"""A server tree written by sylvaran-publish is what the launcher installs:
publish the stand-in game as two versions, then let the real launcher (the
installed copy, under Wine and Xvfb) install the server's version with the
Enter key; every file of the build folder arrives intact. Republishing that
version with one file changed and one removed costs the next start exactly one
download, and the removed file goes.

Usage: test_published_install.py CROSS_BUILD_FOLDER (ctest passes it).
"""
import hashlib
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver  # noqa: E402

check = driver.check


def installed_files(folder):
    return {str(p.relative_to(folder)).replace("\\", "/"): p.read_bytes()
            for p in folder.rglob("*") if p.is_file() and p.name != "installed.txt"}


def test():
    build = driver.BUILD
    game = (build / "demo" / "sylva.exe").read_bytes()
    console = (build / "demo" / "sylva.console.exe").read_bytes()
    served = driver.Served("published")
    home = driver.Home("published")
    work = home.root / "builds"
    log = home.root / "publish.log"
    server = driver.win(served.path)

    shared = {"sylva.exe": game, "sylva.console.exe": console,
              "data/songs/first light.ogg": bytes(range(256)) * 300,
              "data/songs/root chant.ogg": b"\x01\x02" * 5000}
    first = {**shared, "data/levels/one.bin": b"level 1.4", "readme.txt": "Première version".encode()}
    second = {**shared, "data/levels/one.bin": b"level 1.5", "data/levels/two.bin": b"two",
              "readme.txt": "Deuxième version".encode()}
    driver.write_build(work / "1.4.0", first)
    driver.write_build(work / "1.5.0", second)
    notes = home.root / "notes.md"
    notes.write_text("Nouveautés\n- Deux niveaux.\n", encoding="utf-8")
    driver.publish(log, "version", "--server", server, "--version", "1.4.0", "--date", "2026-01-10",
                   driver.win(work / "1.4.0"))
    driver.publish(log, "version", "--server", server, "--version", "1.5.0", "--date", "2026-02-20",
                   "--notes", driver.win(notes), "--number", "3", driver.win(work / "1.5.0"))
    driver.publish(log, "server", "--server", server, "1.5.0")
    driver.publish(log, "verify", "--server", server)
    # Shared contents are stored once.
    distinct = {hashlib.sha256(c).hexdigest() for c in list(first.values()) + list(second.values())}
    stored = {p.name for p in (served.path / "files").iterdir()}
    check(stored == distinct, f"each content stored once: {len(stored)} stored, {len(distinct)} distinct")

    home.install_copy(build / "sylvaran-launcher.exe", served.url)
    report = home.root / "report.txt"
    driver.play_until_started(home, report)
    version = home.data / "versions" / "1.5.0"
    check(installed_files(version) == second, "the installed folder equals the build folder")
    check(report.read_text(encoding="utf-8").split("\n")[1] == driver.win(version),
          "the game started in its version folder")

    # Republish 1.5.0: one file changed, one removed.
    third = dict(second)
    third["data/levels/two.bin"] = b"two, fixed"
    del third["readme.txt"]
    driver.write_build(work / "1.5.0", third)
    driver.publish(log, "version", "--server", server, "--version", "1.5.0", "--date", "2026-02-21",
                   "--number", "4", driver.win(work / "1.5.0"))
    before = len(served.requests())
    driver.play_until_started(home, report)
    fetched = [r for r in served.requests()[before:] if r.startswith("files/")]
    check(fetched == ["files/" + hashlib.sha256(b"two, fixed").hexdigest()],
          f"only the changed file is fetched: {fetched}")
    check(installed_files(version) == third, "the folder follows the new manifest")
    record = (version / "installed.txt").read_text()
    check(record.startswith("version 4\n") and "readme.txt" not in record, f"record: {record!r}")

    served.remove()
    home.remove()


if __name__ == "__main__":
    driver.main(test)
