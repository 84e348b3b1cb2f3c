# SPDX-License-Identifier: Apache-2.0
"""otptool lot as process control, through the real tool: the signed
white-balance deviations against the driver's limit bit, capability and
control-chart limits of a small lot whose figures were worked out offline
(NumPy and SciPy, the figures written in below), the subgroup modes, the
limits file per value and its errors, the group yield test on both sides of its
threshold, the baseline comparison and its version check, and the done-when
lots made by otptool sample-lot: a planted drift, a shifted station and a
shifted baseline each named in the text, the JSON and the page; an
undisturbed lot healthy.

usage: process_control_test.py --otptool PATH
"""

import functools
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import tool_run
from tool_run import build, lot_json

# The lots here take minutes under a sanitiser.
run = functools.partial(tool_run.run, timeout=300)
# Set by tool_run.main(), for the cases that start otptool themselves.
OTPTOOL = None


class Images:
    """Images built from descriptions with otptool build, in a scratch directory."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="lot-process-")
        self.count = 0

    def build(self, description):
        self.count += 1
        return build(self.dir, "m%04d" % self.count, description)

    def file(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(content if isinstance(content, str) else json.dumps(content))
        return path

    def remove(self):
        shutil.rmtree(self.dir)



def capability_of(doc, name):
    return next(c for c in doc["process"]["capability"]["values"] if c["value"] == name)


class SignedDeviations(unittest.TestCase):
    """Module words on both sides of the ±15 % limit (golden r/g word 560, b/g 640):
    the count beyond the signed deviations' limits is the count of OTP_ERR_AWB_LIMIT."""

    @classmethod
    def setUpClass(cls):
        cls.images = Images()
        paths = [cls.images.build({"white_balance": {"wb_rg": w, "wb_bg": 640}}) for w in (475, 476, 477, 478, 642, 643, 644, 645)]
        paths += [cls.images.build({"white_balance": {"wb_rg": 560, "wb_bg": w}}) for w in (543, 544, 545, 546, 734, 735, 736, 737)]
        cls.status, cls.doc = lot_json("--subgroup", "none", *paths)

    @classmethod
    def tearDownClass(cls):
        cls.images.remove()

    def test_beyond_each_limit(self):
        # By hand: (w - 0.5 - 559.5) / 559.5 passes 0.15 between 643 and 644 and
        # -0.15 between 476 and 477; for b/g (639.5) between 735 and 736 and 544 and 545.
        rg, bg = capability_of(self.doc, "signed_deviation_rg"), capability_of(self.doc, "signed_deviation_bg")
        self.assertEqual((rg["observed_below"], rg["observed_above"]), (2, 2))
        self.assertEqual((bg["observed_below"], bg["observed_above"]), (2, 2))
        self.assertEqual((rg["lower_limit"], rg["upper_limit"]), (-0.15000000596046448, 0.15000000596046448))

    def test_count_equals_the_driver_bit(self):
        awb = next(e["count"] for e in self.doc["failures"]["by_status_bit"] if e["name"] == "OTP_ERR_AWB_LIMIT")
        beyond = sum(capability_of(self.doc, n)["observed_below"] + capability_of(self.doc, n)["observed_above"]
                     for n in ("signed_deviation_rg", "signed_deviation_bg"))
        self.assertEqual(awb, 8)
        self.assertEqual(beyond, awb)
        self.assertEqual(self.doc["values"]["signed_deviation_rg"]["beyond_limit"], 4)

    def test_signed_deviation_keeps_its_sign(self):
        rg = self.doc["values"]["signed_deviation_rg"]
        self.assertLess(rg["min"], -0.15)
        self.assertGreater(rg["max"], 0.15)
        self.assertAlmostEqual(rg["min"], (474.5 - 559.5) / 559.5, places=6)


# Five days of two modules: AF macro words as read, limits 690 to 720.
DAYS = [[700, 702], [701, 705], [699, 703], [699, 701], [704, 706]]


class CapabilityAndCharts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.images = Images()
        cls.paths = [cls.images.build({"module_info": {"module_id": 2 * day + k, "module_day": day + 1},
                                       "autofocus": {"af_macro": w}})
                     for day, words in enumerate(DAYS) for k, w in enumerate(words)]
        cls.both = cls.images.file("both.json", {"af_macro_read": {"lower": 690, "upper": 720}})
        cls.upper = cls.images.file("upper.json", {"af_macro_read": {"upper": 720}})

    @classmethod
    def tearDownClass(cls):
        cls.images.remove()

    def test_capability_by_day(self):
        # NumPy/SciPy: mean 702, overall sd 2.449489742783178, s_p 2.0976176963403033,
        # d 5, c4(6) 0.9515328619481447, sigma-hat 2.204461643127798.
        _, doc = lot_json("--limits", self.both, *self.paths)
        c = capability_of(doc, "af_macro_read")
        expected = {"n": 10, "mean": 702.0, "sigma_within": 2.204461643127798, "sigma_overall": 2.449489742783178,
                    "cp": 2.268127465763367, "cpk": 1.8145019726106937, "pp": 2.041241452319315,
                    "ppk": 1.6329931618554523}
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertAlmostEqual(c[key], value, delta=abs(value) * 1e-12)
        self.assertEqual((c["observed_below"], c["observed_above"]), (0, 0))
        self.assertAlmostEqual(c["expected_ppm_within"]["below"], 0.026120998631993585, delta=1e-12)
        self.assertAlmostEqual(c["expected_ppm_overall"]["below"], 0.4816785043215445, delta=1e-9)
        self.assertAlmostEqual(c["expected_ppm_overall"]["above"], 1.0024480401401515e-07, delta=1e-16)
        # The file adds its value to the built-in ones.
        self.assertEqual([v["value"] for v in doc["process"]["capability"]["values"]],
                         ["af_macro_read", "af_stroke", "signed_deviation_rg", "signed_deviation_bg"])

    def test_runs_of_two_are_the_days_here(self):
        _, by_day = lot_json("--limits", self.both, *self.paths)
        _, by_two = lot_json("--limits", self.both, "--subgroup", "2", *self.paths)
        self.assertEqual(capability_of(by_two, "af_macro_read")["cpk"], capability_of(by_day, "af_macro_read")["cpk"])
        self.assertEqual([s["label"] for s in by_two["process"]["subgroups"]["list"]], ["1-2", "3-4", "5-6", "7-8", "9-10"])

    def test_too_few_subgroups_and_one_limit(self):
        cases = [
            # (args, cp, cpk, pp, ppk)
            (["--limits", self.both, "--subgroup", "none"], {"absent": "fewer than 5 subgroups of at least 2 modules"},
             {"absent": "fewer than 5 subgroups of at least 2 modules"}, 2.041241452319315, 1.6329931618554523),
            (["--limits", self.upper], {"absent": "one limit only"}, 2.7217529589160403, {"absent": "one limit only"},
             2.4494897427831783),
        ]
        for args, cp, cpk, pp, ppk in cases:
            with self.subTest(args=args):
                _, doc = lot_json(*args, *self.paths)
                c = capability_of(doc, "af_macro_read")
                for key, value in (("cp", cp), ("cpk", cpk), ("pp", pp), ("ppk", ppk)):
                    if isinstance(value, dict):
                        self.assertEqual(c[key], value, key)
                    else:
                        self.assertAlmostEqual(c[key], value, delta=value * 1e-12, msg=key)

    def test_min_cpk_names_the_value(self):
        status, doc = lot_json("--limits", self.both, "--min-cpk", "2", *self.paths)
        self.assertEqual(status, 1)
        self.assertTrue(any(r.startswith("capability of af_macro_read: Cpk 1.815 below 2 over 10 modules whose "
                                         "section passed; most extreme toward the ") for r in doc["verdict"]["reasons"]),
                        doc["verdict"]["reasons"])
        status, doc = lot_json("--limits", self.both, "--min-cpk", "1.8", *self.paths)
        self.assertEqual(status, 0)

    def test_chart_limits(self):
        # x-bar: 702 ± 3 sigma-hat / √2; S: c4(2) sigma-hat ± 3 sigma-hat √(1 - c4(2)²), floored at 0.
        _, doc = lot_json(*self.paths)
        t = next(t for t in doc["process"]["trends"] if t["value"] == "af_macro_read")
        first = t["x_bar"]["points"][0]
        self.assertEqual((first["subgroup"], first["n"], first["value"]), ("2026-03-01", 2, 701.0))
        self.assertAlmostEqual(first["lower"], 697.3236306698361, delta=1e-9)
        self.assertAlmostEqual(first["upper"], 706.6763693301639, delta=1e-9)
        s = t["s"]["points"][0]
        self.assertAlmostEqual(s["centre"], 1.7589059099337863, delta=1e-12)
        self.assertAlmostEqual(s["upper"], 5.745522297824072, delta=1e-12)
        self.assertEqual(s["lower"], 0.0)
        self.assertEqual([p["subgroup"] for p in t["x_bar"]["points"]],
                         ["2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05"])

    def test_baseline_welch_and_f(self):
        # Baseline: ten modules on one day with macro words below; NumPy/SciPy:
        # Welch t -3.554093266554554, p 0.0022752076420761496; sd ratio
        # 0.9486832980505138, F p 0.8778578501473213; shift -1.549 baseline sd,
        # -13.3 % of the limit width: large but not significant, so not named.
        base = [self.images.build({"module_info": {"module_id": 100 + k}, "autofocus": {"af_macro": w}})
                for k, w in enumerate((703, 707, 704, 709, 702, 708, 706, 705, 710, 706))]
        r = run("lot", "--json", "--limits", self.both, *base)
        summary = self.images.file("base.json", r.stdout.decode())
        status, doc = lot_json("--limits", self.both, "--baseline", summary, *self.paths)
        change = next(v for v in doc["process"]["baseline"]["values"] if v["value"] == "af_macro_read")
        self.assertAlmostEqual(change["welch"]["t"], -3.554093266554554, delta=1e-9)
        self.assertAlmostEqual(change["welch"]["p"], 0.0022752076420761496, delta=1e-9)
        self.assertAlmostEqual(change["f"]["sd_ratio"], 0.9486832980505138, delta=1e-12)
        self.assertAlmostEqual(change["f"]["p"], 0.8778578501473213, delta=1e-9)
        self.assertAlmostEqual(change["shift_in_baseline_sd"], -1.5491933384829668, delta=1e-12)
        self.assertAlmostEqual(change["shift_of_limit_width"], -0.13333333333333333, delta=1e-12)
        self.assertEqual(change["findings"], [])
        self.assertEqual(status, 0)


class GroupYield(unittest.TestCase):
    """Two groups of 40 by byte 20; group a1 holds failures (r/g beyond the limit).
    9 failures: expected count 4.5, Fisher's exact test, p 0.001179 (SciPy): not named.
    10 failures: expected count 5, pooled z -3.3806, p 0.00036162: named."""

    @classmethod
    def setUpClass(cls):
        cls.images = Images()
        good = {key: cls.images.build({"module_info": {"uninterpreted": {"20": key}}}) for key in ("a1", "b2")}
        bad = cls.images.build({"module_info": {"uninterpreted": {"20": "a1"}}, "white_balance": {"wb_rg": 700}})
        cls.lots = {}
        for failures in (9, 10):
            listing = [bad] * failures + [good["a1"]] * (40 - failures) + [good["b2"]] * 40
            cls.lots[failures] = cls.images.file("list%d.txt" % failures, "\n".join(listing) + "\n")

    @classmethod
    def tearDownClass(cls):
        cls.images.remove()

    def test_yield_threshold(self):
        for failures, method, p, named in ((9, "fisher_exact", 0.001179122594069707, False),
                                           (10, "pooled_z", 0.00036161635821509625, True)):
            with self.subTest(failures=failures):
                _, doc = lot_json("--group-by", "20", "--max-fail-rate", "100", "--files-from", self.lots[failures])
                groups = {g["key"]: g for g in doc["process"]["groups"]["list"]}
                self.assertEqual(sorted(groups), ["a1", "b2"])
                a1 = groups["a1"]
                self.assertEqual((a1["modules"], a1["ok"], a1["yield_test"]["method"]), (40, 40 - failures, method))
                self.assertAlmostEqual(a1["yield_test"]["p"], p, delta=p * 1e-9)
                self.assertEqual(any(r.startswith("group a1 (40 modules): yield") for r in doc["verdict"]["reasons"]),
                                 named)


class LimitsFilePerValue(unittest.TestCase):
    """A limits file changes the values it names and no other: two modules of
    strokes 400 and 460 (infinity 300, macro 700 and 760), against the
    built-in limits (the signed deviations within ±kGoldenLimit, the stroke
    1 to 5114) and files that replace, remove or add a value's limits."""

    GOLDEN = 0.15000000596046448  # kGoldenLimit widened to double

    @classmethod
    def setUpClass(cls):
        cls.images = Images()
        cls.paths = [cls.images.build({"autofocus": {"af_macro": w}}) for w in (700, 760)]

    @classmethod
    def tearDownClass(cls):
        cls.images.remove()

    def limits(self, name, content):
        args = ["--limits", self.images.file(name, content)] if content is not None else []
        _, doc = lot_json("--subgroup", "none", *args, *self.paths)
        return [(c["value"], c["lower_limit"], c["upper_limit"], c["observed_above"])
                for c in doc["process"]["capability"]["values"]]

    def test_each_value_keeps_or_changes_its_own_limits(self):
        g = self.GOLDEN
        deviations = [("signed_deviation_rg", -g, g, 0), ("signed_deviation_bg", -g, g, 0)]
        # The capability table lists its values in the order of the lot's values.
        cases = [
            ("no file", None, [("af_stroke", 1, 5114, 0)] + deviations),
            ("a value added", {"af_macro_read": {"lower": 690, "upper": 720}},
             [("af_macro_read", 690, 720, 1), ("af_stroke", 1, 5114, 0)] + deviations),
            ("a built-in value replaced", {"af_stroke": {"upper": 450}}, [("af_stroke", None, 450, 1)] + deviations),
            ("a value without bounds", {"af_stroke": {}}, [("af_stroke", None, None, 0)] + deviations),
            ("a value removed", {"signed_deviation_rg": None},
             [("af_stroke", 1, 5114, 0), ("signed_deviation_bg", -g, g, 0)]),
            ("all removed, one added", {"signed_deviation_rg": None, "af_stroke": None, "wb_rg": {"lower": 0.5},
                                        "signed_deviation_bg": None},
             [("wb_rg", 0.5, None, 0)]),
        ]
        for k, (what, content, expected) in enumerate(cases):
            with self.subTest(what):
                self.assertEqual(self.limits("limits%d.json" % k, content), expected)

    def test_no_limit_left(self):
        path = self.images.file("none.json", {"signed_deviation_rg": None, "signed_deviation_bg": None,
                                              "af_stroke": None})
        r = run("lot", "--limits", path, *self.paths)
        self.assertIn(b"capability: no value has a limit\n", r.stdout)


class OptionErrors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.images = Images()
        cls.image = cls.images.build({})

    @classmethod
    def tearDownClass(cls):
        cls.images.remove()

    def test_usage_errors_exit_2_and_say_why(self):
        f = self.images.file
        cases = [
            (["--limits", f("unknown.json", {"wb_rg": {"lower": 0.5}, "af_strok": {"upper": 1}})],
             "no value is named 'af_strok'"),
            (["--limits", f("text.json", {"wb_rg": {"lower": "low"}})], "wb_rg.lower: not a number"),
            (["--limits", f("number.json", {"wb_rg": 0.5})], "wb_rg: neither an object of lower and upper nor null"),
            (["--limits", f("key.json", {"wb_rg": {"min": 0.5}})], "'min' is neither lower nor upper"),
            (["--limits", f("order.json", {"wb_rg": {"lower": 0.6, "upper": 0.5}})], "lower is not below upper"),
            (["--limits", f("broken.json", "{\"wb_rg\": ")], "malformed JSON"),
            (["--subgroup", "0"], "--subgroup is date, none or a count of modules, not '0'"),
            (["--subgroup", "day"], "not 'day'"),
            (["--group-by", "0-3"], "within the module information's bytes 1 to 40, not '0-3'"),
            (["--group-by", "30-41"], "not '30-41'"),
            (["--group-by", "12-11"], "not '12-11'"),
            (["--baseline", f("old.json", {"format": "otptool-lot/1"})],
             "a lot summary of format 'otptool-lot/1'; this otptool reads otptool-lot/2 and otptool-lot/3"),
            (["--baseline", f("other.json", {"counts": {}})], "not a lot summary"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run("lot", *args, self.image)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr.decode())
                self.assertEqual(r.stdout, b"")


class DoneWhen(unittest.TestCase):
    """sample-lot's lots of 13 days of 100 without faults: a drift of +0.4 r/g
    word a day and station 0103's red falloff 0.15 higher (3.15 against 3.00,
    beyond 3 sigma-hat of about 0.04) in the lot, b/g 8 words lower in the lot
    than in the baseline; an undisturbed lot and baseline beside them."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="lot-done-")
        for name, args in (("base", ["--seed", "7", "--shift", "wb_bg=0.00782"]),
                           ("lot", ["--seed", "8", "--drift", "wb_rg=0.000391",
                                    "--shift-station", "0103:lsc_r_falloff=0.15"]),
                           ("calm", ["--seed", "9"]), ("calm_base", ["--seed", "10"])):
            subprocess.run([OTPTOOL, "sample-lot", os.path.join(cls.dir, name), "--count", "1300", "--days", "13",
                            "--no-faults", *args], check=True, capture_output=True)
        cls.files = {n: os.path.join(cls.dir, n, "files.txt") for n in ("base", "lot", "calm", "calm_base")}
        cls.base = os.path.join(cls.dir, "base.json")
        with open(cls.base, "wb") as f:
            f.write(run("lot", "--json", "--files-from", cls.files["base"]).stdout)
        common = ["--group-by", "2-3", "--baseline", cls.base, "--files-from", cls.files["lot"]]
        cls.page = os.path.join(cls.dir, "lot.html")
        cls.text = run("lot", *common, "-o", cls.page)
        cls.status, cls.doc = lot_json(*common)
        with open(cls.page, encoding="utf-8") as f:
            cls.html = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_the_verdict_names_each(self):
        self.assertEqual((self.status, self.text.returncode), (1, 1))
        reasons = self.doc["verdict"]["reasons"]
        self.assertTrue(any(r.startswith("trend: wb_rg X-bar drifts +") for r in reasons), reasons)
        self.assertTrue(any(r.startswith("group 0103 (325 modules): lsc_r_falloff mean 3.15") for r in reasons), reasons)
        self.assertFalse(any(r.startswith("group 010" + k) for k in "124" for r in reasons), reasons)
        self.assertTrue(any(r.startswith("baseline: wb_bg mean") for r in reasons), reasons)
        text = self.text.stdout.decode()
        for r in reasons:  # a flagged line ends with the option that sets its threshold
            self.assertRegex(text, "\n  " + re.escape(r) + r"( \[--[a-z-]+\])?\n")

    def test_json_shows_each(self):
        drift = [f for f in self.doc["process"]["chart_verdict"]["findings"] if f["kind"] == "drift"]
        self.assertEqual([(f["value"], f["chart"], f["first"], f["last"]) for f in drift],
                         [("wb_rg", "x_bar", "2026-03-11", "2026-03-23")])
        # 0.4 word a day is 0.4 / 1023 = 0.000391 in r/g.
        self.assertAlmostEqual(drift[0]["slope"], 0.4 / 1023, delta=0.00015)
        station = next(g for g in self.doc["process"]["groups"]["list"] if g["key"] == "0103")
        self.assertEqual(len(station["findings"]), 1)  # the red channel's falloff only
        bg = next(v for v in self.doc["process"]["baseline"]["values"] if v["value"] == "wb_bg")
        self.assertAlmostEqual(bg["shift"], -8 / 1023, delta=0.002)
        self.assertEqual(self.doc["format"], "otptool-lot/3")
        h = self.doc["process"]["values"]["wb_bg"]["histogram"]
        self.assertEqual((len(h["edges"]), sum(h["counts"])), (37, 1300))

    def test_text_lists_signals_groups_and_changes(self):
        text = self.text.stdout.decode()
        self.assertIn("control-chart signals (Western Electric rules and the trend rule): ", text)
        self.assertIn("groups by module-information bytes 2-3: 4\n", text)
        self.assertRegex(text, r"\n  0103 +325 .*<- named in the verdict\n")
        self.assertRegex(text, r"\n  wb_bg .*<- named in the verdict\n")

    def test_page_shows_each(self):
        self.assertIn('data-chart="control-wb_rg-xbar"', self.html)
        chart = self.html.split('data-chart="control-wb_rg-xbar"')[1].split("</svg>")[0]
        self.assertIn('class="finding"', chart)
        self.assertIn("flagged by the verdict: ", self.html)
        self.assertIn("a drift from 2026-03-11 to 2026-03-23", self.html)
        self.assertIn('id="lot-groups"', self.html)
        self.assertIn("+3.742 sigma-hat within groups (named from 0.5; Welch t 60.37", self.html)
        self.assertIn('data-chart="baseline-wb_bg"', self.html)
        overlay = self.html.split('data-chart="baseline-wb_bg"')[1].split("</svg>")[0]
        self.assertIn('class="baseline"', overlay)

    def test_an_undisturbed_lot_stays_healthy(self):
        base = os.path.join(self.dir, "calm_base.json")
        with open(base, "wb") as f:
            f.write(run("lot", "--json", "--files-from", self.files["calm_base"]).stdout)
        status, doc = lot_json("--group-by", "2-3", "--baseline", base, "--files-from", self.files["calm"])
        self.assertEqual(status, 0, doc["verdict"]["reasons"])
        self.assertEqual(doc["verdict"]["verdict"], "healthy")
        self.assertEqual(doc["process"]["chart_verdict"]["findings"], [])


if __name__ == "__main__":
    tool_run.main()
