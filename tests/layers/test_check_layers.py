#!/usr/bin/env python3
"""scripts/check-layers.py on small trees of its own: what fails, what the
allowlist lets through, what is exempt."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"


def run(files, allowed=None):
    """(exit status, output) of the check on a tree of `files` (path -> text)."""
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for path, text in files.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        if allowed is not None:
            (root / "scripts").mkdir(exist_ok=True)
            (root / "scripts" / "layers-allowed.txt").write_text(allowed)
        done = subprocess.run([sys.executable, str(CHECK), "--root", folder], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


BASE = {
    "update/version.h": "#pragma once\n#include <string>\n",
    "launcher/core/state.h": '#include "update/version.h"\n#include <windows.h>\n',
    "launcher/transfer/http.h": '#include "launcher/core/state.h"\n',
    "launcher/install/play.h": '#include "launcher/transfer/http.h"\n#include "launcher/install/installer.h"\n',
    "launcher/install/installer.h": "",
    "launcher/catalogue/catalogue.h": "",
    "launcher/system/uninstall.h": '#include "launcher/install/play.h"\n',
    "launcher/window/input.cpp": '#include "launcher/system/uninstall.h"\n#include "launcher/catalogue/catalogue.h"\n',
    "launcher/core/main.cpp": '#include "launcher/window/input.h"\n#include "launcher/system/uninstall.h"\n',
}


class CheckLayers(unittest.TestCase):
    def test_includes_that_go_down_or_stay_pass_and_the_entry_function_is_exempt(self):
        code, out = run(BASE)
        self.assertEqual(code, 0, out)
        self.assertIn("include layers: ok", out)

    def test_an_include_up_or_sideways_fails(self):
        cases = [  # (file, its text, the header named in the failure)
            ("launcher/core/paths.cpp", '#include "launcher/window/input.h"\n', "launcher/window/input.h"),
            ("update/manifest.cpp", '  #  include "launcher/core/state.h"\n', "launcher/core/state.h"),
            ("launcher/transfer/http.cpp", "#include <launcher/trust/keys.h>\n", "launcher/trust/keys.h"),
            ("launcher/catalogue/self_update.cpp", '#include "launcher/install/play.h"\n',
             "launcher/install/play.h"),
            ("launcher/install/play.cpp", '#include "../catalogue/catalogue.h"\n',
             "launcher/catalogue/catalogue.h"),
            ("launcher/system/shortcuts.h", '#include "launcher/window/draw.h"\n', "launcher/window/draw.h"),
        ]
        for source, text, header in cases:
            with self.subTest(source=source):
                code, out = run({**BASE, source: text})
                self.assertEqual(code, 1, out)
                self.assertIn(f"VIOLATION: {source}:1 includes {header}", out)
                self.assertIn("1 violation(s)", out)

    def test_the_allowlist_lets_its_lines_through_and_names_the_mended_ones(self):
        tree = {**BASE, "launcher/system/single_instance.cpp": '#include "launcher/window/input.h"\n'}
        allowed = ("# known\n"
                   "launcher/system/single_instance.cpp -> launcher/window/input.h  # windowClass moves\n"
                   "launcher/core/state.h -> launcher/window/layout.h  # mended already\n")
        code, out = run(tree, allowed)
        self.assertEqual(code, 0, out)
        self.assertIn("allowed for now: launcher/system/single_instance.cpp:1 includes "
                      "launcher/window/input.h  # windowClass moves", out)
        self.assertIn("mended, remove from layers-allowed.txt: launcher/core/state.h -> launcher/window/layout.h",
                      out)

        code, out = run(tree, "launcher/system/single_instance.cpp -> launcher/window/input.h\n")
        self.assertEqual(code, 2, out)  # a line without its reason
        self.assertIn("expected 'FILE -> HEADER  # why'", out)


if __name__ == "__main__":
    unittest.main()
