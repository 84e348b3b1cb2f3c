# SPDX-License-Identifier: Apache-2.0
"""Commits that fail, through the real tool: lot writes every output whole
before it puts any file into place, so one failed output (a device, standard
output) leaves every file as it was and prints no summary; a rename that
fails part way names the outputs already committed; sample-lot names the
folder that holds the previous lot when a race keeps it from being put back.
rename(2) is made to fail by a preloaded library (rename_faults.c).

usage: commit_failures_test.py --otptool PATH --samples DIR --rename-faults LIB
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import tool_run
from tool_run import err_lines, run, sample

RENAME_FAULTS = None


def run_with_faults(args, **faults):
    env = dict(os.environ, LD_PRELOAD=RENAME_FAULTS, **faults)
    # A sanitizer's runtime wants to be loaded first; the preloaded library
    # only wraps rename.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return subprocess.run([tool_run.OTPTOOL, *args], capture_output=True, timeout=120, env=env)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="otptool-commit-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def contents(self):
        """Every file in the scratch folder and what it holds."""
        found = {}
        for name in sorted(os.listdir(self.work)):
            with open(self.path(name), "rb") as f:
                found[name] = f.read()
        return found


def lot_images():
    return [sample("good_module"), sample("typical_run")]


class OneFailedOutput(Scratch):
    """A failed output, wherever it is among the others, leaves the files
    as they were (no new file, an old one untouched), prints no summary and
    keeps its own errno."""

    def test_nothing_committed(self):
        full = "otptool: /dev/full: cannot write: No space left on device"
        stdout_full = "otptool: standard output: cannot write: No space left on device"
        # (outputs, standard output, the error)
        cases = [
            (["--csv", "a.csv", "--rejects", "r.csv", "-o", "/dev/full"], None, full),
            (["--csv", "/dev/full", "--rejects", "r.csv", "-o", "p.html"], None, full),
            (["--rejects", "/dev/full", "--csv", "a.csv"], None, full),
            (["-o", "p.html"], "/dev/full", stdout_full),
            (["--json", "--csv", "a.csv", "-o", "p.html"], "/dev/full", stdout_full),
        ]
        for outputs, stdout, message in cases:
            with self.subTest(outputs=outputs, stdout=stdout):
                with open(self.path("a.csv"), "wb") as f:
                    f.write(b"old")
                args = [tool_run.OTPTOOL, "lot", *lot_images(), *outputs]
                if stdout:
                    with open(stdout, "wb") as out:
                        r = subprocess.run(args, stdout=out, stderr=subprocess.PIPE, cwd=self.work, timeout=120)
                else:
                    r = subprocess.run(args, capture_output=True, cwd=self.work, timeout=120)
                    self.assertEqual(r.stdout, b"")
                self.assertEqual(r.returncode, 2)
                self.assertEqual(err_lines(r), [message])
                self.assertEqual(self.contents(), {"a.csv": b"old"})

    def test_all_committed_when_all_succeed(self):
        r = run("lot", *lot_images(), "--csv", "a.csv", "--rejects", "r.csv", "-o", "p.html", cwd=self.work)
        self.assertEqual(r.returncode, 1)  # typical_run fails its autofocus section
        self.assertTrue(r.stdout.startswith(b"lot: 2 images: 1 ok, 1 failed"), r.stdout[:80])
        self.assertEqual(sorted(self.contents()), ["a.csv", "p.html", "r.csv"])


class RenameFailingPartWay(Scratch):
    def test_the_committed_outputs_are_named(self):
        r = run_with_faults(["lot", *lot_images(), "--csv", self.path("a.csv"), "--rejects", self.path("r.csv"),
                             "-o", self.path("p.html")], TAVIK_TEST_RENAME_FAIL="/p.html")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(err_lines(r), [
            "otptool: %s: cannot write: Input/output error (lot: committed before it: --csv %s, --rejects %s; "
            "the outputs after it were not)" % (self.path("p.html"), self.path("a.csv"), self.path("r.csv"))])
        self.assertEqual(sorted(self.contents()), ["a.csv", "r.csv"])

    def test_the_first_rename_failing_commits_nothing(self):
        r = run_with_faults(["lot", *lot_images(), "--csv", self.path("a.csv"), "-o", self.path("p.html")],
                            TAVIK_TEST_RENAME_FAIL="/a.csv")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(err_lines(r), ["otptool: %s: cannot write: Input/output error" % self.path("a.csv")])
        self.assertEqual(self.contents(), {})


class SampleLotRollback(Scratch):
    def test_the_previous_lot_is_named_when_it_cannot_be_put_back(self):
        lot = self.path("lot")
        first = run("sample-lot", lot, "--count", "10", "--no-faults")
        self.assertEqual(first.returncode, 0, first.stderr)
        with open(os.path.join(lot, "manifest.json"), "rb") as f:
            manifest = f.read()
        # The old lot is moved aside, then a file takes its name: neither the
        # new lot nor the old one can be renamed there.
        r = run_with_faults(["sample-lot", lot, "--count", "12", "--no-faults"], TAVIK_TEST_RENAME_RACE="1")
        self.assertEqual(r.returncode, 2)
        lines = err_lines(r)
        self.assertEqual(len(lines), 1, lines)
        found = re.fullmatch(re.escape("otptool: %s: cannot write: Not a directory; the previous one could not be "
                                       "put back (Not a directory) and is kept in " % lot) + "(.*)", lines[0])
        self.assertIsNotNone(found, lines[0])
        kept = found.group(1)
        self.assertEqual(os.path.dirname(kept), self.work)
        self.assertRegex(os.path.basename(kept), r"^\.lot\.old\.[A-Za-z0-9]{6}$")
        with open(os.path.join(kept, "manifest.json"), "rb") as f:
            self.assertEqual(f.read(), manifest)
        self.assertEqual(len([n for n in os.listdir(kept) if n.startswith("module-")]), 10)
        # The new lot's temporary folder is gone; what stands at the name is the racer's file.
        self.assertEqual(sorted(os.listdir(self.work)), sorted([".lot.old." + kept[-6:], "lot"]))
        self.assertTrue(os.path.isfile(lot))


if __name__ == "__main__":
    for i, arg in enumerate(sys.argv):
        if arg == "--rename-faults" and i + 1 < len(sys.argv):
            RENAME_FAULTS = os.path.abspath(sys.argv[i + 1])
            del sys.argv[i:i + 2]
            break
    if RENAME_FAULTS is None:
        sys.exit("usage: commit_failures_test.py --otptool PATH --samples DIR --rename-faults LIB")
    tool_run.main()
