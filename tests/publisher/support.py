"""What the tests of sylvaran-publish share: running the program, the build
and server folders of a test, and the checks made apart from the program.

Each test file runs as: test_NAME.py [--emulator PROGRAM] PATH/TO/sylvaran-publish
[unittest arguments]. Each test works in a temporary folder of its own: a build
folder, a server folder written by the program, and checks of what it wrote
against digests computed here with hashlib. With --emulator (wine, for the
Windows build) the tests of Linux-only cases (links, special files,
permissions, terminals) are skipped.
"""

import functools
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

PUBLISH = []  # the command that runs the program, set from the command line


def emulated():
    """True when the program runs under an emulator (the Windows build under Wine)."""
    return len(PUBLISH) > 1


def native_only(test):
    @functools.wraps(test)
    def run_natively(self):
        if emulated():
            self.skipTest("a Linux-only case")
        test(self)
    return run_natively


GAME = {
    "sylva.exe": b"MZ game",
    "sylva.console.exe": b"MZ console",
    "data/Songs/first light.ogg": os.urandom(70000),
    "data/Songs/second.ogg": os.urandom(3000),
    "data/copy of game.bin": b"MZ game",  # same content as sylva.exe
    "data/empty.dat": b"",
    "Data2/sub/installed.txt": b"an ordinary file below the top",
    ".config/x": b"x",
}


def sha(data):
    return hashlib.sha256(data).hexdigest()


def run(*args, preexec=None, env=None):
    """Runs the program; returns (exit code, stdout, stderr) as text.

    The output goes to files, not pipes: under Wine, system programs started
    by the program may inherit its output and keep a pipe open long after it
    has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([*PUBLISH, *map(str, args)], stdout=out, stderr=err,
                              timeout=120, preexec_fn=preexec, env=env).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8"), err.read().decode("utf-8")


def run_json(*args):
    """Runs a command with --json: (exit code, the parsed object, stderr)."""
    code, out, err = run(*args, "--json")
    return code, json.loads(out), err


def version_resource(major, minor, build, revision):
    """The start of an executable's version resource, as a resource compiler
    writes it: header, UTF-16 key, padding, then the fixed block."""
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    words = [0xFEEF04BD, 0x00010000, major << 16 | minor, build << 16 | revision]
    return (b"\x5c\x03\x34\x00\x00\x00" + key + b"\0\0" +
            b"".join(w.to_bytes(4, "little") for w in words))


def launcher_exe(version=(1, 0, 0, 0), rest=b""):
    """The bytes of a stand-in launcher executable with this version resource."""
    return b"MZ launcher" + version_resource(*version) + rest


def write_tree(root, files):
    for path, data in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def snapshot(root):
    """Everything below root: folders, files with their bytes, links."""
    if not os.path.lexists(root):
        return None
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root)
            if os.path.islink(full):
                tree[rel] = ("link", os.readlink(full))
            elif os.path.isdir(full):
                tree[rel] = ("folder",)
            else:
                with open(full, "rb") as f:
                    tree[rel] = ("file", f.read())
    return tree


def server_manifest(number, files):
    """The manifest as the publisher writes it: file lines in byte order of
    their paths, the version line last (a text cut short has none)."""
    lines = []
    for path in sorted(files, key=lambda p: p.encode()):
        data = files[path]
        lines.append("file %s %d %s\n" % (sha(data), len(data), path))
    lines.append("version %d\n" % number)
    return "".join(lines).encode()


class Folders(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="publisher-")
        self.addCleanup(self.tmp.cleanup)
        self.root = self.tmp.name
        self.server = os.path.join(self.root, "server")
        self.builds = 0

    def build(self, files):
        self.builds += 1
        folder = os.path.join(self.root, "build%d" % self.builds)
        os.makedirs(folder)
        write_tree(folder, files)
        return folder

    def publish(self, version, files, *options):
        code, out, err = run("version", "--server", self.server, "--version", version,
                             *options, self.build(files))
        self.assertEqual(code, 0, err)
        return out, err

    def file(self, name, data):
        """Writes a file of the test's own (notes, a launcher) and returns its path."""
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, rel):
        with open(os.path.join(self.server, rel), "rb") as f:
            return f.read()

    def write(self, rel, data):
        with open(os.path.join(self.server, rel), "wb") as f:
            f.write(data)

    def contents(self):
        return sorted(os.listdir(os.path.join(self.server, "files")))

    def backdate(self, days):
        """Moves every date of the publisher's record `days` days back."""
        path = os.path.join(self.server, ".sylvaran-publish", "unused.txt")
        with open(path) as f:
            lines = [line.split() for line in f]
        with open(path, "w") as f:
            for kind, name, when in lines:
                f.write("%s %s %d\n" % (kind, name, int(when) - days * 86400))

    def assert_verifies(self):
        code, out, err = run("verify", "--server", self.server)
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn("cohérent", out)


def main():
    """Reads the program's command line, then runs the calling file's tests."""
    if len(sys.argv) > 2 and sys.argv[1] == "--emulator":
        PUBLISH.append(sys.argv.pop(2))
        sys.argv.pop(1)
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PUBLISH.append(os.path.abspath(sys.argv.pop(1)))
    unittest.main(module="__main__")
