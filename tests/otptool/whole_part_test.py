# SPDX-License-Identifier: Apache-2.0
"""--whole-part through the real tool: a station's read of the whole 8 KiB
EEPROM through Linux's nvmem interface, in a made-up sysfs tree. The image is
the part's first 4954 bytes; the CSV's size is the part's, its digest and the
identical-image test are over the image; fill that is not all 0xff or all
0x00 is named by check, the CSV and the reject list.

usage: whole_part_test.py --otptool PATH --samples DIR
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
from tool_run import err_lines, run, sample

PART = 8192  # an 8 KiB EEPROM
IMAGE = 4954


def read(path):
    with open(path, "rb") as f:
        return f.read()


def rows_of(text):
    return list(csv.DictReader(io.StringIO(text, newline="")))


class Nvmem(unittest.TestCase):
    """Three stations' parts: the good module with 0xff fill, another module
    with 0x00 fill, a third whose fill holds stray bytes, and a part cut
    short."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="whole-part-")
        desc = os.path.join(cls.work, "other.json")
        with open(desc, "w") as f:
            json.dump({"autofocus": {"af_macro": 701}}, f)
        other_image = os.path.join(cls.work, "other.bin")
        assert run("build", desc, "-o", other_image).returncode == 0
        cls.good = read(sample("good_module"))
        cls.other = read(other_image)
        stray = bytearray(b"\xff" * (PART - IMAGE))
        stray[1000:1004] = b"\x5a\x5a\x00\x01"
        parts = {"0-00500": cls.good + b"\xff" * (PART - IMAGE), "1-00500": cls.other + b"\x00" * (PART - IMAGE),
                 "2-00500": cls.other + bytes(stray), "3-00500": cls.good[:4096]}
        cls.nvmem = {}
        for device, content in parts.items():
            folder = os.path.join(cls.work, "sys", "bus", "nvmem", "devices", device)
            os.makedirs(folder)
            cls.nvmem[device] = os.path.join(folder, "nvmem")
            with open(cls.nvmem[device], "wb") as f:
                f.write(content)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_check_names_fill_that_is_not_blank(self):
        parts = [self.nvmem[d] for d in ("0-00500", "1-00500", "2-00500", "3-00500")]
        r = run("check", "--whole-part", "-q", *parts)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode().splitlines(), [
            parts[0] + ": ok 0x00",
            parts[1] + ": ok 0x00",
            parts[2] + ": ok 0x00 (fill not blank: 3238 bytes after the image)",
            parts[3] + ": fail 0x80 arcsoft (short: 4096 of 4954 bytes)",
            "4 images: 3 ok, 1 failed, 0 refused, 0 unreadable; 1 with fill not blank",
        ])
        # Worker processes hand the fill on with each line.
        self.assertEqual(run("check", "--whole-part", "-q", "-j", "3", *parts).stdout, r.stdout)
        r = run("check", "--whole-part", "--json", *parts[:3])
        self.assertEqual(r.returncode, 1)
        lines = [json.loads(line) for line in r.stdout.decode().splitlines()]
        self.assertEqual([(o["size"], o["short"], o["otp_status_hex"], o["fill"]) for o in lines[:3]],
                         [(PART, False, "0x00", "0xff"), (PART, False, "0x00", "0x00"), (PART, False, "0x00", "not_blank")])
        self.assertEqual(lines[3], {"summary": {"images": 3, "ok": 3, "failed": 0, "refused": 0, "unreadable": 0,
                                                "fill_not_blank": 1}})
        # Blank fill alone exits 0; without the option the part is refused.
        self.assertEqual(run("check", "--whole-part", parts[0]).returncode, 0)
        r = run("check", parts[0])
        self.assertEqual((r.returncode, r.stdout.decode().splitlines()[0]),
                         (2, parts[0] + ": refused: 8192 bytes, longer than the 4954-byte image"))

    def test_lot_digest_and_identical_test_over_the_image(self):
        parts = [self.nvmem["0-00500"], self.nvmem["2-00500"], sample("good_module")]
        # In one process the digests are made behind the run, each image in the
        # buffer it was read into; with workers, as each is read.
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                csv_path = os.path.join(self.work, "lot.csv")
                rejects = os.path.join(self.work, "rejects.csv")
                r = run("lot", "--whole-part", "-j", jobs, *parts, "--csv", csv_path, "--rejects", rejects)
                self.assertEqual(r.returncode, 1, r.stderr)  # the part and the sample are identical images
                self.assertIn("warning: %s: the 3238 bytes of the part after the 4954-byte image are neither all "
                              "0xff nor all 0x00" % parts[1], err_lines(r))
                with open(csv_path, newline="") as f:
                    rows = list(csv.DictReader(f))
                good_digest = hashlib.sha256(self.good).hexdigest()
                self.assertEqual([(row["size"], row["sha256"], row["fill"], row["groups"]) for row in rows], [
                    ("8192", good_digest, "0xff", "identical:1"),
                    ("8192", hashlib.sha256(self.other).hexdigest(), "not_blank", ""),
                    ("4954", good_digest, "", "identical:1"),
                ])
                expected = [(parts[0], "identical_image"), (parts[1], "fill_not_blank"), (parts[2], "identical_image")]
                with open(rejects, newline="") as f:
                    self.assertEqual([(row["path"], row["reasons"]) for row in csv.DictReader(f)], expected)
        # The CSV's fill column is read back.
        r = run("lot", "--from-csv", csv_path, "--rejects", "-")
        self.assertEqual([(row["path"], row["reasons"]) for row in rows_of(r.stdout.decode())], expected)

    def test_decode_and_dump_take_the_image(self):
        part = self.nvmem["0-00500"]
        whole = json.loads(run("decode", "--whole-part", "--json", part).stdout)
        alone = json.loads(run("decode", "--json", sample("good_module")).stdout)
        self.assertEqual((whole["image"]["size"], whole["image"]["short"], whole["image"]["part"]),
                         (IMAGE, False, {"size": PART, "fill": "0xff"}))
        self.assertNotIn("part", alone["image"])
        for doc in (whole, alone):
            del doc["image"], doc["arcsoft"]["path"]
        self.assertEqual(whole, alone)
        self.assertEqual(run("dump", "--whole-part", part).stdout, run("dump", sample("good_module")).stdout)
        r = run("decode", "--whole-part", self.nvmem["2-00500"])
        self.assertEqual((r.returncode, err_lines(r)), (0, [
            "warning: %s: the 3238 bytes of the part after the 4954-byte image are neither all 0xff nor all 0x00"
            % self.nvmem["2-00500"]]))

    def test_usage_and_the_read_limit(self):
        r = run("decode", "--whole-part", "--allow-long", self.nvmem["0-00500"])
        self.assertEqual(r.returncode, 2)
        self.assertEqual(err_lines(r)[0], "otptool: --allow-long excludes --whole-part")
        big = os.path.join(self.work, "big")
        with open(big, "wb") as f:
            f.truncate((1 << 20) + 1)
        r = run("check", "--whole-part", big)
        self.assertEqual((r.returncode, r.stdout.decode().splitlines()[0]),
                         (2, big + ": refused: 1048577 bytes, beyond the 1 MiB read limit"))


if __name__ == "__main__":
    tool_run.main()
