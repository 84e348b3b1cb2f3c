# SPDX-License-Identifier: Apache-2.0
"""otptool lot's page in headless Chromium, driven through Selenium.

The page of the sample lot, and of a lot beyond 10,000 modules (the sample
lot given 26 times over), must load from file:// with no console error and
no request beyond itself, and hold every chart, each drawn (its screenshot
is not one colour). The large lot's scatters are binned cells, so its page
stays small.

The layout is checked on lots made with sample-lot, one drifting over 13
days and one with a station shifted against a baseline: verdict lines that
flag look apart from those that pass and link to what they judged; the
control charts the verdict flags come first; a chart's caption counts each
rule's points once; the x-axis names the days; nothing is clipped or squeezed
on a 400 px phone, and the Cpk column is on its screen.

usage: lot_page_test.py --otptool PATH --samples DIR
"""

import argparse
import io
import json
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
        # The modules' paths are as long as a factory share's, with no hyphen a line may break at; the copies keep
        # the times their production days are read from.
        share = os.path.join(cls.work, "factory_share", "camera_modules_received_2026", "line4_station0102")
        os.makedirs(share)
        cls.lot = [shutil.copy2(p, share) for p in sample_lot()]
        lists = {}
        for name, copies in (("sample", 1), ("large", 26)):
            lists[name] = os.path.join(cls.work, name + ".txt")
            with open(lists[name], "w") as f:
                f.write("".join(p + "\n" for p in cls.lot * copies))
        for name, args in {"sample": ["--files-from", lists["sample"]],
                           "large": ["--files-from", lists["large"]]}.items():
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
        tab, load = self.session.load(url)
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
                self.session.next_frame(tab)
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
        tab, _ = self.session.load("file://" + self.pages[name])
        shots = os.environ.get("LOT_PAGE_SCREENSHOTS")
        shot = os.path.join(shots, f"{name}-{width}.png") if shots else None
        self.assertEqual(self.session.misfits(tab, width, "svg.lot-chart", shot), [], f"{name} page at {width} px")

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
        self.assertEqual(sorted(set(links)), sorted({"file://" + self.lot[57], "file://" + self.lot[136]}))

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


# The control charts in the order of the values charted, X̄ before S.
KEY_VALUES = ["wb_rg", "wb_bg", "af_infinity_read", "af_macro_read", "af_stroke", "lsc_r_falloff", "lsc_gr_falloff",
              "lsc_gb_falloff", "lsc_b_falloff"]
CONTROL_CHARTS = [f"control-{v}-{c}" for v in KEY_VALUES for c in ("xbar", "s")]
DAYS = [f"2026-03-{d}" for d in range(11, 24)]  # sample-lot's 13 days from its first, 2026-03-11
# What each verdict line that is not about a control chart links to, by how the line starts.
LINE_TARGETS = {"3 of 650 images not ok": "lot-failures", "one golden point": "lot-white-balance",
                "no identical images": "lot-duplicates", "lot centre at most": "lot-white-balance",
                "capability": "lot-capability", "groups by bytes": "lot-groups", "baseline": "lot-baseline"}
FINDING_RED = "rgb(207, 34, 46)"

# Each element's box on the page and its text: [left, top, right, bottom, text].
BOXES_JS = """return [...document.querySelectorAll(arguments[0])].map(e => { const r = e.getBoundingClientRect();
              return [r.left + scrollX, r.top + scrollY, r.right + scrollX, r.bottom + scrollY, e.textContent]; });"""


def inside(inner, outer, slack=0.5):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack and
            inner[2] <= outer[2] + slack and inner[3] <= outer[3] + slack)


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def chart_id(value, chart):
    return f"control-{value}-{'xbar' if chart in ('x_bar', 'X-bar') else 's'}"


class LotPageLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-layout-")
        try:
            cls.make_lots()
            cls.session = Browser()
        except BaseException:
            shutil.rmtree(cls.work)
            raise
        cls.browser = cls.session.driver

    @classmethod
    def make_lots(cls):
        def tool(*args):
            r = subprocess.run([OTPTOOL, *args], capture_output=True, timeout=300)
            if r.returncode not in (0, 1):
                raise RuntimeError(r.stderr.decode())
            return r.stdout

        def lot(name, *args):
            return os.path.join(cls.work, name, "files.txt")

        cls.pages, cls.docs = {}, {}
        for name, args in {"drift": ["--drift", "wb_rg=0.002"], "calm": ["--no-faults", "--seed", "7"],
                           "station": ["--shift-station", "0102:wb_rg=0.02", "--seed", "11"]}.items():
            tool("sample-lot", os.path.join(cls.work, name), "--count", "650", "--days", "13", *args)
        with open(os.path.join(cls.work, "calm.json"), "wb") as f:
            f.write(tool("lot", "--files-from", lot("calm"), "--json"))
        # Limits on a value without spread: its capability cannot be judged.
        limits = os.path.join(cls.work, "limits.json")
        with open(limits, "w") as f:
            json.dump({"lsc_r_centre": {"lower": 1000, "upper": 1100}, "af_stroke": {"lower": 1, "upper": 5114}}, f)
        for page, args in {"drift": ["--files-from", lot("drift")],
                           "unjudged": ["--files-from", lot("drift"), "--limits", limits],
                           "runs": ["--files-from", lot("drift"), "--subgroup", "10"],
                           "station": ["--files-from", lot("station"), "--group-by", "2-3",
                                       "--baseline", os.path.join(cls.work, "calm.json")]}.items():
            cls.pages[page] = os.path.join(cls.work, page + ".html")
            cls.docs[page] = json.loads(tool("lot", *args, "-q", "--json", "-o", cls.pages[page]))

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        shutil.rmtree(cls.work)

    def open(self, page, width=1300):
        tab, load = self.session.load("file://" + self.pages[page])
        self.assertEqual(load.problems(), [])
        self.session.emulate_width(tab, width)
        self.addCleanup(self.session.clear_width, tab)
        return tab

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def boxes(self, selector):
        return self.js(BOXES_JS, selector)

    def flagged_charts(self, page):
        """The charts the lot's JSON says the verdict flags, in chart order."""
        found = {chart_id(f["value"], f["chart"]) for f in self.docs[page]["process"]["chart_verdict"]["findings"]}
        return [c for c in CONTROL_CHARTS if c in found]

    def test_verdict_lines_flag_or_pass_and_link_to_what_they_judged(self):
        self.open("unjudged")
        lines = self.js("""return [...document.querySelectorAll('#lot-verdict .verdict-lines li')].map(li => {
            const a = li.querySelector('a'), s = getComputedStyle(li);
            return [li.dataset.outcome, li.querySelector('.outcome').textContent, a && a.getAttribute('href'),
                    a && a.textContent, s.backgroundColor + ' ' + s.borderLeftColor + ' ' + s.fontWeight]; });""")
        self.assertEqual(sorted(line[3] for line in lines), sorted(self.docs["unjudged"]["verdict"]["reasons"]))
        outcomes = [outcome for outcome, *_ in lines]
        self.assertEqual(outcomes, sorted(outcomes, key=lambda o: o != "flag"), "the lines that flag come first")
        looks = {}
        for outcome, word, href, text, look in lines:
            with self.subTest(line=text):
                if text.startswith("trend: "):
                    value, chart = text.split()[1:3]
                    self.assertEqual((outcome, word, href), ("flag", "\u2717 flag", "#" + chart_id(value, chart)))
                elif text.startswith("capability of lsc_r_centre: no Cpk or Ppk"):
                    self.assertEqual((outcome, word, href), ("not-judged", "\u2013 not judged", "#lot-capability"))
                else:
                    target = [t for start, t in LINE_TARGETS.items() if text.startswith(start)]
                    self.assertEqual((outcome, word, href), ("pass", "\u2713 pass", "#" + target[0]))
                self.assertTrue(self.js("return !!document.getElementById(arguments[0])", href[1:]))
                looks.setdefault(outcome, set()).add(look)
        self.assertEqual(sorted(looks), ["flag", "not-judged", "pass"])
        self.assertEqual([len(v) for v in looks.values()], [1, 1, 1], "one look for each outcome")
        self.assertEqual(len(set.union(*looks.values())), 3, "each outcome looks different")

    def test_jump_links_reach_every_panel(self):
        self.open("station")
        panels = self.js("return [...document.querySelectorAll('section.panel')].map(s => s.id)")
        links = self.js("return [...document.querySelectorAll('#lot-verdict nav a')].map(a => a.getAttribute('href'))")
        self.assertEqual(links, ["#" + p for p in panels if p != "lot-verdict"])
        self.assertIn("#lot-baseline", links)
        self.assertIn("#lot-groups", links)
        # Following a line's link brings its chart to the top of the window.
        link = self.browser.find_element(By.CSS_SELECTOR, '#lot-verdict .verdict-lines a[href^="#control-"]')
        target = link.get_attribute("href").split("#")[1]
        link.click()
        self.assertEqual(self.js("return location.hash"), "#" + target)
        top = self.js("return document.getElementById(arguments[0]).getBoundingClientRect().top", target)
        self.assertLess(abs(top - 8), 9, "the chart is at the top of the window")

    def test_flagged_charts_come_first(self):
        for page in ("drift", "station"):
            with self.subTest(page=page):
                self.open(page)
                flagged = self.flagged_charts(page)
                self.assertGreater(len(flagged), 0)
                shown = self.js("""return [...document.querySelectorAll('#lot-control-charts svg.lot-chart')]
                                   .map(s => s.dataset.chart)""")
                self.assertEqual(shown, flagged + [c for c in CONTROL_CHARTS if c not in flagged])

    def test_captions_count_each_rules_points_once(self):
        self.open("drift")
        for trend in self.docs["drift"]["process"]["trends"]:
            for chart in ("x_bar", "s"):
                name = chart_id(trend["value"], chart)
                with self.subTest(chart=name):
                    caption = self.js("""return document.querySelector(`[data-chart="${arguments[0]}"]`).closest("figure")
                                       .querySelector("figcaption").textContent""", name)
                    self.assertNotIn("point flagged", caption)
                    shown = self.js("""return [...document.querySelector(`[data-chart="${arguments[0]}"]`).closest("figure")
                                       .querySelectorAll("figcaption li")]
                                       .map(li => li.textContent)""", name)
                    rules = {}
                    for signal in trend[chart]["signals"]:
                        rules.setdefault(signal["rule"], set()).update(signal["subgroups"])
                    expected = []
                    for rule, days in rules.items():
                        days = sorted(days)
                        where = days[0] if len(days) == 1 else f"{days[0]} to {days[-1]}"
                        expected.append(f"{rule}: {len(days)} point{'s' if len(days) > 1 else ''}, {where}")
                    self.assertEqual(shown, expected)
                    findings = [f for f in self.docs["drift"]["process"]["chart_verdict"]["findings"]
                                if chart_id(f["value"], f["chart"]) == name]
                    points = sum(f["kind"] != "drift" for f in findings)
                    if not findings:
                        self.assertIn("not flagged by the verdict", caption)
                    elif points:
                        self.assertIn(f"{points} point{'s' if points > 1 else ''} beyond the widened limits", caption)
        # The drift planted on r/g, as the caption of its X̄ chart says it:
        # over the days the Phase I limits kept, as the lot's JSON gives them.
        caption = self.js("""return document.querySelector('[data-chart="control-wb_rg-xbar"]').closest("figure")
                             .querySelector("figcaption").textContent""")
        drift = [f for f in self.docs["drift"]["process"]["chart_verdict"]["findings"]
                 if (f["value"], f["chart"], f["kind"]) == ("wb_rg", "x_bar", "drift")]
        self.assertEqual(len(drift), 1)
        self.assertIn("a drift from %s to %s" % (drift[0]["first"], drift[0]["last"]), caption)

    def test_red_dots_only_where_the_verdict_flags(self):
        self.open("drift")
        doc = self.docs["drift"]
        flagged = {}
        for f in doc["process"]["chart_verdict"]["findings"]:
            flagged.setdefault(chart_id(f["value"], f["chart"]), set()).update({f["first"], f["last"]})
        quiet_with_signals = 0
        for trend in doc["process"]["trends"]:
            for chart in ("x_bar", "s"):
                name = chart_id(trend["value"], chart)
                quiet_with_signals += name not in flagged and bool(trend[chart]["signals"])
                with self.subTest(chart=name):
                    red = self.js("""return [...document.querySelectorAll(`[data-chart="${arguments[0]}"] circle`)]
                                     .filter(c => getComputedStyle(c).fill === arguments[1])
                                     .map(c => c.querySelector('title').textContent.split(':')[0])""", name, FINDING_RED)
                    self.assertEqual(set(red), flagged.get(name, set()))
        self.assertGreater(quiet_with_signals, 0, "the lot has a chart with a rule's signal that the verdict leaves")

    def test_x_axis_names_each_day(self):
        for width in (1300, 400):
            with self.subTest(width=width):
                self.open("drift", width)
                for chart in CONTROL_CHARTS:
                    svg = self.boxes(f'[data-chart="{chart}"]')[0]
                    labels = self.boxes(f'[data-chart="{chart}"] .subgroup-label')
                    self.assertEqual([text for *_, text in labels], DAYS, chart)
                    for a, b in zip(labels, labels[1:]):
                        self.assertFalse(overlap(a, b), (a, b))
                    for label in labels:
                        self.assertTrue(inside(label, svg), (label, svg))
        # 65 runs of 10 modules: as many labels as fit apart, the first run's among them.
        self.open("runs", 400)
        for chart in CONTROL_CHARTS:
            svg = self.boxes(f'[data-chart="{chart}"]')[0]
            labels = self.boxes(f'[data-chart="{chart}"] .subgroup-label')
            self.assertEqual(labels[:1] and labels[0][4], "1-10")
            self.assertGreaterEqual(len(labels), 13)
            for a, b in zip(labels, labels[1:]):
                self.assertFalse(overlap(a, b), (a, b))
            for label in labels:
                self.assertTrue(inside(label, svg), (label, svg))

    def test_nothing_clipped_on_a_phone(self):
        for page in ("drift", "station"):
            with self.subTest(page=page):
                self.open(page, 400)
                clipped = self.js("""return [...document.querySelectorAll('figcaption')]
                    .filter(c => c.scrollWidth > c.clientWidth + 1 || c.getBoundingClientRect().right > innerWidth)
                    .map(c => c.textContent)""")
                self.assertEqual(clipped, [])
                outside = self.js("""return [...document.querySelectorAll('svg.lot-chart')].flatMap(svg => {
                    const box = svg.getBoundingClientRect();
                    return [...svg.querySelectorAll('text')].filter(t => { const r = t.getBoundingClientRect();
                        return r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5 ||
                                               r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5); })
                      .map(t => svg.dataset.chart + ': ' + t.textContent); })""")
                self.assertEqual(outside, [])

    def test_verdict_column_is_not_squeezed(self):
        for width in (1300, 400):
            with self.subTest(width=width):
                self.open("station", width)
                header = self.browser.find_element(By.XPATH, '//section[@id="lot-baseline"]//th[.="in the verdict"]')
                self.assertGreaterEqual(header.rect["width"], 200)
                named = self.js("""return [...document.querySelectorAll('#lot-baseline tbody tr')]
                                   .map(tr => tr.lastElementChild).filter(td => td.textContent.length > 0)
                                   .map(td => td.getBoundingClientRect().width)""")
                self.assertGreater(len(named), 0, "the baseline names a change")
                self.assertGreaterEqual(min(named), 200)

    def test_cpk_column_on_a_phones_screen(self):
        self.open("drift", 400)
        cpk = self.browser.find_element(By.XPATH, '//section[@id="lot-capability"]//th[.="Cpk"]')
        self.assertGreaterEqual(cpk.rect["x"], 0)
        self.assertLessEqual(cpk.rect["x"] + cpk.rect["width"], self.js("return document.documentElement.clientWidth"))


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
