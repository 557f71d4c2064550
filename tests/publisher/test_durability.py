#!/usr/bin/env python3
"""Tests of sylvaran-publish under concurrency and power cuts: the folder's lock, and
the order in which files and folders reach the disk."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from support import GAME, PUBLISH, Folders, launcher_exe, native_only, run, sha, snapshot, main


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
        exe = self.file("launcher.exe", launcher_exe())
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


if __name__ == "__main__":
    main()
