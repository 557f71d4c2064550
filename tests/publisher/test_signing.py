#!/usr/bin/env python3
"""Tests of sylvaran-publish's signatures: keys, signed writes, sign and verify, each
signature checked apart from the program with the openssl command."""

import hashlib
import os
import re
import subprocess
import time

from support import (
    GAME, emulated, Folders, run, run_json, server_manifest, snapshot, version_resource, main)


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
        if not emulated():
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
        code, _, err = run("server", "--server", self.server, "1.5.0", env=env)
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
        # A bad value of an option is a badly written command.
        code, _, err = run("server", "--server", self.server, "--key", key, "--days", "0", "1.0.0")
        self.assertEqual(code, 2)
        self.assertIn("--days « 0 » doit être un nombre de jours de 1 à 3650", err)
        self.assertEqual(snapshot(self.server), before)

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


    def test_expiry_is_shown_and_warned_of_with_a_status_of_its_own(self):
        key, point = self.new_key()
        self.publish("1.0.0", GAME, "--key", key, "--days", "3", "--notes",
                     self.file("notes.md", b"- une\n"))
        self.assertEqual(run("server", "--server", self.server, "--key", key, "--days", "30",
                             "1.0.0")[0], 0)
        signed = ["versions/1.0.0.md", "versions/1.0.0.txt", "versions.txt", "server.txt"]
        expires = {rel: self.signature(rel)[1]["expires"] for rel in signed}
        # warn-days: None for the default of 7.
        for warn_days, status, warned in ((None, 3, signed[:3]), ("2", 0, []), ("0", 0, []),
                                          ("31", 3, signed)):
            with self.subTest(warn_days=warn_days):
                args = ("verify", "--server", self.server, "--public-keys", point)
                if warn_days:
                    args += ("--warn-days", warn_days)
                code, out, err = run(*args)
                self.assertEqual(code, status, out + err)
                self.assertIn("cohérent", out)
                for rel in signed:
                    self.assertIn("Signature de %s : valable jusqu'au %s (dans " % (rel, expires[rel]),
                                  out)
                self.assertEqual(sorted(re.findall(r"attention : (\S+)\.sig : expire le", err)),
                                 sorted(warned), err)
                code, result, _ = run_json(*args)
                self.assertEqual((code, result["ok"], result["expiringSignatures"]),
                                 (status, True, len(warned)))
                self.assertEqual(result["signatures"],
                                 [{"path": rel, "expires": expires[rel]} for rel in signed])
        code, out, _ = run("list", "--server", self.server)
        for rel in signed:
            self.assertIn("Signature de %s : valable jusqu'au %s" % (rel, expires[rel]), out)
        self.assertEqual(run_json("list", "--server", self.server)[1]["signatures"],
                         [{"path": rel, "expires": expires[rel]} for rel in signed])
        # A fault outranks a warning.
        self.write("server.txt", b"1.0.0 \n")
        self.assertEqual(run("verify", "--server", self.server, "--public-keys", point)[0], 1)
        code, out, _ = run("verify", "--help")
        self.assertIn("--warn-days", out)
        self.assertIn("3 quand verify", run("--help")[1])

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


if __name__ == "__main__":
    main()
