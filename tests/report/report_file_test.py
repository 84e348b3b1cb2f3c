# SPDX-License-Identifier: Apache-2.0
"""otptool report as a file: what goes into the page and how it is written.

Text from the image's path is escaped (bytes that are not UTF-8 replaced, so
the page stays valid UTF-8), the page refers to nothing outside
itself, a failed write leaves no file and no part of one, and images built
to fail each way get their panel marked the way the driver saw them.

usage: report_file_test.py --otptool PATH --samples DIR
"""

import argparse
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

OTPTOOL = None
SAMPLES = None


class PanelParser(html.parser.HTMLParser):
    """Each panel's data-decoded and its heading's text, by id."""

    def __init__(self):
        super().__init__()
        self.panels, self._open, self._in_heading = {}, None, False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "section" and "panel" in a.get("class", "").split():
            self._open = a["id"]
            self.panels[self._open] = {"decoded": a.get("data-decoded"), "heading": ""}
        elif tag == "h2" and self._open:
            self._in_heading = True

    def handle_endtag(self, tag):
        if tag == "h2":
            self._in_heading = False
        elif tag == "section":
            self._open = None

    def handle_data(self, data):
        if self._in_heading:
            self.panels[self._open]["heading"] += data


def otptool(*args):
    return subprocess.run([OTPTOOL, *args], capture_output=True, text=True)


class ReportFile(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="report-file-")
        self.good = os.path.join(SAMPLES, "good_module.bin")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def report(self, image, name="page.html"):
        out = os.path.join(self.work, name)
        run = otptool("report", image, "-o", out)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, encoding="utf-8") as f:
            return f.read()

    def test_markup_in_the_image_path_is_escaped(self):
        odd = os.path.join(self.work, "<b>x&amp;\"y'.bin")
        shutil.copy(self.good, odd)
        page = self.report(odd)
        self.assertNotIn("<b>x", page)
        self.assertIn("&lt;b&gt;x&amp;amp;&quot;y&#39;.bin", page)

    def test_a_path_that_is_not_utf8_is_shown_with_the_bad_bytes_replaced(self):
        cases = {
            "lone 0xff": (b"bad\xffname.bin", "bad\ufffdname.bin"),
            "Latin-1 e acute": (b"caf\xe9.bin", "caf\ufffd.bin"),
            "cut-off sequence": (b"cut\xe2\x82.bin", "cut\ufffd.bin"),
            "surrogate": (b"sur\xed\xa0\x80.bin", "sur\ufffd\ufffd\ufffd.bin"),
            "overlong slash": (b"over\xc0\xafx.bin", "over\ufffd\ufffdx.bin"),
            "valid UTF-8 kept": ("d\u00e9j\u00e0-\u20ac.bin".encode(), "d\u00e9j\u00e0-\u20ac.bin"),
        }
        for case, (name, shown) in cases.items():
            with self.subTest(case):
                image = os.path.join(os.fsencode(self.work), name)
                shutil.copy(self.good, image)
                out = os.path.join(self.work, "page.html")
                run = subprocess.run([os.fsencode(OTPTOOL), b"report", image, b"-o", os.fsencode(out)],
                                     capture_output=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(out, "rb") as f:
                    page = f.read().decode("utf-8")  # strict: raises on any byte that is not UTF-8
                self.assertIn(f"<title>OTP report: {self.work}/{shown}</title>", page)
                self.assertIn(f"<code><bdi>{self.work}/{shown}</bdi></code>", page)
                os.unlink(image)

    def test_page_needs_nothing_from_outside(self):
        page = self.report(self.good)
        for needle in ("<script", "http:", "https:", "src=", "@import", "<link", "@font-face"):
            self.assertNotIn(needle, page.lower())
        self.assertIn("default-src 'none'", page)  # and the browser is told to refuse anything else

    def test_no_image_reports_the_bundled_good_sample(self):
        out = os.path.join(self.work, "bundled.html")
        run = otptool("report", "-o", out)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, encoding="utf-8") as f:
            self.assertIn("good_module.bin", f.read())

    def test_a_failed_write_leaves_nothing_behind(self):
        cases = {
            "output is a directory": os.path.join(self.work, "taken"),
            "directory missing": os.path.join(self.work, "missing", "page.html"),
        }
        os.mkdir(cases["output is a directory"])
        for case, out in cases.items():
            with self.subTest(case):
                run = otptool("report", self.good, "-o", out)
                self.assertEqual(run.returncode, 2)
                self.assertTrue(run.stderr.startswith("otptool: "), run.stderr)
                self.assertEqual(sorted(os.listdir(self.work)), ["taken"])
                self.assertEqual(os.listdir(cases["output is a directory"]), [])

    def test_unreadable_image_keeps_the_old_page(self):
        out = os.path.join(self.work, "page.html")
        with open(out, "w") as f:
            f.write("old page")
        run = otptool("report", os.path.join(self.work, "no-such.bin"), "-o", out)
        self.assertEqual(run.returncode, 2)
        self.assertIn("no such file", run.stderr)
        with open(out) as f:
            self.assertEqual(f.read(), "old page")
        self.assertEqual(os.listdir(self.work), ["page.html"])

    def test_each_way_a_section_fails_marks_its_panel(self):
        cases = [
            ({"autofocus": {"af_macro": 100, "af_infinity": 2000}}, "panel-autofocus", "true", "out of range"),
            ({"white_balance": {"wb_golden_bg": 400}}, "panel-white-balance", "true", "beyond limit"),
            ({"white_balance": {"wb_flag": 0}}, "panel-white-balance", "false", "empty"),
            ({"pdaf": {"pdaf_checksum": 1}}, "panel-pdaf", "false", "invalid"),
            ({"module_info": {"module_info_flag": 2}}, "panel-module", "false", "empty"),
            ({"length": 3000}, "panel-arcsoft", "false", "truncated"),
        ]
        for description, panel, decoded, words in cases:
            with self.subTest(description=description):
                description_path = os.path.join(self.work, "case.json")
                image = os.path.join(self.work, "case.bin")
                with open(description_path, "w") as f:
                    json.dump(description, f)
                built = otptool("build", description_path, "-o", image)
                self.assertEqual(built.returncode, 0, built.stderr)
                parser = PanelParser()
                parser.feed(self.report(image))
                self.assertEqual(parser.panels[panel]["decoded"], decoded)
                self.assertIn(words, parser.panels[panel]["heading"])
                if decoded == "false":
                    self.assertIn("not decoded", parser.panels[panel]["heading"])


def main():
    global OTPTOOL, SAMPLES
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    parser.add_argument("--samples", required=True)
    args, rest = parser.parse_known_args()
    OTPTOOL, SAMPLES = args.otptool, args.samples
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
