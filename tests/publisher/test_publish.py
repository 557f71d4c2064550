#!/usr/bin/env python3
"""Tests of sylvaran-publish, driven as a game developer uses it.

Usage: test_publish.py [--emulator PROGRAM] PATH/TO/sylvaran-publish [unittest arguments]

Each test works in a temporary folder of its own: a build folder, a server
folder written by the program, and checks of what it wrote against digests
computed here with hashlib. With --emulator (wine, for the Windows build) the
tests of Linux-only cases (links, special files, permissions, terminals) are
skipped.
"""

import functools
import hashlib
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PUBLISH = []  # the command that runs the program, set from the command line
EMULATED = False


def native_only(test):
    @functools.wraps(test)
    def run_natively(self):
        if EMULATED:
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


def run(*args, preexec=None):
    """Runs the program; returns (exit code, stdout, stderr) as text.

    The output goes to files, not pipes: under Wine, system programs started
    by the program may inherit its output and keep a pipe open long after it
    has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([*PUBLISH, *map(str, args)], stdout=out, stderr=err,
                              timeout=120, preexec_fn=preexec).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8"), err.read().decode("utf-8")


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


class PublishTest(Folders):
    def test_published_tree_has_every_file_and_passes_verify(self):
        notes = "Nouveautés\n- une chanson\n".encode()
        notes_file = os.path.join(self.root, "notes.md")
        with open(notes_file, "wb") as f:
            f.write(notes)
        out, err = self.publish("1.4.12", GAME, "--date", "2024-05-17", "--notes", notes_file,
                                "--number", "7")
        self.assertEqual(err, "")  # no terminal, so no progress line
        self.assertIn("1.4.12", out)

        self.assertEqual(self.read("versions.txt"), b"1.4.12 2024-05-17\n")
        self.assertEqual(self.read("versions/1.4.12.txt"), server_manifest(7, GAME))
        self.assertEqual(self.read("versions/1.4.12.md"), notes)
        digests = sorted({sha(data) for data in GAME.values()})
        self.assertEqual(self.contents(), digests)
        for data in GAME.values():
            self.assertEqual(self.read("files/" + sha(data)), data)
        # The publisher's own folder holds the lock of the writing commands.
        self.assertEqual(sorted(os.listdir(self.server)),
                         [".sylvaran-publish", "files", "versions", "versions.txt"])
        self.assertEqual(os.listdir(os.path.join(self.server, ".sylvaran-publish")), ["lock"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.server, "versions"))),
                         ["1.4.12.md", "1.4.12.txt"])
        self.assert_verifies()

    def test_second_version_stores_each_shared_content_once(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        shared = os.stat(os.path.join(self.server, "files", sha(GAME["sylva.exe"])))
        second = dict(GAME)
        second["sylva.exe"] = b"MZ game, patched"
        second["data/new.ogg"] = os.urandom(500)
        out, _ = self.publish("1.1.0", second, "--date", "2024-02-03")
        self.assertIn("2 contenus nouveaux", out)

        every = set(GAME.values()) | set(second.values())
        self.assertEqual(self.contents(), sorted({sha(d) for d in every}))
        again = os.stat(os.path.join(self.server, "files", sha(GAME["sylva.exe"])))
        self.assertEqual((again.st_ino, again.st_mtime_ns), (shared.st_ino, shared.st_mtime_ns))
        self.assertEqual(self.read("versions.txt"), b"1.0.0 2024-01-02\n1.1.0 2024-02-03\n")
        self.assertEqual(self.read("versions/1.0.0.txt"), server_manifest(0, GAME))
        self.assertEqual(self.read("versions/1.1.0.txt"), server_manifest(0, second))
        self.assert_verifies()

    def test_publishing_again_replaces_the_version_in_place(self):
        notes_file = os.path.join(self.root, "notes.md")
        with open(notes_file, "wb") as f:
            f.write(b"first notes\n")
        self.publish("1.0.0", GAME, "--date", "2024-01-02", "--notes", notes_file)
        self.publish("2.0.0", GAME, "--date", "2024-03-04")
        changed = {"sylva.exe": b"MZ rebuilt", "sylva.console.exe": b"MZ console"}
        out, _ = self.publish("1.0.0", changed, "--date", "2024-01-05", "--number", "3")
        self.assertIn("à nouveau", out)
        self.assertEqual(self.read("versions.txt"), b"1.0.0 2024-01-05\n2.0.0 2024-03-04\n")
        self.assertEqual(self.read("versions/1.0.0.txt"), server_manifest(3, changed))
        self.assertEqual(self.read("versions/1.0.0.md"), b"first notes\n")  # kept
        self.assert_verifies()

    def test_a_version_listed_twice_by_hand_ends_on_one_line(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        self.write("versions.txt", b"1.0.0 2024-01-02\r\n\n0.9.0 2023-01-01\n1.0.0 2024-01-03")
        self.publish("1.0.0", GAME, "--date", "2024-06-07")
        self.assertEqual(self.read("versions.txt"), b"1.0.0 2024-06-07\n0.9.0 2023-01-01\n")

    def test_default_date_is_today(self):
        before = time.strftime("%Y-%m-%d")
        self.publish("1.0.0", GAME)
        after = time.strftime("%Y-%m-%d")
        line = self.read("versions.txt").decode()
        self.assertIn(line, ("1.0.0 %s\n" % before, "1.0.0 %s\n" % after))

    def test_server_version_and_launcher(self):
        self.publish("1.5.0", GAME, "--date", "2024-05-17")
        code, out, err = run("server", "--server", self.server, "1.5.0")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("server.txt"), b"1.5.0\n")

        for launcher in (b"MZ launcher one" * 1000, b"MZ launcher two"):
            exe = os.path.join(self.root, "built.exe")
            with open(exe, "wb") as f:
                f.write(launcher)
            code, out, err = run("launcher", "--server", self.server, exe)
            self.assertEqual(code, 0, err)
            self.assertEqual(self.read("sylvaran-launcher.exe"), launcher)
            self.assertEqual(self.read("launcher.txt"), (sha(launcher) + "\n").encode())
            self.assert_verifies()
        self.assertFalse([n for n in os.listdir(self.server) if n.endswith(".tmp")])


class RefusalTest(Folders):
    """Bad input: a clear message, a non-zero exit, the server untouched."""

    def setUp(self):
        super().setUp()
        notes_file = os.path.join(self.root, "old notes.md")
        with open(notes_file, "wb") as f:
            f.write(b"old notes\n")
        self.publish("1.0.0", GAME, "--date", "2024-01-02", "--notes", notes_file)
        code, _, err = run("server", "--server", self.server, "1.0.0")
        self.assertEqual(code, 0, err)

    def assert_refused(self, args, words, preexec=None):
        before = snapshot(self.server)
        code, out, err = run(*args, preexec=preexec)
        self.assertNotEqual(code, 0, out)
        self.assertTrue(err.startswith("sylvaran-publish : "), err)
        for w in (words,) if isinstance(words, str) else words:
            self.assertIn(w, err)
        self.assertEqual(snapshot(self.server), before, "server changed by %s" % (args,))

    def refuse_build(self, files, words, *options, version="1.1.0", preexec=None):
        folder = self.build(files)
        self.assert_refused(("version", "--server", self.server, "--version", version,
                             *options, folder), words, preexec)

    def test_bad_version_date_and_number(self):
        good = self.build({"sylva.exe": b"MZ"})
        cases = [
            (["--version", v], "n'est pas un numéro de version")
            for v in ("1.2", "1.2.3.4", "v1.2.3", "1.2.3-rc1", "10000.0.0", "1..3", "1.2.3 ")
        ] + [
            (["--version", "1.1.0", "--date", d], "n'est pas une date")
            for d in ("2024-13-01", "2024-02-30", "2023-02-29", "2024-00-10", "17/05/2024",
                      "2024-5-17", "2024-05-170", "0000-01-01")
        ] + [
            (["--version", "1.1.0", "--number", n], "numéro de manifeste")
            for n in ("-1", "1000000000", "7a", "+7")
        ] + [
            # One version, one spelling: players would see 01.5.0 beside 1.5.0.
            (["--version", v], "s'écrit " + plain)
            for v, plain in (("01.5.0", "1.5.0"), ("1.05.0", "1.5.0"), ("001.005.000", "1.5.0"),
                             ("1.5.00", "1.5.0"), ("0000.0.1", "0.0.1"))
        ]
        for options, words in cases:
            with self.subTest(options=options):
                self.assert_refused(("version", "--server", self.server, *options, good), words)

    def test_paths_the_launcher_would_refuse(self):
        names = ["é.txt", "a" * 100 + "/" + "b" * 100]  # the second is 201 bytes long
        if not EMULATED:  # names that Windows itself cannot hold
            names += ["a:b.txt", "what?.txt", "tab\t.txt", "back\\slash", "name.", "dir./x",
                      "ends with space "]
        cases = [({name: b"1"}, "serait refusé par le lanceur") for name in names] + [
            ({"installed.txt": b"1"}, "installed.txt"),
            ({"Installed.TXT": b"1"}, "Installed.TXT"),
            # A folder of that name: the launcher could never write its record.
            ({"installed.txt/x": b"1"}, ("installed.txt/x", "réserve")),
            ({"INSTALLED.txt/a/b.bin": b"1"}, ("INSTALLED.txt/a/b.bin", "réserve")),
            ({"Data.bin": b"1", "data.bin": b"2"}, "ne diffèrent que par la casse"),
            ({"Data/x": b"1", "data/X": b"2"}, "ne diffèrent que par la casse"),
            # A file and a folder: Windows can hold only one of them.
            ({"Data": b"1", "data/x": b"2"}, ("Data et data/x", "fichier et un dossier")),
            ({"Music/a": b"1", "music": b"2"}, ("music et Music/a", "fichier et un dossier")),
            ({"lib/Sub/deep/a": b"1", "lib/sub": b"2"}, ("lib/sub et lib/Sub/deep/a",)),
        ]
        if not EMULATED:  # Windows opens these as devices
            cases += [({name: b"1"}, "nomme un périphérique")
                      for name in ("aux.txt", "data/NUL/x", "Com1 .ogg")]
        for files, words in cases:
            with self.subTest(files=list(files)):
                self.refuse_build(dict(files, **{"sylva.exe": b"MZ"}), words)

    def test_every_bad_name_of_a_build_is_reported_in_one_run(self):
        bad = {"installed.txt/x": "réserve", "Data": "fichier et un dossier",
               "data/a": "fichier et un dossier", "é.ogg": "serait refusé",
               "songs/NUL.ogg": "périphérique"}
        folder = self.build(dict({name: b"1" for name in bad}, **{"sylva.exe": b"MZ",
                                                                    "fine/a.bin": b"ok"}))
        before = snapshot(self.server)
        code, out, err = run("version", "--server", self.server, "--version", "1.1.0", folder)
        self.assertEqual((code, out), (1, ""), err)
        lines = err.splitlines()
        self.assertTrue(all(line.startswith("sylvaran-publish : ") for line in lines), err)
        for name, reason in bad.items():
            with self.subTest(name=name):
                self.assertTrue([line for line in lines if name in line and reason in line], err)
        self.assertFalse([line for line in lines if "fine/a.bin" in line or "sylva.exe" in line])
        self.assertIn("4 défauts", lines[-1])  # Data and data/a are one clash
        self.assertEqual(snapshot(self.server), before)

    def test_a_build_without_the_game_needs_allow_no_game(self):
        files = {"data/a.bin": b"a", "Sylva.exe.bak": b"MZ"}
        self.refuse_build(files, ("sylva.exe", "--allow-no-game"))
        out, err = self.publish("1.1.0", files, "--allow-no-game")
        self.assertIn("attention", err)
        self.assertIn("sylva.exe", err)
        self.assertIn(b"data/a.bin", self.read("versions/1.1.0.txt"))
        # Windows finds Sylva.EXE when the launcher starts sylva.exe.
        out, err = self.publish("1.2.0", {"Sylva.EXE": b"MZ"})
        self.assertEqual(err, "")

    def test_a_path_of_exactly_200_bytes_is_published(self):
        path = "a" * 100 + "/" + "b" * 99
        self.publish("1.1.0", {"sylva.exe": b"MZ", path: b"long"})
        self.assertIn(path.encode(), self.read("versions/1.1.0.txt"))

    @native_only
    def test_links_special_and_missing_files(self):
        folder = self.build({"sylva.exe": b"MZ"})
        os.symlink("sylva.exe", os.path.join(folder, "link.exe"))
        self.assert_refused(("version", "--server", self.server, "--version", "1.1.0", folder),
                            "lien symbolique")
        os.remove(os.path.join(folder, "link.exe"))
        os.symlink(self.root, os.path.join(folder, "looped"))
        self.assert_refused(("version", "--server", self.server, "--version", "1.1.0", folder),
                            "lien symbolique")
        os.remove(os.path.join(folder, "looped"))
        os.mkfifo(os.path.join(folder, "pipe"))
        self.assert_refused(("version", "--server", self.server, "--version", "1.1.0", folder),
                            "n'est pas un fichier ordinaire")
        inside = os.path.join(folder, "server")
        code, _, err = run("version", "--server", inside, "--version", "1.1.0", folder + "/")
        self.assertEqual((code, os.path.exists(inside)), (1, False))
        self.assertIn("est dans le dossier de build", err)
        empty = os.path.join(self.root, "empty build")
        os.makedirs(os.path.join(empty, "only folders"))
        self.assert_refused(("version", "--server", self.server, "--version", "1.1.0", empty),
                            "ne contient aucun fichier")
        self.assert_refused(("version", "--server", self.server, "--version", "1.1.0",
                             os.path.join(self.root, "no such build")), "n'est pas un dossier")

    @native_only
    def test_unreadable_build_file(self):
        files = {"sylva.exe": b"MZ", "data/secret.bin": b"locked"}
        folder = os.path.join(self.root, "locked build")
        write_tree(folder, files)
        os.chmod(os.path.join(folder, "data/secret.bin"), 0)
        preexec = None
        if os.geteuid() == 0:
            # root reads a file of mode 000: run the program as nobody, who
            # can read everything else here but not that file.
            for folder_, dirs, files in os.walk(self.root):
                os.chmod(folder_, 0o755)
            os.chmod(self.root, 0o755)
            nobody = 65534

            def preexec():
                os.setgroups([])
                os.setgid(nobody)
                os.setuid(nobody)
        try:
            self.assert_refused(("version", "--server", self.server, "--version", "1.1.0",
                                 folder), ("impossible de lire", "data/secret.bin"), preexec)
        except subprocess.SubprocessError as e:  # no other user in this namespace
            self.skipTest("cannot run as another user here: %s" % e)

    def test_bad_notes(self):
        folder = self.build({"sylva.exe": b"MZ"})
        big = os.path.join(self.root, "big.md")
        with open(big, "wb") as f:
            f.write(b"x" * 1048576)
        latin1 = os.path.join(self.root, "latin1.md")
        with open(latin1, "wb") as f:
            f.write("Nouveautés\n".encode("latin-1"))
        cases = [
            (os.path.join(self.root, "missing.md"), "impossible de lire les notes"),
            (big, "1 048 575"),
            (latin1, "UTF-8"),
            (self.root, "n'est pas un fichier"),
        ]
        for notes, words in cases:
            with self.subTest(notes=notes):
                self.assert_refused(("version", "--server", self.server, "--version", "1.0.0",
                                     "--notes", notes, folder), words)

    def test_an_unreadable_versions_list_is_never_rewritten(self):
        self.write("versions.txt", b"1.0.0 2024-01-02\n1.1.0 2024/01/03\n")
        self.refuse_build({"sylva.exe": b"MZ"}, "versions.txt est illisible")
        self.assert_refused(("server", "--server", self.server, "1.0.0"), "illisible")

    def test_a_failure_at_the_last_write_puts_everything_back(self):
        # The temporary file of versions.txt cannot be made: contents, manifest
        # and notes are written by then and must all be taken back.
        os.mkdir(os.path.join(self.server, "versions.txt.tmp"))
        notes = os.path.join(self.root, "new notes.md")
        with open(notes, "wb") as f:
            f.write(b"new notes\n")
        changed = {"sylva.exe": b"MZ rebuilt", "data/new.bin": os.urandom(1000)}
        for version in ("1.0.0", "1.1.0"):  # replacing a version, adding one
            with self.subTest(version=version):
                self.refuse_build(changed, "versions.txt.tmp", "--notes", notes, version=version)
                self.assertEqual(self.read("versions/1.0.0.md"), b"old notes\n")

    def test_a_failure_among_the_contents_puts_everything_back(self):
        # The second of three new contents cannot be moved into place (a folder
        # holds its name): the first, already moved, is taken back and the
        # third's temporary copy removed.
        changed = {"sylva.exe": b"MZ", "data/a.bin": b"first", "data/b.bin": b"second",
                   "data/c.bin": b"third"}
        os.mkdir(os.path.join(self.server, "files", sha(b"second")))
        self.refuse_build(changed, ("files", sha(b"second"), "n'est pas un fichier"))

    def test_bad_server_version(self):
        # A line written by hand with a leading zero stays refused.
        self.write("versions.txt", b"1.0.0 2024-01-02\n01.0.0 2024-01-02\n")
        cases = [("v1.0.0", "n'est pas un numéro de version"),
                 ("1.0", "n'est pas un numéro de version"),
                 ("2.0.0", "n'est pas dans"),
                 ("01.0.0", "s'écrit 1.0.0")]
        for version, words in cases:
            with self.subTest(version=version):
                self.assert_refused(("server", "--server", self.server, version), words)
        empty = os.path.join(self.root, "new server")
        os.mkdir(empty)
        code, _, err = run("server", "--server", empty, "1.0.0")
        self.assertEqual((code, os.listdir(empty)), (1, []), err)

    def test_bad_launcher_file(self):
        big = os.path.join(self.root, "big.exe")
        with open(big, "wb") as f:
            f.truncate(67108864)
        empty = os.path.join(self.root, "empty.exe")
        open(empty, "wb").close()
        cases = [(os.path.join(self.root, "missing.exe"), "impossible de lire"),
                 (self.root, "impossible de lire"),
                 (empty, "est vide"),
                 (big, "67 108 863")]
        for exe, words in cases:
            with self.subTest(exe=exe):
                self.assert_refused(("launcher", "--server", self.server, exe), words)


class VerifyTest(Folders):
    def setUp(self):
        super().setUp()
        notes = os.path.join(self.root, "notes.md")
        with open(notes, "wb") as f:
            f.write("Nouveautés\n".encode())
        self.publish("1.0.0", GAME, "--date", "2024-01-02", "--notes", notes)
        second = dict(GAME, **{"sylva.exe": b"MZ second"})
        self.publish("1.1.0", second, "--date", "2024-02-03")
        self.exe = b"MZ launcher"
        exe = os.path.join(self.root, "launcher.exe")
        with open(exe, "wb") as f:
            f.write(self.exe)
        for args in (("server", "--server", self.server, "1.1.0"),
                     ("launcher", "--server", self.server, exe)):
            code, _, err = run(*args)
            self.assertEqual(code, 0, err)
        self.assert_verifies()

    def manifest_of(self, *paths):
        """A manifest giving each path the stored content of sylva.exe."""
        data = GAME["sylva.exe"]
        return b"version 1\n" + b"".join(b"file %s %d %s\n" % (sha(data).encode(), len(data),
                                                                p.encode()) for p in paths)

    def assert_faults(self, *expected):
        """verify fails with one line per fault: for each expected fault, one
        line names its file (the first word) and holds the other words."""
        before = snapshot(self.server)
        code, out, err = run("verify", "--server", self.server)
        self.assertEqual(code, 1, out + err)
        lines = out.splitlines()
        self.assertEqual(len(lines), len(expected), out)
        for words in expected:
            matching = [line for line in lines if words[0] in line]
            self.assertEqual(len(matching), 1, out)
            for w in words[1:]:
                self.assertIn(w, matching[0])
        self.assertEqual(snapshot(self.server), before)

    def test_a_content_deleted_or_changed_on_the_server_is_found(self):
        song = "files/" + sha(GAME["data/Songs/first light.ogg"])
        game = "files/" + sha(GAME["sylva.exe"])
        original = self.read(song)
        os.remove(os.path.join(self.server, song))
        self.assert_faults((song, "absent", "first light.ogg"))

        altered = bytearray(original)
        altered[12345] ^= 1
        self.write(song, bytes(altered))
        self.assert_faults((song, "altéré"))

        self.write(song, original[:-1])
        self.write(game, b"MZ game!")
        self.assert_faults((song, "69 999 octets au lieu de 70 000"), (game, "au lieu de"))

    def test_faults_of_lists_manifests_and_launcher(self):
        cases = [
            ("versions.txt", b"1.0.0 2024-01-02\n\n1.1.0 2024-2-3\n", [("versions.txt", "ligne 3")]),
            ("versions.txt", b"1.0.0 2024-01-02\n1.1.0 2024-02-03\n1.0.0 2024-01-02\n",
             [("versions.txt", "plusieurs fois")]),
            ("server.txt", b"1.2.0\n", [("server.txt", "1.2.0", "n'est pas dans")]),
            ("server.txt", b" 1.1.0\n", [("server.txt", "numéro de version")]),
            ("versions/1.1.0.txt", b"version 1\nfile xyz 1 a\n", [("versions/1.1.0.txt", "illisible")]),
            ("versions/1.1.0.txt", b"version 1\nfile %s 11 Installed.txt\n" % sha(b"a").encode(),
             [("versions/1.1.0.txt", "Installed.txt"), ("files/" + sha(b"a"), "absent")]),
            ("versions/1.0.0.md", "Nouveautés\n".encode("latin-1"), [("1.0.0.md", "UTF-8")]),
            # The rules the publisher applies to a build, met in a manifest.
            ("versions/1.1.0.txt", self.manifest_of("CON", "data/aux.ogg"),
             [("« CON »", "versions/1.1.0.txt", "périphérique"),
              ("data/aux.ogg", "versions/1.1.0.txt", "périphérique")]),
            ("versions/1.1.0.txt", self.manifest_of("installed.TXT/x"),
             [("versions/1.1.0.txt", "installed.TXT/x", "réserve")]),
            ("versions/1.1.0.txt", self.manifest_of("Data", "data/x"),
             [("versions/1.1.0.txt", "Data et data/x", "fichier et un dossier")]),
            ("versions.txt", b"1.0.0 2024-01-02\n1.1.0 2024-02-03\n01.1.0 2024-02-03\n",
             [("la version 01.1.0", "versions.txt", "s'écrit 1.1.0"),
              ("versions/01.1.0.txt", "absent")]),
            ("server.txt", b"1.01.0\n", [("s'écrit 1.1.0", "server.txt", "1.01.0"),
                                         ("n'est pas dans", "server.txt", "1.01.0")]),
            ("versions.txt", b"1.0.0 2024-01-02\n1.1.0 2024-02-30\n",
             [("versions.txt", "2024-02-30", "n'existe pas")]),
            ("launcher.txt", sha(self.exe).upper().encode(), [("launcher.txt", "empreinte")]),
            ("launcher.txt", sha(b"other").encode() + b"\n", [("sylvaran-launcher.exe", "empreinte")]),
            ("sylvaran-launcher.exe", b"MZ launcher, changed", [("sylvaran-launcher.exe", "empreinte")]),
        ]
        for rel, data, expected in cases:
            with self.subTest(file=rel, data=data):
                original = self.read(rel)
                self.write(rel, data)
                self.assert_faults(*expected)
                self.write(rel, original)
        for rel, words in (("versions/1.0.0.txt", "absent"), ("versions.txt", "absent"),
                           ("sylvaran-launcher.exe", "absent")):
            with self.subTest(removed=rel):
                original = self.read(rel)
                os.remove(os.path.join(self.server, rel))
                self.assert_faults((rel, words))
                self.write(rel, original)
        self.assert_verifies()


class CleanTest(Folders):
    def test_clean_removes_only_what_no_manifest_names(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        old = {"sylva.exe": b"MZ old only", "sylva.console.exe": b"MZ console"}
        self.publish("0.9.0", old, "--date", "2023-01-01")
        kept = {"sylva.exe": b"MZ unlisted", "sylva.console.exe": b"MZ console"}
        self.publish("0.8.0", kept, "--date", "2022-01-01")
        # 0.9.0 is withdrawn (line and manifest); 0.8.0 only loses its line.
        self.write("versions.txt", b"1.0.0 2024-01-02\n")
        os.remove(os.path.join(self.server, "versions/0.9.0.txt"))
        leftover = "files/" + sha(b"interrupted") + ".tmp"
        self.write(leftover, b"inter")
        self.write("files/README", b"not a content")

        code, out, err = run("clean", "--server", self.server)
        self.assertEqual(code, 0, err)
        self.assertIn("2 contenus inutilisés supprimés", out)
        names = {sha(d) for d in list(GAME.values()) + list(kept.values())} | {"README"}
        self.assertEqual(self.contents(), sorted(names))
        self.assert_verifies()

    def test_clean_removes_nothing_while_a_manifest_cannot_be_read(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        self.write("files/" + sha(b"unused"), b"unused")
        for rel, data in (("versions/0.5.0.txt", b"not a manifest\n"),
                          ("versions.txt", b"1.0.0 2024/01/02\n")):
            with self.subTest(broken=rel):
                before = snapshot(self.server)
                self.write(rel, data)
                code, _, err = run("clean", "--server", self.server)
                self.assertEqual(code, 1)
                self.assertIn("illisible", err)
                self.assertIn(sha(b"unused"), self.contents())
        self.assertEqual(run("clean", "--server", self.root)[0], 1)  # not a server folder

def version_resource(major, minor, build, revision):
    """The start of an executable's version resource, as a resource compiler
    writes it: header, UTF-16 key, padding, then the fixed block."""
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    words = [0xFEEF04BD, 0x00010000, major << 16 | minor, build << 16 | revision]
    return (b"\x5c\x03\x34\x00\x00\x00" + key + b"\0\0" +
            b"".join(w.to_bytes(4, "little") for w in words))


def der_length(n):
    return bytes([n]) if n < 128 else bytes([0x81, n])


def der_integer(raw):
    raw = raw.lstrip(b"\0") or b"\0"
    if raw[0] & 0x80:
        raw = b"\0" + raw
    return b"\x02" + der_length(len(raw)) + raw


def openssl_verifies(root, point_hex, path, sig_text, data):
    """Checks a signature file with the openssl command, apart from the
    publisher's own code: the message is composed here from the file's fields."""
    fields = dict(line.split(" ", 1) for line in sig_text.strip("\n").split("\n")[1:])
    message = ("sylvaran-signature 1\npath %s\nsequence %s\nexpires %s\nkey %s\nlauncher %s\n\n"
               % (path, fields["sequence"], fields["expires"], fields["key"],
                  fields.get("launcher", ""))).encode() + data
    rs = bytes.fromhex(fields["signature"])
    body = der_integer(rs[:32]) + der_integer(rs[32:])
    spki = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200") + \
        bytes.fromhex(point_hex)
    files = {"msg": message, "sig.der": b"\x30" + der_length(len(body)) + body, "pub.der": spki}
    for name, content in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(content)
    j = lambda n: os.path.join(root, n)  # noqa: E731
    subprocess.run(["openssl", "pkey", "-pubin", "-inform", "DER", "-in", j("pub.der"),
                    "-out", j("pub.pem")], check=True, capture_output=True)
    result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", j("pub.pem"), "-signature",
                             j("sig.der"), j("msg")], capture_output=True)
    return result.returncode == 0


class SigningTest(Folders):
    def new_key(self, name="key.pem"):
        path = os.path.join(self.root, name)
        code, out, err = run("key", "new", "--out", path)
        self.assertEqual(code, 0, err)
        point = out.strip()
        self.assertRegex(point, "^04[0-9a-f]{128}$")
        return path, point

    def signature(self, rel):
        with open(os.path.join(self.server, rel + ".sig"), encoding="ascii") as f:
            text = f.read()
        fields = dict(line.split(" ", 1) for line in text.strip("\n").split("\n")[1:])
        return text, fields

    def test_key_new_writes_a_private_pem_that_openssl_reads(self):
        path, point = self.new_key()
        with open(path) as f:
            pem = f.read()
        self.assertTrue(pem.startswith("-----BEGIN EC PRIVATE KEY-----\n"), pem[:40])
        # openssl finds the same public point in the file.
        der = subprocess.run(["openssl", "ec", "-in", path, "-pubout", "-outform", "DER"],
                             check=True, capture_output=True).stdout
        self.assertEqual(der[-65:].hex(), point)
        # A key is never written over, and the private half is never printed.
        code, out, err = run("key", "new", "--out", path)
        self.assertEqual(code, 1)
        self.assertIn("existe déjà", err)
        with open(path) as f:
            self.assertEqual(f.read(), pem)
        body = "".join(pem.split("\n")[1:-2])
        self.assertNotIn(body[:30], out + err)
        if not EMULATED:
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        # Keys written by openssl itself, in both of its forms, sign too.
        for form in (["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"],
                     ["ecparam", "-name", "prime256v1", "-genkey", "-noout"]):
            other = os.path.join(self.root, form[0] + ".pem")
            subprocess.run(["openssl", *form, "-out", other], check=True, capture_output=True)
            self.publish("1.0.0", GAME, "--key", other)
        code, out, err = run("key", "new", "--out", os.path.join(self.root, "no", "such", "k.pem"))
        self.assertEqual(code, 1, err)

    def test_every_written_file_is_signed_as_openssl_checks_it(self):
        key, point = self.new_key()
        notes = os.path.join(self.root, "notes.md")
        with open(notes, "wb") as f:
            f.write("Nouveautés\n".encode())
        self.publish("1.5.0", GAME, "--key", key, "--notes", notes, "--days", "10")
        first = self.signature("versions.txt")[1]
        env = dict(os.environ, SYLVARAN_SIGNING_KEY=key)
        code, _, err = subprocess_run(["server", "--server", self.server, "1.5.0"], env)
        self.assertEqual(code, 0, err)
        exe = os.path.join(self.root, "launcher.exe")
        with open(exe, "wb") as f:
            f.write(b"MZ" + b"\0" * 100 + version_resource(2, 3, 4, 5) + point.encode() + b"rest")
        code, _, err = run("launcher", "--server", self.server, "--key", key, exe)
        self.assertEqual(code, 0, err)

        now = time.time()
        for rel in ("versions/1.5.0.txt", "versions/1.5.0.md", "versions.txt", "server.txt",
                    "launcher.txt"):
            with self.subTest(rel=rel):
                text, fields = self.signature(rel)
                self.assertTrue(openssl_verifies(self.root, point, rel, text, self.read(rel)))
                self.assertFalse(openssl_verifies(self.root, point, rel, text,
                                                  self.read(rel) + b"\n"))
                self.assertEqual(fields["key"], hashlib.sha256(bytes.fromhex(point)).hexdigest()[:16])
                expires = time.mktime(time.strptime(fields["expires"], "%Y-%m-%dT%H:%M:%SZ"))
                expires -= time.timezone
                days = 10 if rel.startswith("versions") else 30
                self.assertAlmostEqual(expires, now + days * 86400, delta=300)
        # One command signs with one sequence; the next one with a higher.
        self.assertEqual(self.signature("versions/1.5.0.txt")[1]["sequence"], first["sequence"])
        self.assertGreater(int(self.signature("server.txt")[1]["sequence"]), int(first["sequence"]))
        self.assertGreater(int(self.signature("launcher.txt")[1]["sequence"]),
                           int(self.signature("server.txt")[1]["sequence"]))
        self.assertEqual(self.signature("launcher.txt")[1]["launcher"], "2.3.4.5")
        self.assertNotIn("launcher", self.signature("server.txt")[1])

        for args in (["--public-keys", point], ["--key", key]):
            code, out, err = run("verify", "--server", self.server, *args)
            self.assertEqual((code, err), (0, ""), out)
        code, out, _ = run("verify", "--server", self.server)
        self.assertEqual(code, 1)
        self.assertIn("les signatures ne sont pas vérifiées", out)

    def test_a_signed_tree_refuses_unsigned_writes(self):
        key, _ = self.new_key()
        self.publish("1.0.0", GAME, "--key", key)
        before = snapshot(self.server)
        exe = os.path.join(self.root, "launcher.exe")
        with open(exe, "wb") as f:
            f.write(b"MZ no version resource")
        for args in (["version", "--server", self.server, "--version", "1.1.0", self.build(GAME)],
                     ["server", "--server", self.server, "1.0.0"],
                     ["launcher", "--server", self.server, exe],
                     ["launcher", "--server", self.server, "--key", key, exe]):
            with self.subTest(args=args[0:3]):
                code, out, err = run(*args)
                self.assertEqual(code, 1, out)
                self.assertTrue("est signé" in err or "ressource de version" in err, err)
                self.assertEqual(snapshot(self.server), before)
        code, _, err = run("version", "--server", self.server, "--version", "1.1.0", "--key",
                           os.path.join(self.root, "missing.pem"), self.build(GAME))
        self.assertEqual(code, 1)
        self.assertEqual(snapshot(self.server), before)
        code, _, err = run("server", "--server", self.server, "--key", key, "--days", "0", "1.0.0")
        self.assertEqual(code, 1)
        self.assertIn("--days", err)

    def test_a_launcher_without_the_signing_key_is_refused(self):
        key, point = self.new_key()
        _, other = self.new_key("other.pem")
        self.publish("1.0.0", GAME, "--key", key)
        before = snapshot(self.server)
        exe = os.path.join(self.root, "launcher.exe")
        # Built without keys, or with others only: players would update to a
        # launcher that checks nothing, or that refuses the whole tree.
        for keys in (b"", other.encode() + b"\n"):
            with self.subTest(keys=keys[:8]):
                with open(exe, "wb") as f:
                    f.write(b"MZ" + version_resource(1, 1, 0, 0) + keys)
                code, out, err = run("launcher", "--server", self.server, "--key", key, exe)
                self.assertEqual(code, 1, out)
                self.assertIn("SYLVARAN_PUBLIC_KEYS", err)
                self.assertEqual(snapshot(self.server), before)
        with open(exe, "wb") as f:
            f.write(b"MZ" + version_resource(1, 1, 0, 0) + (other + "\n" + point + "\n").encode())
        code, _, err = run("launcher", "--server", self.server, "--key", key, exe)
        self.assertEqual(code, 0, err)

    def test_sign_renews_every_signature_and_refuses_a_changed_file(self):
        key, point = self.new_key()
        self.publish("1.0.0", GAME, "--key", key)
        self.publish("1.1.0", GAME, "--key", key)
        old = {rel: self.signature(rel)[1] for rel in ("versions.txt", "versions/1.0.0.txt")}
        code, out, err = run("sign", "--server", self.server, "--key", key, "--days", "3")
        self.assertEqual(code, 0, err)
        self.assertIn("3 fichiers signés", out)
        for rel in ("versions.txt", "versions/1.0.0.txt", "versions/1.1.0.txt"):
            fields = self.signature(rel)[1]
            self.assertGreater(int(fields["sequence"]), int(old["versions.txt"]["sequence"]))
            self.assertTrue(openssl_verifies(self.root, point, rel, self.signature(rel)[0],
                                             self.read(rel)))
        self.assertLess(self.signature("versions.txt")[1]["expires"],
                        old["versions.txt"]["expires"])  # 3 days instead of 30

        # Someone changed a manifest on the server: nothing is signed again.
        self.write("versions/1.0.0.txt", server_manifest(9, GAME))
        before = snapshot(self.server)
        code, _, err = run("sign", "--server", self.server, "--key", key)
        self.assertEqual(code, 1)
        self.assertIn("versions/1.0.0.txt a changé depuis sa dernière signature", err)
        self.assertEqual(snapshot(self.server), before)
        code, out, _ = run("verify", "--server", self.server, "--key", key)
        self.assertEqual(code, 1)
        self.assertIn("versions/1.0.0.txt.sig : ne correspond pas à versions/1.0.0.txt", out)

        # The signed bytes back in place: signing goes on.
        self.write("versions/1.0.0.txt", server_manifest(0, GAME))
        code, _, err = run("sign", "--server", self.server, "--key", key)
        self.assertEqual(code, 0, err)

        # A rotation: the new key signs over the old one's signatures.
        new_key, new_point = self.new_key("new.pem")
        code, _, err = run("sign", "--server", self.server, "--key", new_key)
        self.assertEqual(code, 0, err)
        code, out, _ = run("verify", "--server", self.server, "--public-keys", point)
        self.assertEqual(code, 1)
        self.assertIn("qui n'est pas donnée", out)
        code, out, err = run("verify", "--server", self.server, "--public-keys",
                             point + ";" + new_point)
        self.assertEqual((code, err), (0, ""), out)

    def plant(self, rel, data, sequence=None):
        """What someone with write access to the tree could add: a file, and
        beside it a well-formed signature file that no key signed."""
        self.write(rel, data)
        if sequence:
            self.write(rel + ".sig",
                       ("sylvaran-signature 1\nsequence %d\nexpires 2099-01-01T00:00:00Z\n"
                        "key 0123456789abcdef\nsignature %s\n" % (sequence, "ab" * 64)).encode())

    def scheduled_job(self, key, point):
        for args in (["verify", "--server", self.server, "--public-keys", point],
                     ["sign", "--server", self.server, "--key", key]):
            code, out, err = run(*args)
            self.assertEqual((code, err), (0, ""), out)

    def test_sign_gives_no_signature_to_a_planted_unlisted_manifest(self):
        key, point = self.new_key()
        self.publish("1.0.0", GAME, "--key", key)
        # A manifest for the next version, planted before the studio lists it:
        # signed now, it would be served in place of the real one later.
        for rel, sequence in (("versions/1.1.0.txt", None), ("versions/1.2.0.txt", 5)):
            self.plant(rel, server_manifest(0, {"sylva.exe": b"MZ planted"}), sequence)
        self.scheduled_job(key, point)
        self.assertFalse(os.path.exists(os.path.join(self.server, "versions/1.1.0.txt.sig")))
        self.assertFalse(openssl_verifies(self.root, point, "versions/1.2.0.txt",
                                          self.signature("versions/1.2.0.txt")[0],
                                          self.read("versions/1.2.0.txt")))
        # Listed by the studio later, it is signed as it publishes it.
        self.publish("1.1.0", GAME, "--key", key)
        self.assertTrue(openssl_verifies(self.root, point, "versions/1.1.0.txt",
                                         self.signature("versions/1.1.0.txt")[0],
                                         self.read("versions/1.1.0.txt")))

    def test_a_sequence_no_key_signed_does_not_raise_the_next_one(self):
        key, point = self.new_key()
        self.publish("1.0.0", GAME, "--key", key)
        first = int(self.signature("versions.txt")[1]["sequence"])
        # Near the limit, it would spend what is left, and then every signature
        # would carry a number no launcher reads.
        self.plant("versions/0.9.0.txt", server_manifest(0, GAME), 999999999999999998)
        for command, written in ((["sign", "--key", key], "versions.txt"),
                                 (["server", "--key", key, "1.0.0"], "server.txt")):
            with self.subTest(command=command[0]):
                code, _, err = run(command[0], "--server", self.server, *command[1:])
                self.assertEqual(code, 0, err)
                sequence = int(self.signature(written)[1]["sequence"])
                self.assertGreater(sequence, first)
                self.assertLess(sequence, first + 1000000)

    def test_verify_names_each_signature_fault(self):
        key, point = self.new_key()
        self.publish("1.0.0", GAME, "--key", key)
        exe = os.path.join(self.root, "launcher.exe")
        with open(exe, "wb") as f:
            f.write(b"MZ" + version_resource(1, 2, 0, 0) + point.encode())
        self.assertEqual(run("launcher", "--server", self.server, "--key", key, exe)[0], 0)
        text, fields = self.signature("versions.txt")
        self.write("versions.txt.sig", text.replace("expires " + fields["expires"],
                                                    "expires 2020-01-01T00:00:00Z").encode())
        self.write("versions/1.0.0.txt.sig", b"sylvaran-signature 1\nsequence 1\n")
        self.write("sylvaran-launcher.exe", b"MZ" + version_resource(1, 3, 0, 0))
        code, out, _ = run("verify", "--server", self.server, "--public-keys", point)
        self.assertEqual(code, 1)
        for line in ("versions.txt.sig : expirée depuis le 2020-01-01T00:00:00Z",
                     "versions.txt.sig : ne correspond pas à versions.txt",
                     "versions/1.0.0.txt.sig : illisible pour le lanceur",
                     "launcher.txt.sig : annonce le lanceur 1.2.0.0, sylvaran-launcher.exe est en "
                     "version 1.3.0.0"):
            self.assertIn(line, out)
        os.remove(os.path.join(self.server, "server.txt.sig")) if os.path.exists(
            os.path.join(self.server, "server.txt.sig")) else None
        os.remove(os.path.join(self.server, "versions/1.0.0.txt.sig"))
        code, out, _ = run("verify", "--server", self.server, "--public-keys", point)
        self.assertIn("versions/1.0.0.txt.sig : absent", out)
        code, out, _ = run("verify", "--server", self.server, "--public-keys", "04abc")
        self.assertIn("n'est pas une clé publique", out)


    def test_unpublish_clean_and_dry_run_keep_every_signature(self):
        key, point = self.new_key()
        notes = self.file("notes.md", b"notes\n")
        self.publish("0.9.0", dict(GAME, **{"sylva.exe": b"MZ old"}), "--key", key, "--notes", notes)
        self.publish("1.0.0", GAME, "--key", key)
        self.assertEqual(run("server", "--server", self.server, "--key", key, "1.0.0")[0], 0)
        before = snapshot(self.server)
        code, result, err = run_json("version", "--server", self.server, "--version", "1.1.0",
                                     "--key", key, "--dry-run", self.build(GAME))
        self.assertEqual(code, 0, err)
        written = [c["path"] for c in result["changes"] if c["action"] == "write"]
        self.assertEqual(written, ["versions/1.1.0.txt", "versions/1.1.0.txt.sig", "versions.txt",
                                   "versions.txt.sig"])
        self.assertEqual(snapshot(self.server), before)

        code, _, err = run("unpublish", "--server", self.server, "0.9.0")
        self.assertEqual(code, 1)
        self.assertIn("est signé", err)
        self.assertEqual(snapshot(self.server), before)
        code, _, err = run("unpublish", "--server", self.server, "--key", key, "0.9.0")
        self.assertEqual(code, 0, err)
        self.assertTrue(openssl_verifies(self.root, point, "versions.txt",
                                         self.signature("versions.txt")[0], self.read("versions.txt")))
        self.backdate(8)
        code, out, err = run("clean", "--server", self.server)
        self.assertEqual(code, 0, err)
        self.assertIn("1 version retirée effacée", out)
        self.assertEqual(sorted(os.listdir(os.path.join(self.server, "versions"))),
                         ["1.0.0.txt", "1.0.0.txt.sig"])
        code, out, err = run("verify", "--server", self.server, "--public-keys", point)
        self.assertEqual((code, err), (0, ""), out)
        code, result, err = run_json("sign", "--server", self.server, "--key", key)
        self.assertEqual((code, result["signed"]), (0, ["versions/1.0.0.txt", "versions.txt",
                                                        "server.txt"]), err)
        self.assertEqual(result["key"], hashlib.sha256(bytes.fromhex(point)).hexdigest()[:16])


def subprocess_run(args, env):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([*PUBLISH, *args], stdout=out, stderr=err, timeout=120,
                              env=env).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8"), err.read().decode("utf-8")


class InterfaceTest(Folders):
    def test_help_of_every_command(self):
        for command in ([], ["version"], ["server"], ["launcher"], ["verify"], ["clean"],
                        ["unpublish"], ["list"], ["diff"], ["key"], ["sign"]):
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    code, out, err = run(*command, flag)
                    self.assertEqual((code, err), (0, ""))
                    self.assertTrue(out.startswith("Utilisation : sylvaran-publish " +
                                                   (command[0] if command else "")), out)
                    self.assertIn("Options" if command else "Commandes", out)

    def test_misuse_exits_with_2(self):
        cases = [(), ("publish",), ("verify",), ("verify", "--server"),
                 ("verify", "--server", "a", "--server", "b"), ("verify", "--server", "a", "x"),
                 ("version", "--server", "a", "build"), ("version", "--server", "a",
                                                         "--version", "1.0.0"),
                 ("server", "--server", "a", "--date", "2024-01-01", "1.0.0"),
                 ("verify", "--server="),
                 ("diff", "--server", "a", "1.0.0"), ("diff", "--server", "a", "1.0.0", "1.1.0", "x"),
                 ("unpublish", "--server", "a"), ("list", "--server", "a", "--dry-run"),
                 ("clean", "--server", "a", "--keep-days", "x"), ("clean", "--server", "a", "--keep-days", "-1"),
                 ("server", "--server", "a", "--wait", "1.5", "1.0.0"),
                 ("version", "--server", "a", "--version", "1.0.0", "--dry-run=yes", "build"),
                 ("verify", "--server", "a", "--json", "--json"),
                 ("verify", "--server", "a", "--check")]
        for args in cases:
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertIn("--help", err)

    @native_only
    def test_progress_line_only_on_a_terminal(self):
        build = self.build(GAME)
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([*PUBLISH, "version", "--server", self.server, "--version",
                                  "1.0.0", build], stdout=subprocess.PIPE, stderr=slave)
            os.close(slave)
            shown = b""
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.5)
                if ready:
                    try:
                        piece = os.read(master, 65536)
                    except OSError:  # the program ended and closed the terminal
                        break
                    if not piece:
                        break
                    shown += piece
                elif p.poll() is not None:
                    break
            self.assertEqual(p.wait(timeout=60), 0)
            p.stdout.close()
        finally:
            os.close(master)
        text = shown.decode("utf-8")
        self.assertIn("\rCalcul des empreintes : ", text)
        self.assertIn("Copie des contenus : ", text)
        self.assertIn("fichiers", text)
        # With stderr a pipe, as in every other test here, nothing is shown.
        code, _, err = run("verify", "--server", self.server)
        self.assertEqual((code, err), (0, ""))



def run_json(*args):
    """Runs a command with --json: (exit code, the parsed object, stderr)."""
    code, out, err = run(*args, "--json")
    return code, json.loads(out), err


class RepublishTest(Folders):
    """What publishing a version again keeps, checks and cleans up."""

    def notes(self, text):
        return self.file("notes%d.md" % self.builds, text.encode())

    def test_left_out_options_keep_what_was_published(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02", "--number", "7",
                     "--notes", self.notes("first\n"))
        changed = dict(GAME, **{"sylva.exe": b"MZ rebuilt"})
        out, _ = self.publish("1.0.0", changed)
        for words in ("date gardée", "numéro 7 gardé", "notes gardées"):
            self.assertIn(words, out)
        self.assertEqual(self.read("versions.txt"), b"1.0.0 2024-01-02\n")
        self.assertEqual(self.read("versions/1.0.0.txt"), server_manifest(7, changed))
        self.assertEqual(self.read("versions/1.0.0.md"), b"first\n")
        # Each option given replaces only its own part.
        out, _ = self.publish("1.0.0", changed, "--number", "8")
        self.assertNotIn("numéro", out)
        self.assertEqual(self.read("versions.txt"), b"1.0.0 2024-01-02\n")
        self.assertEqual(self.read("versions/1.0.0.txt"), server_manifest(8, changed))
        self.publish("1.0.0", changed, "--date", "2024-03-04", "--notes", self.notes("second\n"))
        self.assertEqual(self.read("versions.txt"), b"1.0.0 2024-03-04\n")
        self.assertEqual(self.read("versions/1.0.0.txt"), server_manifest(8, changed))
        self.assertEqual(self.read("versions/1.0.0.md"), b"second\n")
        code, out, _ = run("version", "--help")
        self.assertIn("celui\n                      déjà publié", out)

    def test_a_damaged_content_is_rewritten_when_republished(self):
        song = GAME["data/Songs/first light.ogg"]
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        self.publish("1.1.0", dict(GAME, **{"sylva.exe": b"MZ 1.1"}), "--date", "2024-02-03")
        stored = os.path.join(self.server, "files", sha(song))
        manifest = os.path.join(self.server, "versions", "1.1.0.txt")
        damaged = bytearray(song)
        damaged[1000] ^= 0xFF
        cases = [
            # (bytes on the server, modified after the manifests?, options, rewritten?)
            (bytes(damaged), True, (), True),       # changed in place after publishing
            (bytes(damaged), False, (), False),     # looks untouched: trusted, as launchers do
            (bytes(damaged), False, ("--check",), True),
            (song[:-1], False, (), True),           # wrong size: always seen
            (song, False, ("--check",), False),     # intact: left alone
        ]
        for data, newer, options, rewritten in cases:
            with self.subTest(size=len(data), newer=newer, options=options):
                with open(stored, "wb") as f:
                    f.write(data)
                when = os.stat(manifest).st_mtime + (60 if newer else -60)
                os.utime(stored, (when, when))
                out, _ = self.publish("1.1.0", dict(GAME, **{"sylva.exe": b"MZ 1.1"}), *options)
                self.assertEqual("1 contenu abîmé réécrit" in out, rewritten, out)
                self.assertIn("0 contenu nouveau", out)
                self.assertEqual(self.read("files/" + sha(song)), song if rewritten else data)
                if rewritten:
                    self.assert_verifies()
                with open(stored, "wb") as f:  # intact again for the next case
                    f.write(song)

    def test_temporary_files_of_a_killed_run_are_removed_by_the_next_writing_command(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        exe = self.file("launcher.exe", b"MZ launcher")
        leftovers = ["versions/1.0.0.txt.tmp", "versions/2.0.0.md.tmp", "versions.txt.tmp",
                     "versions.txt.sig.tmp", "versions/1.0.0.txt.sig.tmp",
                     "server.txt.tmp", "launcher.txt.tmp", "sylvaran-launcher.exe.tmp",
                     "files/" + sha(b"cut") + ".tmp", ".sylvaran-publish/unused.txt.tmp"]
        foreign = ["versions/notes.tmp", "files/README.tmp", "other.txt.tmp"]  # not ours: kept
        commands = [("server", "--server", self.server, "1.0.0"),
                    ("launcher", "--server", self.server, exe),
                    ("version", "--server", self.server, "--version", "1.0.0", self.build(GAME)),
                    ("clean", "--server", self.server)]
        for args in commands:
            with self.subTest(command=args[0]):
                for rel in leftovers + foreign:
                    self.write(rel, b"partial")
                code, out, err = run(*args)
                self.assertEqual(code, 0, err)
                for rel in leftovers:
                    self.assertFalse(os.path.exists(os.path.join(self.server, rel)), rel)
                for rel in foreign:
                    self.assertEqual(self.read(rel), b"partial")
                self.assert_verifies()

    @native_only
    def test_a_build_folder_given_as_a_link(self):
        folder = self.build(GAME)
        link = os.path.join(self.root, "latest")
        os.symlink(folder, link)
        for given in (link, link + "/"):
            with self.subTest(given=given):
                code, _, err = run("version", "--server", self.server, "--version", "1.0.0",
                                   "--date", "2024-01-02", given)
                self.assertEqual(code, 0, err)
                self.assertEqual(self.read("versions/1.0.0.txt"), server_manifest(0, GAME))
        # Links inside the folder are still refused.
        os.symlink("sylva.exe", os.path.join(folder, "game.exe"))
        code, _, err = run("version", "--server", self.server, "--version", "1.0.0", link)
        self.assertEqual(code, 1)
        self.assertIn("game.exe est un lien symbolique", err)

    def test_markdown_in_the_notes_is_named_line_by_line(self):
        notes = ("Nouveautés de la 1.1\n"
                 "- deux chansons, dont data/first_light.ogg\n"  # an underscore in a name
                 "• un mode_entraînement\n"
                 "# Corrections\n"
                 "* la **pause** tient\n"
                 "12. voir [le site](https://example.org)\n"
                 "- un _vrai_ accent\n")
        out, err = self.publish("1.1.0", GAME, "--notes", self.notes(notes))
        warnings = [line for line in err.splitlines() if "attention" in line]
        self.assertEqual(len(warnings), 4, err)
        expected = {4: ["« # »"], 5: ["« ** »", "« * »"], 6: ["« [...](...) »", "« 1. »"],
                    7: ["« _ »"]}
        for (number, marks), line in zip(sorted(expected.items()), warnings):
            self.assertIn("ligne %d des notes" % number, line)
            for mark in marks:
                self.assertIn(mark, line)
        self.assertEqual(self.read("versions/1.1.0.md"), notes.encode())  # published anyway
        _, err = self.publish("1.2.0", GAME, "--notes", self.notes("Titre\n- élément\n\nAutre titre\n"))
        self.assertEqual(err, "")


class LockTest(Folders):
    """One writing command at a time on a server folder."""

    def test_parallel_publications_keep_every_line(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        count = 8
        builds = [self.build(dict(GAME, **{"sylva.exe": b"MZ %d" % i})) for i in range(count)]
        runs = []
        for i, folder in enumerate(builds):
            out = tempfile.TemporaryFile()
            runs.append((out, subprocess.Popen(
                [*PUBLISH, "version", "--server", self.server, "--version", "2.%d.0" % i,
                 "--date", "2024-02-03", folder], stdout=out, stderr=out)))
        for out, p in runs:
            code = p.wait(timeout=300)
            out.seek(0)
            self.assertEqual(code, 0, out.read().decode())
            out.close()
        lines = sorted(self.read("versions.txt").decode().splitlines())
        self.assertEqual(lines, ["1.0.0 2024-01-02"] + ["2.%d.0 2024-02-03" % i for i in range(count)])
        self.assert_verifies()

    def hold_lock(self):
        """Another process holds the server's lock until it is killed (a lock
        of this process would go with the first file of it that it closes)."""
        folder = os.path.join(self.server, ".sylvaran-publish")
        os.makedirs(folder, exist_ok=True)
        holder = subprocess.Popen(
            [sys.executable, "-c", "import fcntl, sys\n"
             "f = open(sys.argv[1], 'a+')\n"
             "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
             "print('locked', flush=True)\n"
             "sys.stdin.read()\n", os.path.join(folder, "lock")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.communicate)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), b"locked\n")
        return holder

    def test_a_second_run_waits_a_bounded_time_then_changes_nothing(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        exe = self.file("launcher.exe", b"MZ launcher")
        self.write("files/" + sha(b"unused"), b"unused")
        self.hold_lock()
        before = snapshot(self.server)
        key = os.path.join(self.root, "key.pem")
        self.assertEqual(run("key", "new", "--out", key)[0], 0)
        commands = [("version", "--version", "1.1.0", self.build(GAME)),
                    ("server", "1.0.0"), ("launcher", exe), ("unpublish", "1.0.0"),
                    ("clean", "--keep-days", "0"), ("sign", "--key", key)]
        for command, *rest in commands:
            with self.subTest(command=command):
                start = time.monotonic()
                code, out, err = run(command, "--server", self.server, "--wait", "1", *rest)
                waited = time.monotonic() - start
                self.assertEqual(code, 1, out + err)
                self.assertIn("une autre publication travaille", err)
                self.assertIn("rien n'a été changé", err)
                self.assertGreaterEqual(waited, 1)
                self.assertEqual(snapshot(self.server), before)
        # Readers take no lock.
        for args in (("verify",), ("list",), ("diff", "1.0.0", "1.0.0")):
            self.assertEqual(run(args[0], "--server", self.server, *args[1:])[0], 0)

    def test_a_waiting_run_goes_on_once_the_lock_is_free(self):
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        holder = self.hold_lock()
        with tempfile.TemporaryFile() as out:
            p = subprocess.Popen([*PUBLISH, "server", "--server", self.server, "--wait", "60",
                                  "1.0.0"], stdout=out, stderr=out)
            time.sleep(1)
            self.assertIsNone(p.poll())
            self.assertFalse(os.path.exists(os.path.join(self.server, "server.txt")))
            holder.kill()
            self.assertEqual(p.wait(timeout=60), 0)
            out.seek(0)
            self.assertIn("attente", out.read().decode())
        self.assertEqual(self.read("server.txt"), b"1.0.0\n")


class FlushTest(Folders):
    @native_only
    def test_each_file_and_its_folder_reach_the_disk_before_what_names_them(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        notes = self.file("notes.md", b"notes\n")
        second = dict(GAME, **{"sylva.exe": b"MZ second", "data/new.bin": b"new"})
        trace = os.path.join(self.root, "trace")
        command = ["strace", "-f", "-qq", "-o", trace, "-e",
                   "trace=openat,open,fsync,fdatasync,rename,renameat,renameat2,close",
                   *PUBLISH, "version", "--server", self.server, "--version", "1.1.0",
                   "--notes", notes, self.build(second)]
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # no leak check under ptrace
        done = subprocess.run(command, capture_output=True, timeout=120, env=env)
        if done.returncode != 0 and not os.path.exists(trace):
            self.skipTest("strace cannot trace here: %s" % done.stderr.decode())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        server = os.path.realpath(self.server)
        fds, events = {}, []  # ("open", path), ("sync", path) and ("move", target)
        with open(trace) as f:
            for line in f:
                m = re.match(r'\d+ +(\w+)\((.*)\) += (-?\d+)', line)
                if not m or int(m.group(3)) < 0:
                    continue
                call, args, result = m.groups()
                names = re.findall(r'"([^"]*)"', args)
                if call in ("openat", "open"):
                    fds[result] = os.path.normpath(os.path.join(server, names[0]))
                    events.append(("open", fds[result]))
                elif call in ("fsync", "fdatasync"):
                    events.append(("sync", fds.get(args.split(",")[0].strip())))
                elif call.startswith("rename"):
                    events.append(("move", os.path.realpath(names[-1])))
        def rel(path):
            return os.path.relpath(path, server) if path else None
        events = [(kind, rel(path)) for kind, path in events]
        moves = [i for i, (kind, _) in enumerate(events) if kind == "move"]
        expected = ["files/" + sha(b"MZ second"), "files/" + sha(b"new"),
                    "versions/1.1.0.txt", "versions/1.1.0.md", "versions.txt"]
        self.assertEqual(sorted(events[i][1] for i in moves), sorted(expected))
        for i in moves:  # the temporary file was flushed after it was made, before its move
            temporary = events[i][1] + ".tmp"
            made = events.index(("open", temporary))
            self.assertIn(("sync", temporary), events[made:i], events)
        def index(event):
            self.assertIn(event, events)
            return events.index(event)
        # Each folder is flushed after its last move and before the next file
        # that names what it holds is moved into place.
        last_content = max(i for i in moves if events[i][1].startswith("files/"))
        self.assertLess(last_content, index(("sync", "files")))
        self.assertLess(index(("sync", "files")), index(("move", "versions/1.1.0.txt")))
        self.assertLess(index(("move", "versions/1.1.0.md")), index(("sync", "versions")))
        self.assertLess(index(("sync", "versions")), index(("move", "versions.txt")))
        self.assertLess(index(("move", "versions.txt")), index(("sync", ".")))


class DryRunTest(Folders):
    """--dry-run shows what would change and changes nothing."""

    def setUp(self):
        super().setUp()
        self.publish("1.0.0", GAME, "--date", "2024-01-02")

    def assert_dry(self, *args):
        before = snapshot(self.server)
        code, out, err = run(*args, "--dry-run")
        self.assertEqual(code, 0, err)
        self.assertEqual(snapshot(self.server), before)
        self.assertIn("Simulation, rien n'est changé", out)
        code, result, err = run_json(*args, "--dry-run")
        self.assertEqual((code, result["ok"], result["dryRun"]), (0, True, True), err)
        self.assertEqual(snapshot(self.server), before)
        return out, {(c["action"], c["path"]): c["bytes"] for c in result["changes"]}

    def test_version(self):
        second = dict(GAME, **{"sylva.exe": b"MZ second", "data/new.bin": b"0123456789"})
        out, changes = self.assert_dry("version", "--server", self.server, "--version", "1.1.0",
                                       "--date", "2024-02-03", self.build(second))
        manifest = server_manifest(0, second)
        self.assertEqual(changes, {
            ("add-content", "files/" + sha(b"MZ second")): 9,
            ("add-content", "files/" + sha(b"0123456789")): 10,
            ("write", "versions/1.1.0.txt"): len(manifest),
            ("write", "versions.txt"): len(b"1.0.0 2024-01-02\n1.1.0 2024-02-03\n")})
        self.assertIn("nouveau contenu : files/%s (10 octets, data/new.bin)" % sha(b"0123456789"), out)
        self.assertIn("écrit : versions/1.1.0.txt (%d octets)" % len(manifest), out)
        self.assertIn("2 contenus nouveaux (19 octets)", out)
        # Into a server folder that does not exist yet: nothing is made.
        fresh = os.path.join(self.root, "fresh")
        code, out, err = run("version", "--server", fresh, "--version", "1.0.0",
                             self.build(GAME), "--dry-run")
        self.assertEqual(code, 0, err)
        self.assertFalse(os.path.exists(fresh))
        self.assertIn("écrit : versions.txt", out)

    def test_server_launcher_and_clean(self):
        exe = self.file("launcher.exe", b"MZ launcher")
        _, changes = self.assert_dry("server", "--server", self.server, "1.0.0")
        self.assertEqual(changes, {("write", "server.txt"): 6})
        _, changes = self.assert_dry("launcher", "--server", self.server, exe)
        self.assertEqual(changes, {("add-content", "sylvaran-launcher.exe"): 11,
                                   ("write", "launcher.txt"): 65})
        self.write("files/" + sha(b"unused"), b"unused")
        self.write("versions.txt.tmp", b"cut")
        out, changes = self.assert_dry("clean", "--server", self.server)
        self.assertEqual(changes, {("remove", "files/" + sha(b"unused")): 6,
                                   ("remove-leftover", "versions.txt.tmp"): 3})
        self.assertIn("supprimé : files/" + sha(b"unused"), out)


class ReadingTest(Folders):
    """list and diff, in text and in JSON."""

    def setUp(self):
        super().setUp()
        self.first = GAME
        self.second = dict(GAME, **{"sylva.exe": b"MZ second", "data/new.bin": b"new file",
                                    "data/also new.bin": b"new file"})
        del self.second["data/empty.dat"]
        self.publish("1.0.0", self.first, "--date", "2024-01-02", "--number", "3")
        self.publish("1.10.0", self.second, "--date", "2024-03-04")
        self.publish("1.9.0", self.first, "--date", "2024-02-03")
        exe = self.file("launcher.exe", b"MZ launcher")
        for args in (("server", "--server", self.server, "1.9.0"),
                     ("launcher", "--server", self.server, exe)):
            self.assertEqual(run(*args)[0], 0)

    def test_list(self):
        code, out, err = run("list", "--server", self.server)
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual([line.split()[0] for line in lines[:3]], ["1.10.0", "1.9.0", "1.0.0"])
        total = sum(len(d) for d in self.first.values())
        self.assertIn("2024-02-03", lines[1])
        self.assertIn("%d fichiers" % len(self.first), lines[1])
        self.assertIn("serveur de jeu", lines[1])
        self.assertNotIn("serveur de jeu", lines[0] + lines[2])
        self.assertIn(sha(b"MZ launcher"), lines[3])
        code, result, err = run_json("list", "--server", self.server)
        self.assertEqual(code, 0, err)
        self.assertEqual(result["serverVersion"], "1.9.0")
        self.assertEqual(result["launcherDigest"], sha(b"MZ launcher"))
        self.assertEqual(result["versions"][2], {
            "version": "1.0.0", "date": "2024-01-02", "manifest": "ok", "files": len(self.first),
            "bytes": total, "number": 3, "server": False})
        os.remove(os.path.join(self.server, "versions", "1.0.0.txt"))
        _, result, _ = run_json("list", "--server", self.server)
        self.assertEqual(result["versions"][2]["manifest"], "absent")

    def test_diff(self):
        held = {sha(d) for d in self.first.values()}
        download = sum(len(d) for d in self.second.values() if sha(d) not in held)
        code, result, err = run_json("diff", "--server", self.server, "1.0.0", "1.10.0")
        self.assertEqual(code, 0, err)
        self.assertEqual(result["downloadBytes"], download)
        self.assertEqual(result["downloadFiles"], 3)
        self.assertEqual([r["path"] for r in result["added"]], ["data/also new.bin", "data/new.bin"])
        self.assertEqual(result["changed"], [{"path": "sylva.exe", "bytes": 9}])
        self.assertEqual(result["removed"], [{"path": "data/empty.dat", "bytes": 0}])
        code, out, err = run("diff", "--server", self.server, "1.0.0", "1.10.0")
        self.assertEqual(code, 0, err)
        self.assertIn("ajouté : data/new.bin (8 octets)", out)
        self.assertIn("modifié : sylva.exe", out)
        self.assertIn("supprimé : data/empty.dat", out)
        self.assertIn("3 fichiers à télécharger, %s octets." % download, out)
        # Back to the first: sylva.exe changes, but its content is held under
        # another path (data/copy of game.bin); only the empty file is fetched.
        _, result, _ = run_json("diff", "--server", self.server, "1.10.0", "1.0.0")
        self.assertEqual((result["downloadBytes"], result["downloadFiles"]), (0, 1))
        self.assertEqual(result["changed"], [{"path": "sylva.exe", "bytes": 7}])
        code, out, err = run("diff", "--server", self.server, "1.0.0", "3.0.0")
        self.assertEqual((code, out), (1, ""))
        self.assertIn("3.0.0 n'a pas de manifeste", err)


class UnpublishCleanTest(Folders):
    """unpublish, then clean with its grace period."""

    def setUp(self):
        super().setUp()
        notes = self.file("notes.md", b"notes\n")
        self.old = dict(GAME, **{"sylva.exe": b"MZ old only"})
        self.publish("0.9.0", self.old, "--date", "2023-01-01", "--notes", notes)
        self.publish("1.0.0", GAME, "--date", "2024-01-02")
        self.assertEqual(run("server", "--server", self.server, "1.0.0")[0], 0)

    def test_unpublish_keeps_files_for_clean_to_judge(self):
        code, out, err = run("unpublish", "--server", self.server, "1.0.0")
        self.assertEqual(code, 1)
        self.assertIn("serveur de jeu", err)
        self.assertIn("n'est pas dans", run("unpublish", "--server", self.server, "2.0.0")[2])
        code, result, err = run_json("unpublish", "--server", self.server, "0.9.0")
        self.assertEqual((code, result["version"]), (0, "0.9.0"), err)
        self.assertEqual(self.read("versions.txt"), b"1.0.0 2024-01-02\n")
        self.assertTrue(os.path.exists(os.path.join(self.server, "versions", "0.9.0.txt")))
        only_old = "files/" + sha(b"MZ old only")
        self.assert_verifies()
        # Within the grace period everything stays.
        code, out, err = run("clean", "--server", self.server)
        self.assertEqual(code, 0, err)
        self.assertIn("0 contenu inutilisé supprimé", out)
        self.assertTrue(os.path.exists(os.path.join(self.server, only_old)))
        # Eight days later the manifest, its notes and its own contents go.
        self.backdate(8)
        code, result, err = run_json("clean", "--server", self.server)
        self.assertEqual(code, 0, err)
        self.assertEqual((result["removedVersions"], result["removedContents"]), (1, 1))
        for rel in ("versions/0.9.0.txt", "versions/0.9.0.md", only_old):
            self.assertFalse(os.path.exists(os.path.join(self.server, rel)), rel)
        self.assertEqual(self.contents(), sorted({sha(d) for d in GAME.values()}))
        self.assert_verifies()

    def test_clean_keeps_what_a_listed_manifest_used_recently(self):
        replaced = "files/" + sha(GAME["sylva.exe"])
        self.publish("1.0.0", dict(GAME, **{"sylva.exe": b"MZ fixed"}))
        shared = "files/" + sha(GAME["data/copy of game.bin"])
        self.assertEqual(replaced, shared)  # still used by data/copy of game.bin
        gone = "files/" + sha(b"MZ fixed")
        self.publish("1.0.0", dict(GAME, **{"sylva.exe": b"MZ fixed twice"}))
        for days, removed in ((7, False), (3, False), (0, True)):
            with self.subTest(keep_days=days):
                code, out, err = run("clean", "--server", self.server, "--keep-days", str(days))
                self.assertEqual(code, 0, err)
                self.assertEqual(not os.path.exists(os.path.join(self.server, gone)), removed, out)
                if not removed:
                    self.assertIn("1 gardé", out)
        self.assert_verifies()
        # A content no listed manifest names, used by no one the publisher saw: removed at once.
        self.write("files/" + sha(b"stray"), b"stray")
        self.assertIn("1 contenu inutilisé supprimé", run("clean", "--server", self.server)[1])
        # Used again before its time: its record goes, nothing is removed.
        self.publish("1.0.0", GAME)
        self.publish("1.0.0", dict(GAME, **{"sylva.exe": b"MZ fixed twice"}))
        self.backdate(30)
        self.publish("1.0.0", GAME)
        code, out, _ = run("clean", "--server", self.server)
        self.assertIn("0 contenu inutilisé supprimé", out)


class JsonTest(Folders):
    def test_every_command_answers_one_object(self):
        build = self.build(GAME)
        code, result, err = run_json("version", "--server", self.server, "--version", "1.0.0",
                                     "--date", "2024-01-02", "--number", "4", build)
        self.assertEqual(code, 0, err)
        self.assertEqual({k: result[k] for k in ("command", "ok", "version", "date", "number",
                                                  "republished", "files", "newContents")},
                         {"command": "version", "ok": True, "version": "1.0.0",
                          "date": "2024-01-02", "number": 4, "republished": False,
                          "files": len(GAME), "newContents": len({sha(d) for d in GAME.values()})})
        self.assertEqual(result["bytes"], sum(len(d) for d in GAME.values()))
        self.assertEqual((result["errors"], result["warnings"]), ([], []))
        self.assertIn({"action": "write", "path": "versions.txt", "bytes": 17}, result["changes"])
        code, result, err = run_json("verify", "--server", self.server)
        self.assertEqual((code, result["ok"], result["faults"], result["versions"]),
                         (0, True, [], 1), err)
        self.write("files/" + sha(GAME["sylva.exe"]), b"MZ gamE")
        code, result, _ = run_json("verify", "--server", self.server)
        self.assertEqual((code, result["ok"], len(result["faults"])), (1, False, 1))
        self.assertIn("altéré", result["faults"][0])
        # A failure is an object too, its sentences also on stderr.
        code, result, err = run_json("server", "--server", self.server, "2.0.0")
        self.assertEqual((code, result["command"], result["ok"]), (1, "server", False))
        self.assertIn("n'est pas dans", result["errors"][0])
        self.assertIn(result["errors"][0], err)
        code, result, err = run_json("version", "--server", self.server, "--version", "1.1.0",
                                     self.build({"sylva.exe": b"MZ", "CON": b"", "é": b""}))
        self.assertEqual((code, result["ok"], len(result["errors"])), (1, False, 3))
        # Texts with quotes, backslashes and tabs stay one valid object.
        notes = self.file("notes.md", '**"guillemets"** \\ et\ttabulation\n'.encode())
        code, result, err = run_json("version", "--server", self.server, "--version", "1.2.0",
                                     "--notes", notes, build)
        self.assertEqual(code, 0, err)
        self.assertIn('**"guillemets"** \\ et\ttabulation', result["warnings"][0])


class ProgressTest(Folders):
    def test_plain_lines_when_the_output_is_not_a_terminal(self):
        big = {"sylva.exe": b"MZ", **{"data/%d.bin" % i: os.urandom(1 << 20) for i in range(24)}}
        build = self.build(big)
        code, out, err = run("version", "--server", self.server, "--version", "1.0.0",
                             "--progress", "0.001", build)
        self.assertEqual(code, 0, err)
        lines = err.splitlines()
        self.assertTrue(lines, "no progress line")
        self.assertNotIn("\r", err)
        for line in lines:
            self.assertRegex(line, r"^(Calcul des empreintes|Copie des contenus|Vérification des"
                                   r" contenus déjà stockés) : \d+ %  \(\d+/25 fichiers, \d+ Mio sur 24 Mio\)$")
        # Without the option a run this short prints no line, and 0 turns them off.
        code, _, err = run("version", "--server", self.server, "--version", "1.0.0", "--check",
                           "--progress", "0", build)
        self.assertEqual((code, err), (0, ""))
        for bad in ("-1", "1.2345", "x", ".5", "1."):
            self.assertEqual(run("verify", "--server", self.server, "--progress", bad)[0], 2)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--emulator":
        PUBLISH.append(sys.argv.pop(2))
        sys.argv.pop(1)
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PUBLISH.append(os.path.abspath(sys.argv.pop(1)))
    EMULATED = len(PUBLISH) > 1
    unittest.main()
