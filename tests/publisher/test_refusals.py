#!/usr/bin/env python3
"""Tests of sylvaran-publish: what it refuses, and that a refusal or a failure leaves the
server folder as it was."""

import os
import subprocess

from support import GAME, emulated, Folders, native_only, run, sha, snapshot, write_tree, main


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

    def assert_refused(self, args, words, preexec=None, status=None):
        before = snapshot(self.server)
        code, out, err = run(*args, preexec=preexec)
        self.assertNotEqual(code, 0, out)
        if status is not None:
            self.assertEqual(code, status, err)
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
        # A value of an option in the wrong form is a badly written command.
        for options, words in cases:
            with self.subTest(options=options):
                self.assert_refused(("version", "--server", self.server, *options, good), words,
                                    status=2)

    def test_paths_the_launcher_would_refuse(self):
        names = ["é.txt", "a" * 100 + "/" + "b" * 100]  # the second is 201 bytes long
        if not emulated():  # names that Windows itself cannot hold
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
        if not emulated():  # Windows opens these as devices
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


if __name__ == "__main__":
    main()
