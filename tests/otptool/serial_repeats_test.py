# SPDX-License-Identifier: Apache-2.0
"""Repeated module information through the real tool: looked for only over
the bytes --serial names, and not at all without it, so that a lot whose
maker writes no serial number is not pulled whole; sample-lot --no-serial
makes such a lot.

usage: serial_repeats_test.py --otptool PATH --samples DIR
"""

import csv
import io
import json
import os
import shutil
import tempfile
import unittest

import tool_run
from tool_run import run


def rows_of(text):
    return list(csv.DictReader(io.StringIO(text, newline="")))


class Work(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="serial-repeats-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @classmethod
    def build(cls, name, description):
        desc = os.path.join(cls.work, name + ".json")
        with open(desc, "w") as f:
            json.dump(description, f)
        image = os.path.join(cls.work, name + ".bin")
        r = run("build", desc, "-o", image)
        assert r.returncode == 0, r.stderr
        return image


class NoSerialNumber(Work):
    """Five modules of one maker that writes no serial: the same module
    information (the good module's, bytes 2-7 zero) over their own autofocus
    calibration."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.images = [cls.build("plain-%d" % k, {"autofocus": {"af_macro": 700 + k}}) for k in range(5)]

    def test_not_looked_for_without_serial(self):
        r = run("lot", *self.images, "--rejects", os.path.join(self.work, "rejects.csv"),
                "--csv", os.path.join(self.work, "lot.csv"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.work, "rejects.csv"), newline="") as f:
            self.assertEqual(f.read(), "path,kind,otp_status,reasons,outlier_values,sha256\r\n")
        with open(os.path.join(self.work, "lot.csv"), newline="") as f:
            self.assertEqual([row["groups"] for row in csv.DictReader(f)], [""] * 5)
        self.assertIn("  repeated module information: not looked for (--serial names the bytes that identify a module)\n",
                      r.stdout.decode())
        doc = json.loads(run("lot", "--json", *self.images).stdout)
        self.assertEqual((doc["duplicates"]["serial_bytes"], doc["duplicates"]["module_info_repeats"]), (None, []))

    def test_named_bytes_that_all_modules_share_make_one_group(self):
        # The user says bytes 4-7 identify a module: here they are all zero.
        r = run("lot", *self.images, "--serial", "4-7", "--rejects", "-")
        self.assertEqual([(row["path"], row["reasons"]) for row in rows_of(r.stdout.decode())],
                         [(p, "repeated_module_info") for p in self.images])
        self.assertIn("  module information bytes 4-7 repeated over different images: 1\n", r.stderr.decode())


class SerialNumbers(Work):
    """Modules with serial numbers in bytes 4-7: one pair shares its serial
    over different calibration, one image is copied byte for byte."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        serial = lambda n, macro: {"module_info": {"uninterpreted": {"4": "%08x" % n}}, "autofocus": {"af_macro": macro}}
        cls.first = cls.build("serial-1", serial(1, 700))
        cls.second = cls.build("serial-2", serial(2, 701))
        cls.again = cls.build("serial-2-again", serial(2, 702))
        cls.copy = os.path.join(cls.work, "serial-1-copy.bin")
        shutil.copy(cls.first, cls.copy)
        cls.lot = [cls.first, cls.second, cls.again, cls.copy]

    def test_only_the_named_bytes_identify(self):
        doc = json.loads(run("lot", "--json", "--serial", "4-7", *self.lot).stdout)
        self.assertEqual(doc["duplicates"]["serial_bytes"], {"first": 4, "last": 7})
        self.assertEqual([(g["name"], g["count"], g["distinct_images"], g["paths"])
                          for g in doc["duplicates"]["module_info_repeats"]],
                         [("module_info:1", 2, 2, sorted([self.second, self.again]))])
        r = run("lot", "--serial", "4-7", *self.lot, "--rejects", "-")
        self.assertEqual([(row["path"], row["reasons"]) for row in rows_of(r.stdout.decode())],
                         [(self.first, "identical_image"), (self.second, "repeated_module_info"),
                          (self.again, "repeated_module_info"), (self.copy, "identical_image")])
        # Bytes that differ between every module but the copies name no repeat.
        doc = json.loads(run("lot", "--json", "--serial", "7", *self.lot).stdout)
        self.assertEqual(len(doc["duplicates"]["module_info_repeats"]), 1)
        doc = json.loads(run("lot", "--json", "--serial", "5-6", *self.lot).stdout)
        self.assertEqual(doc["duplicates"]["module_info_repeats"][0]["count"], 4)

    def test_from_csv_finds_the_same_groups(self):
        part = os.path.join(self.work, "part.csv")
        self.assertEqual(run("lot", *self.lot, "--csv", part).returncode, 1)  # flagged for the copy
        r = run("lot", "--from-csv", part, "--serial", "4-7", "--csv", "-")
        self.assertEqual([row["groups"] for row in rows_of(r.stdout.decode())],
                         ["identical:1", "module_info:1", "module_info:1", "identical:1"])

    def test_usage_errors(self):
        for given in ("0", "41", "7-4", "4-", "x", "1-41"):
            with self.subTest(given=given):
                r = run("lot", self.first, "--serial", given)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode(), "otptool: lot: --serial is OFFSET or OFFSET-LAST within the module "
                                                     "information's bytes 1 to 40, not '%s'\n" % given)


class SampleLotWithoutSerials(Work):
    def test_no_serial_and_a_fixed_module_id(self):
        lot = os.path.join(self.work, "lot")
        r = run("sample-lot", lot, "--count", "16", "--days", "2", "--no-faults", "--no-serial")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(lot, "manifest.json")) as f:
            self.assertEqual(json.load(f)["module_info_bytes"]["serial"], None)
        rows = rows_of(run("lot", "--files-from", os.path.join(lot, "files.txt"), "--csv", "-").stdout.decode())
        info = [bytes.fromhex(row["module_info"]) for row in rows]
        # Bytes 2-3 the station, 4-7 and the module id (byte 1) the good module's.
        self.assertEqual([i[0:7].hex() for i in info[:5]],
                         ["2a010100000000", "2a010200000000", "2a010300000000", "2a010400000000", "2a010100000000"])
        # Two days of four stations: each station's two modules of a day share it all.
        doc = json.loads(run("lot", "--json", "--serial", "1-40", "--files-from", os.path.join(lot, "files.txt")).stdout)
        self.assertEqual([g["count"] for g in doc["duplicates"]["module_info_repeats"]], [2] * 8)


if __name__ == "__main__":
    tool_run.main()
