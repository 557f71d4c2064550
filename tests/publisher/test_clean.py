#!/usr/bin/env python3
"""Tests of sylvaran-publish unpublish and clean: what stays, what goes, and when."""

import os

from support import GAME, Folders, run, run_json, sha, snapshot, main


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


if __name__ == "__main__":
    main()
