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
# Every module of the sample lot has the same golden point and the same lens-shading centres: those values get
# a line each instead of a histogram.
CONSTANT = ["golden_rg", "golden_bg", "golden_grgb"] + [f"lsc_{c}_centre" for c in ("r", "gr", "gb", "b")]
CHARTS = ["pareto-sections", "pareto-bits", "wb-scatter", "af-scatter", "lsc-falloff"]
CHARTS += ["hist-" + v for v in VALUES if v not in CONSTANT]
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
        for value in CONSTANT:
            with self.subTest(page=name, constant=value):
                self.assertEqual(b.find_elements(By.CSS_SELECTOR, f'svg[data-chart="hist-{value}"]'), [])
                line = b.find_element(By.CSS_SELECTOR, f'.constants li[data-value="{value}"]').text
                self.assertRegex(line, r"^%s: .*, [0-9.]+ in all [0-9]+ modules$" % value)

    def check_fits(self, name, width):
        """The page laid out for a screen `width` CSS pixels wide (a phone's below 500, which a headless window
        cannot be) is no wider than the screen: charts scale, wide tables scroll inside themselves."""
        b = self.browser
        tab, _ = self.session.load("file://" + self.pages[name])
        b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 500})
        try:
            b.execute_script("window.scrollTo(0, 0)")
            sizes = b.execute_script(
                "const e = document.documentElement; return [e.scrollWidth, e.clientWidth, window.innerWidth];")
            self.assertEqual(sizes[2], width)  # the client width is less a scroll bar's, where one is drawn
            self.assertLessEqual(sizes[0], sizes[1], f"{name} page at {width} px")
            for svg in b.find_elements(By.CSS_SELECTOR, "svg.lot-chart"):
                self.assertLessEqual(svg.rect["x"] + svg.rect["width"], sizes[1])
            shots = os.environ.get("LOT_PAGE_SCREENSHOTS")
            if shots:
                height = min(6000, b.execute_script("return document.documentElement.scrollHeight"))
                self.session.screenshot(tab, 0, 0, width, height).save(os.path.join(shots, f"{name}-{width}.png"))
        finally:
            b.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_pages_fit_a_wide_window_and_a_phone(self):
        for name in ("sample", "large"):
            for width in (1300, 400):
                with self.subTest(page=name, width=width):
                    self.check_fits(name, width)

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
            scale = b.find_element(By.CSS_SELECTOR, f'[data-chart="{chart}"] .colour-scale')
            self.assertGreaterEqual(len(scale.find_elements(By.TAG_NAME, "rect")), 16)
            self.assertIn("modules per cell", scale.text)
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
