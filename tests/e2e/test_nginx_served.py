#!/usr/bin/env python3
"""The README's nginx configuration serves a published tree as a CDN wants it,
and the launcher installs from it: a signed tree published by the Windows
publisher, served by nginx (Debian's nginx-light, started here on loopback over
HTTPS with the test certificate) with the README's own server block. Every file
that changes in place and its signature are "no-cache" (and revalidate to a
304), the contents under files/ are cached a year as immutable, the
publisher's own folder and a run's temporary files are refused; the installed
launcher (carrying the key) installs and starts the server's version from it.

Usage: test_nginx_served.py CROSS_BUILD_FOLDER (ctest passes it).
"""
import hashlib
import http.client
import os
import pathlib
import re
import socket
import ssl
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver  # noqa: E402
from driver import check  # noqa: E402

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
NO_CACHE = "no-cache"
IMMUTABLE = "public, max-age=31536000, immutable"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nginx_config(folder, port, certs, root):
    """The README's server block, put on loopback with the test certificate
    and this tree, inside the few lines nginx needs to run as a test's own."""
    block = re.search(r"```nginx\n(.*?)```", README.read_text(encoding="utf-8"), re.S).group(1)
    for pattern, line in ((r"listen 443 ", f"listen 127.0.0.1:{port} "),
                          (r"ssl_certificate +\S+;", f"ssl_certificate {certs / 'server.pem'};"),
                          (r"ssl_certificate_key +\S+;", f"ssl_certificate_key {certs / 'server.key'};"),
                          (r"root +\S+;", f"root {root};")):
        block, count = re.subn(pattern, line, block)
        check(count == 1, f"the README's nginx block has one {pattern!r}")
    temp = "".join(f"    {name}_temp_path {folder / name};\n"
                   for name in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    return (("user root;\n" if os.geteuid() == 0 else "") +  # workers read the test's 0700 folders
            f"daemon off;\npid {folder / 'nginx.pid'};\nerror_log {folder / 'error.log'};\n"
            "events { worker_connections 64; }\n"
            f"http {{\n    access_log {folder / 'access.log'};\n{temp}"
            "    types { text/plain txt sig md; application/octet-stream exe; }\n"
            "    default_type application/octet-stream;\n" + block + "}\n")


class Nginx:
    def __init__(self, folder, root):
        self.folder = folder
        self.port = free_port()
        certs = driver.run_folder() / "certs"
        (folder / "nginx.conf").write_text(nginx_config(folder, self.port, certs, root))
        self.process = subprocess.Popen(["nginx", "-p", str(folder), "-c", str(folder / "nginx.conf")],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(folder / "stderr.log", "wb"))
        self.context = ssl.create_default_context(cafile=str(certs / "ca.pem"))

        def listening():
            check(self.process.poll() is None,
                  "nginx ended: " + (folder / "stderr.log").read_text() +
                  ((folder / "error.log").read_text() if (folder / "error.log").exists() else ""))
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.port)) == 0
        driver.poll(listening, 20, what="nginx to listen")
        self.url = f"https://localhost:{self.port}/"

    def get(self, path, headers=None):
        """(status, Cache-Control, ETag, body) of a GET of `path`."""
        connection = http.client.HTTPSConnection("localhost", self.port, context=self.context,
                                                 timeout=20)
        try:
            connection.request("GET", "/" + path, headers=headers or {})
            answer = connection.getresponse()
            body = answer.read()
            return answer.status, answer.getheader("Cache-Control"), answer.getheader("ETag"), body
        finally:
            connection.close()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(20)


def test():
    build = driver.BUILD
    publisher = build / "tools" / "sylvaran-publish.exe"
    game = (build / "demo" / "sylva.exe").read_bytes()
    served = driver.Served("nginx")
    home = driver.Home("nginx")
    log = home.root / "publish.log"
    server = driver.win(served.path)

    # A signed tree with every kind of file: lists, manifest, notes, launcher, contents.
    key, point, keyed = driver.keyed_launcher(home.root, log)
    work = home.root / "builds"
    files = {"sylva.exe": game, "data/level.bin": b"level 1.5" * 100}
    driver.write_build(work, files)
    notes = home.root / "notes.md"
    notes.write_text("Nouveautés\n- Servi par nginx.\n", encoding="utf-8")
    signing = ("--key", driver.win(key))
    driver.run_windows(publisher, "version", "--server", server, "--version", "1.5.0", "--notes",
                       driver.win(notes), *signing, driver.win(work), log=log)
    driver.run_windows(publisher, "server", "--server", server, *signing, "1.5.0", log=log)
    driver.run_windows(publisher, "launcher", "--server", server, *signing, driver.win(keyed), log=log)
    driver.run_windows(publisher, "verify", "--server", server, "--public-keys", point, log=log)
    (served.path / "versions.txt.tmp").write_bytes(b"a run cut short")

    nginx = Nginx(pathlib.Path(driver.fresh_folder("nginx-run")), served.path)
    try:
        in_place = ["versions.txt", "server.txt", "launcher.txt", "versions/1.5.0.txt",
                    "versions/1.5.0.md", "sylvaran-launcher.exe"]
        signed = [p for p in in_place if p != "sylvaran-launcher.exe"]
        contents = ["files/" + hashlib.sha256(c).hexdigest() for c in files.values()]
        cases = ([(p, 200, NO_CACHE) for p in in_place] +
                 [(p + ".sig", 200, NO_CACHE) for p in signed] +
                 [(p, 200, IMMUTABLE) for p in contents] +
                 [(".sylvaran-publish/lock", 403, None), ("versions.txt.tmp", 403, None)])
        for path, status, cache in cases:
            got, control, etag, body = nginx.get(path)
            check((got, control) == (status, cache), f"{path}: {got} {control!r}, not {status} {cache!r}")
            if status == 200:
                check(body == (served.path / path).read_bytes(), f"{path}: the tree's bytes")
            if cache == NO_CACHE:
                # Revalidated each time: a cache asks again and is told it still holds the file.
                again, control, _, _ = nginx.get(path, {"If-None-Match": etag})
                check((again, control) == (304, NO_CACHE), f"{path} revalidated: {again} {control!r}")

        # The installed launcher, built with the key, installs from nginx and starts the game.
        home.install_copy(keyed, nginx.url)
        report = home.root / "report.txt"
        driver.play_until_started(home, report)
        version = home.data / "versions" / "1.5.0"
        for path, content in files.items():
            check((version / path).read_bytes() == content, f"{path} installed from nginx")
        access = (nginx.folder / "access.log").read_text()
        for path in ("versions.txt.sig", "versions/1.5.0.txt.sig", contents[0]):
            check(f"GET /{path} " in access, f"the launcher fetched {path} from nginx")
    finally:
        nginx.stop()
    served.remove()
    home.remove()


if __name__ == "__main__":
    driver.main(test)
