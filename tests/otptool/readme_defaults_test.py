# SPDX-License-Identifier: Apache-2.0
"""The figures tools/otptool/README.md states for options (defaults and
ranges) are the ones `otptool COMMAND --help` shows, which come from the
constants: a default changed in one place and not the other fails here.

usage: readme_defaults_test.py --otptool PATH
"""

import json
import os
import re
import shutil
import tempfile
import unittest

import tool_run
from tool_run import run

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "otptool", "README.md")

# (command, option, the README's sentence with the figure as (...), the
# figure in --help per figure in the README). The README's text is read with
# its line breaks as spaces.
DEFAULTS = [
    ("lot", "--min-cpk", r"\*\*`--min-cpk X`\*\* \(default ([0-9.]+)\)", 1),
    ("lot", "--min-cpk", r"\| `capability` \|[^|]*\| `--min-cpk` \| ([0-9.]+) \|", 1),
    ("lot", "--group-shift", r"\*\*`--group-shift SIGMAS`\*\* \(default ([0-9.]+):", 1),
    ("lot", "--group-shift", r"\| `group` \|[^|]*\| `--group-shift` \| ([0-9.]+) \|", 1),
    ("lot", "--baseline-shift", r"\*\*`--baseline-shift SIGMAS`\*\* of the baseline's overall σ \(default ([0-9.]+),", 1),
    ("lot", "--baseline-shift", r"\| `baseline` \|[^|]*\| `--baseline-shift` \| ([0-9.]+) \|", 1),
    # The rules' table gives ratios as shares; the options take percent.
    ("lot", "--max-fail-rate", r"\| `fail_rate` \|[^|]*\| `--max-fail-rate` \(percent\) \| ([0-9.]+) \|", 100),
    ("lot", "--max-golden-offset",
     r"\| `golden_offset` \|(?:[^|]|\\\|)*\| `--max-golden-offset` \(percent\) \| ([0-9.]+) \|", 100),
    ("lot", "--worker-timeout", r"`--worker-timeout SECONDS` \(([0-9]+) by default", 1),
    ("check", "--worker-timeout", r"`--worker-timeout SECONDS` \(([0-9]+) by default", 1),
    ("lot", "--reference-lots", r"the last `--reference-lots N` accepted lots \(([0-9]+) by default", 1),
    ("sample-lot", "--count", r"writes `--count` module images \(default ([0-9]+)\)", 1),
    ("sample-lot", "--seed", r"from `--seed`, default ([0-9]+),", 1),
    ("sample-lot", "--days", r"over `--days` production days in order \(default ([0-9]+)\)", 1),
    ("sample-lot", "--first-day", r"from `--first-day` \(default ([0-9-]+)\)", None),
    ("sample-lot", "--stations", r"`--stations` \(default ([0-9]+),", 1),
]

# (command, option, the README's sentence with the largest value as (...)).
LARGEST = [
    ("sample-lot", "--count", r"\(`--count` goes up to ([0-9,]+)\)"),
    ("sample-lot", "--stations", r"`--stations` \(default [0-9]+, at most ([0-9,]+)\)"),
]


def readme_text():
    with open(README, encoding="utf-8") as f:
        return re.sub(r"\s+", " ", f.read())


def help_line(command, option):
    """The option's line of COMMAND --help: its names, type, range and default."""
    r = run(command, "--help")
    assert r.returncode == 0, r.stderr.decode()
    for line in r.stdout.decode().splitlines():
        names = line.split()[:1]
        if names and option in names[0].split(","):
            return line
    raise AssertionError("%s --help shows no %s" % (command, option))


def help_default(command, option):
    m = re.match(r"\s*\S+(?: [^=]*?)?=(\S+)", help_line(command, option))
    assert m, help_line(command, option)
    return m.group(1)


class ReadmeFigures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.readme = readme_text()

    def stated(self, pattern):
        found = re.findall(pattern, self.readme)
        self.assertEqual(len(found), 1, "the README states %r %d times" % (pattern, len(found)))
        return found[0]

    def test_defaults(self):
        for command, option, pattern, scale in DEFAULTS:
            with self.subTest(command=command, option=option, pattern=pattern):
                stated = self.stated(pattern)
                shown = help_default(command, option)
                if scale is None:
                    self.assertEqual(stated, shown)
                else:
                    self.assertAlmostEqual(float(stated) * scale, float(shown), places=9)

    def test_largest(self):
        for command, option, pattern in LARGEST:
            with self.subTest(command=command, option=option):
                stated = self.stated(pattern).replace(",", "")
                m = re.search(r"in \[(\d+) - (\d+)\]", help_line(command, option))
                self.assertTrue(m, help_line(command, option))
                self.assertEqual(stated, m.group(2))

    def test_the_rules_table(self):
        # Every row of the README's table of the verdict's rules against the
        # rules the JSON summary lists (check_rules): the same ids, options
        # and defaults, ratios as shares.
        rows = {}
        for ids, option, default in re.findall(r"\| ((?:`\w+`(?:, )?)+) \|(?:[^|]|\\\|)*\|\s*((?:`--[\w-]+`(?: \(percent\))?)?)\s*\| ([0-9.]+) \|",
                                               self.readme):
            for rule in re.findall(r"`(\w+)`", ids):
                rows[rule] = (re.sub(r"`|\s*\(percent\)", "", option) or None, float(default))
        directory = tempfile.mkdtemp(prefix="otptool-readme-")
        try:
            made = run("sample-lot", os.path.join(directory, "lot"), "--count", "5", "--no-faults")
            self.assertEqual(made.returncode, 0, made.stderr.decode())
            r = run("lot", os.path.join(directory, "lot"), "--json")
            self.assertIn(r.returncode, (0, 1), r.stderr.decode())
            listed = {c["id"]: (c["option"], c["default"]) for c in json.loads(r.stdout)["verdict"]["check_rules"]}
        finally:
            shutil.rmtree(directory)
        self.assertEqual(rows, listed)

    def test_progress_batch(self):
        stated = self.stated(r"A progress bar is drawn on standard error for batches of ([0-9,]+) or more")
        for command in ("check", "lot"):
            with self.subTest(command=command):
                self.assertIn("auto (for %s images or more," % stated.replace(",", ""), help_line(command, "--progress"))

    def test_module_information_offsets(self):
        # The README's "bytes 1 to 40" where it describes --serial and
        # --group-by, and the help's "(image offsets within 1-40)".
        stated = {self.stated(r"`--serial OFFSET\[-LAST\]` names the module-information bytes \(image offsets within "
                              r"(\d+ to \d+), as `--group-by` takes them\)"),
                  self.stated(r"\*\*`--group-by OFFSET\[-LAST\]`\*\*: image offsets within the module information's "
                              r"bytes (\d+ to \d+), both ends included")}
        self.assertEqual(len(stated), 1, stated)
        first, last = stated.pop().split(" to ")
        for option in ("--serial", "--group-by"):
            with self.subTest(option=option):
                self.assertIn("(image offsets within %s-%s)" % (first, last), help_line("lot", option))

    def test_jobs_default_is_the_cores_this_process_may_use(self):
        # "by default the cores this process may use: its CPU affinity, capped
        # by its control group's CPU quota"; here without a quota.
        try:
            with open("/sys/fs/cgroup/cpu.max") as f:
                quota = f.read().split()[0]
        except OSError:
            quota = "max"
        if quota != "max":
            self.skipTest("this control group has a CPU quota: " + quota)
        for command in ("check", "lot"):
            with self.subTest(command=command):
                self.assertEqual(int(help_default(command, "-j")), len(os.sched_getaffinity(0)))


if __name__ == "__main__":
    tool_run.main()
