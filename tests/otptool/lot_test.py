# SPDX-License-Identifier: Apache-2.0
"""otptool lot through the real tool: the CSV read back with Python's csv
module against otptool decode --json, the summary of the sample lot, the
verdict and exit status, usage errors, and bad inputs counted, never fatal.

usage: lot_test.py --otptool PATH --samples DIR
"""

import csv
import hashlib
import io
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import tool_run
from tool_run import build, lot_images, run, sample

# Set by tool_run.main(), for the cases that start otptool themselves.
OTPTOOL = None
SAMPLES = None

LSC_CHANNELS = ["r", "gr", "gb", "b"]
SECTIONS = ["module_info", "white_balance", "autofocus", "lens_shading", "pdaf", "arcsoft"]


def read_csv(text):
    return list(csv.DictReader(io.StringIO(text, newline="")))


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def as_written(x):
    """A float the driver's side computed, as decode --json writes it: the
    shortest decimal that reads back as the same single-precision value."""
    single = f32(x)
    for digits in range(1, 10):
        text = "%.*g" % (digits, single)
        if f32(float(text)) == single:
            return float(text)
    raise ValueError(x)


class CsvEqualsDecode(unittest.TestCase):
    """Every column of a sample of rows against the decode document of the same image."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-csv-")
        cls.csv_path = os.path.join(cls.work, "lot.csv")
        images = lot_images()
        cls.samples = [sample(n) for n in ("good_module", "typical_run", "wb_beyond_limit", "lsc_bad_checksum",
                                           "blank_eeprom", "truncated")]
        cls.result = run("lot", *images, *cls.samples, "--csv", cls.csv_path)
        with open(cls.csv_path, newline="", encoding="utf-8") as f:
            cls.rows = list(csv.DictReader(f))
        cls.by_path = {row["path"]: row for row in cls.rows}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_one_row_per_path_in_order_and_crlf_line_ends(self):
        self.assertEqual([r["path"] for r in self.rows], lot_images() + self.samples)
        with open(self.csv_path, "rb") as f:
            raw = f.read()
        self.assertEqual(raw.count(b"\r\n"), len(self.rows) + 1)
        self.assertEqual(raw.count(b"\n"), len(self.rows) + 1)

    def test_header_lists_the_columns_in_order(self):
        with open(self.csv_path, newline="") as f:
            header = next(csv.reader(f))
        expected = ["csv_format", "path", "size", "kind", "otp_status", "failing", "error", "module_id", "year", "month", "day",
                    "module_info", "wb_rg", "wb_bg", "wb_grgb", "golden_rg", "golden_bg", "golden_grgb",
                    "deviation_rg", "deviation_bg", "wb_limit", "af_infinity_read", "af_macro_read", "af_start_read",
                    "af_infinity", "af_macro", "af_stroke", "af_range"]
        expected += [f"lsc_{c}_{k}" for k in ("centre", "corner", "falloff") for c in LSC_CHANNELS]
        expected += ["pdaf_left_mean", "pdaf_right_mean", "sha256"]
        expected += [s + "_outcome" for s in SECTIONS] + ["blank", "date", "golden_set"]
        expected += ["signed_deviation_rg", "signed_deviation_bg", "fill", "groups"]
        self.assertEqual(header, expected)

    def test_sampled_rows_equal_decode_json(self):
        images = lot_images()
        chosen = images[::37] + [images[i - 1] for i in (58, 137, 211, 333)] + self.samples
        for path in chosen:
            with self.subTest(path=path):
                self.check_row(self.by_path[path], path)

    def check_row(self, row, path):
        doc = json.loads(run("decode", "--json", path).stdout)
        with open(path, "rb") as f:
            image = f.read()
        status = doc["otp_status"]
        self.assertEqual(int(row["size"]), doc["image"]["size"])
        self.assertEqual(row["kind"], "ok" if status["value"] == 0 else "failed")
        self.assertEqual(row["otp_status"], status["hex"])
        self.assertEqual(row["failing"], " ".join(b["label"] for b in status["bits"]))
        self.assertEqual(row["sha256"], hashlib.sha256(image).hexdigest())
        self.assertEqual(row["blank"], "0xff" if image and set(image) == {0xFF} else
                                       "0x00" if image and set(image) == {0} else "")
        for section in doc["sections"]:
            # The driver's bit decides; decode's reading of the section says why.
            if section["status_bit_set"]:
                expected = {"truncated": "cut_short", "empty": "empty"}.get(section["verdict"], "invalid")
            elif section["name"] == "white_balance" and doc["white_balance"].get("limit_verdict") == "beyond":
                expected = "beyond_limit"
            elif section["name"] == "autofocus" and doc["autofocus"].get("range_verdict") == "out_of_range":
                expected = "beyond_limit"
            else:
                expected = "ok"
            self.assertEqual(row[section["name"] + "_outcome"], expected, section["name"])

        m = doc["module_info"]
        if "module_id" in m:
            self.assertEqual([int(row[k]) for k in ("module_id", "year", "month", "day")],
                             [m["module_id"], m["year"], m["month"], m["day"]])
            self.assertEqual(row["module_info"], image[1:41].hex())
            self.assertEqual(row["date"], m["date"])  # the sample lot's dates are all real ones
        else:
            self.assertEqual([row[k] for k in ("module_id", "year", "month", "day", "module_info", "date")], [""] * 6)

        wb = doc["white_balance"]
        wb_columns = ["wb_rg", "wb_bg", "wb_grgb", "golden_rg", "golden_bg", "golden_grgb", "deviation_rg",
                      "deviation_bg", "wb_limit"]
        self.assertEqual(row["golden_set"], "1" if "record" in wb else "")  # one golden set in this lot
        if "record" in wb:
            expected = [wb["record"]["r_over_g"], wb["record"]["b_over_g"], wb["record"]["gr_over_gb"],
                        wb["golden"]["r_over_g"], wb["golden"]["b_over_g"], wb["golden"]["gr_over_gb"],
                        wb["deviation"]["r_over_g"], wb["deviation"]["b_over_g"]]
            self.assertEqual([float(row[k]) for k in wb_columns[:-1]], expected)
            self.assertEqual(row["wb_limit"], wb["limit_verdict"])
            # The signed deviation is the deviation decode shows, with the
            # sign of module against golden.
            for ratio in ("r_over_g", "b_over_g"):
                signed = float(row["signed_deviation_" + ratio[0] + ratio[-1]])
                self.assertEqual(abs(signed), wb["deviation"][ratio])
                if signed != 0:
                    self.assertEqual(signed > 0, wb["record"][ratio] > wb["golden"][ratio])
        else:
            self.assertEqual([row[k] for k in wb_columns + ["signed_deviation_rg", "signed_deviation_bg"]],
                             [""] * (len(wb_columns) + 2))

        af = doc["autofocus"]
        af_columns = ["af_infinity_read", "af_macro_read", "af_start_read", "af_infinity", "af_macro", "af_stroke"]
        if "as_read" in af:
            expected = [af["as_read"]["infinity"], af["as_read"]["macro"], af["as_read"]["start_dac"],
                        af["stored"]["infinity_dac"], af["stored"]["macro_dac"], af["stroke"]]
            self.assertEqual([int(row[k]) for k in af_columns], expected)
            self.assertEqual(row["af_range"], af["range_verdict"])
        else:
            self.assertEqual([row[k] for k in af_columns + ["af_range"]], [""] * 7)

        lsc = doc["lens_shading"]
        for c in LSC_CHANNELS:
            columns = [f"lsc_{c}_centre", f"lsc_{c}_corner", f"lsc_{c}_falloff"]
            if "channels" not in lsc:
                self.assertEqual([row[k] for k in columns], ["", "", ""])
                continue
            channel = lsc["channels"][c]
            corner = sum(channel["corners"].values()) / 4
            self.assertEqual(float(row[columns[0]]), channel["centre"])
            self.assertEqual(float(row[columns[1]]), corner)
            # The falloff is the single-precision quotient of the two.
            self.assertEqual(float(row[columns[2]]), as_written(corner / channel["centre"]))

        pdaf = doc["pdaf"]
        if "left_map" in pdaf:
            self.assertEqual(float(row["pdaf_left_mean"]), pdaf["left_map"]["mean"])
            self.assertEqual(float(row["pdaf_right_mean"]), pdaf["right_map"]["mean"])
        else:
            self.assertEqual([row["pdaf_left_mean"], row["pdaf_right_mean"]], ["", ""])

    def test_good_module_row_as_written(self):
        # The good sample's values, written out: what a spreadsheet shows.
        row = self.by_path[sample("good_module")]
        self.assertEqual({k: row[k] for k in ("kind", "otp_status", "failing", "module_id", "year", "month", "day",
                                              "wb_rg", "golden_rg", "deviation_rg", "wb_limit", "af_infinity_read",
                                              "af_macro_read", "af_infinity", "af_macro", "af_stroke", "af_range",
                                              "lsc_r_centre", "lsc_r_corner", "lsc_r_falloff", "lsc_gr_falloff",
                                              "pdaf_left_mean")},
                         {"kind": "ok", "otp_status": "0x00", "failing": "", "module_id": "42", "year": "26",
                          "month": "3", "day": "14", "wb_rg": "0.55278593", "golden_rg": "0.54692084",
                          "deviation_rg": "0.01072385", "wb_limit": "within", "af_infinity_read": "300",
                          "af_macro_read": "700", "af_infinity": "232", "af_macro": "772", "af_stroke": "400",
                          "af_range": "within", "lsc_r_centre": "1024.0", "lsc_r_corner": "3072.0",
                          "lsc_r_falloff": "3.0", "lsc_gr_falloff": "2.5996094", "pdaf_left_mean": "526.0"})

    def test_failed_rows_name_what_failed(self):
        images = lot_images()
        cases = {
            images[57]: ("failed", "0x04", "white_balance_limit", ""),
            images[210]: ("failed", "0x08", "autofocus", ""),
            images[332]: ("failed", "0x80", "arcsoft", "short: 4096 of 4954 bytes"),
            sample("blank_eeprom"): ("failed", "0xeb", "module_info white_balance autofocus lens_shading pdaf arcsoft", ""),
        }
        for path, expected in cases.items():
            with self.subTest(path=path):
                row = self.by_path[path]
                self.assertEqual((row["kind"], row["otp_status"], row["failing"], row["error"]), expected)


class SampleLotSummary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = run("lot", "--files-from", os.path.join(SAMPLES, "lot", "files.txt"))
        cls.doc_run = run("lot", "--json", *lot_images())
        cls.doc = json.loads(cls.doc_run.stdout)

    def test_text_summary_counts_and_verdict(self):
        # The planted module 137 (red shading rise 1.3 x, day 12) widens its
        # day's spread far beyond the rest: that day's S point is flagged,
        # naming the module. Module 58 (r/g 1.19 x golden, day 11) fails the
        # driver's golden limit, so it is yield and no part of the charts.
        self.assertEqual(self.text.returncode, 1, self.text.stderr)
        lines = self.text.stdout.decode().splitlines()
        self.assertEqual(lines[0], "lot: 400 images: 397 ok, 3 failed (1 short), 0 refused, 0 unreadable")
        self.assertEqual(lines[1:6], ["verdict: flagged",
                                      "  3 of 400 images not ok (0.75 %), within the 1.00 % allowed",
                                      "  one golden point for the whole lot",
                                      "  no identical images",
                                      "  lot centre at most 0.00 % from its golden point (r/g, b/g), within the 5.00 % "
                                      "allowed"])
        trends = [line for line in lines[6:] if line.startswith("  trend: ")]
        self.assertEqual([t.split(" beyond")[0] for t in trends],
                         ["  trend: lsc_r_falloff S point"])
        self.assertRegex(trends[0], r"\(2026-03-12 above; largest 1\.[0-9]+ of the expected sd, z ")
        self.assertIn("most extreme in 2026-03-12: %s 3.5," % os.path.join(SAMPLES, "lot", "module-0137.bin"),
                      trends[0])
        self.assertEqual(self.text.stderr.decode(), "warning: %s: short: 4096 of 4954 bytes\n" % lot_images()[332])

    def test_json_counts_pareto_goldens(self):
        self.assertEqual(self.doc_run.returncode, 1)
        self.assertEqual(self.doc["counts"], {"images": 400, "ok": 397, "failed": 3, "short": 1, "refused": 0,
                                              "unreadable": 0, "no_status": 0, "blank": 0})
        self.assertEqual([(e["bit"], e["count"]) for e in self.doc["failures"]["by_status_bit"]],
                         [("0x04", 1), ("0x08", 1), ("0x80", 1)])
        self.assertEqual([(e["label"], e["count"]) for e in self.doc["failures"]["by_section"]],
                         [("white_balance", 1), ("autofocus", 1), ("arcsoft", 1)])
        self.assertEqual([g["count"] for g in self.doc["goldens"]], [400])
        self.assertEqual(self.doc["verdict"]["verdict"], "flagged")

    def test_value_statistics(self):
        stroke = self.doc["values"]["af_stroke"]
        self.assertEqual(stroke["count"], 399)  # the damaged autofocus section has none
        self.assertEqual(stroke["beyond_limit"], 0)
        self.assertEqual(self.doc["values"]["deviation_rg"]["beyond_limit"], 1)
        centre = self.doc["values"]["lsc_r_centre"]
        self.assertEqual((centre["min"], centre["max"], centre["sd"], centre["outliers"]), (1024.0, 1024.0, 0.0, []))
        for name, v in self.doc["values"].items():
            with self.subTest(value=name):
                self.assertLessEqual(v["min"], v["p1"])
                self.assertLessEqual(v["p1"], v["p50"])
                self.assertLessEqual(v["p50"], v["p99"])
                self.assertLessEqual(v["p99"], v["max"])

    def test_outliers_are_the_planted_modules(self):
        images = lot_images()
        found = {name: [o["path"] for o in v["outliers"]] for name, v in self.doc["values"].items() if v["outliers"]}
        self.assertEqual(found, {"wb_rg": [images[57]], "deviation_rg": [images[57]], "signed_deviation_rg": [images[57]],
                                 "lsc_r_corner": [images[136]], "lsc_r_falloff": [images[136]]})

    def test_typical_modules_sit_at_the_centre(self):
        typical = self.doc["typical"]
        self.assertEqual(len(typical["modules"]), 5)
        self.assertEqual(typical["centre"]["modules"], 400)
        distances = [m["distance"] for m in typical["modules"]]
        self.assertEqual(distances, sorted(distances))
        self.assertLess(distances[-1], 0.5)
        self.assertLess(self.doc["goldens"][0]["distance"], 0.5)


# The good sample's ratios lie 1.07 % above (r/g) and 1.09 % below (b/g) its golden ones.
CENTRE_ON_GOLDEN = "lot centre at most 1.09 % from its golden point (r/g, b/g), within the 5.00 % allowed"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class VerdictAndExitStatus(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lot-verdict-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def build(self, name, description):
        return build(self.work, name, description)

    def test_verdicts(self):
        good = sample("good_module")
        copy = os.path.join(self.work, "copy.bin")
        shutil.copy(good, copy)
        other_golden = self.build("other_golden", {"white_balance": {"wb_golden_rg": 566}})
        other_date = self.build("other_date", {"module_info": {"module_day": 15}})
        cases = [
            # (images, extra args, exit status, verdict, reasons)
            ([good, other_date], [], 0, "healthy",
             ["0 of 2 images not ok (0.00 %), within the 1.00 % allowed", "one golden point for the whole lot",
              "no identical images", CENTRE_ON_GOLDEN]),
            ([good, sample("typical_run")], [], 1, "flagged",
             ["1 of 2 images not ok (50.00 %), above the 1.00 % allowed", "one golden point for the whole lot",
              "no identical images", CENTRE_ON_GOLDEN]),
            ([good, sample("typical_run")], ["--max-fail-rate", "50"], 0, "healthy",
             ["1 of 2 images not ok (50.00 %), within the 50.00 % allowed", "one golden point for the whole lot",
              "no identical images", CENTRE_ON_GOLDEN]),
            ([good, other_golden], [], 1, "flagged",
             ["0 of 2 images not ok (0.00 %), within the 1.00 % allowed", "2 golden points in one lot",
              "no identical images", CENTRE_ON_GOLDEN]),
            ([good, copy], [], 1, "flagged",
             ["0 of 2 images not ok (0.00 %), within the 1.00 % allowed", "one golden point for the whole lot",
              "1 set of identical images", CENTRE_ON_GOLDEN]),
        ]
        for images, extra, status, verdict, reasons in cases:
            with self.subTest(images=[os.path.basename(i) for i in images], extra=extra):
                r = run("lot", "--json", *extra, *images)
                self.assertEqual(r.returncode, status, r.stderr)
                doc = json.loads(r.stdout)
                self.assertEqual(doc["verdict"]["verdict"], verdict)
                # The process-control reasons follow (tested in process_control_test.py).
                self.assertEqual(doc["verdict"]["reasons"][:len(reasons)], reasons)

    def test_duplicates_are_named(self):
        good = sample("good_module")
        copy = os.path.join(self.work, "copy.bin")
        shutil.copy(good, copy)
        # Same module information, different calibration data.
        redone = self.build("redone", {"autofocus": {"af_macro": 710}})
        doc = json.loads(run("lot", "--json", "--serial", "1-40", good, redone, copy).stdout)
        with open(good, "rb") as f:
            data = f.read()
        # Members by path, in byte order (where the work directory sorts
        # against the samples depends on where the tree is checked out).
        self.assertEqual(doc["duplicates"]["identical_images"],
                         [{"name": "identical:1", "sha256": hashlib.sha256(data).hexdigest(), "count": 2,
                           "paths": sorted([copy, good])}])
        self.assertEqual(doc["duplicates"]["identical_image_groups"], 1)
        self.assertEqual(doc["duplicates"]["module_info_repeats"],
                         [{"name": "module_info:1", "module_info": data[1:41].hex(), "distinct_images": 2, "count": 3,
                           "paths": sorted([copy, redone, good])}])
        self.assertEqual(doc["duplicates"]["module_info_repeat_groups"], 1)

    def test_usage_errors_and_empty_lots(self):
        empty_list = os.path.join(self.work, "empty.txt")
        write(empty_list, b"")
        missing = os.path.join(self.work, "missing.bin")
        cases = [
            (["lot"], "otptool: lot: no images (give IMAGE... or --files-from)\n"),
            (["lot", "--files-from", empty_list], "otptool: lot: no images (give IMAGE... or --files-from)\n"),
            (["lot", "--json", "--csv", "-", sample("good_module")],
             "otptool: lot: --json and --csv - would both write to standard output; give --csv a file\n"),
            (["lot", missing], "otptool: %s: unreadable: no such file\n"
                               "otptool: lot: the one image could not be read\n" % missing),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode(), err)
        r = run("lot", "--max-fail-rate", "150", sample("good_module"))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")

    def test_csv_to_standard_output_sends_the_summary_to_standard_error(self):
        r = run("lot", "--csv", "-", sample("good_module"), sample("typical_run"))
        self.assertEqual(r.returncode, 1)
        rows = read_csv(r.stdout.decode())
        self.assertEqual([row["kind"] for row in rows], ["ok", "failed"])
        self.assertTrue(r.stderr.decode().startswith("lot: 2 images: 1 ok, 1 failed, 0 refused, 0 unreadable\n"))

    def test_csv_file_is_renamed_into_place_and_a_failed_one_leaves_nothing(self):
        target = os.path.join(self.work, "out", "lot.csv")
        os.mkdir(os.path.dirname(target))
        r = run("lot", "--csv", target, sample("good_module"))
        self.assertEqual(r.returncode, 0)
        self.assertEqual(os.listdir(os.path.dirname(target)), ["lot.csv"])
        r = run("lot", "--csv", os.path.join(self.work, "absent", "lot.csv"), sample("good_module"))
        self.assertEqual(r.returncode, 2)
        self.assertFalse(os.path.exists(os.path.join(self.work, "absent")))


class BadInputsAreCounted(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-bad-")
        w = cls.work
        with open(sample("good_module"), "rb") as f:
            good = f.read()
        cls.paths = {
            "missing": os.path.join(w, "missing.bin"),
            "directory": os.path.join(w, "a-directory"),
            "fifo": os.path.join(w, "a-fifo"),
            "long": os.path.join(w, "long.bin"),
            "empty": os.path.join(w, "empty.bin"),
            "quoted": os.path.join(w, 'comma, "quote"\nnewline.bin'),
            "not_utf8": os.path.join(w, "bad-\xff-name.bin"),
        }
        os.mkdir(cls.paths["directory"])
        os.mkfifo(cls.paths["fifo"])
        write(cls.paths["long"], good + b"\0" * 46)
        write(cls.paths["empty"], b"")
        write(cls.paths["quoted"], good)
        cls.not_utf8 = os.fsencode(w) + b"/bad-\xff-name.bin"
        with open(cls.not_utf8, "wb") as f:
            f.write(good[:4000])
        listing = b"".join(os.fsencode(p) + b"\n" for k, p in cls.paths.items() if k not in ("quoted", "not_utf8"))
        listing += cls.not_utf8 + b"\n"
        cls.list_file = os.path.join(w, "list.txt")
        write(cls.list_file, listing)
        cls.csv_path = os.path.join(w, "bad.csv")
        # The quoted name cannot go through a list of lines; it goes on the command line.
        cls.result = subprocess.run([OTPTOOL, "lot", cls.paths["quoted"], "--files-from", cls.list_file,
                                     "--csv", cls.csv_path, "--json"], capture_output=True, timeout=60)
        with open(cls.csv_path, newline="", encoding="utf-8") as f:
            cls.rows = list(csv.DictReader(f))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_every_path_has_a_row_with_its_kind(self):
        p = self.paths
        expected = [
            (p["quoted"], "ok", "", "4954"),
            (p["missing"], "unreadable", "no such file", "0"),
            (p["directory"], "unreadable", "is a directory", "0"),
            (p["fifo"], "unreadable", "not a regular file (a FIFO)", "0"),
            (p["long"], "refused", "5000 bytes, longer than the 4954-byte image", "5000"),
            (p["empty"], "failed", "short: 0 of 4954 bytes; no status published (the driver rejected the buffer)", "0"),
            (os.path.join(self.work, "bad-\ufffd-name.bin"), "failed", "short: 4000 of 4954 bytes", "4000"),
        ]
        self.assertEqual([(r["path"], r["kind"], r["error"], r["size"]) for r in self.rows], expected)

    def test_summary_counts_them_and_the_lot_is_flagged(self):
        self.assertEqual(self.result.returncode, 1)
        doc = json.loads(self.result.stdout)
        self.assertEqual(doc["counts"], {"images": 7, "ok": 1, "failed": 2, "short": 2, "refused": 1,
                                         "unreadable": 3, "no_status": 1, "blank": 0})

    def test_each_bad_path_is_named_once_on_standard_error(self):
        err = self.result.stderr.decode(errors="replace").splitlines()
        self.assertEqual(len(err), 6)
        self.assertIn("otptool: %s: unreadable: not a regular file (a FIFO)" % self.paths["fifo"], err)
        self.assertIn("otptool: %s: refused: 5000 bytes, longer than the 4954-byte image" % self.paths["long"], err)


if __name__ == "__main__":
    tool_run.main()
