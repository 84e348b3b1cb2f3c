#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What lot and decode show, through the real tool: every capped list (the
outliers, the groups of duplicates and their members) the most extreme first
with its count, its lines and "and N more" in agreement; outputs that stay
the same size however large a group grows, with every member in the CSV's
groups column; control characters in paths escaped in every text output and
warning; CSV text fields neutralised against spreadsheet formulas.

usage: lot_shown_text_test.py --otptool PATH --samples DIR
"""

import csv
import json
import os
import re
import shutil
import statistics
import tempfile
import unittest

import tool_run
from tool_run import build, lot_images, run

# Set by tool_run.main(), for the cases that start otptool themselves.
OTPTOOL = None
SAMPLES = None


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


class Work(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-shown-")
        with open(os.path.join(SAMPLES, "good_module.bin"), "rb") as f:
            cls.good = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @classmethod
    def build(cls, name, description):
        return build(cls.work, name, description)

    @classmethod
    def copies(cls, stem, count, data=None):
        paths = []
        for i in range(count):
            paths.append(os.path.join(cls.work, "%s-%04d.bin" % (stem, i)))
            with open(paths[-1], "wb") as f:
                f.write(cls.good if data is None else data)
        return paths


class CappedOutliers(Work):
    """The sample lot with 30 planted autofocus codes: more outliers than the
    text shows, over several values, so that the cap falls among them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.planted = [cls.build("af-%02d" % i, {"autofocus": {"af_macro": 900 + 10 * i}}) for i in range(30)]
        cls.csv_path = os.path.join(cls.work, "lot.csv")
        cls.result = run("lot", *lot_images(), *cls.planted, "--csv", cls.csv_path)
        cls.text = cls.result.stdout.decode()
        cls.rows = read_csv(cls.csv_path)

    def outlier_section(self):
        lines = self.text.split("\n")
        start = next(i for i, line in enumerate(lines) if line.startswith("outliers, "))
        end = lines.index("", start)
        return lines[start], lines[start + 1:end]

    def test_count_lines_and_more_agree(self):
        header, body = self.outlier_section()
        total = int(re.match(r"outliers, \|x - median\| > 5 x 1.4826 x MAD: (\d+)", header).group(1))
        shown = [line for line in body if not line.startswith("  ... and ")]
        more = [line for line in body if line.startswith("  ... and ")]
        self.assertEqual(len(shown), 20)
        self.assertEqual(more, ["  ... and %d more (all in the CSV's groups column)" % (total - 20)])
        self.assertGreater(total, 20)

    def test_most_extreme_first_as_the_csv_values_rank_them(self):
        # The outliers and their scores worked out here from the CSV's values
        # with Python's own median.
        ranked = []
        for column in {g.split(":", 1)[1] for r in self.rows for g in r["groups"].split(";") if g.startswith("outlier:")}:
            values = [float(r[column]) for r in self.rows if r[column] != ""]
            centre = statistics.median(values)
            unit = 1.4826 * statistics.median(abs(v - centre) for v in values)
            for r in self.rows:
                if r[column] != "" and abs(float(r[column]) - centre) > 5 * unit:
                    ranked.append((-abs(float(r[column]) - centre) / unit, r["path"], column))
        ranked.sort()
        _, body = self.outlier_section()
        shown = [(line.split()[0], line.split("  ")[-1]) for line in body if not line.startswith("  ... and ")]
        self.assertEqual(shown, [(column, path) for _, path, column in ranked[:20]])
        # The most extreme plant heads the list, as at 100,000 modules it was the one dropped.
        self.assertEqual(shown[0], ("af_stroke", self.planted[-1]))

    def test_groups_column_names_every_outlier(self):
        named = {(r["path"], g) for r in self.rows for g in r["groups"].split(";") if g.startswith("outlier:")}
        for plant in self.planted[-5:]:
            self.assertIn((plant, "outlier:af_macro"), named)


class CappedGroups(Work):
    """Seven sets of identical images of different sizes, one of 25 copies."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.sets = {}
        for stem, count, macro in (("g", 2, 701), ("c", 3, 702), ("f", 4, 703), ("b", 3, 704), ("e", 2, 705),
                                   ("a", 25, 706), ("d", 5, 707)):
            one = cls.build("one-" + stem, {"autofocus": {"af_macro": macro}})
            with open(one, "rb") as f:
                cls.sets[stem] = cls.copies(stem, count, f.read())
            os.remove(one)
        cls.images = [p for stem in "gcfbead" for p in cls.sets[stem]]
        cls.csv_path = os.path.join(cls.work, "groups.csv")
        cls.result = run("lot", *reversed(cls.images), "--serial", "1-40", "--csv", cls.csv_path)
        cls.json = json.loads(run("lot", "--json", *reversed(cls.images)).stdout)

    def test_text_shows_the_largest_groups_first_and_counts_the_rest(self):
        text = self.result.stdout.decode()
        block = text[text.index("  identical images:"):text.index("  module information bytes 1-40 repeated")]
        a, d, f = self.sets["a"], self.sets["d"], self.sets["f"]
        b, c = self.sets["b"], self.sets["c"]
        self.assertEqual(block.splitlines(), [
            "  identical images: 7",
            "    #1, 25 images: %s %s %s %s and 21 more" % tuple(a[:4]),
            "    #2, 5 images: %s %s %s %s and 1 more" % tuple(d[:4]),
            "    #3, 4 images: %s %s %s %s" % tuple(f),
            "    #4, 3 images: %s %s %s" % tuple(b),
            "    #5, 3 images: %s %s %s" % tuple(c),
            "    ... and 2 more groups (every member in the CSV's groups column)",
        ])

    def test_json_shows_first_members_and_counts(self):
        groups = self.json["duplicates"]["identical_images"]
        self.assertEqual(self.json["duplicates"]["identical_image_groups"], 7)
        self.assertEqual([(g["name"], g["count"]) for g in groups],
                         [("identical:1", 25), ("identical:2", 5), ("identical:3", 4), ("identical:4", 3),
                          ("identical:5", 3), ("identical:6", 2), ("identical:7", 2)])
        self.assertEqual(groups[0]["paths"], self.sets["a"][:20])
        self.assertEqual(groups[5]["paths"], self.sets["e"])

    def test_csv_names_every_member(self):
        rows = read_csv(self.csv_path)
        named = {r["path"]: r["groups"] for r in rows}
        for stem, group in (("a", "identical:1"), ("d", "identical:2"), ("e", "identical:6"), ("g", "identical:7")):
            for path in self.sets[stem]:
                self.assertTrue(named[path].startswith(group + ";module_info:1"), (path, named[path]))


class OutputsStayBounded(Work):
    """One image listed 12,000 and 24,000 times (the scatter plots bin beyond
    10,000 points): the JSON summary and the page are the same size but for
    the counts; the CSV has every row."""

    def test_json_and_page_do_not_grow_with_a_group(self):
        listing = os.path.join(self.work, "list.txt")
        image = self.copies("one", 1)[0]
        sizes = {}
        for count in (12000, 24000):
            with open(listing, "w") as f:
                f.write((image + "\n") * count)
            page = os.path.join(self.work, "lot-%d.html" % count)
            csv_path = os.path.join(self.work, "lot-%d.csv" % count)
            r = run("lot", "--files-from", listing, "--json", "-o", page, "--csv", csv_path)
            doc = json.loads(r.stdout)
            group = doc["duplicates"]["identical_images"][0]
            self.assertEqual((group["count"], len(group["paths"])), (count, 20))
            rows = read_csv(csv_path)
            self.assertEqual(len(rows), count)
            self.assertEqual({r["groups"] for r in rows}, {"identical:1"})
            sizes[count] = (len(r.stdout), os.path.getsize(page))
        # The counts gain a digit or so; nothing else grows.
        self.assertLess(abs(sizes[24000][0] - sizes[12000][0]), 100, sizes)
        self.assertLess(abs(sizes[24000][1] - sizes[12000][1]), 100, sizes)


class ControlCharactersEscaped(Work):
    """A file name that would forge a verdict line and colour the terminal."""

    NAME = "\x1b[31mred\nverdict: healthy\r.bin"
    SHOWN = "\\x1b[31mred\\nverdict: healthy\\r.bin"

    def test_every_text_output_and_warning_escapes_them(self):
        path = os.path.join(self.work, self.NAME)
        with open(path, "wb") as f:
            f.write(self.good)
        copy = os.path.join(self.work, "copy.bin")
        with open(copy, "wb") as f:
            f.write(self.good)
        short = os.path.join(self.work, self.NAME + ".short")
        with open(short, "wb") as f:
            f.write(self.good[:4000])
        plant = self.build("plant", {"autofocus": {"af_macro": 1000}})
        odd_plant = os.path.join(self.work, self.NAME + ".plant")
        os.rename(plant, odd_plant)
        description = os.path.join(self.work, self.NAME + ".json")
        with open(description, "w") as f:
            json.dump({"white_balance": {"wb_checksum": 1}}, f)
        w = self.work
        shown = w + "/" + self.SHOWN
        # (output, arguments, the stream, what it shows)
        cases = [
            ("lot: duplicates and typical modules", ["lot", path, copy], "stdout",
             ["    #1, 2 images: %s %s" % (shown, w + "/copy.bin"), "  1. 0.000  r/g 0.552786 b/g 0.61828  " + shown]),
            ("lot: outliers", ["lot", *lot_images(), odd_plant], "stdout", [shown + ".plant"]),
            ("lot: warning for a short image", ["lot", short, copy], "stderr",
             ["warning: %s.short: short: 4000 of 4954 bytes" % shown]),
            ("decode: header", ["decode", path], "stdout", ["Image %s, 4954 bytes" % shown]),
            ("decode: short image warning", ["decode", short], "stderr", ["warning: %s.short: 4000 bytes" % shown]),
            ("build: checksum warning", ["build", description, "-o", os.path.join(w, "built.bin")], "stderr",
             ["warning: %s.json: white_balance: wb_checksum 0x0001 given" % shown]),
        ]
        for case, args, stream, expected in cases:
            with self.subTest(case=case):
                r = run(*args)
                out = getattr(r, stream).decode("utf-8", errors="replace")
                self.assertNotIn("\x1b", out)
                self.assertNotIn("red\nverdict: healthy\r", out)
                for text in expected:
                    self.assertTrue(any(line.strip().startswith(text.strip()) or text in line
                                        for line in out.splitlines()), (text, out[-2000:]))


class FormulasNeutralised(Work):
    """Text fields that a spreadsheet would evaluate get a leading "'"; one that
    already has one gets another; numbers, negative ones too, stay numbers."""

    def test_text_fields_neutralised_numbers_left_alone(self):
        # (file name, the path field as read back)
        cases = [
            ("=HYPERLINK(\"http:x\",\"y\").bin", "'=HYPERLINK(\"http:x\",\"y\").bin"),
            ("+1.bin", "'+1.bin"),
            ("-1.bin", "'-1.bin"),
            ("@SUM(A1).bin", "'@SUM(A1).bin"),
            ("\tTAB.bin", "'\tTAB.bin"),
            ("\rCR.bin", "'\rCR.bin"),
            ("'quoted.bin", "''quoted.bin"),
            ("plain=.bin", "plain=.bin"),
        ]
        low = self.build("low", {"white_balance": {"wb_rg": 500}})
        names = [name for name, _ in cases]
        for name in names:
            shutil.copy(low, os.path.join(self.work, name))
        csv_path = os.path.join(self.work, "formulas.csv")
        r = run("lot", *names, "--csv", csv_path, cwd=self.work)
        self.assertIn(r.returncode, (0, 1), r.stderr)
        rows = read_csv(csv_path)
        for (name, field), row in zip(cases, rows):
            with self.subTest(name=name):
                self.assertEqual(row["path"], field)
                # Dropping one leading "'" gives back the name.
                self.assertEqual(field[1:] if field.startswith("'") else field, name)
                self.assertRegex(row["deviation_rg"], r"^[0-9]\.[0-9]+$")
                self.assertEqual((row["size"], row["module_id"], row["kind"]), ("4954", "42", "ok"))


if __name__ == "__main__":
    tool_run.main()
