#!/usr/bin/env python3
"""The release job's Authenticode signature, end to end: a code-signing
certificate made here by a test authority, two launchers carrying a studio key
(the build's version and one a revision newer), each signed with osslsigncode
as the README's release job signs it. Each passes `osslsigncode verify`
against the test authority (and fails against another); the publisher reads
the key and the version of a signed exe and publishes it; the signed exe
self-installs from a download folder and starts; once the newer one is
published, the installed copy updates itself to those signed bytes (the
digest of launcher.txt is that of the signed file) and the new copy starts.

Usage: test_signed_exe.py CROSS_BUILD_FOLDER (ctest passes it).
"""
import hashlib
import pathlib
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver as d  # noqa: E402
from driver import check  # noqa: E402


def openssl(*args):
    subprocess.run(["openssl", *map(str, args)], check=True, capture_output=True, timeout=60)


def code_signing_certificate(folder):
    """A test authority and a studio certificate for code signing, as a
    certificate vendor would issue it."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", folder / "ca.key",
            "-out", folder / "ca.pem", "-days", "30", "-subj", "/CN=Sylvaran test code-signing authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", folder / "studio.key",
            "-out", folder / "studio.csr", "-subj", "/CN=Sylvaran test studio/O=Sylvaran")
    (folder / "studio.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", folder / "studio.csr", "-CA", folder / "ca.pem", "-CAkey",
            folder / "ca.key", "-CAcreateserial", "-out", folder / "studio.pem", "-days", "30",
            "-sha256", "-extfile", folder / "studio.ext")


def sign(folder, unsigned, signed):
    """Signs as the README's release job does (offline: no timestamp server)."""
    subprocess.run(["osslsigncode", "sign", "-certs", folder / "studio.pem", "-key", folder / "studio.key",
                    "-n", "Sylvaran", "-h", "sha256", "-in", unsigned, "-out", signed],
                   check=True, capture_output=True, timeout=60)


def verifies(exe, ca):
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", exe],
                          capture_output=True, text=True, timeout=60)
    return done.returncode == 0 and "Signature verification: ok" in done.stdout


def newer_revision(exe_bytes):
    """The same launcher with its file version one revision higher."""
    key = exe_bytes.index("VS_VERSION_INFO\0".encode("utf-16-le"))
    at = exe_bytes.index(struct.pack("<I", 0xFEEF04BD), key)
    ms, ls = struct.unpack_from("<II", exe_bytes, at + 8)
    patched = bytearray(exe_bytes)
    struct.pack_into("<I", patched, at + 12, ls + 1)
    return bytes(patched), "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, (ls & 0xFFFF) + 1)


def test():
    build = d.BUILD
    publisher = build / "tools" / "sylvaran-publish.exe"
    root = pathlib.Path(d.fresh_folder("signed-exe"))
    certs = root / "certs"
    certs.mkdir()
    code_signing_certificate(certs)
    log = root / "publish.log"

    # The studio's launchers: the key stamped in, then signed (a signature
    # covers the resources, so nothing changes the file after signing).
    key, point, keyed = d.keyed_launcher(root, log)
    newer, newer_version = newer_revision(keyed.read_bytes())
    (root / "newer.exe").write_bytes(newer)
    first, second = root / "signed.exe", root / "newer-signed.exe"
    sign(certs, keyed, first)
    sign(certs, root / "newer.exe", second)
    for exe in (first, second):
        check(verifies(exe, certs / "ca.pem"), f"{exe.name} verifies against the test authority")
        check(not verifies(exe, d.run_folder() / "certs" / "ca.pem"),
              f"{exe.name} does not verify against another authority")

    # A signed tree; the publisher reads the key and the version of the signed exe.
    served = d.Served("signed-exe")
    server = d.win(served.path)
    signing = ("--key", d.win(key))
    game = (build / "demo" / "sylva.exe").read_bytes()
    (root / "game").mkdir()
    (root / "game" / "sylva.exe").write_bytes(game)
    d.run_windows(publisher, "version", "--server", server, "--version", "1.5.0", *signing,
                  d.win(root / "game"), log=log)
    d.run_windows(publisher, "launcher", "--server", server, *signing, d.win(first), log=log)
    check(served.path.joinpath("sylvaran-launcher.exe").read_bytes() == first.read_bytes(),
          "the signed bytes are published")
    check(served.path.joinpath("launcher.txt").read_text().strip() ==
          hashlib.sha256(first.read_bytes()).hexdigest(), "launcher.txt has the signed file's digest")
    _, out = d.run_windows(publisher, "verify", "--server", server, "--public-keys", point, log=log)
    check("cohérent" in out, out)

    # The signed exe self-installs from a download folder and shows its window.
    appdata = root / "appdata"
    downloads = root / "downloads"
    appdata.mkdir()
    downloads.mkdir()
    download = downloads / "sylvaran-launcher.exe"
    shutil.copyfile(first, download)
    d.track(d.win(download))
    home = appdata / ".sylvaran"
    installed = home / "sylvaran-launcher.exe"
    installed_win = d.track(d.win(installed))
    d.install(download, str(appdata))
    check(installed.read_bytes() == first.read_bytes(), "the signed exe is the installed copy")
    d.close_launchers(installed_win)

    # The newer signed launcher published: the installed copy updates itself to it.
    (home / "launcher.cfg").write_text(f"url={served.url}\n")
    code, out = d.run_windows(publisher, "launcher", "--server", server, *signing, d.win(second),
                              log=log)
    check(newer_version in out, out)
    updating = d.Program(installed_win, str(appdata))
    check(updating.wait(60) == 0, "the updating copy did not end by itself")
    window = d.wait_launcher_window(installed_win)
    check(window["pid"] != updating.pid, window)
    check(installed.read_bytes() == second.read_bytes(), "the newer signed launcher is in place")
    check(verifies(installed, certs / "ca.pem"), "the updated copy still verifies")
    d.close_launchers(installed_win)
    served.remove()


if __name__ == "__main__":
    d.main(test)
