# SPDX-License-Identifier: Apache-2.0
"""A value added to the lot's catalogue reaches every output with no other
edit: otptool built with one more catalogue line (catalogue_value.h, the AF
travel as read: macro - infinity) run over the sample lot. The value is in
the CSV's header and rows, read back by --from-csv, in the JSON summary, the
text summary, the page and the history's record of the modules, and --limits
takes limits for it.

usage: lot_catalogue_test.py --otptool PATH-OF-THE-TEST-BUILD --samples DIR
"""

import csv
import io
import json
import os
import shutil
import sqlite3
import struct
import tempfile
import unittest

import numpy

import tool_run
from tool_run import run

SAMPLES = None

NAME = "af_travel_read"
RATIO = "wb_rg_over_bg"
LABEL = "AF travel as read (macro - infinity)"


class CatalogueValue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="otptool-catalogue-")
        cls.files = os.path.join(SAMPLES, "lot", "files.txt")
        cls.csv = os.path.join(cls.dir, "lot.csv")
        cls.page = os.path.join(cls.dir, "lot.html")
        r = tool_run.judged("lot", "--files-from", cls.files, "--csv", cls.csv, "-o", cls.page, "--json")
        cls.summary = json.loads(r.stdout)
        with open(cls.csv, newline="") as f:
            cls.rows = list(csv.reader(f))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_csv_header_and_rows(self):
        header = self.rows[0]
        self.assertIn(NAME, header)
        # After the columns an earlier reader knows, in the catalogue's order, before the groups.
        self.assertEqual(header[-4:], ["fill", NAME, RATIO, "groups"])
        col = {name: i for i, name in enumerate(header)}
        written = 0
        for row in self.rows[1:]:
            inf, mac, travel = row[col["af_infinity_read"]], row[col["af_macro_read"]], row[col[NAME]]
            if inf == "":
                self.assertEqual(travel, "", row[col["path"]])
                continue
            # A whole number, as the AF words are.
            self.assertEqual(travel, str(int(mac) - int(inf)), row[col["path"]])
            written += 1
        self.assertEqual(written, 399)

    def test_csv_float_value(self):
        # A float as the driver's ratios are: r/g over b/g divided in single
        # precision and written as that float's shortest text.
        col = {name: i for i, name in enumerate(self.rows[0])}
        written = 0
        for row in self.rows[1:]:
            rg, bg, ratio = row[col["wb_rg"]], row[col["wb_bg"]], row[col[RATIO]]
            if rg == "":
                self.assertEqual(ratio, "", row[col["path"]])
                continue
            expected = numpy.float32(rg) / numpy.float32(bg)
            self.assertEqual(numpy.float32(ratio), expected, row[col["path"]])
            self.assertEqual(ratio, str(expected), row[col["path"]])
            written += 1
        self.assertEqual(written, 400)

    def test_json_values(self):
        v = self.summary["values"][NAME]
        # The sample lot's 399 modules whose AF section passed; the travel as
        # read is the stroke the driver reports, so its figures are the stroke's.
        self.assertEqual(v["count"], 399)
        stroke = self.summary["values"]["af_stroke"]
        for figure in ("mean", "sd", "min", "p50", "max"):
            self.assertEqual(v[figure], stroke[figure], figure)
        self.assertEqual(v["min"], 363)
        self.assertEqual(v["max"], 451)
        self.assertIsNone(v["beyond_limit"])  # no limit of its own

    def test_text_summary(self):
        r = run("lot", "--files-from", self.files)
        lines = [l for l in r.stdout.decode().splitlines() if l.split()[:1] == [NAME]]
        self.assertEqual(len(lines), 1, r.stdout.decode())
        self.assertEqual(lines[0].split()[1:3], ["399", "400.14"])
        self.assertEqual(lines[0].split()[-1], "-")

    def test_page(self):
        with open(self.page, encoding="utf-8") as f:
            page = f.read()
        self.assertIn('data-chart="hist-%s"' % NAME, page)
        self.assertIn("<figcaption>%s: %s, 399 modules</figcaption>" % (NAME, LABEL), page)
        self.assertIn("<tr><td><code>%s</code></td><td class=\"number\">399</td>" % NAME, page)

    def test_from_csv_reads_it_back(self):
        r = run("lot", "--from-csv", self.csv, "--json")
        self.assertIn(r.returncode, (0, 1), r.stderr.decode())
        back = json.loads(r.stdout)
        self.assertEqual(back["values"][NAME], self.summary["values"][NAME])

    def test_limits(self):
        limits = os.path.join(self.dir, "limits.json")
        with open(limits, "w") as f:
            json.dump({NAME: {"lower": 300, "upper": 500}}, f)
        r = run("lot", "--files-from", self.files, "--limits", limits, "--json")
        self.assertIn(r.returncode, (0, 1), r.stderr.decode())
        rows = [v for v in json.loads(r.stdout)["process"]["capability"]["values"] if v["value"] == NAME]
        self.assertEqual(len(rows), 1)
        self.assertEqual((rows[0]["lower_limit"], rows[0]["upper_limit"]), (300, 500))
        self.assertEqual(rows[0]["n"], 399)

    def test_history_records_it(self):
        store = os.path.join(self.dir, "history.sqlite")
        r = run("lot", "--files-from", self.files, "--history", store, "--lot-name", "catalogue")
        self.assertIn(r.returncode, (0, 1), r.stderr.decode())
        with sqlite3.connect(store) as db:
            (names,) = db.execute("SELECT value_names FROM lots WHERE name = 'catalogue'").fetchone()
            names = names.split(",")
            self.assertEqual(names[-2:], [NAME, RATIO])
            col = {name: i for i, name in enumerate(self.rows[0])}
            csv_travel = {row[col["path"]]: row[col[NAME]] for row in self.rows[1:]}
            recorded = 0
            for path, vals in db.execute("SELECT path, vals FROM modules"):
                # 4 bytes a value, binary32 most significant byte first; 7fc00000: none.
                self.assertEqual(len(vals), 4 * len(names))
                at = 4 * names.index(NAME)
                travel = vals[at:at + 4]
                if travel != bytes.fromhex("7fc00000"):
                    self.assertEqual(travel, struct.pack(">f", float(csv_travel[path])), path)
                    recorded += 1
        self.assertEqual(recorded, 399)


if __name__ == "__main__":
    tool_run.main()
