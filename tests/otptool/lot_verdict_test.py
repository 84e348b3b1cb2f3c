# SPDX-License-Identifier: Apache-2.0
"""otptool lot's verdict through the real tool, on lots made by otptool
sample-lot: a module the driver fails is yield and no part of the process
figures (its counts beyond a limit stay); one bad day is set aside by the
Phase I passes and named with the modules that drive it; a lot whose charts
cannot be judged says so and why; the verdict's checks as objects in
otptool-lot/3, and a baseline of version 2 or 3 read back.

usage: lot_verdict_test.py --otptool PATH --samples DIR
"""

import json
import os
import shutil
import tempfile
import unittest

import numpy
from scipy import special

import tool_run
from tool_run import lot_json, run



def check(doc, check_id):
    return next(c for c in doc["verdict"]["checks"] if c["id"] == check_id)


def named_paths(doc):
    """Every path any check of the verdict names."""
    return {m["path"] for c in doc["verdict"]["checks"] for m in c["modules"]}


class Lots:
    """sample-lot lots in one scratch directory, made once for every test."""

    dir = None

    @classmethod
    def make(cls, name, *args):
        if cls.dir is None:
            cls.dir = tempfile.mkdtemp(prefix="lot-verdict-")
        path = os.path.join(cls.dir, name)
        if not os.path.exists(path):
            r = run("sample-lot", path, *args)
            if r.returncode != 0:
                raise AssertionError(r.stderr.decode())
        return path

    @classmethod
    def files(cls, *names):
        """One list of several lots' files, in the order given."""
        out = os.path.join(cls.dir, "-".join(names) + ".txt")
        with open(out, "w") as f:
            for name in names:
                with open(os.path.join(cls.dir, name, "files.txt")) as part:
                    for line in part:
                        f.write(os.path.join(cls.dir, line.strip()) + "\n")
        return out


def one_bad_module_lot(fault):
    lot = Lots.make(fault, "--count", "1300", "--days", "13", "--faults", fault)
    with open(os.path.join(lot, "manifest.json")) as f:
        plant = json.load(f)["plants"][0]
    return os.path.join(lot, "files.txt"), plant


class FailedModulesAreYield(unittest.TestCase):
    def test_one_failed_module_flags_nothing(self):
        for fault in ("af_reversed", "af_out_of_range"):
            with self.subTest(fault=fault):
                files, plant = one_bad_module_lot(fault)
                self.assertEqual(plant["otp_status"], "0x10")
                status, doc = lot_json("--files-from", files)
                self.assertEqual(status, 0, doc["verdict"]["reasons"])
                self.assertEqual([c["id"] for c in doc["verdict"]["checks"] if c["outcome"] == "flag"], [])
                self.assertFalse(any(p.endswith(plant["file"]) for p in named_paths(doc)))
                stroke = next(c for c in doc["process"]["capability"]["values"] if c["value"] == "af_stroke")
                # The figures over the 1299 modules whose autofocus passed; the
                # count beyond the stroke range over all 1300 with a stroke.
                self.assertEqual((stroke["n"], stroke["observed_n"]), (1299, 1300))
                self.assertEqual(stroke["observed_below"] + stroke["observed_above"], 1)
                trend = next(t for t in doc["process"]["trends"] if t["value"] == "af_stroke")
                self.assertEqual((trend["modules"], trend["left_out"]), (1299, 1))
                self.assertEqual(trend["over"], "the modules whose section of the value passed the driver")

    def test_the_text_says_which_modules_each_figure_is_over(self):
        files, _ = one_bad_module_lot("af_reversed")
        r = run("lot", "--files-from", files)
        text = r.stdout.decode()
        self.assertEqual(r.returncode, 0)
        self.assertIn("  (n to ppm(Ppk) and the A-D test over the modules whose section of the value passed the "
                      "driver; below, above, of and ppm seen over every module with the value, failed ones "
                      "included)\n", text)
        self.assertIn("left out of the charts, their section not passed: af_infinity_read 1, af_macro_read 1, "
                      "af_stroke 1\n", text)

    def test_the_golden_limit_count_still_agrees_with_the_driver(self):
        # The sample lot's module 58 fails the golden limit on r/g: out of the
        # figures, still counted beyond the limit, as OTP_ERR_AWB_LIMIT counts it.
        status, doc = lot_json("--files-from", os.path.join(tool_run.SAMPLES, "lot", "files.txt"))
        bit = next(e for e in doc["failures"]["by_status_bit"] if e["name"] == "OTP_ERR_AWB_LIMIT")
        rg = next(c for c in doc["process"]["capability"]["values"] if c["value"] == "signed_deviation_rg")
        self.assertEqual((rg["n"], rg["observed_n"], rg["observed_below"] + rg["observed_above"], bit["count"]),
                         (399, 400, 1, 1))


class OneBadDay(unittest.TestCase):
    """Twelve ordinary days of 100 and a thirteenth whose macro codes sit 100
    higher: every module passes the driver, the day is out of control."""

    @classmethod
    def setUpClass(cls):
        Lots.make("twelve", "--count", "1200", "--days", "12", "--no-faults", "--seed", "5")
        Lots.make("shifted", "--count", "100", "--days", "1", "--first-day", "2026-03-23", "--no-faults", "--seed",
                  "6", "--shift", "af_macro_read=100")
        cls.files = Lots.files("twelve", "shifted")
        cls.status, cls.doc = lot_json("--files-from", cls.files)
        cls.csv = os.path.join(Lots.dir, "one-bad-day.csv")
        cls.text = run("lot", "--files-from", cls.files, "--csv", cls.csv).stdout.decode()

    def macro_by_day(self):
        import csv
        with open(self.csv, newline="") as f:
            rows = [r for r in csv.DictReader(f)]
        days = {}
        for r in rows:
            days.setdefault(r["date"], []).append((r["path"], float(r["af_macro_read"])))
        return days

    def test_only_the_bad_day_is_flagged(self):
        self.assertEqual(self.status, 1)
        flagged = [c["id"] for c in self.doc["verdict"]["checks"] if c["outcome"] == "flag"]
        self.assertEqual(flagged, ["chart_point:af_macro_read:x_bar", "chart_point:af_stroke:x_bar"])
        findings = self.doc["process"]["chart_verdict"]["findings"]
        self.assertEqual({(f["value"], f["chart"], f["first"]) for f in findings},
                         {("af_macro_read", "x_bar", "2026-03-23"), ("af_stroke", "x_bar", "2026-03-23")})

    def test_the_phase_one_basis_leaves_the_day_out(self):
        trend = next(t for t in self.doc["process"]["trends"] if t["value"] == "af_macro_read")
        self.assertEqual([(a["subgroup"], a["chart"]) for a in trend["set_aside"]], [("2026-03-23", "x_bar")])
        self.assertEqual((trend["basis_subgroups"], trend["phase_one_passes"]), (12, 2))
        # The basis worked out with NumPy from the CSV: the twelve days' mean
        # and pooled standard deviation with its c4, and the bad day's z.
        days = self.macro_by_day()
        kept = [numpy.array([v for _, v in days[d]]) for d in sorted(days) if d != "2026-03-23"]
        grand = numpy.concatenate(kept).mean()
        dof = sum(len(k) - 1 for k in kept)
        pooled = numpy.sqrt(sum((len(k) - 1) * k.var(ddof=1) for k in kept) / dof)
        c4 = numpy.sqrt(2 / dof) * numpy.exp(special.gammaln((dof + 1) / 2) - special.gammaln(dof / 2))
        sigma = pooled / c4
        bad = numpy.array([v for _, v in days["2026-03-23"]])
        self.assertAlmostEqual(trend["grand_mean"], grand, delta=abs(grand) * 1e-12)
        self.assertAlmostEqual(trend["sigma_within"], sigma, delta=sigma * 1e-10)
        z = next(p["z"] for p in trend["x_bar"]["points"] if p["subgroup"] == "2026-03-23")
        self.assertAlmostEqual(z, (bad.mean() - grand) / (sigma / numpy.sqrt(len(bad))), delta=1e-8 * abs(z))
        self.assertIn("  af_macro_read: limits from 12 of 13 subgroups; set aside 2026-03-23 (X-bar z +", self.text)

    def test_the_finding_names_the_day_its_side_and_its_modules(self):
        c = check(self.doc, "chart_point:af_macro_read:x_bar")
        self.assertEqual(c["rule"], "chart_point")
        self.assertEqual(c["figures"]["points"], 1)
        self.assertGreater(c["figures"]["largest_z"], 0)
        # The ten highest macro codes of that day, highest first, then by path.
        day = sorted(self.macro_by_day()["2026-03-23"], key=lambda pv: (-pv[1], pv[0]))
        self.assertEqual([(m["path"], m["value"], m["subgroup"]) for m in c["modules"]],
                         [(p, v, "2026-03-23") for p, v in day[:10]])
        line = next(line for line in self.text.splitlines() if "trend: af_macro_read X-bar" in line)
        self.assertRegex(line, r"\(2026-03-23 above; largest \+[0-9.]+ sigma-hat, z ")
        self.assertTrue(line.endswith("; most extreme in 2026-03-23: %s %g, %s %g, %s %g and more" % (
            day[0][0], day[0][1], day[1][0], day[1][1], day[2][0], day[2][1])), line)


class ChartsThatCannotBeJudged(unittest.TestCase):
    def test_each_says_so_and_why(self):
        files, _ = one_bad_module_lot("af_reversed")
        single = os.path.join(Lots.make("one-a-day", "--count", "13", "--days", "13", "--no-faults"), "files.txt")
        cases = [
            # (list, extra arguments, why)
            (files, ["--subgroup", "1"],
             "every subgroup holds one module (--subgroup 1): no spread within subgroups to judge by"),
            (files, ["--subgroup", "none"],
             "the lot is one subgroup (--subgroup none or one production day): no other subgroup to judge it against"),
            (single, [], "no subgroup holds two modules (one module a day): no spread within subgroups to judge by"),
        ]
        page = os.path.join(Lots.dir, "not-judged.html")
        for files, extra, why in cases:
            with self.subTest(extra=extra, files=files):
                status, doc = lot_json("--files-from", files, *extra)
                self.assertEqual(status, 0)
                verdict = doc["process"]["chart_verdict"]
                self.assertEqual((verdict["points_judged"], verdict["charts_judged"], verdict["findings"],
                                  verdict["not_judged"]), (0, 0, [], why))
                c = check(doc, "control_charts")
                self.assertEqual((c["outcome"], c["judged"], c["why"]), ("pass", False, why))
                self.assertEqual(c["sentence"], "control charts: not judged, 0 points of 18 charts: " + why)
                r = run("lot", "--files-from", files, *extra, "-o", page)
                text = r.stdout.decode()
                self.assertIn("  control charts: not judged, 0 points of 18 charts: %s\n" % why, text)
                self.assertIn("lot-wide findings: no chart judged (0 points of 18 charts): %s\n" % why, text)
                with open(page, encoding="utf-8") as f:
                    html = f.read()
                self.assertIn("<strong>No chart can be judged:</strong> %s." % why.replace("'", "&#39;"), html)
                self.assertIn('class="check check-not-judged" data-check="control_charts"', html)


class StructuredChecks(unittest.TestCase):
    def test_every_check_is_an_object_beside_its_sentence(self):
        files, _ = one_bad_module_lot("af_out_of_range")
        status, doc = lot_json("--files-from", files, "--min-cpk", "10")
        self.assertEqual((status, doc["format"], doc["verdict"]["verdict"]), (1, "otptool-lot/3", "flagged"))
        checks = doc["verdict"]["checks"]
        self.assertEqual([c["sentence"] for c in checks], doc["verdict"]["reasons"])
        self.assertEqual(len({c["id"] for c in checks}), len(checks))
        for c in checks:
            self.assertEqual(list(c), ["id", "rule", "subject", "outcome", "judged", "figures", "threshold",
                                       "modules", "sentence"])
        self.assertEqual([c["id"] for c in checks[:4]], ["fail_rate", "golden_points", "identical_images",
                                                         "golden_offset"])
        fail = check(doc, "fail_rate")
        self.assertEqual((fail["outcome"], fail["figures"], fail["threshold"]),
                         ("pass", {"not_ok": 1, "images": 1300, "rate": 1 / 1300}, 0.01))
        low = [c for c in checks if c["rule"] == "capability"]
        self.assertEqual([(c["id"], c["outcome"], c["threshold"]) for c in low],
                         [("capability:af_stroke", "flag", 10), ("capability:signed_deviation_rg", "flag", 10),
                          ("capability:signed_deviation_bg", "flag", 10)])
        stroke = next(c for c in doc["process"]["capability"]["values"] if c["value"] == "af_stroke")
        self.assertEqual(low[0]["figures"], {"cpk": stroke["cpk"], "n": 1299})
        self.assertGreater(len(low[0]["modules"]), 0)
        rules = {r["id"]: (r["option"], r["default"]) for r in doc["verdict"]["check_rules"]}
        self.assertEqual((rules["fail_rate"], rules["golden_offset"], rules["capability"], rules["control_charts"]),
                         (("--max-fail-rate", 0.01), ("--max-golden-offset", 0.05), ("--min-cpk", 1.33), (None, 0.01)))
        text = run("lot", "--files-from", files, "--min-cpk", "10").stdout.decode()
        # The modules nearest the lower limit of the stroke, lowest first.
        lowest = low[0]["modules"][:3]
        self.assertEqual([m["value"] for m in lowest], sorted(m["value"] for m in lowest))
        self.assertIn("  capability of af_stroke: Cpk %.4g below 10 over 1299 modules whose section passed; most "
                      "extreme toward the lower limit: %s %g, %s %g, %s %g and more [--min-cpk]\n" % (
                          stroke["cpk"], lowest[0]["path"], lowest[0]["value"], lowest[1]["path"],
                          lowest[1]["value"], lowest[2]["path"], lowest[2]["value"]), text)

    def test_a_baseline_of_version_2_or_3_is_read(self):
        files, _ = one_bad_module_lot("af_reversed")
        _, doc = lot_json("--files-from", files)
        for version in ("otptool-lot/2", "otptool-lot/3"):
            with self.subTest(version=version):
                old = dict(doc, format=version)
                if version.endswith("/2"):
                    old["verdict"] = {k: v for k, v in doc["verdict"].items() if k in ("verdict", "reasons")}
                path = os.path.join(Lots.dir, "baseline.json")
                with open(path, "w") as f:
                    json.dump(old, f)
                status, now = lot_json("--files-from", files, "--baseline", path)
                self.assertEqual(status, 0, now["verdict"]["reasons"])
                c = check(now, "baseline")
                self.assertEqual((c["outcome"], c["figures"]["values_compared"]), ("pass", 11))


def tearDownModule():
    if Lots.dir:
        shutil.rmtree(Lots.dir)


if __name__ == "__main__":
    tool_run.main()
