#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""lot --from-csv takes only rows a run through the driver can give: each
row of a real lot's CSV changed in one way that contradicts itself (its
kind, status, section outcomes, size and values) is refused with the file
and the line named, through the real tool.

usage: lot_csv_rows_test.py --otptool PATH --samples DIR
"""

import csv
import io
import os
import shutil
import tempfile
import unittest

import tool_run
from tool_run import run, sample


def csv_text(header, rows):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(header)
    writer.writerows(rows)
    return out.getvalue()


class RowsNoRunGives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-csv-rows-")
        long_image = os.path.join(cls.work, "long.bin")
        with open(sample("good_module"), "rb") as f, open(long_image, "wb") as out:
            out.write(f.read() + b"\0" * 10)
        names = ["good_module", "wb_beyond_limit", "lsc_bad_checksum", "blank_eeprom", "truncated"]
        paths = [sample(n) for n in names] + [long_image, os.path.join(cls.work, "missing.bin")]
        cls.csv = os.path.join(cls.work, "lot.csv")
        cls.direct = run("lot", "--csv", cls.csv, *paths)
        assert os.path.exists(cls.csv), cls.direct.stderr
        with open(cls.csv, newline="", encoding="utf-8") as f:
            table = list(csv.reader(f))
        cls.header, rows = table[0], table[1:]
        by_path = {row[cls.header.index("path")]: row for row in rows}
        cls.rows = {name: by_path[path] for name, path in zip(names + ["long", "missing"], paths)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def changed(self, name, **fields):
        row = list(self.rows[name])
        for column, value in fields.items():
            row[self.header.index(column)] = value
        return row

    def cleared(self, name, prefix):
        return self.changed(name, **{c: "" for c in self.header if c.startswith(prefix) and not c.endswith("_outcome")})

    def test_the_lots_own_rows_are_taken(self):
        r = run("lot", "--from-csv", self.csv)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout, self.direct.stdout)
        self.assertEqual(r.returncode, self.direct.returncode)

    def test_a_row_that_contradicts_itself_is_refused_naming_file_and_line(self):
        cases = [
            ("failed made ok", self.changed("wb_beyond_limit", kind="ok"), "kind ok with otp_status 0x04"),
            ("ok made failed", self.changed("good_module", kind="failed"), "kind failed with otp_status 0x00"),
            ("status of unknown bits", self.changed("good_module", otp_status="0xffffffff"),
             "otp_status 0xffffffff holds bits the driver never sets (0xffffff00)"),
            ("status bit dropped", self.changed("lsc_bad_checksum", otp_status="0x00", kind="ok"),
             "lens_shading_outcome 'invalid', but otp_status 0x00 makes it ok"),
            ("failed section shown ok", self.changed("lsc_bad_checksum", lens_shading_outcome="ok"),
             "lens_shading_outcome 'ok', but otp_status 0x40 fails the section"),
            ("limit bit's outcome", self.changed("wb_beyond_limit", white_balance_outcome="ok"),
             "white_balance_outcome 'ok', but otp_status 0x04 makes it beyond_limit"),
            ("limit bit of a failed section", self.changed("blank_eeprom", otp_status="0xef"),
             "otp_status 0xef sets the limit bit of a failed white_balance section"),
            ("limit column", self.changed("wb_beyond_limit", wb_limit="within"),
             "wb_limit 'within', but otp_status 0x04 has its limit bit"),
            ("range column", self.changed("good_module", af_range="out_of_range"),
             "af_range 'out_of_range', but otp_status 0x00 lacks its range bit"),
            ("cut short in a whole image", self.changed("truncated", size="4954"),
             "arcsoft_outcome 'cut_short', but a 4954-byte image holds the section whole"),
            ("accepted section beyond a short image", self.changed("good_module", size="4000"),
             "arcsoft accepted, but a 4000-byte image cuts the section short"),
            ("failed section beyond a short image", self.changed("lsc_bad_checksum", size="1000"),
             "lens_shading_outcome 'invalid', but a 1000-byte image cuts the section short"),
            ("values of a failed section", self.changed("lsc_bad_checksum", lsc_r_centre="100"),
             "lens_shading values of a failed section"),
            ("accepted without values", self.cleared("good_module", "pdaf_"),
             "pdaf accepted without its values"),
            ("blank image with a checked section", self.changed("blank_eeprom", module_info_outcome="invalid"),
             "module_info_outcome 'invalid' in an image blank with 0xff"),
            ("decoded without a status", self.changed("good_module", otp_status=""),
             "no otp_status for an image of 4954 bytes"),
            ("status for an empty image", self.changed("truncated", size="0"),
             "an otp_status for an empty image"),
            ("value no run gives, which would overflow the sums", self.changed("good_module", pdaf_left_mean="-1e300"),
             "pdaf_left_mean: beyond \u00b11e9, more than any run gives"),
            ("refused with a status", self.changed("long", otp_status="0x00"), "kind refused with an otp_status"),
            ("refused with outcomes", self.changed("long", arcsoft_outcome="ok"), "kind refused with section outcomes"),
            ("unreadable with values", self.changed("missing", wb_rg="1"), "kind unreadable with calibration values"),
            ("unreadable with a digest", self.changed("missing", sha256="00" * 32), "kind unreadable with a sha256"),
        ]
        for name, row, problem in cases:
            with self.subTest(name=name):
                path = os.path.join(self.work, "shard.csv")
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(csv_text(self.header, [self.rows["good_module"], row]))
                r = run("lot", "--from-csv", path)
                self.assertEqual(r.stderr.decode(), "otptool: %s: line 3: %s\n" % (path, problem))
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")

    def test_a_carriage_return_ending_the_field_before_the_last(self):
        # The CR before the last comma is the field's data, not half of the line end (a bare LF here).
        path = os.path.join(self.work, "cr.csv")
        with open(path, "wb") as f:
            f.write(b"csv_format\r,\n")
        r = run("lot", "--from-csv", path)
        self.assertEqual(r.stderr.decode(), "otptool: %s: not a lot CSV of format otptool-lot-csv/1 (its first column is "
                                            "'csv_format\\u000d', not 'csv_format')\n" % path)
        self.assertEqual(r.returncode, 2)
    def test_a_first_column_of_bytes_that_are_not_utf8_is_shown_cut_short(self):
        # Continuation bytes without a lead byte count as characters, three at most to each.
        path = os.path.join(self.work, "bytes.csv")
        with open(path, "wb") as f:
            f.write(b"\xbf" * 10000 + b",x\r\n")
        r = run("lot", "--from-csv", path)
        self.assertEqual(r.stderr, b"otptool: " + path.encode() + b": not a lot CSV of format otptool-lot-csv/1 "
                         b"(its first column is '" + b"\xbf" * 163 + b"...', not 'csv_format')\n")
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    tool_run.main()
