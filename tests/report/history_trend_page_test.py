# SPDX-License-Identifier: Apache-2.0
"""`otptool history trend -o PAGE` in headless Chromium, driven through Selenium.

A store of thirty reference lots whose r/g moves from lot to lot and two
lots after them: the page must load from file:// with no console error and
no request beyond itself, draw a point per lot mean and per EWMA and CUSUM
value the JSON holds, show in its table exactly the JSON's lots and members,
and fit a 1300 px window and an emulated 400 px phone (charts scale, the
table scrolls inside itself). TREND_PAGE_SCREENSHOTS=DIR keeps screenshots.

usage: history_trend_page_test.py --otptool PATH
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


class TrendPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="trend-page-")
        store = os.path.join(cls.tmp, "h.sqlite")
        shifts = ["-0.002", "0.001", "0.002", "-0.001", "0", "0.0015"] * 5 + ["0.0085", "0.0085"]
        for i, shift in enumerate(shifts):
            lot = os.path.join(cls.tmp, f"lot{i}")
            assert run("sample-lot", lot, "--no-faults", "--count", "60", "--days", "5", "--seed", str(i),
                       "--shift", f"wb_rg={shift}").returncode == 0
            out = run("lot", "--files-from", os.path.join(lot, "files.txt"), "--history", store, "--lot-name",
                      f"lot-{i:02d}")
            assert out.returncode in (0, 1), out.stderr
            if i < 30:
                assert run("history", "dispose", store, f"lot-{i:02d}", "accept", "--reason", "ok").returncode == 0
            shutil.rmtree(lot)
        cls.page = os.path.join(cls.tmp, "trend.html")
        out = run("history", "trend", store, "wb_rg", "--json", "-o", cls.page)
        assert out.returncode == 0, out.stderr
        cls.trend = json.loads(out.stdout)
        cls.session = Browser()
        cls.browser = cls.session.driver

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_the_page_draws_what_the_json_holds(self):
        tab, load = self.session.load("file://" + self.page)
        self.assertEqual(load.problems(), [])
        self.assertEqual(load.requests, ["file://" + self.page])
        b = self.browser
        lots = self.trend["lots"]
        for chart, members in (("mean", ["mean"]), ("ewma", ["ewma"]), ("cusum", ["cusum_upper", "cusum_lower"])):
            with self.subTest(chart=chart):
                expected = sum(1 for l in lots for m in members if l[m] is not None)
                circles = b.find_elements(By.CSS_SELECTOR, f'[data-chart="{chart}"] .points circle')
                self.assertEqual(len(circles), expected)
                svg = b.find_element(By.CSS_SELECTOR, f'[data-chart="{chart}"] svg')
                self.assertGreater(distinct_colours(self.session.screenshot(
                    tab, svg.rect["x"], svg.rect["y"], svg.rect["width"], svg.rect["height"])), 3)
        self.assertEqual([l["ewma"] is None for l in lots], [True] * 30 + [False, False])
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, '[data-chart="mean"] rect.reference')), 30)
        header = [th.text for th in b.find_elements(By.CSS_SELECTOR, "thead th")]
        self.assertTrue(set(header) <= set(lots[0]), header)
        rows = b.find_elements(By.CSS_SELECTOR, "tbody tr")
        self.assertEqual([r.find_element(By.CSS_SELECTOR, "td").text for r in rows], [l["name"] for l in lots])
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, "tbody tr.in-reference")), 30)
        last = [td.text for td in rows[-1].find_elements(By.CSS_SELECTOR, "td")]
        self.assertEqual(last[header.index("signal")], lots[-1]["signal"])
        self.assertAlmostEqual(float(last[header.index("mean")]), lots[-1]["mean"], places=5)

    def check_fits(self, width):
        tab, _ = self.session.load("file://" + self.page)
        shots = os.environ.get("TREND_PAGE_SCREENSHOTS")
        shot = os.path.join(shots, f"trend-{width}.png") if shots else None
        self.assertEqual(self.session.misfits(tab, width, "svg", shot), [], f"trend page at {width} px")

    def test_the_page_fits_a_wide_window_and_a_phone(self):
        for width in (1300, 400):
            with self.subTest(width=width):
                self.check_fits(width)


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
