# SPDX-License-Identifier: Apache-2.0
"""otptool report, rendered in headless Chromium for every sample image.

Each page must load from file:// with the network off and make no request
beyond itself, log no console error, hold every panel (marked decoded or not
as the decode document says), show each heatmap cell's value on hover, fold
the driver log away and draw something: its screenshot is not one colour.
Chart labels cover neither each other nor a marker, every chart has its
legend, otp_status is listed bit by bit and PDCCC shows its values.

Besides the sample images, a few images built from small descriptions put the
white-balance points and the autofocus codes where labels would collide, and
the PDCCC Q format at its limits.

usage: report_pages_test.py --otptool PATH IMAGE...
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium_session import Browser, distinct_colours  # noqa: E402

OTPTOOL = None
IMAGES = []

# PDCCC table used by the Q-format fixtures: one row of eight words repeated.
PDCCC_ROW = [1, -1, 32767, -32768, 16384, -16384, 3, 0]

# Images built for these tests: name -> description (fields left out keep the good module's values).
FIXTURES = {
    "wb_on_golden": {"white_balance": {"wb_rg": 560, "wb_bg": 640}},
    "wb_module_above_golden": {"white_balance": {"wb_rg": 558, "wb_bg": 643}},
    "af_codes_reversed": {"autofocus": {"af_macro": 250, "af_infinity": 300, "af_start_dac": 300}},
    "af_codes_together": {"autofocus": {"af_infinity": 300, "af_macro": 303, "af_start_dac": 301}},
    "pdccc_q0": {"pdaf": {"pdaf_pdccc_q_format": 0, "pdaf_pdccc_table": PDCCC_ROW * 6}},
    "pdccc_q15": {"pdaf": {"pdaf_pdccc_q_format": 15, "pdaf_pdccc_table": PDCCC_ROW * 6}},
    "pdccc_q16": {"pdaf": {"pdaf_pdccc_q_format": 16, "pdaf_pdccc_table": PDCCC_ROW * 6}},
}

# The first row of the PDCCC values as shown, per page; None: the words are shown raw only.
PDCCC_VALUES = {
    "good_module": ["-0.13671875", "-0.09765625", "-0.05859375", "-0.01953125",
                    "0.01953125", "0.05859375", "0.09765625", "0.13671875"],
    "pdccc_q0": ["1", "-1", "32767", "-32768", "16384", "-16384", "3", "0"],
    "pdccc_q15": ["0.000030517578125", "-0.000030517578125", "0.999969482421875", "-1",
                  "0.5", "-0.5", "0.000091552734375", "0"],
    "pdccc_q16": None,
}

STATUS_BITS_IN_ORDER = [
    ("0x01", "OTP_ERR_MODULE_INFO"), ("0x02", "OTP_ERR_AWB"), ("0x04", "OTP_ERR_AWB_LIMIT"),
    ("0x08", "OTP_ERR_AF"), ("0x10", "OTP_ERR_AF_RANGE"), ("0x20", "OTP_ERR_PDAF"),
    ("0x40", "OTP_ERR_LSC"), ("0x80", "OTP_ERR_ARCSOFT"),
]

# Page coordinates of each element the selector finds: [left, top, right, bottom].
RECTS_JS = """[...document.querySelectorAll(%s)].map(e => { const r = e.getBoundingClientRect();
              return [r.left, r.top, r.right, r.bottom, e.textContent.trim()]; })"""


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]

# Panel id -> the section whose verdict decides whether it is decoded (None: always shown in full).
PANELS = {
    "panel-sections": None,
    "panel-status": None,
    "panel-module": "module_info",
    "panel-white-balance": "white_balance",
    "panel-autofocus": "autofocus",
    "panel-lens-shading": "lens_shading",
    "panel-pdaf": "pdaf",
    "panel-arcsoft": "arcsoft",
    "panel-properties": None,
    "panel-items": None,
    "panel-log": None,
}

LSC_CHANNELS = {"r": "R", "gr": "Gr", "gb": "Gb", "b": "B"}  # document key -> label on the page


def number_text(v):
    """A document number as the page writes it: whole numbers without a fraction."""
    return str(int(v)) if isinstance(v, float) and v.is_integer() else json.dumps(v)


def cells_js(selector):
    """Each heatmap cell under `selector`: its hover title and fill, in row order."""
    return f"""[...document.querySelectorAll({json.dumps(selector)} + ' rect')]
               .map(r => [r.querySelector('title')?.textContent ?? null, r.getAttribute('fill')])"""


class ReportPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="report-pages-")
        cls.browser = Browser()
        try:
            cls.open_pages()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def open_pages(cls):
        cls.pages = {}
        images = list(IMAGES)
        for name, description in FIXTURES.items():
            path = os.path.join(cls.work, name + ".json")
            with open(path, "w") as f:
                json.dump(description, f)
            images.append(os.path.join(cls.work, name + ".bin"))
            subprocess.run([OTPTOOL, "build", path, "-o", images[-1]], check=True, capture_output=True)
        for image in images:
            name = os.path.splitext(os.path.basename(image))[0]
            doc = json.loads(subprocess.run([OTPTOOL, "decode", "--json", image], check=True,
                                            capture_output=True, text=True).stdout)
            html = os.path.join(cls.work, name + ".html")
            subprocess.run([OTPTOOL, "report", image, "-o", html], check=True, capture_output=True)
            tab, load = cls.browser.load("file://" + html)
            cls.pages[name] = {"doc": doc, "tab": tab, "load": load, "url": "file://" + html}
        if not IMAGES:
            raise RuntimeError("no sample images given")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def dom(self, page, expression):
        return self.browser.evaluate(page["tab"], expression)

    def test_pages_load_offline_without_console_errors(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                self.assertEqual(page["load"].problems(), [])
                self.assertEqual(page["load"].requests, [page["url"]])

    def test_every_panel_is_there_marked_as_the_decode_says(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                found = self.dom(page, """Object.fromEntries([...document.querySelectorAll('section.panel')]
                                       .map(s => [s.id, s.dataset.decoded]))""")
                self.assertEqual(sorted(found), sorted(PANELS))
                verdicts = {s["name"]: s["verdict"] for s in page["doc"]["sections"]}
                for panel, section in PANELS.items():
                    decoded = section is None or verdicts[section] == "ok"
                    self.assertEqual(found[panel], "true" if decoded else "false", panel)

    def test_panels_not_decoded_show_their_raw_bytes(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                for panel, section in PANELS.items():
                    row = next((s for s in page["doc"]["sections"] if s["name"] == section), None)
                    if row is None or row["verdict"] == "ok":
                        continue
                    text = self.dom(page, f"document.getElementById('{panel}').textContent")
                    self.assertIn("not decoded", text)
                    self.assertIn(row["verdict"], text)
                    self.assertIn("Raw bytes", text)
                    self.assertIn(f"{row['offsets']['flag']} to {row['offsets']['checksum'] + 1}", text)
                    if row["stored_checksum"] is not None:
                        self.assertIn(f"0x{row['stored_checksum']:04x}", text)

    def test_section_verdicts_are_told_in_words_and_colour(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                rows = self.dom(page, """[...document.querySelectorAll('#panel-sections tbody tr')].map(tr =>
                                      [tr.cells[0].textContent, tr.cells[5].textContent,
                                       tr.cells[5].querySelector('.verdict').className])""")
                expected = [(s["name"], s["verdict"]) for s in page["doc"]["sections"]]
                self.assertEqual([(name, text.split()[-1]) for name, text, _ in rows], expected)
                for (_, verdict), (_, _, css) in zip(expected, rows):
                    self.assertIn("good" if verdict == "ok" else "bad", css.split())

    def test_status_bits_are_named_in_bit_order(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                status = page["doc"]["otp_status"]
                states = self.dom(page, """Object.fromEntries([...document.querySelectorAll('#panel-status tbody tr')]
                                       .map(tr => [tr.cells[1].textContent, tr.cells[3].textContent.trim()]))""")
                self.assertEqual(len(states), 8)
                order = self.dom(page, """[...document.querySelectorAll('#panel-status tbody tr')]
                                      .map(tr => [tr.cells[0].textContent, tr.cells[1].textContent])""")
                self.assertEqual([tuple(row) for row in order], STATUS_BITS_IN_ORDER)
                set_names = {b["name"] for b in status["bits"]}
                for name, state in states.items():
                    want = "unknown" if status["value"] is None else "set" if name in set_names else "clear"
                    self.assertTrue(state.endswith(want), f"{name}: {state}")

    def test_lens_shading_heatmaps_share_one_scale_and_show_values(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                lsc = page["doc"]["lens_shading"]
                if "channels" not in lsc:
                    continue
                fill_of_value = {}
                for channel in LSC_CHANNELS:
                    cells = self.dom(page, cells_js(f"#lsc-{channel} svg"))
                    mesh = lsc["channels"][channel]["mesh"]
                    self.assertEqual(len(cells), 17 * 13)
                    for k, (title, fill) in enumerate(cells):
                        row, column = divmod(k, 17)
                        self.assertEqual(title, f"{LSC_CHANNELS[channel]} mesh row {row}, column {column}: "
                                                f"{number_text(mesh[row][column])}")
                        self.assertEqual(fill_of_value.setdefault(mesh[row][column], fill), fill,
                                         "one value, one colour across all four channels")
                values = sorted(fill_of_value)
                self.assertEqual(fill_of_value[values[0]], "#440154", "lowest value gets the scale's first colour")
                self.assertEqual(fill_of_value[values[-1]], "#fde725", "highest value gets the scale's last colour")
                self.assertTrue(self.dom(page, "!!document.querySelector('#lsc-legend svg linearGradient')"))

    def test_pdaf_maps_and_pdccc_show_values(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                pdaf = page["doc"]["pdaf"]
                if "header" not in pdaf:
                    continue
                for side in ("left", "right"):
                    cells = self.dom(page, cells_js(f"#pdaf-{side} svg"))
                    grid = pdaf[f"{side}_map"]["map"]
                    self.assertEqual(len(cells), 13 * 17)
                    self.assertEqual([t for t, _ in cells],
                                     [f"{side.capitalize()} gain map row {r}, column {c}: {grid[r][c]}"
                                      for r in range(13) for c in range(17)])
                table = self.dom(page, """[...document.querySelectorAll('#pdccc-table tr')]
                                      .map(tr => [...tr.cells].map(td => Number(td.textContent)))""")
                self.assertEqual(table, pdaf["pdccc"]["table"])
                if name in PDCCC_VALUES:
                    self.check_pdccc_values(page, PDCCC_VALUES[name])
                header = self.dom(page, """[...document.querySelectorAll('#pdaf-header td')]
                                       .map(td => Number(td.textContent))""")
                self.assertEqual(header, list(pdaf["header"].values()))

    def check_pdccc_values(self, page, first_row):
        shown = self.dom(page, """(() => { const t = document.getElementById('pdccc-real');
                              return t && [...t.rows].map(tr => [...tr.cells].map(td => td.textContent)); })()""")
        note = self.dom(page, "document.querySelector('#panel-pdaf .pdccc-tables').previousElementSibling.textContent")
        q = page["doc"]["pdaf"]["pdccc"]["q_format"]
        if first_row is None:
            self.assertIsNone(shown)
            self.assertIn("raw words only", note)
            self.assertIn(f"Q format {q} is not one of 0 to 15", note)
        else:
            self.assertEqual(shown, [first_row] * 6)
            self.assertNotIn("raw words only", note)
            self.assertIn(f"word / 2{q}", self.dom(page, "document.querySelector('#pdccc-real caption').textContent"))

    def test_charts_have_their_legends(self):
        legends = {
            "#panel-white-balance": ["module", "golden", "golden limit \u00b115%"],
            "#panel-autofocus": ["infinity", "macro", "starting code", "stroke, infinity to macro", "driver clamp"],
        }
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                for panel, entries in legends.items():
                    if self.dom(page, f"document.querySelector('{panel}').dataset.decoded") == "false":
                        continue
                    shown = self.dom(page, f"""[...document.querySelectorAll('{panel} .chart-legend text')]
                                            .map(t => t.textContent)""")
                    self.assertEqual(shown, entries, panel)
                    swatches = self.dom(page, f"document.querySelectorAll('{panel} .chart-legend .swatch').length")
                    self.assertEqual(swatches, len(entries), "one swatch beside each entry")
                for heatmaps, legend in (("lens_shading", "#lsc-legend"), ("pdaf", "#pdaf-legend")):
                    if page["doc"][heatmaps]["verdict"] == "ok":
                        self.assertTrue(self.dom(page, f"!!document.querySelector('{legend} svg linearGradient')"))

    def test_white_balance_labels_cover_neither_each_other_nor_a_point(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                if "record" not in page["doc"]["white_balance"]:
                    continue
                panel = "#panel-white-balance svg.plane"
                labels = self.dom(page, RECTS_JS % json.dumps(f"{panel} text.point-label"))
                markers = self.dom(page, RECTS_JS % json.dumps(f"{panel} .module:not(.swatch), "
                                                               f"{panel} .golden:not(.swatch)"))
                frame = self.dom(page, RECTS_JS % json.dumps(f"{panel} rect.frame"))[0]
                self.assertEqual(sorted(text for *_, text in labels), ["golden", "module"])
                self.assertEqual(len(markers), 2)
                self.assertFalse(overlap(*labels), labels)
                for label in labels:
                    for marker in markers:
                        self.assertFalse(overlap(label, marker), (label, marker))
                    self.assertTrue(frame[0] <= label[0] and label[2] <= frame[2] and
                                    frame[1] <= label[1] and label[3] <= frame[3], (label, frame))

    def test_autofocus_labels_cover_neither_each_other_nor_a_marker(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                if "as_read" not in page["doc"]["autofocus"]:
                    continue
                chart = "#panel-autofocus svg.dac-axis"
                labels = self.dom(page, RECTS_JS % json.dumps(f"{chart} .code-label, {chart} .clamp-label"))
                markers = self.dom(page, RECTS_JS % json.dumps(f"{chart} circle:not(.swatch)"))
                whole = self.dom(page, RECTS_JS % json.dumps(chart))[0]
                self.assertEqual(len(labels), 7)
                self.assertEqual(len(markers), 5)
                for i, label in enumerate(labels):
                    self.assertTrue(whole[0] <= label[0] and label[2] <= whole[2], (label, whole))
                    for other in labels[i + 1:]:
                        self.assertFalse(overlap(label, other), (label, other))
                    for marker in markers:
                        self.assertFalse(overlap(label, marker), (label, marker))

    def test_white_balance_module_point_lies_in_the_limit_box_exactly_when_within(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                wb = page["doc"]["white_balance"]
                if "record" not in wb:
                    continue
                inside = self.dom(page, """(() => {
                    const box = document.querySelector('#panel-white-balance .limit-box:not(.swatch)').getBBox();
                    const m = document.querySelector('#panel-white-balance circle.module:not(.swatch)');
                    const x = +m.getAttribute('cx'), y = +m.getAttribute('cy');
                    return x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height; })()""")
                self.assertEqual(inside, wb["limit_verdict"] == "within")

    def test_autofocus_codes_sit_in_order_on_the_dac_axis(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                af = page["doc"]["autofocus"]
                if "as_read" not in af:
                    continue
                marks = self.dom(page, """[...document.querySelectorAll('#panel-autofocus circle:not(.swatch)')]
                                      .map(c => [+c.getAttribute('cx'), c.querySelector('title').textContent])""")
                codes = [int(title.split()[-1]) for _, title in marks]
                self.assertEqual(sorted(codes), sorted([af["as_read"]["infinity"], af["as_read"]["macro"],
                                                        af["as_read"]["start_dac"], af["with_margin"]["infinity"],
                                                        af["with_margin"]["macro"]]))
                by_code = sorted(zip(codes, (x for x, _ in marks)))
                self.assertEqual([x for _, x in by_code], sorted(x for _, x in by_code))

    def test_driver_log_is_folded_and_complete(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                state = self.dom(page, """(() => { const d = document.getElementById('driver-log');
                                      return [d.tagName, d.open, d.querySelector('pre').textContent]; })()""")
                self.assertEqual(state[:2], ["DETAILS", False])
                lines = state[2].splitlines()
                self.assertEqual(len(lines), len(page["doc"]["log"]))
                for shown, entry in zip(lines, page["doc"]["log"]):
                    self.assertTrue(shown.endswith(entry["text"].rstrip("\n")), shown)

    def test_screenshots_are_not_blank(self):
        for name, page in self.pages.items():
            with self.subTest(sample=name):
                tab = page["tab"]
                height = self.dom(page, "document.documentElement.scrollHeight")
                whole = self.browser.screenshot(tab, 0, 0, 1280, height, scale=0.25)
                self.assertGreater(distinct_colours(whole), 16)
                if "channels" not in page["doc"]["lens_shading"]:
                    continue
                box = self.dom(page, """(() => { const r = document.querySelector('#lsc-r svg').getBoundingClientRect();
                                        return [r.x + scrollX, r.y + scrollY, r.width, r.height]; })()""")
                self.assertGreater(distinct_colours(self.browser.screenshot(tab, *box)), 20)


class Harness(unittest.TestCase):
    """The checks above can fail: a page with a console error and a fetch is caught."""

    def test_console_errors_exceptions_and_fetches_are_caught(self):
        with tempfile.TemporaryDirectory() as work, Browser() as browser:
            page = os.path.join(work, "bad.html")
            with open(page, "w") as f:
                f.write("<!DOCTYPE html><p>x</p><script>console.error('logged'); null.x;</script>"
                        "<img src='http://example.invalid/a.png'>")
            _, load = browser.load("file://" + page)
            errors = "\n".join(load.console_errors)
            self.assertIn('"logged"', errors)
            self.assertIn("Uncaught TypeError", errors)
            self.assertIn("http://example.invalid/a.png", load.requests)
            self.assertEqual(load.failed_requests, ["net::ERR_INTERNET_DISCONNECTED"], "the network is off")


def main():
    global OTPTOOL, IMAGES
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    parser.add_argument("images", nargs="+")
    args, rest = parser.parse_known_args()
    OTPTOOL, IMAGES = args.otptool, args.images
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
