# SPDX-License-Identifier: Apache-2.0
"""otptool lot's page in headless Chromium, driven through Selenium.

The page of the sample lot, and of a lot beyond 10,000 modules (the sample
lot given 26 times over), must load from file:// with no console error and
no request beyond itself, and hold every chart, each drawn (its screenshot
is not one colour). The large lot's scatters are binned cells, so its page
stays small.

usage: lot_page_test.py --otptool PATH --samples DIR
"""

import argparse
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image
from selenium.webdriver.common.by import By

from chromium_session import Browser

OTPTOOL = None
SAMPLES = None

VALUES = ["wb_rg", "wb_bg", "wb_grgb", "golden_rg", "golden_bg", "golden_grgb", "deviation_rg", "deviation_bg",
          "af_infinity_read", "af_macro_read", "af_start_read", "af_infinity", "af_macro", "af_stroke"]
VALUES += [f"lsc_{c}_{k}" for k in ("centre", "corner", "falloff") for c in ("r", "gr", "gb", "b")]
VALUES += ["pdaf_left_mean", "pdaf_right_mean"]
CHARTS = ["pareto-sections", "pareto-bits", "wb-scatter", "af-scatter", "lsc-falloff"] + ["hist-" + v for v in VALUES]
PANELS = ["lot-verdict", "lot-failures", "lot-white-balance", "lot-autofocus", "lot-lens-shading", "lot-histograms",
          "lot-values", "lot-duplicates", "lot-outliers"]


def sample_lot():
    with open(os.path.join(SAMPLES, "lot", "files.txt")) as listing:
        return [line.rstrip("\n") for line in listing if line.strip()]


class LotPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-page-")
        cls.session = Browser()
        cls.browser = cls.session.driver
        cls.pages = {}
        big_list = os.path.join(cls.work, "big.txt")
        with open(big_list, "w") as f:
            f.write("".join(p + "\n" for p in sample_lot() * 26))
        for name, args in {"sample": ["--files-from", os.path.join(SAMPLES, "lot", "files.txt")],
                           "large": ["--files-from", big_list]}.items():
            page = os.path.join(cls.work, name + ".html")
            r = subprocess.run([OTPTOOL, "lot", *args, "-o", page], capture_output=True, timeout=300)
            if r.returncode not in (0, 1):
                raise RuntimeError(r.stderr.decode())
            cls.pages[name] = page

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        shutil.rmtree(cls.work)

    def check_page(self, name):
        url = "file://" + self.pages[name]
        _, load = self.session.load(url)
        b = self.browser
        self.assertEqual(load.problems(), [])
        self.assertEqual(load.requests, [url])
        self.assertEqual(b.execute_script("return performance.getEntriesByType('resource').length"), 0)
        self.assertEqual(b.find_elements(By.TAG_NAME, "script"), [])
        for panel in PANELS:
            self.assertEqual(len(b.find_elements(By.ID, panel)), 1, panel)
        for chart in CHARTS:
            with self.subTest(page=name, chart=chart):
                found = b.find_elements(By.CSS_SELECTOR, f'svg.lot-chart[data-chart="{chart}"]')
                self.assertEqual(len(found), 1)
                svg = found[0]
                b.execute_script("arguments[0].scrollIntoView()", svg)
                self.assertGreater(svg.size["width"], 100)
                self.assertGreater(svg.size["height"], 50)
                colours = Image.open(io.BytesIO(svg.screenshot_as_png)).convert("RGB").getcolors(1 << 16)
                self.assertGreater(len(colours), 2, "the chart is blank")

    def test_sample_lot_page(self):
        self.check_page("sample")
        b = self.browser
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, '[data-chart="wb-scatter"] .points circle')), 400)
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, '[data-chart="wb-scatter"] .golden')), 1)
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, '[data-chart="wb-scatter"] .typical')), 5)
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, '[data-chart="wb-scatter"] .centre')), 1)
        links = [a.get_attribute("href") for a in b.find_elements(By.CSS_SELECTOR, "#lot-outliers a")]
        lot = sample_lot()
        self.assertEqual(sorted(set(links)), sorted({"file://" + os.path.abspath(lot[57]),
                                                      "file://" + os.path.abspath(lot[136])}))

    def test_large_lot_page_bins_its_scatters(self):
        self.check_page("large")
        b = self.browser
        for chart in ("wb-scatter", "af-scatter"):
            self.assertEqual(b.find_elements(By.CSS_SELECTOR, f'[data-chart="{chart}"] circle:not(.typical)'), [])
            self.assertGreater(len(b.find_elements(By.CSS_SELECTOR, f'[data-chart="{chart}"] .cells rect')), 10)
        self.assertLess(os.path.getsize(self.pages["large"]), 2_000_000)


def main():
    global OTPTOOL, SAMPLES
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    parser.add_argument("--samples", required=True)
    args, rest = parser.parse_known_args()
    OTPTOOL, SAMPLES = os.path.abspath(args.otptool), os.path.abspath(args.samples)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
