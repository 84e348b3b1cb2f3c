# SPDX-License-Identifier: Apache-2.0
"""Where the driver's arcsoft export goes in a batch, through the real tool:
check and lot keep it in memory, so no call of the export reaches the
kernel and no scratch folder is needed, whatever -j; with --export-dir the
batch writes the real file, as decode always does.

usage: batch_export_test.py --otptool PATH --samples DIR
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import tool_run
from tool_run import run, sample

EXPORT_NAME = "arcsoft_otp.bin"
BLOB = slice(2904, 2904 + 2048)  # the arcsoft blob's bytes in the image


def good_bytes():
    with open(sample("good_module"), "rb") as f:
        return f.read()


def batches(work):
    """The batch commands, each in one process and on workers."""
    images = [sample("good_module"), sample("blank_eeprom")] * 3
    return [
        ["check", "-j", "1", *images],
        ["check", "-j", "3", *images],
        ["lot", "-j", "1", *images],
        ["lot", "-j", "3", *images, "--csv", os.path.join(work, "lot.csv")],
    ]


class Scratch(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="batch-export-")

    def tearDown(self):
        shutil.rmtree(self.work)


class InMemory(Scratch):
    def traced_paths(self, args):
        """Every path a file call of the tool and its workers named."""
        trace = os.path.join(self.work, "trace")
        result = subprocess.run(["strace", "-f", "-qq", "-s", "4096", "-o", trace, "-e", "trace=%file", tool_run.OTPTOOL,
                                 *args], capture_output=True, timeout=120)
        if result.returncode > 1 and b"ptrace" in result.stderr:
            self.skipTest("strace cannot trace here: " + result.stderr.decode(errors="replace").strip())
        self.assertLessEqual(result.returncode, 1, result.stderr)
        with open(trace) as f:
            return f.read()

    def test_no_export_call_reaches_the_kernel(self):
        if shutil.which("strace") is None:
            self.skipTest("no strace")
        decoded = self.traced_paths(["decode", "--export-dir", self.work, sample("good_module")])
        self.assertIn(os.path.join(self.work, EXPORT_NAME), decoded, "decode writes the real file")
        for args in batches(self.work):
            with self.subTest(command=" ".join(args[:3])):
                seen = [line for line in self.traced_paths(args).splitlines()
                        if EXPORT_NAME in line or "/otptool-" in line]
                self.assertEqual(seen, [], "neither the export nor a scratch folder reaches the kernel")

    def test_no_scratch_folder_is_needed(self):
        usable = os.path.join(self.work, "tmp")
        os.mkdir(usable)
        for args in batches(self.work):
            with self.subTest(command=" ".join(args[:3])):
                if "--csv" in args:
                    continue  # the CSV's rows are spooled in TMPDIR
                expected = run(*args, env={"TMPDIR": usable})
                missing = run(*args, env={"TMPDIR": os.path.join(self.work, "no-such-folder")})
                self.assertEqual((missing.returncode, missing.stdout, missing.stderr),
                                 (expected.returncode, expected.stdout, expected.stderr))
                self.assertEqual(os.listdir(usable), [])


class GivenADirectory(Scratch):
    def test_the_batch_writes_the_file_there(self):
        blob = good_bytes()[BLOB]
        for args in batches(self.work):
            with self.subTest(command=" ".join(args[:3])):
                exports = os.path.join(self.work, "exports")
                os.mkdir(exports)
                result = run(*args, "--export-dir", exports)
                self.assertLessEqual(result.returncode, 1, result.stderr)
                self.assertEqual(os.listdir(exports), [EXPORT_NAME])
                with open(os.path.join(exports, EXPORT_NAME), "rb") as f:
                    self.assertEqual(f.read(), blob, "only the good module's section is exported")
                self.assertEqual(os.stat(os.path.join(exports, EXPORT_NAME)).st_mode & 0o7777, 0o644)
                shutil.rmtree(exports)

    def test_decode_writes_the_file_with_or_without_one(self):
        exports = os.path.join(self.work, "exports")
        os.mkdir(exports)
        self.assertEqual(run("decode", "--export-dir", exports, sample("good_module")).returncode, 0)
        with open(os.path.join(exports, EXPORT_NAME), "rb") as f:
            self.assertEqual(f.read(), good_bytes()[BLOB])
        trace_dir = os.path.join(self.work, "tmp")
        os.mkdir(trace_dir)
        doc = run("decode", "--json", sample("good_module"), env={"TMPDIR": trace_dir})
        arcsoft = json.loads(doc.stdout)["arcsoft"]
        self.assertTrue(arcsoft["path"].startswith(trace_dir + "/otptool-"))
        self.assertEqual((arcsoft["written_bytes"], arcsoft["file_size"]), (2048, 2048))


if __name__ == "__main__":
    tool_run.main()
