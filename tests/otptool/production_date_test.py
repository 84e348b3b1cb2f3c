# SPDX-License-Identifier: Apache-2.0
"""The production date wherever otptool shows it: decode (text and JSON), the
report page and the lot's subgroups by date (the CSV's column is
lot_truth_test's). Date bytes that form no date (day 32 to 52, 31 April, 29
February of a common year, month 13, year byte 100) show no date anywhere,
and such a module is in no subgroup and counted so.

usage: production_date_test.py --otptool PATH --samples DIR
"""

import json
import os
import shutil
import tempfile
import unittest

import tool_run
from tool_run import run

# (year byte, month, day, the date shown; None: the bytes form no date)
DATES = [
    (26, 3, 14, "2026-03-14"),
    (24, 2, 29, "2024-02-29"),
    (0, 1, 1, "2000-01-01"),
    (99, 12, 31, "2099-12-31"),
    (26, 3, 32, None),
    (26, 3, 52, None),
    (26, 2, 29, None),
    (26, 4, 31, None),
    (26, 13, 1, None),
    (26, 3, 0, None),
    (100, 1, 1, None),
]


class DatedImages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="production-date-")
        cls.images = {}
        for year, month, day, shown in DATES:
            cls.images[(year, month, day)] = cls.build("%d-%d-%d" % (year, month, day), {
                "module_info": {"module_year": year, "module_month": month, "module_day": day}})
        cls.no_info = cls.build("no-info", {"module_info": {"module_info_flag": 0}})

    @classmethod
    def build(cls, name, description):
        desc, image = (os.path.join(cls.dir, name + ext) for ext in (".json", ".bin"))
        with open(desc, "w") as f:
            json.dump(description, f)
        r = run("build", desc, "-o", image)
        assert r.returncode == 0, r.stderr
        return image

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_decode_text(self):
        for year, month, day, shown in DATES:
            with self.subTest(bytes=(year, month, day)):
                r = run("decode", self.images[(year, month, day)])
                self.assertEqual(r.returncode, 0)
                line = next(l for l in r.stdout.decode().splitlines() if l.startswith("  date "))
                expected = shown or "none (year %d, month %d, day %d form no date)" % (year, month, day)
                self.assertEqual(line, "  date        " + expected)

    def test_decode_json(self):
        for year, month, day, shown in DATES:
            with self.subTest(bytes=(year, month, day)):
                r = run("decode", "--json", self.images[(year, month, day)])
                info = json.loads(r.stdout)["module_info"]
                self.assertEqual((info["year"], info["month"], info["day"], info["date"]), (year, month, day, shown))

    def test_report_page(self):
        for year, month, day, shown in DATES:
            with self.subTest(bytes=(year, month, day)):
                page = os.path.join(self.dir, "page.html")
                self.assertEqual(run("report", self.images[(year, month, day)], "-o", page).returncode, 0)
                with open(page, encoding="utf-8") as f:
                    html = f.read()
                header = "module 0x2a, made " + shown if shown else "module 0x2a, no valid production date"
                for text in (header + "</p></header>",
                             "<th>Date</th><td>%s</td>" % (shown or "none: the bytes form no date"),
                             "<td>year %d, month %d, day %d</td>" % (year, month, day)):
                    self.assertTrue(text in html, text)

    def test_lot_subgroups(self):
        paths = [self.images[(y, m, d)] for y, m, d, _ in DATES] + [self.no_info]
        r = run("lot", *paths)
        self.assertIn(r.returncode, (0, 1), r.stderr)
        lines = r.stdout.decode().splitlines()
        at = lines.index("subgroups (production day): 4")
        self.assertEqual(lines[at + 1], "  in no subgroup: 8 modules (1 without decoded module information, "
                                        "7 whose date bytes form no date)")
        doc = json.loads(run("lot", "--json", *paths).stdout)
        subgroups = doc["process"]["subgroups"]
        self.assertEqual([(s["label"], s["modules"]) for s in subgroups["list"]],
                         [("2000-01-01", 1), ("2024-02-29", 1), ("2026-03-14", 1), ("2099-12-31", 1)])
        self.assertEqual(subgroups["in_no_subgroup"], {"no_module_info": 1, "no_date": 7})
        trend = next(t for t in doc["process"]["trends"] if t["value"] == "wb_rg")
        self.assertEqual([p["subgroup"] for p in trend["x_bar"]["points"]],
                         ["2000-01-01", "2024-02-29", "2026-03-14", "2099-12-31"])

    def test_a_day_met_again_later_in_the_list_is_the_same_subgroup(self):
        dated = {"a": self.images[(26, 3, 14)], "b": self.images[(24, 2, 29)]}
        paths = [dated["a"], dated["b"], self.images[(26, 3, 32)], dated["a"], self.no_info, dated["b"],
                 dated["a"]]
        doc = json.loads(run("lot", "--json", *paths).stdout)
        subgroups = doc["process"]["subgroups"]
        self.assertEqual([(s["label"], s["modules"]) for s in subgroups["list"]],
                         [("2024-02-29", 2), ("2026-03-14", 3)])
        self.assertEqual(subgroups["in_no_subgroup"], {"no_module_info": 1, "no_date": 1})
        trend = next(t for t in doc["process"]["trends"] if t["value"] == "wb_rg")
        self.assertEqual([(p["subgroup"], p["n"]) for p in trend["x_bar"]["points"]],
                         [("2024-02-29", 2), ("2026-03-14", 3)])

    def test_other_subgroups_leave_no_module_out(self):
        paths = [self.images[(26, 3, 32)], self.images[(26, 3, 14)], self.no_info]
        for mode in ("none", "2"):
            with self.subTest(mode=mode):
                doc = json.loads(run("lot", "--json", "--subgroup", mode, *paths).stdout)
                subgroups = doc["process"]["subgroups"]
                self.assertEqual(sum(s["modules"] for s in subgroups["list"]), 3)
                self.assertEqual(subgroups["in_no_subgroup"], {"no_module_info": 0, "no_date": 0})


if __name__ == "__main__":
    tool_run.main()
