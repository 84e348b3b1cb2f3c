#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""One line of a --files-from list, one NUL-ended name of a --files0-from
list, or one argument is one entry, in check and in lot alike: nothing in a
name marks anything. Each case runs through the real tool, both commands.

usage: list_entries_test.py --otptool PATH --samples DIR
"""

import csv
import io
import json
import os
import shutil
import tempfile
import unittest

import tool_run
from tool_run import run

# Set by tool_run.main(), for the cases that start otptool themselves.
OTPTOOL = None
SAMPLES = None

NUL_NAME = "name holds a NUL byte"
TOO_LONG = "name too long"


class OneEntryEach(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="list-entries-")
        with open(os.path.join(SAMPLES, "good_module.bin"), "rb") as f:
            good = f.read()
        cls.good = os.path.join(cls.work, "good.bin")
        cls.newline_first = os.path.join(cls.work, "\nstarts-with-newline.bin")
        cls.newline_inside = os.path.join(cls.work, "two\nlines.bin")
        for path in (cls.good, cls.newline_first, cls.newline_inside):
            with open(path, "wb") as f:
                f.write(good)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def list_file(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def check_entries(self, args, stdin):
        r = run("check", "--json", *args, stdin=stdin, cwd=self.work)
        self.assertIn(r.returncode, (0, 1, 2), r.stderr)
        lines = [json.loads(line) for line in r.stdout.decode().splitlines()]
        return [(o["path"], o["kind"], o.get("error", "")) for o in lines[:-1]]

    def lot_entries(self, args, stdin):
        csv_path = os.path.join(self.work, "lot.csv")
        r = run("lot", "--progress=always", "--csv", csv_path, *args, stdin=stdin, cwd=self.work)
        self.assertIn(r.returncode, (0, 1, 2), r.stderr)
        self.assertNotIn(b"basic_string", r.stderr)
        with open(csv_path, newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        return [(row["path"], row["kind"], row["error"]) for row in rows]

    def test_each_line_name_or_argument_is_one_entry(self):
        g, first, inside = self.good, self.newline_first, self.newline_inside
        b = os.fsencode
        nuls = "\0" * 5000
        # (case, arguments, standard input, check's entries, lot's entries)
        cases = [
            ("a NUL inside a line is one unreadable entry",
             ["--files-from", self.list_file("nul.txt", b(g) + b"\n" + b(g) + b"\0tail\n")], None,
             [(g, "ok", ""), (g + "\0tail", "unreadable", NUL_NAME)],
             [(g, "ok", ""), (g + "\ufffdtail", "unreadable", NUL_NAME)]),
            ("a line of 5,000 NULs is one entry, too long to be a name",
             ["--files-from", self.list_file("nuls.txt", nuls.encode() + b"\n" + b(g) + b"\n")], None,
             [("\0" * 64 + "...", "unreadable", TOO_LONG), (g, "ok", "")],
             [("\ufffd" * 64 + "...", "unreadable", TOO_LONG), (g, "ok", "")]),
            ("an argument starting with a newline is read as given",
             [os.path.basename(first), g], None,
             [(os.path.basename(first), "ok", ""), (g, "ok", "")],
             [(os.path.basename(first), "ok", ""), (g, "ok", "")]),
            ("NUL-ended names may hold newlines; CR and blank names are bytes of a name",
             ["--files0-from", self.list_file("names0", b(inside) + b"\0" + b(first) + b"\0\0" + b(g))], None,
             [(inside, "ok", ""), (first, "ok", ""), (g, "ok", "")],
             [(inside, "ok", ""), (first, "ok", ""), (g, "ok", "")]),
            ("a CR before a NUL is part of the name",
             ["--files0-from", self.list_file("cr0", b(g) + b"\r\0")], None,
             [(g + "\r", "unreadable", "no such file")],
             [(g + "\r", "unreadable", "no such file")]),
            ("--files0-from - reads standard input",
             ["--files0-from", "-"], b(inside) + b"\0" + b(g) + b"\0",
             [(inside, "ok", ""), (g, "ok", "")],
             [(inside, "ok", ""), (g, "ok", "")]),
            ("a CRLF line end is still a line end in --files-from",
             ["--files-from", "-"], b(g) + b"\r\n",
             [(g, "ok", "")],
             [(g, "ok", "")]),
        ]
        for case, args, stdin, checked, lotted in cases:
            with self.subTest(case=case):
                self.assertEqual(self.check_entries(args, stdin), checked)
                self.assertEqual(self.lot_entries(args, stdin), lotted)

    def test_both_list_options_at_once_are_a_usage_error(self):
        listing = self.list_file("one.txt", os.fsencode(self.good) + b"\n")
        for command in ("check", "lot"):
            with self.subTest(command=command):
                r = run(command, "--files-from", listing, "--files0-from", listing)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"--files0-from", r.stderr)
                self.assertEqual(r.stdout, b"")


if __name__ == "__main__":
    tool_run.main()
