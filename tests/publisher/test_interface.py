#!/usr/bin/env python3
"""Tests of sylvaran-publish's command line: help, misuse, --dry-run, --json, progress
lines, list and diff."""

import os
import pty
import select
import subprocess
import time

from support import (
    GAME, PUBLISH, Folders, launcher_exe, native_only, run, run_json, server_manifest, sha,
    snapshot, main)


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
                 ("verify", "--server", "a", "--check"),
                 # Bad values of options are misuse too.
                 ("server", "--server", "a", "--days", "0", "1.0.0"),
                 ("sign", "--server", "a", "--days", "3651"),
                 ("version", "--server", "a", "--version", "1.0.0", "--days", "x", "build"),
                 ("verify", "--server", "a", "--warn-days", "-1")]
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
        exe = self.file("launcher.exe", launcher_exe())
        _, changes = self.assert_dry("server", "--server", self.server, "1.0.0")
        self.assertEqual(changes, {("write", "server.txt"): 6})
        _, changes = self.assert_dry("launcher", "--server", self.server, exe)
        self.assertEqual(changes, {("add-content", "sylvaran-launcher.exe"): len(launcher_exe()),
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
        exe = self.file("launcher.exe", launcher_exe())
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
        self.assertIn(sha(launcher_exe()), lines[3])
        code, result, err = run_json("list", "--server", self.server)
        self.assertEqual(code, 0, err)
        self.assertEqual(result["serverVersion"], "1.9.0")
        self.assertEqual(result["launcherDigest"], sha(launcher_exe()))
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
        # Each new content names the build file it came from, as the text does.
        self.assertIn({"action": "add-content", "path": "files/" + sha(GAME["data/Songs/second.ogg"]),
                       "bytes": 3000, "file": "data/Songs/second.ogg"}, result["changes"])
        code, result, err = run_json("verify", "--server", self.server)
        self.assertEqual((code, result["ok"], result["faults"], result["versions"]),
                         (0, True, [], 1), err)
        self.write("files/" + sha(GAME["sylva.exe"]), b"MZ gamE")
        code, result, _ = run_json("verify", "--server", self.server)
        self.assertEqual((code, result["ok"], len(result["faults"])), (1, False, 1))
        fault = result["faults"][0]
        self.assertEqual((fault["kind"], fault["path"]), ("wrong-digest", "files/" + sha(GAME["sylva.exe"])))
        self.assertIn("altéré", fault["message"])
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
        phases = ("Calcul des empreintes", "Copie des contenus", "Écriture des contenus sur le disque",
                  "Mise en place des contenus", "Écriture des manifestes et des listes")
        for line in lines:
            self.assertRegex(line, r"^(%s|Vérification des contenus déjà stockés) : \d+ %%  "
                                   r"\(\d+/\d+ fichiers, \d+(,\d)? Mo sur \d+(,\d)? Mo\)$"
                             % "|".join(phases))
        # Once a line is shown, every phase that follows names itself, flush and moves included.
        self.assertEqual([p for p in phases if any(line.startswith(p + " :") for line in lines)],
                         list(phases))
        self.assertRegex(lines[0], r"/25 fichiers, \d+ Mo sur 24 Mo\)$")
        # Without the option a run this short prints no line, and 0 turns them off.
        code, _, err = run("version", "--server", self.server, "--version", "1.0.0", "--check",
                           "--progress", "0", build)
        self.assertEqual((code, err), (0, ""))
        for bad in ("-1", "1.2345", "x", ".5", "1."):
            self.assertEqual(run("verify", "--server", self.server, "--progress", bad)[0], 2)


if __name__ == "__main__":
    main()
