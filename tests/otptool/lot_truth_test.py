# SPDX-License-Identifier: Apache-2.0
"""otptool lot tells what it counts, drops and ranks: the Pareto's section
failures, section outcomes and blank images, production dates, golden sets
and the lot centre's offset from them, ties among typical modules, links of
a page written elsewhere, and the reject list. Every case runs the real tool.

usage: lot_truth_test.py --otptool PATH --samples DIR
"""

import csv
import hashlib
import io
import json
import os
import re
import shutil
import tempfile
import unittest
import urllib.parse

import tool_run
from tool_run import build, lot_images, run, sample

# Set by tool_run.main(), for the cases that start otptool themselves.
OTPTOOL = None
SAMPLES = None


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


class Lot(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lot-truth-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def build(self, name, description):
        return build(self.work, name, description)

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def lot(self, *args, cwd=None):
        r = run("lot", *args, cwd=cwd)
        self.assertIn(r.returncode, (0, 1), r.stderr)
        return r


SIX_SAMPLES = ["good_module", "typical_run", "wb_beyond_limit", "lsc_bad_checksum", "blank_eeprom", "truncated"]


class SectionFailuresAndOutcomes(Lot):
    def test_pareto_says_it_counts_section_failures_among_failed_images(self):
        images = [sample(n) for n in SIX_SAMPLES]
        # typical_run, wb_beyond_limit, lsc_bad_checksum and truncated fail one section each; the blank image six.
        doc = json.loads(self.lot("--json", *images).stdout)
        self.assertEqual((doc["failures"]["section_failures"], doc["failures"]["failed_images"]), (10, 5))
        self.assertEqual(doc["failures"]["by_section_counts"], "10 section failures in 5 failed images")
        text = self.lot(*images).stdout.decode().splitlines()
        self.assertIn("failures by section: 10 section failures in 5 failed images (count, cumulative share)", text)

    def test_each_section_outcome_in_the_csv_and_counted(self):
        csv_path = os.path.join(self.work, "lot.csv")
        lsc_empty = self.build("lsc_flag_0", {"lens_shading": {"lsc_flag": 0}})
        zeros = self.write("zeros.bin", bytes(4954))
        short_ff = self.write("short_ff.bin", b"\xff" * 100)
        empty = self.write("empty.bin", b"")
        images = [sample(n) for n in SIX_SAMPLES] + [lsc_empty, zeros, short_ff, empty]
        r = self.lot(*images, "--csv", csv_path, "--json")
        rows = read_csv(csv_path)
        outcomes = [tuple(row[s + "_outcome"] for s in ("module_info", "white_balance", "autofocus", "lens_shading",
                                                       "pdaf", "arcsoft")) + (row["blank"], row["kind"])
                    for row in rows]
        six = lambda o: (o,) * 6
        self.assertEqual(outcomes, [
            six("ok") + ("", "ok"),
            ("ok", "ok", "empty", "ok", "ok", "ok", "", "failed"),
            ("ok", "beyond_limit", "ok", "ok", "ok", "ok", "", "failed"),
            ("ok", "ok", "ok", "invalid", "ok", "ok", "", "failed"),
            six("empty") + ("0xff", "failed"),
            ("ok", "ok", "ok", "ok", "ok", "cut_short", "", "failed"),
            ("ok", "ok", "ok", "empty", "ok", "ok", "", "failed"),
            six("empty") + ("0x00", "failed"),
            ("empty", "empty") + ("cut_short",) * 4 + ("0xff", "failed"),  # 100 bytes reach the first two
            six("") + ("", "failed"),  # no status published: no section has an outcome
        ])
        doc = json.loads(r.stdout)
        self.assertEqual(doc["counts"]["blank"], 3)
        self.assertEqual(doc["section_outcomes"], {
            "module_info": {"ok": 6, "empty": 3, "invalid": 0, "beyond_limit": 0, "cut_short": 0},
            "white_balance": {"ok": 5, "empty": 3, "invalid": 0, "beyond_limit": 1, "cut_short": 0},
            "autofocus": {"ok": 5, "empty": 3, "invalid": 0, "beyond_limit": 0, "cut_short": 1},
            "lens_shading": {"ok": 4, "empty": 3, "invalid": 1, "beyond_limit": 0, "cut_short": 1},
            "pdaf": {"ok": 6, "empty": 2, "invalid": 0, "beyond_limit": 0, "cut_short": 1},
            "arcsoft": {"ok": 5, "empty": 2, "invalid": 0, "beyond_limit": 0, "cut_short": 2},
        })
        text = self.lot(*images).stdout.decode().splitlines()
        self.assertIn("  lens_shading                4            3            1            0            1", text)
        self.assertIn("  3 blank images (every byte 0xff or every byte 0x00)", text)


class ProductionDates(Lot):
    def test_date_column(self):
        cases = [
            # (year, month, day) bytes, the CSV's date
            ((26, 3, 14), "2026-03-14"),
            ((0, 1, 1), "2000-01-01"),
            ((99, 12, 31), "2099-12-31"),
            ((24, 2, 29), "2024-02-29"),
            ((25, 2, 29), ""),
            ((26, 4, 31), ""),
            ((26, 13, 1), ""),
            ((26, 0, 10), ""),
            ((26, 5, 0), ""),
            ((100, 1, 1), ""),
        ]
        images = [self.build("date-%d" % i, {"module_info": {"module_year": y, "module_month": m, "module_day": d}})
                  for i, ((y, m, d), _) in enumerate(cases)]
        csv_path = os.path.join(self.work, "dates.csv")
        self.lot(*images, "--csv", csv_path)
        rows = read_csv(csv_path)
        self.assertEqual([(r["year"], r["month"], r["day"], r["date"]) for r in rows],
                         [(str(y), str(m), str(d), date) for (y, m, d), date in cases])


class GoldenSets(Lot):
    def test_golden_sets_listed_and_numbered_by_first_appearance(self):
        good = sample("good_module")
        other_golden = self.build("other_golden", {"white_balance": {"wb_golden_rg": 566}})
        other_date = self.build("other_date", {"module_info": {"module_day": 15}})
        csv_path = os.path.join(self.work, "lot.csv")
        doc = json.loads(self.lot("--json", "--csv", csv_path, other_golden, good, other_date,
                                  sample("typical_run")).stdout)
        self.assertEqual([(g["set"], g["count"], g["paths"]) for g in doc["goldens"]],
                         [(2, 3, [good, other_date, sample("typical_run")]), (1, 1, [other_golden])])
        self.assertEqual([r["golden_set"] for r in read_csv(csv_path)], ["1", "2", "2", "2"])

    def test_lot_centre_offset_in_percent_and_its_flag(self):
        # Golden r/g word 515 is 0.5029326; the modules' 0.5527859 lies 9.91 % above it, within the 15 % each
        # module may deviate, so every module passes and only the lot's centre tells.
        images = [self.build("drifted-%d" % d, {"white_balance": {"wb_golden_rg": 515}, "module_info": {"module_day": d}})
                  for d in (10, 11, 12)]
        r = run("lot", "--json", *images)
        self.assertEqual(r.returncode, 1)
        doc = json.loads(r.stdout)
        self.assertEqual(doc["counts"]["ok"], 3)
        golden = doc["goldens"][0]
        self.assertAlmostEqual(golden["offset_percent"]["r_over_g"], 9.9125, places=3)
        self.assertAlmostEqual(golden["offset_percent"]["b_over_g"], -1.0946, places=3)
        self.assertEqual(golden["module_limit"], 0.15)
        self.assertEqual(doc["verdict"]["reasons"][3],
                         "lot centre at most 9.91 % from its golden point (r/g, b/g), above the 5.00 % allowed")
        r = run("lot", *images, "--max-golden-offset", "10")
        self.assertEqual(r.returncode, 0)
        text = r.stdout.decode()
        self.assertIn("  set 1: r/g 0.502933 b/g 0.625122 gr/gb 0.999511: 3 images; lot centre r/g +9.91 %, "
                      "b/g -1.09 % from it (module limit 15 %, lot limit 10.00 %)\n", text)
        self.assertIn("  lot centre at most 9.91 % from its golden point (r/g, b/g), within the 10.00 % allowed\n", text)
        self.assertEqual(run("lot", images[0], "--max-golden-offset", "-1").returncode, 2)


class TypicalModules(Lot):
    def test_ties_broken_by_autofocus_then_path(self):
        # Seven ok modules with the same white balance: all at distance 0. Their macro codes as read set them
        # apart: 700 is the median, 690 and 710 the next nearest.
        macros = [750, 720, 700, 690, 700, 710, 700]
        images = [self.build("m%d" % (i + 1), {"autofocus": {"af_macro": m}, "module_info": {"module_id": i + 1}})
                  for i, m in enumerate(macros)]
        doc = json.loads(self.lot("--json", *images).stdout)
        names = [os.path.basename(m["path"]) for m in doc["typical"]["modules"]]
        self.assertEqual(names, ["m3.bin", "m5.bin", "m7.bin", "m4.bin", "m6.bin"])
        self.assertEqual([m["distance"] for m in doc["typical"]["modules"]], [0.0] * 5)


class PageLinks(Lot):
    def test_links_relative_to_the_page_folder_or_absolute(self):
        modules = os.path.join(self.work, "modules")
        os.mkdir(modules)
        for i in range(3):
            shutil.copy(self.build("mod%d" % i, {"module_info": {"module_id": i}}), modules)
        pages = os.path.join(self.work, "pages", "lot 7")
        os.makedirs(pages)
        absolute = os.path.join(modules, "mod0.bin")
        self.lot("modules/mod1.bin", "./modules/mod2.bin", absolute, "-o", os.path.join("pages", "lot 7", "p.html"),
                 cwd=self.work)
        with open(os.path.join(pages, "p.html")) as f:
            page = f.read()
        hrefs = set(re.findall(r'href="([^"#][^"]*)"', page))  # the modules' links; "#..." ones stay in the page
        self.assertEqual(hrefs, {"../../modules/mod1.bin", "../../modules/mod2.bin", "file://" + urllib.parse.quote(absolute)})
        for href in hrefs - {"file://" + urllib.parse.quote(absolute)}:
            self.assertTrue(os.path.isfile(os.path.join(pages, urllib.parse.unquote(href))), href)


class RejectList(Lot):
    def test_one_row_per_reject_with_its_reasons(self):
        lot = lot_images()
        good = sample("good_module")
        copy = os.path.join(self.work, 'copy, "of" good.bin')
        shutil.copy(good, copy)
        redone = self.build("redone", {"autofocus": {"af_macro": 710}})
        missing = os.path.join(self.work, "missing.bin")
        rejects = os.path.join(self.work, "rejects.csv")
        r = run("lot", *lot, good, copy, redone, missing, sample("blank_eeprom"), "--serial", "1-40", "--rejects", rejects)
        self.assertEqual(r.returncode, 1, r.stderr)
        rows = read_csv(rejects)
        self.assertEqual(list(rows[0].keys()), ["path", "kind", "otp_status", "reasons", "outlier_values", "sha256"])
        with open(good, "rb") as f:
            good_digest = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual([(r["path"], r["kind"], r["otp_status"], r["reasons"], r["outlier_values"]) for r in rows], [
            (lot[57], "failed", "0x04", "failed;outlier", "wb_rg=0.6505376;deviation_rg=0.1894548;signed_deviation_rg=0.1894548"),
            (lot[136], "ok", "0x00", "outlier", "lsc_r_corner=3584.0;lsc_r_falloff=3.5"),
            (lot[210], "failed", "0x08", "failed", ""),
            (lot[332], "failed", "0x80", "failed", ""),
            (good, "ok", "0x00", "identical_image;repeated_module_info", ""),
            (copy, "ok", "0x00", "identical_image;repeated_module_info", ""),
            (redone, "ok", "0x00", "repeated_module_info", ""),
            (missing, "unreadable", "", "unreadable", ""),
            (sample("blank_eeprom"), "failed", "0xeb", "failed;blank", ""),
        ])
        self.assertEqual((rows[4]["sha256"], rows[5]["sha256"]), (good_digest, good_digest))
        with open(rejects, "rb") as f:
            raw = f.read()
        self.assertIn(b'\r\n"' + os.fsencode(copy).replace(b'"', b'""') + b'",ok,', raw)

    def test_rejects_to_standard_output_and_its_conflicts(self):
        lot = lot_images()
        r = run("lot", "--rejects", "-", lot[0], lot[210])
        self.assertEqual(r.returncode, 1)
        with open(lot[210], "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(r.stdout.decode(), "path,kind,otp_status,reasons,outlier_values,sha256\r\n"
                                            "%s,failed,0x08,failed,,%s\r\n" % (lot[210], digest))
        self.assertTrue(r.stderr.decode().startswith("lot: 2 images"))
        missing_folder = os.path.join(self.work, "absent", "rejects.csv")
        for extra, err in [
            (["--rejects", "-", "--json"],
             "lot: --json and --rejects - would both write to standard output; give --rejects a file"),
            (["--rejects", "-", "--csv", "-"],
             "lot: --csv - and --rejects - would both write to standard output; give --rejects a file"),
            (["--rejects", missing_folder], "%s: cannot write: no such directory: %s" % (missing_folder,
                                                                                      os.path.dirname(missing_folder))),
            (["--rejects", ""], "--rejects: an empty path names no file"),
        ]:
            with self.subTest(extra=extra):
                r = run("lot", *extra, sample("good_module"))
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode().splitlines()[0], "otptool: " + err)

    def test_page_lists_outliers_one_row_per_module_with_the_driver_verdict(self):
        page = os.path.join(self.work, "lot.html")
        self.lot("--files-from", os.path.join(SAMPLES, "lot", "files.txt"), "-o", page)
        with open(page) as f:
            html = f.read()
        table = re.search(r'<table id="outlier-modules">.*?</table>', html).group(0)
        rows = re.findall(r"<tr><td>(.*?)</td><td>(.*?)</td><td>(.*?)</td></tr>", table)
        self.assertEqual(len(rows), 2)
        lot = lot_images()
        self.assertIn(lot[57], rows[0][0])
        self.assertIn("failed</span>", rows[0][1])
        self.assertEqual(re.findall(r"<code>(\w+)</code>", rows[0][2]), ["wb_rg", "deviation_rg", "signed_deviation_rg"])
        self.assertIn(lot[136], rows[1][0])
        self.assertIn("passed</span>", rows[1][1])
        self.assertEqual(re.findall(r"<code>(\w+)</code>", rows[1][2]), ["lsc_r_corner", "lsc_r_falloff"])


if __name__ == "__main__":
    tool_run.main()
