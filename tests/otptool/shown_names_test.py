#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""File names as people see them: Unicode's format characters (bidirectional
marks, embeddings, overrides and isolates, zero-width characters, the byte
order mark) escaped as \\u202e in check's lines, the lot's text summary and
both pages, as control characters are; names on pages isolated in <bdi>; ESC
never raw on a page. The lot CSV and the reject list, which are data, keep
each path's bytes. Through the real tool.

usage: shown_names_test.py --otptool PATH --samples DIR
"""

import os
import shutil
import tempfile
import unittest

import tool_run
from tool_run import run, sample

# Each name and how a person is shown it.
NAMES = [
    ("bidi\u202egnp.bin", "bidi\\u202egnp.bin"),
    ("embed\u202aand\u202cpop.bin", "embed\\u202aand\\u202cpop.bin"),
    ("zw\u200bspace\u200fmark\ufeff.bin", "zw\\u200bspace\\u200fmark\\ufeff.bin"),
    ("isolate\u2066x\u2069.bin", "isolate\\u2066x\\u2069.bin"),
    ("arabic\u061cmark.bin", "arabic\\u061cmark.bin"),
    ("esc\x1b[31mred.bin", "esc\\x1b[31mred.bin"),
    # Neighbours of the format characters, and other text, are shown as they are.
    ("caf\u00e9\u2010\u200a\u2070.bin", "caf\u00e9\u2010\u200a\u2070.bin"),
]
RAW = ["\u202e", "\u202a", "\u202c", "\u200b", "\u200f", "\ufeff", "\u2066", "\u2069", "\u061c", "\x1b"]


class FormatCharactersInNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="shown-names-")
        cls.paths = []
        for name, _ in NAMES:
            path = os.path.join(cls.work, name)
            shutil.copy(sample("good_module"), path)
            cls.paths.append(path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def shown(self, k):
        return os.path.join(self.work, NAMES[k][1])

    def assert_no_raw_character(self, text):
        for c in RAW:
            self.assertNotIn(c, text, "U+%04X shown raw" % ord(c))

    def test_check_lines(self):
        r = run("check", *self.paths)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), "".join("%s: ok 0x00\n" % self.shown(k) for k in range(len(NAMES))) +
                         "%d images: %d ok, 0 failed, 0 refused, 0 unreadable\n" % (len(NAMES), len(NAMES)))

    def test_lot_summary_and_page(self):
        for k, path in enumerate(self.paths):
            with self.subTest(name=NAMES[k][1]):
                page = os.path.join(self.work, "lot.html")
                r = run("lot", path, "-o", page)
                text = r.stdout.decode()
                with open(page, encoding="utf-8") as f:
                    html = f.read()
                self.assert_no_raw_character(text)
                self.assert_no_raw_character(html)
                self.assertIn("  1. 0.000  r/g 0.552786 b/g 0.61828  " + self.shown(k) + "\n", text)  # the typical module
                self.assertIn("<bdi>" + self.shown(k) + "</bdi>", html)

    def test_report_page(self):
        for k, path in enumerate(self.paths):
            with self.subTest(name=NAMES[k][1]):
                page = os.path.join(self.work, "report.html")
                r = run("report", path, "-o", page)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(page, encoding="utf-8") as f:
                    html = f.read()
                self.assert_no_raw_character(html)
                self.assertIn("<title>OTP report: " + self.shown(k) + "</title>", html)
                self.assertIn("<code><bdi>" + self.shown(k) + "</bdi></code>", html)

    def test_a_baselines_name(self):
        baseline = os.path.join(self.work, "last\u202enosj.json")
        with open(baseline, "wb") as f:
            f.write(run("lot", "--json", self.paths[0]).stdout)
        shown = os.path.join(self.work, "last\\u202enosj.json")
        page = os.path.join(self.work, "lot.html")
        r = run("lot", "--baseline", baseline, self.paths[0], "-o", page)
        text = r.stdout.decode()
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assert_no_raw_character(text)
        self.assert_no_raw_character(html)
        self.assertIn("\nagainst the baseline %s (1 images;" % shown, text)
        self.assertIn("\n  baseline %s: no significant change large enough to matter (" % shown, text)
        self.assertIn("<p>Against <code><bdi>%s</bdi></code>" % shown, html)

    def test_the_csv_and_the_reject_list_keep_the_paths(self):
        csv_path, rejects = os.path.join(self.work, "lot.csv"), os.path.join(self.work, "rejects.csv")
        run("lot", *self.paths, "--csv", csv_path, "--rejects", rejects)
        for output in (csv_path, rejects):
            with open(output, encoding="utf-8") as f:
                data = f.read()
            for path in self.paths:
                with self.subTest(output=os.path.basename(output), name=os.path.basename(path)):
                    self.assertIn(path, data)


if __name__ == "__main__":
    tool_run.main()
