# SPDX-License-Identifier: Apache-2.0
"""What lot and check take, through the real tool: standard input read once,
a refused row's size and error from one look at the file, and a failure
rate that is a plain decimal from 0 to 100.

usage: batch_arguments_test.py --otptool PATH --samples DIR
"""

import csv
import io
import os
import shutil
import tempfile
import unittest

import tool_run
from tool_run import err_lines, run, sample


class StandardInputOnce(unittest.TestCase):
    CASES = [
        (["lot", "-", "-"], "lot: standard input can be read once, and '-' is given 2 times"),
        (["lot", "-", "--files-from", "-"],
         "lot: standard input cannot hold both the list (--files-from -) and an image (-)"),
        (["check", "-", "-"], "check: standard input can be read once, and '-' is given 2 times"),
        (["check", "-", "-", "-", "--files-from", "-"],
         "check: standard input cannot hold both the list (--files-from -) and an image (-)"),
        (["lot", "--from-csv", "-", "--limits", "-"],
         "lot: standard input can be read once, and an input (-) and --limits - both name it"),
        (["lot", "--from-csv", "--files-from", "-", "--baseline", "-"],
         "lot: standard input can be read once, and the list (--files-from -) and --baseline - both name it"),
        (["lot", "--from-csv", "part.csv", "--limits", "-", "--baseline", "-"],
         "lot: standard input can be read once, and --limits - and --baseline - both name it"),
        (["lot", "-", "--limits", "-", "--baseline", "-"],
         "lot: standard input can be read once, and an input (-), --limits - and --baseline - all name it"),
    ]

    def test_a_second_use_is_a_usage_error(self):
        with open(sample("good_module"), "rb") as f:
            image = f.read()
        for args, message in self.CASES:
            with self.subTest(args=" ".join(args)):
                result = run(*args, stdin=image)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(err_lines(result), ["otptool: " + message])


class RefusedRowSize(unittest.TestCase):
    def test_size_and_error_come_from_the_same_look(self):
        # Standard input: no file at the path "-" to look at a second time.
        work = tempfile.mkdtemp(prefix="otptool-refused-")
        try:
            long_image = os.path.join(work, "long.bin")
            with open(long_image, "wb") as f:
                f.write(bytes(5000))
            with open(long_image, "rb") as stdin:
                result = tool_run.subprocess.run([tool_run.OTPTOOL, "lot", sample("good_module"), "-", "--csv", "-"],
                                                 stdin=stdin, capture_output=True, timeout=60)
        finally:
            shutil.rmtree(work)
        rows = list(csv.DictReader(io.StringIO(result.stdout.decode(), newline="")))
        self.assertEqual([(r["path"], r["kind"], r["size"], r["error"]) for r in rows], [
            (sample("good_module"), "ok", "4954", ""),
            # Standard input's "-" begins like a formula: the CSV writes it "'-".
            ("'-", "refused", "5000", "5000 bytes, longer than the 4954-byte image"),
        ])


class FailRate(unittest.TestCase):
    """Three images, two failing: 66.7 % not ok. (--min-cpk 0: the r/g beyond
    its limit would flag the lot's capability too.)"""

    def lot(self, rate):
        return run("lot", sample("good_module"), sample("lsc_bad_checksum"), sample("wb_beyond_limit"),
                   "--max-fail-rate", rate, "--min-cpk", "0")

    def test_refused_values(self):
        for rate in ("nan", "NaN", "-nan", "inf", "-inf", "0x10", "1e1", "-1", "+5", " 5", "5 ", "5.", ".5", "100.5",
                     "101", "1,5", "", "5%"):
            with self.subTest(rate=rate):
                result = self.lot(rate)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(err_lines(result)[0], "otptool: --max-fail-rate: expected a number from 0 to 100 in decimal "
                                                       "digits, such as 1 or 2.5, got '%s'" % rate)

    def test_accepted_values(self):
        for rate, status in (("0", 1), ("66", 1), ("66.6", 1), ("66.7", 0), ("100", 0), ("100.0", 0), ("067", 0)):
            with self.subTest(rate=rate):
                result = self.lot(rate)
                self.assertEqual(result.returncode, status, result.stderr)


if __name__ == "__main__":
    tool_run.main()
