#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The lot CSV's numbers through the real tool: a float the driver computed
is written as decode --json writes it (the double its shortest text reads
as, in the JSON library's text), the same with one worker, with four and
read back with --from-csv, floats no image gives read back from a CSV and
written again; and an image file is read in one read of its
size and one byte more.

usage: lot_csv_numbers_test.py --otptool PATH --samples DIR
"""

import csv
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import tool_run
from tool_run import build, run

COLUMNS = ["wb_rg", "wb_bg", "golden_rg", "golden_bg", "deviation_rg", "deviation_bg",
           "signed_deviation_rg", "signed_deviation_bg"]

# White-balance words, and the fields they give. A float's shortest text is
# not the double's: 0.8 as a float is 0.800000011920929 as a double. Each
# layout appears: a point inside the digits, zeros after "0.", an exponent
# of two digits with its sign, and a whole number ending in ".0". And the
# JSON library writes some doubles with more digits than the float's own
# shortest text has: 0.3204679 and -0.12267956 below.
CASES = {
    "near_golden": ({"wb_rg": 20001, "wb_golden_rg": 20000, "wb_bg": 19999, "wb_golden_bg": 20000},
                    ["19.55083", "19.548876", "19.549854", "19.549854", "4.9952418e-05", "5.004998e-05",
                     "4.9952418e-05", "-5.004998e-05"]),
    "far_apart": ({"wb_rg": 65535, "wb_golden_rg": 1, "wb_bg": 1, "wb_golden_bg": 65535},
                  ["64.0611", "0.00048875855", "0.00048875855", "64.0611", "131068.0", "0.9999924",
                   "131068.0", "-0.9999924"]),
    "thirds": ({"wb_rg": 1, "wb_golden_rg": 3, "wb_bg": 2, "wb_golden_bg": 3},
               ["0.00048875855", "0.0014662757", "0.0024437928", "0.0024437928", "0.8", "0.4", "-0.8", "-0.4"]),
    "longer_rg": ({"wb_rg": 565, "wb_golden_rg": 428, "wb_bg": 400, "wb_golden_bg": 464},
                  ["0.5518084", "0.39051807", "0.41788855", "0.45307916", "0.32046790000000003", "0.13807984",
                   "0.32046790000000003", "-0.13807984"]),
    "longer_bg": ({"wb_rg": 402, "wb_golden_rg": 435, "wb_bg": 544, "wb_golden_bg": 620},
                  ["0.39247313", "0.5312806", "0.4247312", "0.60557187", "0.07594936", "0.12267956000000001",
                   "-0.07594936", "-0.12267956000000001"]),
}


def rows_of(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


class FloatFields(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-csv-numbers-")
        cls.images = {name: build(cls.work, name, {"white_balance": words}) for name, (words, _) in CASES.items()}
        cls.csv = {}
        for jobs in ("1", "4"):
            cls.csv[jobs] = os.path.join(cls.work, "j" + jobs + ".csv")
            r = run("lot", "-j", jobs, "--csv", cls.csv[jobs], *cls.images.values())
            assert os.path.exists(cls.csv[jobs]), r.stderr
        cls.csv["from_csv"] = os.path.join(cls.work, "from_csv.csv")
        r = run("lot", "--from-csv", cls.csv["1"], "--csv", cls.csv["from_csv"])
        assert os.path.exists(cls.csv["from_csv"]), r.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_each_float_is_written_as_decode_json_writes_it(self):
        rows = {row["path"]: row for row in rows_of(self.csv["1"])}
        for name, (_, expected) in CASES.items():
            with self.subTest(name):
                row = rows[self.images[name]]
                self.assertEqual([row[c] for c in COLUMNS], expected)

    def test_workers_and_from_csv_write_the_same_bytes(self):
        with open(self.csv["1"], "rb") as f:
            one = f.read()
        for way in ("4", "from_csv"):
            with self.subTest(way), open(self.csv[way], "rb") as f:
                self.assertEqual(f.read(), one)


# Floats no image gives, read back from a CSV (as a double, then the float
# nearest) into a lens-shading fall-off and written again, each layout the
# text takes: the float's own digits in each layout; more digits than the
# float's (0.3204679, 1.0131521); a whole number with zeros the float's
# shortest text leaves out (20), and one the float's text shows exactly
# (67108890 is read as the float 67108888); zero with its sign; and floats
# below the normal range.
READ_BACK = [
    ("0.123456789", "0.12345679"), ("123456.79", "123456.79"), ("999999.9", "999999.9"),
    ("131068", "131068.0"), ("-0.5", "-0.5"), ("0.8", "0.8"), ("0.0001", "0.0001"), ("0.00001", "1e-05"),
    ("0.3204679", "0.32046790000000003"), ("1.0131521", "1.0131521000000001"),
    ("20", "20.0"), ("67108888", "67108888.0"), ("67108890", "67108888.0"),
    ("0", "0.0"), ("-0", "-0.0"), ("1e-30", "1e-30"), ("5e-39", "5e-39"), ("1.5e-45", "1e-45"),
]


class FloatsReadBack(unittest.TestCase):
    def test_each_float_is_written_as_decode_json_writes_it(self):
        work = tempfile.mkdtemp(prefix="lot-csv-floats-")
        try:
            image = build(work, "one", {"white_balance": CASES["longer_rg"][0]})
            one = os.path.join(work, "one.csv")
            run("lot", "--csv", one, image)
            with open(one, newline="", encoding="utf-8") as f:
                header, row = list(csv.reader(f))[:2]
            column, path = header.index("lsc_r_falloff"), header.index("path")
            given = os.path.join(work, "given.csv")
            with open(given, "w", newline="", encoding="utf-8") as f:
                out = csv.writer(f, lineterminator="\r\n")
                out.writerow(header)
                for i, (text, _) in enumerate(READ_BACK):
                    row[path], row[column] = "m%d" % i, text
                    out.writerow(row)
            written = os.path.join(work, "written.csv")
            r = run("lot", "--from-csv", given, "--csv", written)
            self.assertTrue(os.path.exists(written), r.stderr)
            fields = [r[column] for r in list(csv.reader(open(written, newline="", encoding="utf-8")))[1:]]
            for (text, expected), field in zip(READ_BACK, fields, strict=True):
                with self.subTest(text):
                    self.assertEqual(field, expected)
        finally:
            shutil.rmtree(work)


@unittest.skipUnless(shutil.which("strace"), "strace is not installed")
class ReadCalls(unittest.TestCase):
    """The reads of each image file as strace sees them: its size and one
    byte more asked at once, the bytes returned, and no read after it."""

    def test_one_read_per_image(self):
        work = tempfile.mkdtemp(prefix="lot-reads-")
        try:
            images = [build(work, "m%d" % i, {"autofocus": {"af_macro": 700 + i}}) for i in range(3)]
            trace = os.path.join(work, "trace.txt")
            # A sanitizer build's leak check cannot run under ptrace: it is left out here.
            env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
            r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,read,close", "-o", trace,
                                tool_run.OTPTOOL, "lot", "-j", "1", *images], capture_output=True, env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(trace) as f:
                lines = f.read().splitlines()
            for image in images:
                with self.subTest(os.path.basename(image)):
                    opened = [l for l in lines if '"' + image + '"' in l and "openat(" in l]
                    self.assertEqual(len(opened), 1, opened)
                    pid, fd = re.match(r"(\d+) .*= (\d+)$", opened[0]).groups()
                    start = lines.index(opened[0])
                    closed = next(i for i in range(start, len(lines))
                                  if re.match(pid + r" +close\(" + fd + r"\)", lines[i]))
                    reads = [l for l in lines[start:closed] if re.match(pid + r" +read\(" + fd + ",", l)]
                    self.assertEqual(len(reads), 1, reads)
                    self.assertRegex(reads[0], r", 4955\) += 4954$")
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    tool_run.main()
