#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Each image's SHA-256 in the lot CSV through the real tool, over a lot
longer than a one-process run holds back while its digests are made (32
rows, 48 images): every digest is of the bytes read, in its own row, the
same with one worker and with four, and the identical images found are the
same whether the lot makes a digest of every image or only of the
candidates.

usage: lot_digests_test.py --otptool PATH --samples DIR
"""

import csv
import hashlib
import io
import json
import os
import shutil
import tempfile
import unittest

import tool_run
from tool_run import judged, lot_images, sample


def digest_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class DigestsOfALongLot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-digests-")
        images = lot_images()
        # Copies of the first image at each end, far more rows apart than
        # are held; an image given on standard input that is also listed; a
        # name that cannot be read and a short image in between.
        first, last = os.path.join(cls.work, "first.bin"), os.path.join(cls.work, "last.bin")
        for copy in (first, last):
            shutil.copyfile(images[0], copy)
        with open(images[49], "rb") as f:
            cls.stdin_bytes = f.read()
        cls.missing = os.path.join(cls.work, "missing.bin")
        cls.args = [first, *images[:100], sample("truncated"), *images[100:200], cls.missing, *images[200:300], "-",
                    *images[300:], last]
        cls.csv, cls.json = {}, {}
        for jobs in ("1", "4"):
            cls.csv[jobs] = os.path.join(cls.work, "j" + jobs + ".csv")
            r = judged("lot", "-j", jobs, "--json", "--csv", cls.csv[jobs], *cls.args, stdin=cls.stdin_bytes)
            cls.json[jobs] = json.loads(r.stdout)
        # Without an output that shows the digests, only the candidates get one.
        cls.json["no digests"] = json.loads(judged("lot", "-j", "1", "--json", *cls.args, stdin=cls.stdin_bytes).stdout)
        cls.first, cls.last = first, last

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def rows(self, jobs):
        with open(self.csv[jobs], newline="", encoding="utf-8") as f:
            return list(csv.DictReader(f))

    def test_each_digest_is_of_the_bytes_read_in_its_own_row(self):
        rows = self.rows("1")
        # A text field that begins with "-" is written with a "'" before it.
        self.assertEqual([r["path"].removeprefix("'") for r in rows], self.args)
        for arg, row in zip(self.args, rows):
            with self.subTest(arg):
                if arg == self.missing:
                    self.assertEqual((row["kind"], row["sha256"]), ("unreadable", ""))
                elif arg == "-":
                    self.assertEqual(row["sha256"], hashlib.sha256(self.stdin_bytes).hexdigest())
                else:
                    self.assertEqual(row["sha256"], digest_of(arg))

    def test_one_process_and_four_workers_write_the_same_bytes(self):
        with open(self.csv["1"], "rb") as one, open(self.csv["4"], "rb") as four:
            self.assertEqual(one.read(), four.read())
        self.assertEqual(self.json["1"], self.json["4"])

    def test_the_identical_images_are_the_same_with_or_without_every_digest(self):
        expected = [
            {"sha256": digest_of(self.first), "count": 3, "paths": sorted([self.first, lot_images()[0], self.last])},
            {"sha256": hashlib.sha256(self.stdin_bytes).hexdigest(), "count": 2,
             "paths": sorted([lot_images()[49], "-"])},
        ]
        for run in ("1", "4", "no digests"):
            with self.subTest(run):
                found = self.json[run]["duplicates"]["identical_images"]
                shown = [{"sha256": g["sha256"], "count": g["count"], "paths": sorted(g["paths"])} for g in found]
                self.assertEqual(sorted(shown, key=lambda g: g["sha256"]),
                                 sorted(expected, key=lambda g: g["sha256"]))


if __name__ == "__main__":
    tool_run.main()
