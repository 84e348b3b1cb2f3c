#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""lot --baseline checks the numbers of the summary it reads: counts whole
with ok at most images, module counts and degrees of freedom whole,
deviations at least 0; otherwise it refuses, naming the member. And no
infinity or NaN reaches the verdict, the text, the JSON or the page from a
baseline or limits at the edge of a double's range. Through the real tool,
over the sample lot and a baseline that is its own JSON summary changed.

usage: lot_baseline_numbers_test.py --otptool PATH --samples DIR
"""

import copy
import json
import os
import re
import shutil
import tempfile
import unittest

import tool_run
from tool_run import run

NOT_FINITE = re.compile(rb"\b(inf|nan)\b", re.IGNORECASE)


class BaselineNumbers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-baseline-")
        cls.lot = os.path.join(tool_run.SAMPLES, "lot", "files.txt")
        r = run("lot", "--json", "--files-from", cls.lot)
        cls.summary = json.loads(r.stdout)
        assert cls.summary["counts"]["images"] == 400, cls.summary["counts"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def baseline(self, change):
        doc = copy.deepcopy(self.summary)
        change(doc)
        path = os.path.join(self.work, "baseline.json")
        with open(path, "w") as f:
            json.dump(doc, f)
        return path

    def test_a_number_no_lot_has_is_refused_naming_the_member(self):
        def wb_rg(**members):
            return lambda d: d["process"]["values"]["wb_rg"].update(members)

        def histogram(key, value):
            return lambda d: d["process"]["values"]["wb_rg"]["histogram"][key].__setitem__(1, value)

        cases = [
            ("images not whole", lambda d: d["counts"].update(images=2.5), "counts.images is not a whole number of 0 or more"),
            ("ok negative", lambda d: d["counts"].update(ok=-1), "counts.ok is not a whole number of 0 or more"),
            ("ok beyond images", lambda d: d["counts"].update(ok=401), "counts.ok is more than counts.images"),
            ("n not whole", wb_rg(n=399.5), "process.values.wb_rg.n is not a whole number of 0 or more"),
            ("n negative", wb_rg(n=-400), "process.values.wb_rg.n is not a whole number of 0 or more"),
            ("df negative", wb_rg(df=-3), "process.values.wb_rg.df is not a whole number of 0 or more"),
            ("df not whole", wb_rg(df=1e-9), "process.values.wb_rg.df is not a whole number of 0 or more"),
            ("sd negative", wb_rg(sd=-0.01), "process.values.wb_rg.sd is not a finite number of 0 or more"),
            ("sigma within negative", wb_rg(sigma_within=-1e-300),
             "process.values.wb_rg.sigma_within is not a finite number of 0 or more"),
            ("histogram count not whole", histogram("counts", 1.5),
             "process.values.wb_rg.histogram.counts[] is not a whole number of 0 or more"),
            ("histogram count negative", histogram("counts", -1),
             "process.values.wb_rg.histogram.counts[] is not a whole number of 0 or more"),
            ("histogram edges falling", histogram("edges", -1e300), "process.values.wb_rg.histogram.edges[] is falling"),
        ]
        for name, change, problem in cases:
            with self.subTest(name=name):
                path = self.baseline(change)
                r = run("lot", "--baseline", path, "--files-from", self.lot)
                self.assertEqual(r.stderr.decode(), "otptool: %s: not a lot summary: %s\n" % (path, problem))
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")

    def outputs(self, *options):
        page = os.path.join(self.work, "lot.html")
        text = run("lot", *options, "--files-from", self.lot)
        doc = run("lot", "--json", *options, "--files-from", self.lot, "-o", page)
        self.assertEqual(doc.returncode, text.returncode)
        with open(page, "rb") as f:
            return text, json.loads(doc.stdout), f.read()

    def assert_all_finite(self, text, doc, page):
        self.assertIsNone(NOT_FINITE.search(text.stdout), text.stdout.decode())
        self.assertIsNone(NOT_FINITE.search(page))
        # JSON has no infinity; a figure the arithmetic lost would be null where a number belongs.
        self.assertIsNone(NOT_FINITE.search(json.dumps(doc).encode()))

    def test_no_infinity_or_nan_from_numbers_at_a_doubles_edge(self):
        def wb_rg(**members):
            return lambda d: d["process"]["values"]["wb_rg"].update(members)

        cases = [
            ("baseline sd near the smallest double", wb_rg(sd=1e-320, sigma_within=1e-320)),
            ("baseline mean and sd near the largest double", wb_rg(mean=1e308, sd=1e308)),
            ("baseline mean beyond a tiny sd", wb_rg(mean=1e308, sd=1e-300, sigma_within=1e-300)),
        ]
        for name, change in cases:
            with self.subTest(name=name):
                text, doc, page = self.outputs("--baseline", self.baseline(change))
                self.assert_all_finite(text, doc, page)
                self.assertNotIn("baseline: wb_rg sigma ratio", " ".join(doc["verdict"]["reasons"]))

    def limits(self, entry):
        path = os.path.join(self.work, "limits.json")
        with open(path, "w") as f:
            json.dump({"wb_rg": entry}, f)
        return path

    def test_limits_at_a_doubles_edge(self):
        text, doc, page = self.outputs("--limits", self.limits({"lower": -1e308, "upper": 1e308}))
        self.assert_all_finite(text, doc, page)
        self.assertIn(b"wb_rg: Pp, Ppk absent: above the range of a double", text.stdout)
        # The file names wb_rg only: the three values limited by default keep theirs.
        self.assertIn("capability: 4 limited values at Cpk (or Ppk) of at least 1.33", doc["verdict"]["reasons"])

    def test_an_index_below_a_doubles_range_fails_the_lot(self):
        text, doc, page = self.outputs("--limits", self.limits({"upper": -1e308}))
        self.assert_all_finite(text, doc, page)
        self.assertIn("capability of wb_rg: Ppk below the range of a double, below 1.33", doc["verdict"]["reasons"])


if __name__ == "__main__":
    tool_run.main()
