# SPDX-License-Identifier: Apache-2.0
"""otptool lot on a lot of 20000 modules whose lists would run long, through
the real tool: the verdict's checks of hundreds of named groups cut to the
most extreme with "and M more" in the text, the JSON summary and the page;
charts of many subgroups drawn binned, their flagged points still drawn; a
page that stays small with every option; and the values' figures over the
whole lot written out.

The lot: otptool sample-lot, 20000 modules over 255 stations (bytes 2-3 of
the module information; 0101 to 016e hold 79 modules, the others 78),
stations 0101 to 0178 shifted by 0.05 in both r/g and b/g, the default
planted faults. By station, 241 checks name a group: both values of the 120
shifted stations, and the yield of 015f, which holds two of the failed
modules.

usage: lot_large_lists_test.py --otptool PATH
"""

import json
import os
import re
import shutil
import tempfile
import unittest

import tool_run

OTPTOOL = None
LOT = None
SCRATCH = None

SHIFTED = ["%04x" % (0x0100 + k) for k in range(1, 121)]
GROUP_CHECKS = 241


def lot(*args):
    """otptool lot over the lot; its result, which must be healthy or flagged."""
    return tool_run.judged("lot", "--files-from", os.path.join(LOT, "files.txt"), *args)


def scratch(name):
    return os.path.join(SCRATCH, name)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def setUpModule():
    global LOT, SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="lot-large-")
    LOT = scratch("lot")
    shifts = []
    for code in SHIFTED:
        shifts += ["--shift-station", code + ":wb_rg=0.05", "--shift-station", code + ":wb_bg=0.05"]
    r = tool_run.run("sample-lot", LOT, "--count", "20000", "--stations", "255", *shifts, timeout=300)
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())


def tearDownModule():
    shutil.rmtree(SCRATCH)


class ValueFigures(unittest.TestCase):
    """Values over a lot of five blocks of 4096 modules, one of them without
    its autofocus stroke (the short image, in the fifth block): the figures
    the starting build of this summary gave, written out."""

    def test_each_value_over_every_module_that_has_it(self):
        values = json.loads(lot("--json").stdout)["values"]
        figures = ("count", "mean", "sd", "min", "p1", "p50", "p99", "max", "mad", "beyond_limit", "outlier_count")
        expected = {
            "af_stroke": (19999, 400.0918045902295, 14.970954721965779, 339.0, 366.0, 400.0, 435.0, 454.0, 10.0, 0, 0),
            "lsc_r_falloff": (20000, 2.99999111328125, 0.04012190737782973, 2.8154296875, 2.90625, 3.0, 3.0927734375,
                              3.625, 0.0263671875, None, 1),
            "deviation_bg": (20000, 0.044209853194351306, 0.03608783454696022, 0.0, 0.0, 0.029710683971643448,
                             0.1094605103135109, 0.142298623919487, 0.028146963799372315, 0, 0),
        }
        for name, want in expected.items():
            with self.subTest(name):
                self.assertEqual(tuple(values[name][f] for f in figures), want)


class CappedCheckList(unittest.TestCase):
    """--group-by 2-3: the checks naming a group rank as the groups do (the
    larger stations of 79 modules first, then by key), 20 in the text and
    100 in the JSON summary and the page; every other check stays."""

    @classmethod
    def setUpClass(cls):
        page = scratch("groups.html")
        r = lot("--group-by", "2-3", "--json", "-o", page)
        cls.doc = json.loads(r.stdout)
        cls.page = read(page)
        cls.text = lot("--group-by", "2-3").stdout.decode()

    def verdict_lines(self):
        lines = self.text.splitlines()
        start = lines.index("verdict: flagged") + 1
        end = lines.index("", start)
        return lines[start:end]

    def test_text(self):
        lines = self.verdict_lines()
        groups = [line for line in lines if line.startswith("  group ")]
        self.assertEqual(len(groups), 20)
        # Two checks a station, 0101 to 010a, in the verdict's order.
        self.assertEqual([line.split()[1] for line in groups],
                         [code for code in SHIFTED[:10] for _ in range(2)])
        self.assertIn("  ... and %d more checks of named groups (every group in --figures-csv)" % (GROUP_CHECKS - 20),
                      lines)
        for other in ("  5 of 20000 images not ok (0.03 %), within the 1.00 % allowed", "  no identical images"):
            self.assertIn(other, lines)

    def test_json(self):
        verdict = self.doc["verdict"]
        groups = [c for c in verdict["checks"] if c["rule"] == "group"]
        self.assertEqual(len(groups), 100)
        self.assertEqual(verdict["checks_not_shown"], {"rule": "group", "count": GROUP_CHECKS - 100})
        self.assertEqual(groups[0]["subject"], "0101")
        self.assertEqual(groups[-1]["subject"], "0132")  # the 50th station, both its checks shown
        self.assertEqual(len(verdict["reasons"]), len(verdict["checks"]))
        self.assertIn("fail_rate", [c["rule"] for c in verdict["checks"]])
        # The groups' own list counts every group.
        self.assertEqual(self.doc["process"]["groups"]["count"], 255)

    def test_page(self):
        verdict = self.page[self.page.index('id="lot-verdict"'):self.page.index('class="panel-links"')]
        self.assertEqual(len(re.findall(r'data-check="group:[0-9a-f]{4}"', verdict)), 100)
        self.assertIn("And %d more checks of named groups; --figures-csv lists every group." % (GROUP_CHECKS - 100),
                      verdict)
        self.assertIn('data-check="fail_rate"', verdict)


def chart_svg(page, name):
    start = page.index('<svg class="lot-chart" data-chart="%s"' % name)
    return page[start:page.index("</svg>", start)]


class BinnedCharts(unittest.TestCase):
    """--subgroup 20: 1000 subgroups a chart, drawn in 182 bins; the
    lens-shading outlier (module 6851 in the run 6841-6860) still a red dot
    on the lsc_r_falloff S chart, linked to the verdict."""

    @classmethod
    def setUpClass(cls):
        path = scratch("runs.html")
        lot("--subgroup", "20", "-o", path)
        cls.page = read(path)

    def test_each_chart_is_binned(self):
        for name in ("control-wb_rg-xbar", "control-wb_rg-s", "control-lsc_r_falloff-s"):
            with self.subTest(chart=name):
                svg = chart_svg(self.page, name)
                self.assertTrue('<g class="bins" data-bins="182" data-points="1000">' in svg, "not binned")
                self.assertEqual(len(re.findall(r'<path class="band"', svg)), 1)
                # No line joins the 1000 points one by one.
                for points in re.findall(r'points="([^"]*)"', svg):
                    self.assertLessEqual(len(points.split()), 182)

    def test_flagged_point_drawn_and_linked(self):
        svg = chart_svg(self.page, "control-lsc_r_falloff-s")
        found = re.findall(r'<a href="#lot-verdict"><circle class="finding"[^>]*><title>([^<]*)</title>', svg)
        self.assertEqual(len(found), 1)
        self.assertTrue(found[0].startswith("6841-6860: "), found[0])


class MoreSubgroupsThanKept(unittest.TestCase):
    """--subgroup 1 over the lot's rows four times: 80000 subgroups, more
    than a trend keeps, so the process figures' values are worked out one
    after the other in one piece, within the memory the summary's threads
    share; every output the same whatever the jobs."""

    def test_the_same_at_one_job_and_at_four(self):
        rows = scratch("rows.csv")
        lot("-q", "--csv", rows)
        outputs = {}
        for jobs in ("1", "4"):
            figures = scratch("figures-%s.csv" % jobs)
            r = tool_run.judged("lot", "--from-csv", rows, rows, rows, rows, "--subgroup", "1", "-j", jobs,
                                "--json", "--figures-csv", figures, timeout=120)
            outputs[jobs] = (r.stdout, read(figures))
        self.assertEqual(outputs["1"], outputs["4"])
        doc = json.loads(outputs["1"][0])
        self.assertEqual(doc["counts"]["images"], 80000)
        self.assertEqual((doc["process"]["subgroups"]["by"], doc["process"]["subgroups"]["count"]), ("count", 80000))


class PageSize(unittest.TestCase):
    """Every output at once: the page holds no list or chart that grows with
    the lot (8.65 MB once with --subgroup 1 at this size)."""

    def test_each_option(self):
        for options in (["--subgroup", "1"], ["--subgroup", "1", "--group-by", "4-7"], ["--group-by", "2-3"]):
            with self.subTest(options=options):
                page = scratch("size.html")
                lot(*options, "--json", "--csv", scratch("size.csv"), "--rejects", scratch("rejects.csv"), "-o", page)
                self.assertLess(os.path.getsize(page), 1_000_000)


if __name__ == "__main__":
    tool_run.main()
