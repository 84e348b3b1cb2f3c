# SPDX-License-Identifier: Apache-2.0
"""The lot page of `lot --history STORE --against last -o PAGE` in headless
Chromium, driven through Selenium.

Thirty accepted reference lots whose r/g moves from lot to lot, one lot
recorded after them, then the lot judged against them, its r/g well off:
the page must load with no console error, say for every key value whether
its X̄ and S charts are frozen from the reference and from how many lots and
subgroups, and draw per key value the between-lot EWMA and CUSUM charts
with a point per lot and the limits exactly as the JSON summary gives them
(trends[].between_lots), this lot last and ringed.

usage: lot_against_page_test.py --otptool PATH
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By

from chromium_session import Browser, distinct_colours

OTPTOOL = None
EPOCH = "1798761600"


def run(*args):
    return subprocess.run([OTPTOOL, *args], capture_output=True, env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))


def sample_lot(folder, seed, shift):
    out = run("sample-lot", folder, "--no-faults", "--count", "60", "--days", "5", "--seed", str(seed),
              "--shift", f"wb_rg={shift}")
    assert out.returncode == 0, out.stderr
    return os.path.join(folder, "files.txt")


class AgainstPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="against-page-")
        store = os.path.join(cls.tmp, "h.sqlite")
        shifts = ["-0.002", "0.001", "0.002", "-0.001", "0", "0.0015"] * 5 + ["0.0005"]
        for i, shift in enumerate(shifts):
            lot = os.path.join(cls.tmp, f"lot{i}")
            out = run("lot", "--files-from", sample_lot(lot, i, shift), "--history", store, "--lot-name", f"lot-{i:02d}")
            assert out.returncode in (0, 1), out.stderr
            if i < 30:
                assert run("history", "dispose", store, f"lot-{i:02d}", "accept", "--reason", "ok").returncode == 0
            shutil.rmtree(lot)
        lot = os.path.join(cls.tmp, "judged")
        cls.page = os.path.join(cls.tmp, "lot.html")
        out = run("lot", "--files-from", sample_lot(lot, 99, "0.03"), "--history", store, "--against", "last",
                  "--lot-name", "judged", "--json", "-o", cls.page)
        assert out.returncode in (0, 1), out.stderr
        cls.summary = json.loads(out.stdout)
        cls.session = Browser()
        cls.browser = cls.session.driver

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def trends(self):
        return self.summary["process"]["trends"]

    def test_the_x_bar_and_s_charts_say_their_frozen_basis(self):
        tab, load = self.session.load("file://" + self.page)
        self.assertEqual(load.problems(), [])
        items = {li.get_attribute("data-value"): li.text
                 for li in self.browser.find_elements(By.CSS_SELECTOR, "#lot-control-charts ul.frozen-basis li")}
        self.assertEqual(sorted(items), sorted(t["value"] for t in self.trends()))
        wb_rg = next(t for t in self.trends() if t["value"] == "wb_rg")["frozen"]
        self.assertEqual((wb_rg["reference_lots"], wb_rg["reference_subgroups"]), (30, 150))
        self.assertIn("frozen from 30 lots, 150 subgroups", items["wb_rg"])

    def test_the_between_lot_charts_draw_what_the_json_holds(self):
        tab, load = self.session.load("file://" + self.page)
        self.assertEqual(load.problems(), [])
        b = self.browser
        judged = [t for t in self.trends() if t["between_lots"]["judged"]]
        self.assertIn("wb_rg", [t["value"] for t in judged])
        for t in self.trends():
            value, between = t["value"], t["between_lots"]
            with self.subTest(value=value):
                if not between["judged"]:
                    note = b.find_element(By.CSS_SELECTOR, f'.between-lot-not-judged[data-value="{value}"]')
                    self.assertIn(between["why"], note.text)
                    continue
                points = between["points"]
                self.assertEqual([p["lot"] for p in points], ["lot-30", None])
                ewma = b.find_element(By.CSS_SELECTOR, f'svg[data-chart="{value}:ewma"]')
                self.assertEqual([float(ewma.get_attribute(a)) for a in ("data-centre", "data-lower", "data-upper")],
                                 [between["reference_mean"], between["ewma_lower"], between["ewma_upper"]])
                circles = ewma.find_elements(By.CSS_SELECTOR, "circle.ewma")
                self.assertEqual([float(c.get_attribute("data-value")) for c in circles], [p["ewma"] for p in points])
                self.assertEqual([c.get_attribute("data-lot") for c in circles], ["lot-30", "this lot"])
                self.assertEqual(["this-lot" in c.get_attribute("class").split() for c in circles], [False, True])
                cusum = b.find_element(By.CSS_SELECTOR, f'svg[data-chart="{value}:cusum"]')
                self.assertEqual([float(cusum.get_attribute(a)) for a in ("data-lower", "data-upper")],
                                 [-between["cusum_h"], between["cusum_h"]])
                for css, member, sign in (("cusum-upper", "cusum_upper", 1), ("cusum-lower", "cusum_lower", -1)):
                    values = [float(c.get_attribute("data-value"))
                              for c in cusum.find_elements(By.CSS_SELECTOR, "circle." + css)]
                    self.assertEqual(values, [sign * p[member] for p in points])
                signalled = ["signal" in c.get_attribute("class").split() for c in circles]
                self.assertEqual(signalled, [p["ewma_signal"] for p in points])

    def test_the_off_lot_is_drawn_beyond_the_ewma_limit(self):
        # r/g 0.03 off against reference lots within ±0.002: its EWMA is
        # beyond the upper limit in the JSON, and on the page above the line.
        tab, load = self.session.load("file://" + self.page)
        between = next(t for t in self.trends() if t["value"] == "wb_rg")["between_lots"]
        self.assertGreater(between["points"][-1]["ewma"], between["ewma_upper"])
        b = self.browser
        svg = b.find_element(By.CSS_SELECTOR, 'svg[data-chart="wb_rg:ewma"]')
        last = svg.find_element(By.CSS_SELECTOR, "circle.this-lot")
        upper = svg.find_element(By.CSS_SELECTOR, "line.upper-limit")
        self.assertLess(float(last.get_attribute("cy")), float(upper.get_attribute("y1")))
        self.assertGreater(distinct_colours(self.session.screenshot(
            tab, svg.rect["x"], svg.rect["y"], svg.rect["width"], svg.rect["height"])), 3)


def main():
    global OTPTOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    args, rest = parser.parse_known_args()
    OTPTOOL = args.otptool
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
