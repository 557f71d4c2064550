#!/usr/bin/env python3
"""Tests of sylvaran-publish: publishing a version, and publishing it again."""

import os
import shutil
import time

from support import (
    GAME, Folders, launcher_exe, native_only, run, run_json, server_manifest, sha, snapshot, main)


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

        for launcher in (launcher_exe((1, 0, 0, 0), b"one" * 1000), launcher_exe((1, 0, 0, 1))):
            exe = os.path.join(self.root, "built.exe")
            with open(exe, "wb") as f:
                f.write(launcher)
            code, out, err = run("launcher", "--server", self.server, exe)
            self.assertEqual(code, 0, err)
            self.assertEqual(self.read("sylvaran-launcher.exe"), launcher)
            self.assertEqual(self.read("launcher.txt"), (sha(launcher) + "\n").encode())
            self.assert_verifies()
        self.assertFalse([n for n in os.listdir(self.server) if n.endswith(".tmp")])


class LauncherVersionTest(Folders):
    """A launcher that installed launchers would refuse is never published."""

    def publish_launcher(self, data):
        return run("launcher", "--server", self.server, self.file("built.exe", data))

    def test_only_a_newer_launcher_is_published(self):
        self.publish("1.0.0", GAME)
        first = launcher_exe((1, 0, 0, 0))
        code, out, err = self.publish_launcher(first)
        self.assertEqual(code, 0, err)
        self.assertIn("version 1.0.0.0", out)
        before = snapshot(self.server)
        for data, words in ((launcher_exe((0, 9, 0, 0)), ["0.9.0.0", "1.0.0.0", "pas plus récente"]),
                            (launcher_exe((1, 0, 0, 0), b"rebuilt"), ["1.0.0.0", "pas plus récente"]),
                            (b"MZ no version resource", ["ressource de version"])):
            with self.subTest(data=data[-20:]):
                code, out, err = self.publish_launcher(data)
                self.assertEqual((code, out), (1, ""), err)
                for w in words:
                    self.assertIn(w, err)
                self.assertEqual(snapshot(self.server), before)
        # The same file again changes nothing for players: a job run twice passes.
        self.assertEqual(self.publish_launcher(first)[0], 0)
        newer = launcher_exe((1, 0, 1, 0))
        code, out, err = self.publish_launcher(newer)
        self.assertEqual(code, 0, err)
        code, result, _ = run_json("launcher", "--server", self.server, "--dry-run",
                                   self.file("built.exe", newer))
        self.assertEqual((result["version"], result["digest"]), ("1.0.1.0", sha(newer)))

        # list and verify name the published launcher's version.
        code, out, err = run("list", "--server", self.server)
        self.assertIn("Lanceur : version 1.0.1.0, empreinte " + sha(newer), out)
        self.assertEqual(run_json("list", "--server", self.server)[1]["launcherVersion"], "1.0.1.0")
        code, out, err = run("verify", "--server", self.server)
        self.assertEqual(code, 0, err)
        self.assertIn("lanceur 1.0.1.0", out)
        self.assertEqual(run_json("verify", "--server", self.server)[1]["launcherVersion"], "1.0.1.0")
        # One published without a version resource (by hand, or by an older publisher).
        self.write("sylvaran-launcher.exe", b"MZ no version resource")
        self.write("launcher.txt", (sha(b"MZ no version resource") + "\n").encode())
        code, result, _ = run_json("verify", "--server", self.server)
        self.assertEqual([(f["kind"], f["path"]) for f in result["faults"]],
                         [("no-version-resource", "sylvaran-launcher.exe")])
        self.assertIsNone(result["launcherVersion"])
        # Then any launcher with a version may follow it.
        self.assertEqual(self.publish_launcher(launcher_exe((0, 1, 0, 0)))[0], 0)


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

    def test_damaged_kept_notes_are_refused_before_anything_changes(self):
        key = os.path.join(self.root, "key.pem")
        self.assertEqual(run("key", "new", "--out", key)[0], 0)
        # Signed notes changed behind the publisher's back, and unsigned notes
        # that are no longer UTF-8: verify refuses both.
        cases = ((True, b"second\n", "ne correspondent plus à leur signature"),
                 (False, "Nouveautés\n".encode("latin-1"), "ne sont pas du texte UTF-8"))
        for signed, damaged, words in cases:
            with self.subTest(signed=signed):
                shutil.rmtree(self.server, ignore_errors=True)
                signing = ("--key", key) if signed else ()
                self.publish("1.0.0", GAME, "--notes", self.notes("first\n"), *signing)
                self.write("versions/1.0.0.md", damaged)
                self.assertEqual(run("verify", "--server", self.server, *signing)[0], 1)
                before = snapshot(self.server)
                changed = dict(GAME, **{"sylva.exe": b"MZ rebuilt"})
                code, out, err = run("version", "--server", self.server, "--version", "1.0.0",
                                     *signing, self.build(changed))
                self.assertEqual((code, out), (1, ""), err)
                self.assertIn("versions/1.0.0.md " + words, err)
                self.assertIn("--notes", err)
                self.assertEqual(snapshot(self.server), before)
                # Given again, the notes are rewritten and the tree verifies.
                self.publish("1.0.0", changed, "--notes", self.notes("first\n"), *signing)
                code, out, err = run("verify", "--server", self.server, *signing)
                self.assertEqual((code, err), (0, ""), out)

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
        exe = self.file("launcher.exe", launcher_exe())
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


if __name__ == "__main__":
    main()
