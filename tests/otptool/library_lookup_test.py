# SPDX-License-Identifier: Apache-2.0
"""Where otptool looks for the driver, through the real tool: only where its
own tree puts it, relative to its own executable. When it cannot locate
itself (no /proc) it says so and asks for --library, and nothing relative to
the working directory or to another tree's layout is loaded; a library
planted there would run its constructor and leave a marker.

usage: library_lookup_test.py --otptool PATH --samples DIR --driver LIB --planted LIB [--sanitized]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tool_run
from tool_run import sample

DRIVER = None
PLANTED = None
SANITIZED = False
DRIVER_NAME = "libmmcamera_tavik_s5k2l9_ostrel_eeprom.so"
CANNOT_LOCATE = ("otptool: cannot locate otptool's own executable (/proc/self/exe cannot be read), so not the "
                 "driver or the samples beside it either: give ")


def unshare_works():
    try:
        return subprocess.run(["unshare", "-m", "true"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


class Planted(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="otptool-lookup-")
        # A cleanup, not tearDown: a subclass that skips in its setUp skips tearDown too.
        self.addCleanup(shutil.rmtree, self.work)
        self.marker = os.path.join(self.work, "planted-library-ran")
        self.env = dict(os.environ, PLANTED_MARKER=self.marker)
        # Where a lookup relative to the working directory (run/) would go:
        # ../lib and ../../src, as an installed or a built layout would be.
        self.cwd = os.path.join(self.work, "tree", "run")
        os.makedirs(self.cwd)
        for where in ("tree/lib", "src"):
            os.makedirs(os.path.join(self.work, where), exist_ok=True)
            shutil.copy(PLANTED, os.path.join(self.work, where, DRIVER_NAME))


class WithoutProc(Planted):
    """/proc covered in a private mount namespace: the tool cannot read
    /proc/self/exe."""

    def setUp(self):
        super().setUp()
        if not unshare_works():
            self.skipTest("needs a private mount namespace (unshare -m, as root), which this machine does not allow")
        if SANITIZED:
            self.skipTest("a sanitizer build cannot run without /proc (the sanitizer runtime reads /proc/self/maps)")

    def run_without_proc(self, *args):
        script = 'mount -t tmpfs tmpfs /proc && cd "$0" && exec "$@"'
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, self.cwd,
                               tool_run.OTPTOOL, *args], capture_output=True, env=self.env, timeout=60)

    def test_it_says_so_and_asks_for_the_library(self):
        good = sample("good_module")
        for args in (["decode", good], ["check", good], ["lot", good], ["report", good, "-o", "/dev/null"]):
            with self.subTest(args=args[0]):
                result = self.run_without_proc(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode().splitlines(), [CANNOT_LOCATE + "--library PATH"])
                self.assertFalse(os.path.exists(self.marker), "a planted library was loaded")

    def test_the_bundled_sample_needs_an_image(self):
        result = self.run_without_proc("decode", "--library", DRIVER)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode().splitlines(), [CANNOT_LOCATE + "an IMAGE"])

    def test_with_the_library_given_it_decodes(self):
        result = self.run_without_proc("decode", sample("good_module"), "--library", DRIVER)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines()[-1], "otp_status 0x00: ok")
        self.assertFalse(os.path.exists(self.marker))


class CopiedElsewhere(Planted):
    """The build tree's otptool copied out of the build: it looks where the
    build put the driver, relative to itself, and nowhere else (not where an
    installed tree would hold it)."""

    def test_only_its_own_layout_is_tried(self):
        bin_dir = os.path.join(self.work, "tree", "bin")
        os.makedirs(bin_dir)
        copy = os.path.join(bin_dir, "otptool")
        shutil.copy(tool_run.OTPTOOL, copy)
        # Where the build put the driver, relative to the executable: the
        # copy looks there and finds nothing; the installed layout's place
        # (tree/lib) holds a planted library.
        expected = os.path.normpath(os.path.join(bin_dir, os.path.relpath(DRIVER, os.path.dirname(tool_run.OTPTOOL))))
        if os.path.exists(expected):
            os.unlink(expected)
        result = subprocess.run([copy, "decode", sample("good_module")], capture_output=True, env=self.env,
                                cwd=self.cwd, timeout=60)
        self.assertEqual(result.returncode, 2)
        err = result.stderr.decode()
        self.assertTrue(err.startswith("otptool: " + expected + ": "), err)
        self.assertFalse(os.path.exists(self.marker), "a planted library was loaded")


def main():
    global DRIVER, PLANTED, SANITIZED
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--planted", required=True)
    parser.add_argument("--sanitized", action="store_true")
    args, rest = parser.parse_known_args()
    DRIVER, PLANTED, SANITIZED = args.driver, args.planted, args.sanitized
    sys.argv = [sys.argv[0]] + rest
    tool_run.main()


if __name__ == "__main__":
    main()
