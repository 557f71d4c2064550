#!/usr/bin/env python3
"""Signed releases end to end: a key made now by the Windows publisher, the
real launcher carrying its public key, a tree published and signed with it.
The installed launcher installs and starts the server's version from the
signed tree; against the same tree with that version's manifest changed after
signing (and pointing at a planted file), it fetches the manifest and its
signature, installs and deletes nothing, and starts the installed version as
offline.

Usage: test_signed_release.py CROSS_BUILD_FOLDER (ctest passes it).
"""
import hashlib
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver  # noqa: E402

check = driver.check


def wine(log, exe, *args):
    """Runs a Windows program of the build, its output into `log`; returns its
    standard output."""
    return driver.run_windows(exe, *args, log=log)[1]


def test():
    build = driver.BUILD
    publisher = build / "tools" / "sylvaran-publish.exe"
    game = (build / "demo" / "sylva.exe").read_bytes()
    served = driver.Served("signed")
    home = driver.Home("signed")
    log = home.root / "publish.log"
    server = driver.win(served.path)

    # The key, made at test time; only its public half leaves this folder.
    key, point, keyed = driver.keyed_launcher(home.root, log)

    work = home.root / "builds"
    files = {"sylva.exe": game, "data/level.bin": b"level 1.5" * 100}
    driver.write_build(work, files)
    wine(log, publisher, "version", "--server", server, "--version", "1.5.0", "--date",
         "2026-02-20", "--key", driver.win(key), driver.win(work))
    wine(log, publisher, "server", "--server", server, "--key", driver.win(key), "1.5.0")
    wine(log, publisher, "verify", "--server", server, "--public-keys", point)
    check((served.path / "versions" / "1.5.0.txt.sig").exists(), "the manifest is signed")

    # The signed tree installs and starts.
    home.install_copy(keyed, served.url)
    report = home.root / "report.txt"
    driver.play_until_started(home, report)
    version = home.data / "versions" / "1.5.0"
    for path, content in files.items():
        check((version / path).read_bytes() == content, f"{path} installed")
    check(any(r == "versions/1.5.0.txt.sig" for r in served.requests()),
          "the launcher fetched the manifest's signature")
    check("versions.txt" in (home.data / "sequences.txt").read_text(),
          "the accepted sequences are recorded")

    # The same tree, its manifest changed after signing: a planted file.
    planted = b"MZ planted"
    digest = hashlib.sha256(planted).hexdigest()
    served.put("files/" + digest, planted)
    manifest = (served.path / "versions" / "1.5.0.txt").read_text()
    served.put("versions/1.5.0.txt", manifest + f"file {digest} {len(planted)} data/planted.exe\n")
    report.unlink()
    before = {p: p.read_bytes() for p in version.rglob("*") if p.is_file()}
    seen = len(served.requests())
    # What is installed was checked when it was installed: it starts offline.
    driver.play_until_started(home, report)
    check("versions/1.5.0.txt.sig" in served.requests()[seen:], "the tampered manifest's signature fetched")
    log = (home.data / "launcher.log").read_text(encoding="utf-8")
    check("manifeste non utilisé (la signature de versions/1.5.0.txt est invalide)" in log,
          "the log says why the manifest was not used")
    fetched = [r for r in served.requests()[seen:] if r.startswith("files/")]
    check(fetched == [], f"nothing downloaded from the tampered tree: {fetched}")
    after = {p: p.read_bytes() for p in version.rglob("*") if p.is_file()}
    check(after == before, "the installed version is left as it was")

    served.remove()
    home.remove()


if __name__ == "__main__":
    driver.main(test)
