#!/usr/bin/env python3
"""Tests of sylvaran-publish verify: the faults it finds in a server folder."""

import os

from support import GAME, Folders, launcher_exe, run, run_json, sha, snapshot, main


# The kinds of faults of verify --json, words that scripts may rely on.
FAULT_KINDS = {
    "unreadable", "missing", "malformed", "duplicate-version", "not-plain-version", "bad-date",
    "not-listed", "bad-path", "case-clash", "size-conflict", "not-utf8", "too-large", "wrong-size",
    "wrong-digest", "no-version-resource", "bad-key", "unchecked", "expired", "unknown-key",
    "signature-mismatch", "no-launcher-version", "launcher-version"}


class VerifyTest(Folders):
    def setUp(self):
        super().setUp()
        notes = os.path.join(self.root, "notes.md")
        with open(notes, "wb") as f:
            f.write("Nouveautés\n".encode())
        self.publish("1.0.0", GAME, "--date", "2024-01-02", "--notes", notes)
        second = dict(GAME, **{"sylva.exe": b"MZ second"})
        self.publish("1.1.0", second, "--date", "2024-02-03")
        self.exe = launcher_exe()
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

    def assert_faults(self, *expected, kinds=None):
        """verify fails with one line per fault: for each expected fault, one
        line names its file (the first word) and holds the other words. With
        --json each fault is an object of the same sentence, a known kind
        (these `kinds`, in order, when given) and the file that the sentence names."""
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
        code, result, _ = run_json("verify", "--server", self.server)
        self.assertEqual(code, 1)
        self.assertEqual([f["message"] for f in result["faults"]], lines)
        for f in result["faults"]:
            self.assertIn(f["kind"], FAULT_KINDS)
            self.assertIn(f["path"].split("/")[-1], f["message"])
        if kinds is not None:
            self.assertEqual([f["kind"] for f in result["faults"]], kinds)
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
            ("versions.txt", b"1.0.0 2024-01-02\n\n1.1.0 2024-2-3\n", [("versions.txt", "ligne 3")],
             ["malformed"]),
            ("versions.txt", b"1.0.0 2024-01-02\n1.1.0 2024-02-03\n1.0.0 2024-01-02\n",
             [("versions.txt", "plusieurs fois")], ["duplicate-version"]),
            ("server.txt", b"1.2.0\n", [("server.txt", "1.2.0", "n'est pas dans")], ["not-listed"]),
            ("server.txt", b" 1.1.0\n", [("server.txt", "numéro de version")], ["malformed"]),
            ("versions/1.1.0.txt", b"version 1\nfile xyz 1 a\n", [("versions/1.1.0.txt", "illisible")],
             ["malformed"]),
            ("versions/1.1.0.txt", b"version 1\nfile %s 11 Installed.txt\n" % sha(b"a").encode(),
             [("versions/1.1.0.txt", "Installed.txt"), ("files/" + sha(b"a"), "absent")],
             ["bad-path", "missing"]),
            ("versions/1.0.0.md", "Nouveautés\n".encode("latin-1"), [("1.0.0.md", "UTF-8")], ['not-utf8']),
            # The rules the publisher applies to a build, met in a manifest.
            ("versions/1.1.0.txt", self.manifest_of("CON", "data/aux.ogg"),
             [("« CON »", "versions/1.1.0.txt", "périphérique"),
              ("data/aux.ogg", "versions/1.1.0.txt", "périphérique")], ["bad-path", "bad-path"]),
            ("versions/1.1.0.txt", self.manifest_of("installed.TXT/x"),
             [("versions/1.1.0.txt", "installed.TXT/x", "réserve")], ["bad-path"]),
            ("versions/1.1.0.txt", self.manifest_of("Data", "data/x"),
             [("versions/1.1.0.txt", "Data et data/x", "fichier et un dossier")], ["case-clash"]),
            ("versions.txt", b"1.0.0 2024-01-02\n1.1.0 2024-02-03\n01.1.0 2024-02-03\n",
             [("la version 01.1.0", "versions.txt", "s'écrit 1.1.0"),
              ("versions/01.1.0.txt", "absent")], ["not-plain-version", "missing"]),
            ("server.txt", b"1.01.0\n", [("s'écrit 1.1.0", "server.txt", "1.01.0"),
                                         ("n'est pas dans", "server.txt", "1.01.0")],
             ["not-plain-version", "not-listed"]),
            ("versions.txt", b"1.0.0 2024-01-02\n1.1.0 2024-02-30\n",
             [("versions.txt", "2024-02-30", "n'existe pas")], ["bad-date"]),
            ("launcher.txt", sha(self.exe).upper().encode(), [("launcher.txt", "empreinte")],
             ["malformed"]),
            ("launcher.txt", sha(b"other").encode() + b"\n", [("sylvaran-launcher.exe", "empreinte")],
             ["wrong-digest"]),
            ("sylvaran-launcher.exe", launcher_exe(rest=b", changed"), [("sylvaran-launcher.exe", "empreinte")],
             ["wrong-digest"]),
        ]
        for rel, data, expected, kinds in cases:
            with self.subTest(file=rel, data=data):
                original = self.read(rel)
                self.write(rel, data)
                self.assert_faults(*expected, kinds=kinds)
                self.write(rel, original)
        for rel, words in (("versions/1.0.0.txt", "absent"), ("versions.txt", "absent"),
                           ("sylvaran-launcher.exe", "absent")):
            with self.subTest(removed=rel):
                original = self.read(rel)
                os.remove(os.path.join(self.server, rel))
                self.assert_faults((rel, words))
                self.write(rel, original)
        self.assert_verifies()

    def test_manifests_up_to_the_launchers_bound(self):
        # 64 MiB less one byte is the most the launcher fetches for a manifest:
        # far more than the 1 MiB of other texts, and verify reads as far.
        song = GAME["data/Songs/first light.ogg"]
        digest = sha(song)
        lines = [b"version 7\n"]
        size = len(lines[0])
        i = 0
        while True:
            line = b"file %s %d data/f%08d.ogg\n" % (digest.encode(), len(song), i)
            if size + len(line) > 2 * 1048576:
                break
            lines.append(line)
            size += len(line)
            i += 1
        original = self.read("versions/1.1.0.txt")
        self.write("versions/1.1.0.txt", b"".join(lines))
        self.assert_verifies()
        self.write("versions/1.1.0.txt", b"".join(lines) + b"x" * (67108864 - size))
        self.assert_faults(("versions/1.1.0.txt", "67 108 863"))
        self.write("versions/1.1.0.txt", original)


if __name__ == "__main__":
    main()
