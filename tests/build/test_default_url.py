#!/usr/bin/env python3
"""The build refuses, at configure time and with the reason, a default server
URL (SYLVARAN_DEFAULT_URL) that the launcher would refuse.

Usage: test_default_url.py CMAKE SOURCE_FOLDER
"""
import os
import subprocess
import sys
import tempfile
import unittest

CMAKE = ""
SOURCE = ""

# (URL, the words of the reason; None when accepted)
CASES = [
    ("https://updates.sylvaran.example/", None),
    ("https://updates.example.org/game/", None),
    ("http://127.0.0.1:8080/", None),
    ("http://localhost/", None),
    ("http://[::1]:9000/", None),
    ("http://updates.example.org/", "only for a loopback host"),
    ("http://127.0.0.1.example.org/", "only for a loopback host"),
    ("updates.example.org", "must be an https:// URL"),
    ("ftp://updates.example.org/", "must be an https:// URL"),
    ("https://updates.example.org", "must end with \"/\""),
    ("https://updates.example.org/game", "must end with \"/\""),
    ("https:///", "names no host"),
    ("https://user:secret@updates.example.org/", "user name or a password"),
    ("https://updates.example.org/?v=1/", "a query"),
    ("https://updates example.org/", "a space"),
    ('https://updates"example.org/', "a quote"),
]


class DefaultUrlTest(unittest.TestCase):
    def test_each_url_is_judged_as_the_launcher_would(self):
        script = os.path.join(SOURCE, "cmake", "default_url.cmake")
        for url, reason in CASES:
            with self.subTest(url=url):
                done = subprocess.run([CMAKE, "-DURL=" + url, "-P", script], capture_output=True,
                                      text=True, timeout=60)
                if reason is None:
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                else:
                    self.assertNotEqual(done.returncode, 0)
                    message = " ".join(done.stderr.split())
                    self.assertIn('SYLVARAN_DEFAULT_URL "%s" is refused' % url, message)
                    self.assertIn(reason, message)

    def test_configuring_the_project_stops_at_a_refused_url(self):
        with tempfile.TemporaryDirectory(prefix="default-url-") as build:
            done = subprocess.run([CMAKE, "-S", SOURCE, "-B", build, "-G", "Ninja",
                                   "-DSYLVARAN_DEFAULT_URL=http://updates.example.org/"],
                                  capture_output=True, text=True, timeout=300)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("only for a loopback host", " ".join(done.stderr.split()))
            self.assertFalse(os.path.exists(os.path.join(build, "build.ninja")))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    CMAKE, SOURCE = sys.argv[1], os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main()
