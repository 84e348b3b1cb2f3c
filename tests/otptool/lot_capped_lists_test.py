# SPDX-License-Identifier: Apache-2.0
"""otptool lot's subgroup and group lists on a lot of 8000 modules, through
the real tool: cut to the most extreme with "and M more" in the text, the
JSON summary and the page, every row in --figures-csv, and the JSON summary
read back as a --baseline
whatever the options (a --subgroup 1 or --group-by 4-7 summary once grew past
the baseline reader's 8 MiB).

The lot: otptool sample-lot, 8000 modules over 200 stations (40 each, bytes
2-3 of the module information), station 01c8 (the last key) shifted by 0.05
in r/g, the default planted faults: the lens-shading outlier is module 2740,
in the 69th run of 40 modules (2721-2760).

usage: lot_capped_lists_test.py --otptool PATH
"""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import tool_run

OTPTOOL = None
LOT = None  # the sample lot's directory
SCRATCH = None


def run(*args):
    return subprocess.run([OTPTOOL, *args], capture_output=True, timeout=300)


def lot(*args):
    """otptool lot over the sample lot; its result, which must be healthy or flagged."""
    return tool_run.judged("lot", "--files-from", os.path.join(LOT, "files.txt"), *args)


def lot_json(*args):
    return json.loads(lot("--json", *args).stdout)


def scratch(name):
    return os.path.join(SCRATCH, name)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def setUpModule():
    global LOT, SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="lot-capped-")
    LOT = scratch("lot")
    r = run("sample-lot", LOT, "--count", "8000", "--stations", "200", "--shift-station", "01c8:wb_rg=0.05")
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())


def tearDownModule():
    shutil.rmtree(SCRATCH)


class JsonReadBackAsBaseline(unittest.TestCase):
    """A lot's own JSON summary is a --baseline for any options, its lists cut to 100."""

    CASES = [
        # options, the list, its full count
        (["--subgroup", "1"], ("subgroups", "list"), 8000),
        (["--group-by", "4-7"], ("groups", "list"), 8000),
    ]

    def test_each_option(self):
        for options, (member, key), count in self.CASES:
            with self.subTest(options=options):
                path = scratch("baseline-%s.json" % options[0].strip("-"))
                with open(path, "wb") as f:
                    f.write(lot("--json", *options).stdout)
                again = run("lot", "--files-from", os.path.join(LOT, "files.txt"), "--baseline", path, "--json")
                self.assertIn(again.returncode, (0, 1), again.stderr.decode())
                self.assertEqual(json.loads(again.stdout)["process"]["baseline"]["images"], 8000)
                doc = json.loads(read(path))
                self.assertEqual(doc["process"][member]["count"], count)
                self.assertEqual(len(doc["process"][member][key]), 100)


class CappedLists(unittest.TestCase):
    """The subgroups by runs of 40 (200 of them) and the groups by station (200)."""

    @classmethod
    def setUpClass(cls):
        cls.text = lot("--subgroup", "40", "--group-by", "2-3").stdout.decode()
        cls.doc = lot_json("--subgroup", "40", "--group-by", "2-3")

    def table_labels(self, heading):
        """The first column of the table under the line starting with `heading`."""
        lines = self.text.splitlines()
        start = next(i for i, line in enumerate(lines) if line.startswith(heading))
        labels = []
        for line in lines[start + 2:]:
            m = re.match(r"  (\S+)\s+\d+\s+\d+\.\d\d%", line)
            if not m:
                break
            labels.append(m.group(1))
        return labels, lines[start + 2 + len(labels)]

    def test_text_shows_the_most_extreme_subgroup_with_and_more(self):
        labels, after = self.table_labels("subgroups (40 consecutive modules): 200")
        self.assertEqual(len(labels), 20)
        self.assertIn("2721-2760", labels)  # the lens-shading outlier's run, beyond the first 20
        self.assertEqual(after, "  ... and 180 more (every subgroup in --figures-csv)")

    def test_text_shows_the_named_group_first_then_by_key(self):
        labels, after = self.table_labels("groups by module-information bytes 2-3: 200")
        # All groups hold 40 modules: the named one, then the first keys.
        self.assertEqual(labels, ["%04x" % k for k in range(0x0101, 0x0114)] + ["01c8"])
        self.assertEqual(after, "  ... and 180 more (every group in --figures-csv)")

    def test_json_lists_cut_with_their_counts(self):
        p = self.doc["process"]
        self.assertEqual((p["subgroups"]["count"], len(p["subgroups"]["list"])), (200, 100))
        self.assertEqual((p["groups"]["count"], len(p["groups"]["list"])), (200, 100))
        self.assertIn("01c8", [g["key"] for g in p["groups"]["list"]])
        shown = [s["label"] for s in p["subgroups"]["list"]]
        self.assertIn("2721-2760", shown)
        self.assertEqual(shown, sorted(shown, key=lambda s: int(s.split("-")[0])))  # in subgroup order
        for t in p["trends"]:
            self.assertEqual([s["subgroup"] for s in t["subgroups"]], shown)
            self.assertEqual([pt["subgroup"] for pt in t["x_bar"]["points"]], shown)
            self.assertEqual(t["x_bar"]["point_count"], 200)

    def test_page_groups_cut_with_and_more(self):
        page_path = scratch("groups.html")
        lot("--subgroup", "40", "--group-by", "2-3", "-o", page_path)
        page = read(page_path)
        groups = page[page.index('id="lot-groups"'):]
        self.assertEqual(len(re.findall(r"<tr><td><code>01[0-9a-f]{2}</code>", groups)), 100)
        self.assertIn("<code>01c8</code>", groups)
        self.assertIn("And 100 more groups; --figures-csv lists every group.", groups)


class FiguresCsv(unittest.TestCase):
    """--figures-csv: one row per subgroup, then one per group, every one of them."""

    def test_rows(self):
        path = scratch("figures.csv")
        lot("--subgroup", "40", "--group-by", "2-3", "--figures-csv", path)
        with open(path, newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(list(rows[0])[:5], ["kind", "label", "modules", "ok", "named_in_verdict"])
        self.assertIn("lsc_r_falloff_s_z", rows[0])
        self.assertEqual([r["kind"] for r in rows], ["subgroup"] * 200 + ["group"] * 200)
        self.assertEqual((rows[0]["label"], rows[199]["label"], rows[200]["label"], rows[399]["label"]),
                         ("1-40", "7961-8000", "0101", "01c8"))
        self.assertEqual(sum(int(r["modules"]) for r in rows[:200]), 8000)
        named = [r["label"] for r in rows[200:] if r["named_in_verdict"] == "1"]
        self.assertEqual(named, ["01c8"])
        outlier_run = rows[68]
        self.assertEqual((outlier_run["label"], outlier_run["modules"], outlier_run["lsc_r_falloff_n"]),
                         ("2721-2760", "40", "40"))
        self.assertGreater(float(outlier_run["lsc_r_falloff_s_z"]), 5)
        # The shifted station's mean sits 0.05 above the others' (r/g 0.5469 on average).
        self.assertAlmostEqual(float(rows[399]["wb_rg_mean"]), 0.5469 + 0.05, delta=0.005)
        self.assertEqual(rows[399]["wb_rg_sd"], "")  # a group gives means and medians


    def test_outputs_it_may_not_share(self):
        same = scratch("same.csv")
        cases = [
            (["--csv", same, "--figures-csv", same], "--csv %s and --figures-csv %s name the same file" % (same, same)),
            (["--csv", "-", "--figures-csv", "-"], "--csv - and --figures-csv - would both write to standard output"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                r = run("lot", "--files-from", os.path.join(LOT, "files.txt"), *options)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr.decode())
                self.assertFalse(os.path.exists(same))


if __name__ == "__main__":
    tool_run.main()
