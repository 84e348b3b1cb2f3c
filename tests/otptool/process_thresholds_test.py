# SPDX-License-Identifier: Apache-2.0
"""otptool lot's practical-size thresholds, p-values and expected shares,
through the real tool on lots made by otptool sample-lot (13 days of 100
modules from 4 stations, no faults):

- a station moved by about 1.2 sigma-hat in r/g and in autofocus infinity is
  named, with its shift in sigma-hat beside Welch's p, and the other
  stations are not (but for the stroke, macro minus infinity); --group-shift moves the threshold; a lot moved by about
  0.7 sigma against its baseline is named for the signed b/g deviation too,
  which has limits; --baseline-shift moves that threshold; bad thresholds
  are usage errors;
- a chart finding's size in sigma-hat beside its p;
- a p that underflows a double is shown as "< 1e-300" in the text and on the
  page (0 in the JSON, a number), and a tiny p that does not keeps its
  significant digits on the page;
- beside each expected ppm the ppm seen, and an expected figure marked as
  not trustworthy when the values fail the Anderson-Darling test: a lot of
  two stations far apart in r/g, and an undisturbed one that passes.

usage: process_thresholds_test.py --otptool PATH
"""

import argparse
import csv
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

OTPTOOL = None


def run(*args):
    return subprocess.run([OTPTOOL, *args], capture_output=True, timeout=300)


def make_lot(directory, *args):
    subprocess.run([OTPTOOL, "sample-lot", directory, "--count", "1300", "--days", "13", "--no-faults", *args],
                   check=True, capture_output=True)
    return os.path.join(directory, "files.txt")


def lot_json(*args):
    r = run("lot", "--json", *args)
    if r.returncode not in (0, 1):
        raise AssertionError(r.stderr.decode())
    return r.returncode, json.loads(r.stdout)


def c4(n):
    return math.sqrt(2 / (n - 1)) * math.exp(math.lgamma(n / 2) - math.lgamma((n - 1) / 2))


class Lots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="lot-thresholds-")
        d = lambda name: os.path.join(cls.dir, name)
        # r/g sigma is about 0.0082 and autofocus infinity's about 11.7 codes.
        cls.station = make_lot(d("station"), "--seed", "31", "--shift-station", "0102:wb_rg=0.0098",
                               "--shift-station", "0104:af_infinity_read=14")
        cls.calm = make_lot(d("calm"), "--seed", "32")
        # b/g sigma is about 0.0096: 7 words (0.00684) is 0.71 sigma, 0.0456 of the limit width 0.3
        # for the signed deviation; 60 words, some 6 sigma, takes Welch's p below what a double holds.
        cls.moved = make_lot(d("moved"), "--seed", "33", "--shift", "wb_bg=0.00684")
        cls.far = make_lot(d("far"), "--seed", "34", "--shift", "wb_bg=0.0587")
        # Two stations of four 6 sigma higher in r/g: the signed r/g deviation has two humps.
        cls.humps = make_lot(d("humps"), "--seed", "35", "--shift-station", "0101:wb_rg=0.05",
                             "--shift-station", "0103:wb_rg=0.05")
        cls.drift = make_lot(d("drift"), "--seed", "36", "--drift", "wb_rg=0.0006")
        cls.calm_json = d("calm.json")
        with open(cls.calm_json, "wb") as f:
            f.write(run("lot", "--json", "--files-from", cls.calm).stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def group_reasons(self, doc):
        return [r for r in doc["verdict"]["reasons"] if r.startswith("group ")]

    def test_a_station_moved_about_1_2_sigma_is_named(self):
        status, doc = lot_json("--group-by", "2-3", "--files-from", self.station)
        self.assertEqual(status, 1)
        reasons = self.group_reasons(doc)
        # The stroke is macro minus infinity: station 0104's is shorter by as much.
        self.assertEqual([r.split(" mean ")[0] for r in reasons],
                         ["group 0102 (325 modules): wb_rg", "group 0104 (325 modules): af_infinity_read",
                          "group 0104 (325 modules): af_stroke"], reasons)
        self.assertRegex(reasons[0], r"sigma-hat within groups \(named from 0\.5; Welch t [0-9.]+, p [0-9.e-]+ < 0\.0002778\)$")
        groups = doc["process"]["groups"]
        self.assertEqual((groups["shift_threshold"], groups["welch_p_below"]), (0.5, 0.01 / 36))
        by_key = {g["key"]: g for g in groups["list"]}
        rg = by_key["0102"]["values"]["wb_rg"]
        self.assertGreater(rg["shift_in_sigma_within"], 1.0)
        self.assertLess(rg["shift_in_sigma_within"], 1.4)
        self.assertLess(rg["welch"]["p"], 1e-30)
        # The shift worked out from the CSV here: (group mean − other groups' mean) / σ̂,
        # σ̂ = s_p / c4(d + 1) pooled within the four stations; the CSV's digits
        # give it to about 1e-7, and c4 alone moves it by 2e-4.
        csv_path = os.path.join(self.dir, "station.csv")
        self.assertEqual(run("lot", "--files-from", self.station, "--csv", csv_path).returncode, 0)
        with open(csv_path, newline="") as f:
            rows = list(csv.DictReader(f))
        by_station = {}
        for r in rows:
            by_station.setdefault(r["module_info"][2:6], []).append(float(r["wb_rg"]))
        d = sum(len(v) - 1 for v in by_station.values())
        s_p = math.sqrt(sum((len(v) - 1) * statistics.variance(v) for v in by_station.values()) / d)
        rest = [x for k, v in by_station.items() if k != "0102" for x in v]
        self.assertAlmostEqual(rg["shift_in_sigma_within"],
                               (statistics.fmean(by_station["0102"]) - statistics.fmean(rest)) / (s_p / c4(d + 1)),
                               delta=1e-6)
        for key in ("0101", "0103"):
            self.assertEqual(by_key[key]["findings"], [])
        text = run("lot", "--group-by", "2-3", "--files-from", self.station).stdout.decode()
        for r in reasons:  # a flagged line ends with the option that sets its threshold
            self.assertIn("  " + r + " [--group-shift]\n", text)

    def test_group_shift_moves_the_threshold(self):
        status, doc = lot_json("--group-by", "2-3", "--group-shift", "1.5", "--files-from", self.station)
        self.assertEqual((status, self.group_reasons(doc)), (0, []))
        self.assertIn("groups by bytes 2-3: 4 groups, none apart from the rest by 1.5 sigma-hat or more",
                      doc["verdict"]["reasons"])

    def test_a_lot_moved_against_its_baseline_is_named_with_its_size(self):
        status, doc = lot_json("--baseline", self.calm_json, "--files-from", self.moved)
        self.assertEqual(status, 1)
        named = [r for r in doc["verdict"]["reasons"] if r.startswith("baseline: ")]
        self.assertEqual([r.split(" mean ")[0] for r in named], ["baseline: wb_bg", "baseline: signed_deviation_bg"])
        self.assertRegex(named[1], r"baseline sigma \(named from 0\.5; [0-9.]+ % of the limit width; Welch t")
        change = next(v for v in doc["process"]["baseline"]["values"] if v["value"] == "signed_deviation_bg")
        self.assertGreater(change["shift_in_baseline_sd"], 0.55)
        self.assertLess(change["shift_in_baseline_sd"], 0.85)
        self.assertLess(change["shift_of_limit_width"], 0.1)
        self.assertEqual(doc["process"]["baseline"]["shift_threshold"], 0.5)
        self.assertEqual(doc["process"]["baseline"]["yield"]["difference"], 0)
        status, doc = lot_json("--baseline", self.calm_json, "--baseline-shift", "1", "--files-from", self.moved)
        self.assertEqual(status, 0, doc["verdict"]["reasons"])

    def test_a_chart_finding_has_its_size_beside_its_p(self):
        # +0.6 thousandths of r/g a day, some 0.07 sigma-hat a day.
        status, doc = lot_json("--files-from", self.drift)
        self.assertEqual(status, 1)
        trend = next(t for t in doc["process"]["trends"] if t["value"] == "wb_rg")
        drift = next(f for f in doc["process"]["chart_verdict"]["findings"] if f["kind"] == "drift")
        self.assertEqual((drift["value"], drift["size"]["measure"]), ("wb_rg", "slope_in_sigma_within"))
        self.assertAlmostEqual(drift["size"]["value"], drift["slope"] / trend["sigma_within"], delta=1e-12)
        self.assertGreater(drift["size"]["value"], 0.05)
        self.assertLess(drift["size"]["value"], 0.09)
        reason = next(r for r in doc["verdict"]["reasons"] if r.startswith("trend: wb_rg X-bar drifts"))
        self.assertRegex(reason, r" \(\+0\.0[0-9]+ sigma-hat per subgroup, t [0-9.]+, p [0-9.e-]+ < 0\.0005556\)$")

    def test_thresholds_must_be_positive_numbers(self):
        for option in ("--group-shift", "--baseline-shift"):
            for value in ("0", "-0.5", "nan", "inf"):
                r = run("lot", option, value, "--files-from", self.calm)
                self.assertEqual(r.returncode, 2, (option, value))
                self.assertIn("lot: %s must be a number of sigmas above 0" % option, r.stderr.decode())
            r = run("lot", option, "half", "--files-from", self.calm)
            self.assertEqual(r.returncode, 2)

    def test_an_underflowed_p_is_a_bound(self):
        page = os.path.join(self.dir, "far.html")
        r = run("lot", "--baseline", self.calm_json, "--files-from", self.far, "-o", page)
        self.assertEqual(r.returncode, 1)
        text = r.stdout.decode()
        self.assertIn("Welch t", text)
        self.assertRegex(text, r"baseline: wb_bg mean .*Welch t [0-9.]+, p < 1e-300\) \[--baseline-shift\]\n")
        self.assertNotRegex(text, r"[ (]p 0[ )\n]")
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn('<td class="number">&lt; 1e-300</td>', html)
        _, doc = lot_json("--baseline", self.calm_json, "--files-from", self.far)
        change = next(v for v in doc["process"]["baseline"]["values"] if v["value"] == "wb_bg")
        self.assertEqual(change["welch"]["p"], 0)

    def test_a_tiny_p_keeps_its_digits_on_the_page(self):
        page = os.path.join(self.dir, "moved.html")
        self.assertEqual(run("lot", "--baseline", self.calm_json, "--files-from", self.moved, "-o", page).returncode, 1)
        _, doc = lot_json("--baseline", self.calm_json, "--files-from", self.moved)
        change = next(v for v in doc["process"]["baseline"]["values"] if v["value"] == "wb_bg")
        p = change["welch"]["p"]
        self.assertTrue(1e-300 < p < 1e-20, p)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        row = html.split('id="lot-baseline"')[1].split("<td><code>wb_bg</code></td>")[1].split("</tr>")[0]
        self.assertIn('<td class="number">%s</td>' % ("%.3g" % p), row)
        self.assertNotIn('<td class="number">0</td>', row)

    def test_the_expected_share_of_two_humps_is_not_trusted(self):
        page = os.path.join(self.dir, "humps.html")
        r = run("lot", "--files-from", self.humps, "-o", page)
        _, doc = lot_json("--files-from", self.humps)
        rows = {v["value"]: v for v in doc["process"]["capability"]["values"]}
        rg = rows["signed_deviation_rg"]
        self.assertFalse(rg["expected_ppm_trusted"])
        self.assertEqual(rg["normality"]["test"], "anderson_darling")
        self.assertLess(rg["normality"]["p"], 0.001)
        self.assertEqual(rg["observed_ppm"], 1e6 * (rg["observed_below"] + rg["observed_above"]) / 1300)
        self.assertTrue(rows["af_stroke"]["expected_ppm_trusted"])
        self.assertGreater(rows["af_stroke"]["normality"]["p"], 0.001)
        text = r.stdout.decode()
        # ppm(Cpk)* ppm(Ppk)* ppm seen, A*2, p
        self.assertRegex(text, r"\n  signed_deviation_rg .* [0-9.e+]+\* +[0-9.e+]+\* +[0-9.e+]+ +[0-9.]+ +[0-9.e-]+\n")
        self.assertRegex(text, r"\n    signed_deviation_rg: \* expected ppm not trustworthy: the values fail the "
                               r"Anderson-Darling test of normality \(A\*2 [0-9.]+, p [0-9.e-]+ < 0\.001\); [0-9.]+ ppm seen\n")
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn('<span class="untrusted" title="not trustworthy: the values are not normal">', html)
        self.assertIn("<th>ppm seen</th>", html)

    def test_an_undisturbed_lot_is_trusted(self):
        _, doc = lot_json("--files-from", self.calm)
        for v in doc["process"]["capability"]["values"]:
            self.assertTrue(v["expected_ppm_trusted"], v["value"])
            self.assertEqual(v["observed_ppm"], 0)
            self.assertGreater(v["normality"]["a2_star"], 0)
        text = run("lot", "--files-from", self.calm).stdout.decode()
        self.assertNotIn("not trustworthy", text)
        self.assertIn(" ppm seen ", text)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--otptool", required=True)
    args, rest = ap.parse_known_args()
    OTPTOOL = args.otptool
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
