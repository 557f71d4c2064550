#!/usr/bin/env python3
"""Tests of the chunk indexes that sylvaran-publish writes beside big contents:
read here with struct and hashlib (each chunk's digest, lengths adding up),
written by version, checked by verify, removed by clean with their content,
and written for a tree that lacks them by version, sign and --check."""

import hashlib
import os
import random
import struct

from support import GAME, Folders, run, run_json, sha, main

BIG = 4 << 20  # the threshold


def read_index(data):
    """(header fields, groups, chunks) of an index, as the format says."""
    magic, fmt, lo, avg, hi, digest_len, group_limit, size, chunks, groups = struct.unpack(
        "<8s6I3Q", data[:56])
    table = [struct.unpack("<IIQ", data[56 + 16 * i:72 + 16 * i]) for i in range(groups)]
    at = 56 + 16 * groups
    entries = [(struct.unpack("<I", data[at + 12 * i:at + 12 * i + 4])[0], data[at + 12 * i + 4:at + 12 * i + 12])
               for i in range(chunks)]
    assert len(data) == at + 12 * chunks
    return (magic, fmt, lo, avg, hi, digest_len, group_limit, size), table, entries


def pack(n, seed):
    return random.Random(seed).randbytes(n)


class ChunkIndexTest(Folders):
    def index_of(self, content):
        return self.read("files/" + sha(content) + ".chunks")

    def test_big_contents_get_an_index_that_describes_them(self):
        big, edge = pack(BIG + 12345, 1), pack(BIG, 2)
        small = pack(BIG - 1, 3)
        self.publish("1.0.0", dict(GAME, **{"data/big.pak": big, "data/edge.pak": edge,
                                            "data/small.pak": small}))
        self.assertFalse(os.path.exists(os.path.join(self.server, "files", sha(small) + ".chunks")))
        for content in (big, edge):
            header, groups, chunks = read_index(self.index_of(content))
            self.assertEqual(header, (b"sylchunk", 1, 4096, 16384, 65536, 8, 64, len(content)))
            at = 0
            for i, (length, digest) in enumerate(chunks):
                self.assertLessEqual(length, 65536)
                if i + 1 < len(chunks):
                    self.assertGreaterEqual(length, 4096)
                self.assertEqual(digest, hashlib.sha256(content[at:at + length]).digest()[:8])
                at += length
            self.assertEqual(at, len(content))
            self.assertEqual(sum(g[0] for g in groups), len(chunks))
            self.assertEqual(sum(g[1] for g in groups), len(content))
            # Compact: 12 bytes a chunk and 16 a group, after the header.
            self.assertEqual(len(self.index_of(content)), 56 + 16 * len(groups) + 12 * len(chunks))
        self.assert_verifies()

    def test_verify_checks_each_index_against_its_content(self):
        big = pack(BIG + 1000, 4)
        self.publish("1.0.0", dict(GAME, **{"big.pak": big}))
        name = "files/" + sha(big) + ".chunks"
        good = self.read(name)
        header, groups, chunks = read_index(good)
        chunks_at = 56 + 16 * len(groups)
        lying = bytearray(good)
        lying[chunks_at + 4] ^= 1  # the first chunk's digest
        longer = bytearray(good)
        struct.pack_into("<I", longer, chunks_at, chunks[0][0] + 1)  # lengths no longer add up
        for what, data in (("a chunk digest that lies", bytes(lying)), ("lengths", bytes(longer)),
                           ("cut short", good[:-5]), ("not an index", b"x" * 100)):
            with self.subTest(what):
                self.write(name, data)
                code, out, err = run("verify", "--server", self.server)
                self.assertEqual(code, 1, out)
                self.assertIn(name, out)
        # A missing index is only a warning: launchers fetch the content whole.
        os.remove(os.path.join(self.server, name))
        code, out, err = run("verify", "--server", self.server)
        self.assertEqual(code, 0, out)
        self.assertIn(name + " : absent", err)

    def test_a_tree_without_indexes_gets_them(self):
        big, other = pack(BIG + 7, 5), pack(BIG + 9, 6)
        self.publish("1.0.0", dict(GAME, **{"big.pak": big}))
        self.publish("1.1.0", dict(GAME, **{"other.pak": other}))
        expected = {c: self.index_of(c) for c in (big, other)}

        def strip():
            for c in expected:
                os.remove(os.path.join(self.server, "files", sha(c) + ".chunks"))

        # On the next version (its dry run shows them first), ...
        strip()
        code, out, err = run("version", "--server", self.server, "--version", "1.2.0", "--dry-run",
                             self.build(GAME))
        self.assertEqual(code, 0, err)
        for c in expected:
            self.assertIn("écrit : files/" + sha(c) + ".chunks", out)
        self.assertFalse(os.path.exists(os.path.join(self.server, "files", sha(big) + ".chunks")))
        code, result, _ = run_json("version", "--server", self.server, "--version", "1.2.0",
                                self.build(GAME))
        self.assertEqual(code, 0, result)
        writes = [c["path"] for c in result["changes"] if c["action"] == "write"]
        self.assertLess(writes.index("files/" + sha(big) + ".chunks"), writes.index("versions/1.2.0.txt"))
        for c, index in expected.items():
            self.assertEqual(self.index_of(c), index)
        # ... with --check, which also mends a wrong one, ...
        self.write("files/" + sha(big) + ".chunks", b"wrong")
        self.publish("1.2.0", GAME, "--check")
        self.assertEqual(self.index_of(big), expected[big])
        # ... and on sign.
        strip()
        key = os.path.join(self.root, "key.pem")
        self.assertEqual(run("key", "new", "--out", key)[0], 0)
        code, out, err = run("sign", "--server", self.server, "--key", key)
        self.assertEqual(code, 0, err)
        self.assertIn("2 index de découpe écrits", out)
        for c, index in expected.items():
            self.assertEqual(self.index_of(c), index)
            # An index needs no signature of its own.
            self.assertFalse(os.path.exists(os.path.join(self.server, "files", sha(c) + ".chunks.sig")))

    def test_clean_removes_an_index_with_its_content(self):
        big, kept = pack(BIG + 3, 7), pack(BIG + 4, 8)
        self.publish("0.9.0", dict(GAME, **{"big.pak": big}), "--date", "2023-01-01")
        self.publish("1.0.0", dict(GAME, **{"kept.pak": kept}), "--date", "2024-01-01")
        self.write("versions.txt", b"1.0.0 2024-01-01\n")
        os.remove(os.path.join(self.server, "versions/0.9.0.txt"))
        orphan = "files/" + sha(b"gone") + ".chunks"
        self.write(orphan, b"an index whose content is gone")
        code, result, _ = run_json("clean", "--server", self.server, "--dry-run")
        self.assertEqual(code, 0, result)
        removals = [c["path"] for c in result["changes"] if c["action"] == "remove"]
        index = "files/" + sha(big) + ".chunks"
        self.assertIn(orphan, removals)
        self.assertLess(removals.index(index), removals.index("files/" + sha(big)))
        code, out, err = run("clean", "--server", self.server)
        self.assertEqual(code, 0, err)
        names = set(self.contents())
        self.assertNotIn(sha(big), names)
        self.assertNotIn(sha(big) + ".chunks", names)
        self.assertNotIn(orphan[len("files/"):], names)
        self.assertIn(sha(kept) + ".chunks", names)
        self.assert_verifies()


if __name__ == "__main__":
    main()
