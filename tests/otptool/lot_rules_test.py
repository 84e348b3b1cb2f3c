# SPDX-License-Identifier: Apache-2.0
"""otptool lot's own rules at their edges, through the real tool, each on the
smallest lot that shows it:

- a value exactly on a limit is not beyond it; a Cpk exactly at --min-cpk
  passes and one just below it flags; a fail rate exactly at
  --max-fail-rate passes;
- a group of 30 modules is tested and named, one of 29 is not; a shift
  exactly at --group-shift is named, one just short of it is not;
- production days across a year's end are subgroups in date order;
- the Pareto of failures most frequent first with cumulative shares, on
  unequal counts, and a lot that fails only the autofocus range test;
- outlier scores |x - median| / (1.4826 x MAD) and the lot's standard
  deviation against Python's statistics module;
- a float value's figures (mean, sd, percentiles, MAD) written out, with
  -j 1 and -j 4;
- --group-by takes the module information up to byte 40 and no further.

usage: lot_rules_test.py --otptool PATH
"""

import json
import math
import os
import shutil
import statistics
import tempfile
import unittest

import tool_run
from tool_run import build, lot_json, run



def capability(doc, value):
    return next(c for c in doc["process"]["capability"]["values"] if c["value"] == value)


def check(doc, check_id):
    return next(c for c in doc["verdict"]["checks"] if c["id"] == check_id)


def flagged(doc):
    return [c["id"] for c in doc["verdict"]["checks"] if c["outcome"] == "flag"]


class Work:
    dir = None

    @classmethod
    def path(cls, name):
        if cls.dir is None:
            cls.dir = tempfile.mkdtemp(prefix="lot-rules-")
        return os.path.join(cls.dir, name)

    @classmethod
    def sample_lot(cls, name, *args):
        path = cls.path(name)
        if not os.path.exists(path):
            r = run("sample-lot", path, *args)
            if r.returncode != 0:
                raise AssertionError(r.stderr.decode())
        return os.path.join(path, "files.txt")

    @classmethod
    def macro_images(cls, name, macros):
        """Good modules but for their autofocus macro codes (infinity stays 300)."""
        return [build(cls.scratch(), "%s-%02d" % (name, i), {"autofocus": {"af_macro": m}})
                for i, m in enumerate(macros)]

    @classmethod
    def scratch(cls):
        return os.path.dirname(cls.path("-"))


def tearDownModule():
    if Work.dir is not None:
        shutil.rmtree(Work.dir)


# Seven modules whose macro codes are 700, 702, ..., 710 and one far off:
# median 706, absolute deviations 6 4 2 0 2 4 994, MAD 4.
MACROS = [700, 702, 704, 706, 708, 710, 1700]


class Limits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.images = Work.macro_images("edge", MACROS[:-1])

    def limits_file(self, name, limits):
        path = Work.path(name + ".json")
        with open(path, "w") as f:
            json.dump({"af_macro_read": limits}, f)
        return path

    def test_a_value_exactly_on_a_limit_is_not_beyond_it(self):
        cases = [
            ("both limits on the extremes", {"lower": 700, "upper": 710}, (0, 0)),
            ("upper one code inside", {"lower": 700, "upper": 709}, (0, 1)),
            ("lower one code inside", {"lower": 701, "upper": 710}, (1, 0)),
            ("both inside", {"lower": 702.5, "upper": 707.5}, (2, 2)),
        ]
        for name, limits, beyond in cases:
            with self.subTest(name):
                _, doc = lot_json("--limits", self.limits_file(name.replace(" ", "-"), limits), *self.images)
                row = capability(doc, "af_macro_read")
                self.assertEqual((row["lower_limit"], row["upper_limit"]), (limits["lower"], limits["upper"]))
                self.assertEqual((row["observed_below"], row["observed_above"]), beyond)


class CapabilityAtMinCpk(unittest.TestCase):
    """The lowest Cpk of a calm lot, that of the signed r/g deviation, as
    --min-cpk: exactly at it nothing is flagged, a hair above it flags it."""

    @classmethod
    def setUpClass(cls):
        cls.files = Work.sample_lot("calm", "--count", "300", "--days", "6", "--no-faults", "--seed", "41")
        _, doc = lot_json("--files-from", cls.files)
        cls.cpk = {c["value"]: c["cpk"] for c in doc["process"]["capability"]["values"]}

    def test_a_cpk_exactly_at_the_threshold_passes(self):
        lowest = self.cpk["signed_deviation_rg"]
        self.assertIsInstance(lowest, float)
        self.assertEqual(min(self.cpk.values()), lowest)
        cases = [
            ("exactly at", lowest, []),
            ("just below the cpk", math.nextafter(lowest, 0), []),
            ("just above the cpk", math.nextafter(lowest, math.inf), ["capability:signed_deviation_rg"]),
        ]
        for name, threshold, named in cases:
            with self.subTest(name):
                _, doc = lot_json("--min-cpk", repr(threshold), "--files-from", self.files)
                self.assertEqual([i for i in flagged(doc) if i.startswith("capability")], named)
                self.assertEqual(doc["process"]["capability"]["min_cpk"], threshold)


class FailRateAtThreshold(unittest.TestCase):
    """One module in 100 fails the autofocus range test and nothing else:
    1 % is the default threshold, a share above which the lot is flagged."""

    @classmethod
    def setUpClass(cls):
        files = Work.sample_lot("af-range", "--count", "100", "--days", "4", "--faults", "af_out_of_range",
                                "--seed", "42")
        cls.status, cls.doc = lot_json("--files-from", files)
        cls.files = files

    def test_only_the_autofocus_range_test_fails(self):
        self.assertEqual((self.doc["counts"]["images"], self.doc["counts"]["ok"]), (100, 99))
        self.assertEqual([(e["name"], e["bit"], e["count"], e["cumulative_share"])
                          for e in self.doc["failures"]["by_status_bit"]], [("OTP_ERR_AF_RANGE", "0x10", 1, 1.0)])
        self.assertEqual([(e["label"], e["count"]) for e in self.doc["failures"]["by_section"]], [("autofocus", 1)])

    def test_a_fail_rate_exactly_at_the_threshold_passes(self):
        self.assertEqual(check(self.doc, "fail_rate")["outcome"], "pass")
        self.assertEqual(self.status, 0, flagged(self.doc))
        _, doc = lot_json("--max-fail-rate", "0.99", "--files-from", self.files)
        self.assertEqual(check(doc, "fail_rate")["outcome"], "flag")


class Pareto(unittest.TestCase):
    """Three modules with a bad lens-shading checksum, two whose macro code
    lies below infinity, one whose r/g is beyond the golden limit, and two
    good ones."""

    @classmethod
    def setUpClass(cls):
        d = Work.scratch()
        images = [build(d, "lsc-%d" % i, {"lens_shading": {"lsc_checksum": 4660 + i}}) for i in range(3)]
        images += [build(d, "wb-high", {"white_balance": {"wb_rg": 700, "wb_golden_rg": 560}})]
        images += [build(d, "af-low-%d" % i, {"autofocus": {"af_macro": 200 + i}}) for i in range(2)]
        images += [build(d, "good-%d" % i, {"autofocus": {"af_macro": 650 + i}}) for i in range(2)]
        _, cls.doc = lot_json(*images)

    def test_most_frequent_first_with_cumulative_shares(self):
        self.assertEqual([(e["name"], e["count"], e["cumulative_share"]) for e in self.doc["failures"]["by_status_bit"]],
                         [("OTP_ERR_LSC", 3, 0.5), ("OTP_ERR_AF_RANGE", 2, 5 / 6), ("OTP_ERR_AWB_LIMIT", 1, 1.0)])
        self.assertEqual([(e["label"], e["count"], e["cumulative_share"]) for e in self.doc["failures"]["by_section"]],
                         [("lens_shading", 3, 0.5), ("autofocus", 2, 5 / 6), ("white_balance", 1, 1.0)])


class Groups(unittest.TestCase):
    """Three stations taking modules in turn, station 0102's infinity codes
    40 higher (about 3.4 sigma): 90 modules give it 30, 88 give it 29."""

    @classmethod
    def setUpClass(cls):
        cls.lots = {}
        for count in (90, 88):
            files = Work.sample_lot("stations-%d" % count, "--count", str(count), "--days", "3", "--stations", "3",
                                    "--no-faults", "--seed", "43", "--shift-station", "0102:af_infinity_read=40")
            cls.lots[count] = files

    def group(self, doc, key):
        return next(g for g in doc["process"]["groups"]["list"] if g["key"] == key)

    def test_a_group_needs_30_modules(self):
        for count, modules, named in ((90, 30, True), (88, 29, False)):
            with self.subTest(count=count):
                _, doc = lot_json("--group-by", "2-3", "--files-from", self.lots[count])
                g = self.group(doc, "0102")
                self.assertEqual(g["modules"], modules)
                infinity = g["values"]["af_infinity_read"]
                if named:
                    self.assertGreater(infinity["shift_in_sigma_within"], 2)
                    self.assertIsNotNone(infinity["welch"])
                    self.assertIsNotNone(g["yield_test"])
                    self.assertEqual(check(doc, "group:0102")["outcome"], "flag")
                else:
                    self.assertEqual((infinity["shift_in_sigma_within"], infinity["welch"], g["yield_test"]),
                                     (None, None, None))
                    self.assertNotIn("group:0102", flagged(doc))

    def test_a_shift_exactly_at_group_shift_is_named(self):
        _, doc = lot_json("--group-by", "2-3", "--files-from", self.lots[90])
        shift = self.group(doc, "0102")["values"]["af_infinity_read"]["shift_in_sigma_within"]
        for name, threshold, named in (("exactly at", shift, True),
                                       ("just above", math.nextafter(shift, math.inf), False)):
            with self.subTest(name):
                _, doc = lot_json("--group-by", "2-3", "--group-shift", repr(threshold), "--files-from",
                                  self.lots[90])
                findings = [f for f in self.group(doc, "0102")["findings"]]
                reasons = [r for r in doc["verdict"]["reasons"]
                           if r.startswith("group 0102 (30 modules): af_infinity_read mean")]
                self.assertEqual(len(reasons), 1 if named else 0, (reasons, findings))


class GroupByBytes(unittest.TestCase):
    def test_the_key_ends_at_byte_40(self):
        files = Work.sample_lot("small", "--count", "40", "--days", "2", "--no-faults", "--seed", "44")
        for given, first, last in (("40", 40, 40), ("39-40", 39, 40), ("1-40", 1, 40)):
            with self.subTest(given):
                status, doc = lot_json("--group-by", given, "--files-from", files)
                groups = doc["process"]["groups"]
                self.assertEqual((groups["first"], groups["last"]), (first, last))
                self.assertEqual(sum(g["modules"] for g in groups["list"]), 40)
        for given in ("41", "40-41", "0-40"):
            with self.subTest(given):
                r = run("lot", "--group-by", given, "--files-from", files)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertNotEqual(r.stderr, b"")


class YearsEnd(unittest.TestCase):
    def test_days_across_new_year_are_subgroups_in_date_order(self):
        files = Work.sample_lot("new-year", "--count", "40", "--days", "4", "--first-day", "2026-12-30",
                                "--no-faults", "--seed", "45")
        _, doc = lot_json("--files-from", files)
        subgroups = doc["process"]["subgroups"]
        self.assertEqual(subgroups["by"], "date")
        self.assertEqual([(s["label"], s["modules"]) for s in subgroups["list"]],
                         [("2026-12-30", 10), ("2026-12-31", 10), ("2027-01-01", 10), ("2027-01-02", 10)])
        stroke = next(t for t in doc["process"]["trends"] if t["value"] == "af_stroke")
        self.assertEqual([p["subgroup"] for p in stroke["x_bar"]["points"]],
                         ["2026-12-30", "2026-12-31", "2027-01-01", "2027-01-02"])


class Spread(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.images = Work.macro_images("spread", MACROS)
        _, cls.doc = lot_json(*cls.images)

    def test_the_outlier_score_is_the_distance_in_scaled_mads(self):
        macro = self.doc["values"]["af_macro_read"]
        self.assertEqual((macro["p50"], macro["mad"]), (706, 4))
        self.assertAlmostEqual(macro["outlier_threshold"], 5 * 1.4826 * 4, delta=1e-12)
        self.assertEqual([(os.path.basename(o["path"]), o["value"]) for o in macro["outliers"]],
                         [("spread-06.bin", 1700)])
        # 994 / (1.4826 x 4)
        self.assertAlmostEqual(macro["outliers"][0]["score"], 167.6109537299339, delta=1e-9)

    def test_the_standard_deviation_agrees_with_pythons(self):
        macro = self.doc["values"]["af_macro_read"]
        self.assertEqual((macro["count"], macro["mean"]), (7, 5930 / 7))
        self.assertAlmostEqual(macro["sd"], statistics.stdev(MACROS), delta=1e-9)
        self.assertAlmostEqual(macro["sd"], 376.0901614291572, delta=1e-9)


# White-balance words whose golden deviation of r/g (a float) is 4.9952418e-05,
# 131068, 0.8, 0.3204679 and 0.07594936; two of them twice, so that ranks
# fall on equal values.
DEVIATIONS = [
    {"wb_rg": 20001, "wb_golden_rg": 20000, "wb_bg": 19999, "wb_golden_bg": 20000},
    {"wb_rg": 65535, "wb_golden_rg": 1, "wb_bg": 1, "wb_golden_bg": 65535},
    {"wb_rg": 1, "wb_golden_rg": 3, "wb_bg": 2, "wb_golden_bg": 3},
    {"wb_rg": 565, "wb_golden_rg": 428, "wb_bg": 400, "wb_golden_bg": 464},
    {"wb_rg": 402, "wb_golden_rg": 435, "wb_bg": 544, "wb_golden_bg": 620},
    {"wb_rg": 1, "wb_golden_rg": 3, "wb_bg": 2, "wb_golden_bg": 3},
    {"wb_rg": 565, "wb_golden_rg": 428, "wb_bg": 400, "wb_golden_bg": 464},
]


class Description(unittest.TestCase):
    """A value's figures over the lot, each the double of the driver's float
    or worked in double from them: the MAD is |4.9952418e-05 - 0.3204679|
    in double (0.32041794061660767 had it been rounded to a float), the
    percentiles by nearest rank (p1 the 1st of 7, p50 the 4th, p99 the 7th)."""

    def test_the_figures_of_a_float_value(self):
        images = [build(Work.scratch(), "deviation-%02d" % i, {"white_balance": words})
                  for i, words in enumerate(DEVIATIONS)]
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                _, doc = lot_json("-j", jobs, *images)
                v = doc["values"]["deviation_rg"]
                self.assertEqual({k: v[k] for k in ("count", "mean", "sd", "min", "p1", "p50", "p99", "max", "mad")},
                                 {"count": 7, "mean": 18724.330990731185, "sd": 49538.90159618327,
                                  "min": 4.9952417612075806e-05, "p1": 4.9952417612075806e-05,
                                  "p50": 0.32046788930892944, "p99": 131068.0, "max": 131068.0,
                                  "mad": 0.32041793689131737})
                self.assertEqual([(os.path.basename(o["path"]), o["value"]) for o in v["outliers"]],
                                 [("deviation-01.bin", 131068.0)])
                self.assertEqual(v["beyond_limit"], 5)  # all but 4.9952418e-05 and 0.07594936


if __name__ == "__main__":
    tool_run.main()
