# SPDX-License-Identifier: Apache-2.0
"""otptool sample-lot through the real tool: the same options give the same
bytes; the manifest lists each planted fault and `otptool check` agrees with
it; dates, stations and serial numbers in the module information; a daily
drift, a shifted station and a shifted lot seen in the lot's CSV; the
directory made, replaced or refused as documented; usage errors; --help.

usage: sample_lot_test.py --otptool PATH
"""

import csv
import hashlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import tool_run
from tool_run import run

# Set by tool_run.main(), for the cases that start otptool themselves.
OTPTOOL = None


def make(dir, *options):
    r = run("sample-lot", dir, *options)
    if r.returncode != 0:
        raise AssertionError("sample-lot %s failed: %s" % (" ".join(options), r.stderr.decode()))
    return dir


def read(path):
    with open(path, "rb") as f:
        return f.read()


def modules(dir):
    return sorted(n for n in os.listdir(dir) if n.startswith("module-"))


def lot_rows(dir):
    r = run("lot", "--files-from", os.path.join(dir, "files.txt"), "--csv", "-", "-q")
    return list(csv.DictReader(r.stdout.decode().splitlines()))


def mean(xs):
    return sum(xs) / len(xs)


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sample-lot-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def path(self, name):
        return os.path.join(self.work, name)


# The default faults of a lot of 400: file, plant, otp_status, failing parts.
DEFAULT_PLANTS = [
    ("module-0058.bin", "wb_beyond_limit", "0x04", "white_balance_limit"),
    ("module-0137.bin", "lsc_outlier", "0x00", ""),
    ("module-0211.bin", "af_invalid", "0x08", "autofocus"),
    ("module-0333.bin", "short_image", "0x80", "arcsoft"),
]
ALL_PLANTS = [
    ("module-0025.bin", "blank", "0xeb", "module_info white_balance autofocus lens_shading pdaf arcsoft"),
    ("module-0058.bin", "wb_beyond_limit", "0x04", "white_balance_limit"),
    ("module-0088.bin", "second_golden", "0x00", ""),
    ("module-0137.bin", "lsc_outlier", "0x00", ""),
    ("module-0164.bin", "af_reversed", "0x10", "autofocus_range"),
    ("module-0211.bin", "af_invalid", "0x08", "autofocus"),
    ("module-0244.bin", "identical_copy", "0x00", ""),
    ("module-0280.bin", "repeated_module_info", "0x00", ""),
    ("module-0308.bin", "af_out_of_range", "0x10", "autofocus_range"),
    ("module-0333.bin", "short_image", "0x80", "arcsoft"),
    ("module-0368.bin", "lsc_bad_checksum", "0x40", "lens_shading"),
]


class Determinism(Work):
    def test_same_options_same_bytes_and_another_seed_other_bytes(self):
        options = ["--count", "300", "--seed", "7", "--days", "3", "--drift", "wb_rg=0.001",
                   "--shift-station", "0102:lsc_r_falloff=0.05", "--faults", "all"]
        a = make(self.path("a"), *options)
        b = make(self.path("b"), *options)
        self.assertEqual(len(modules(a)), 300)
        self.assertEqual(modules(a), modules(b))
        for name in modules(a) + ["manifest.json"]:
            self.assertEqual(read(os.path.join(a, name)), read(os.path.join(b, name)), name)
        # The list names the files by absolute path.
        self.assertEqual(read(os.path.join(b, "files.txt")),
                         read(os.path.join(a, "files.txt")).replace(a.encode(), b.encode()))
        c = make(self.path("c"), *options[:3], "8", *options[4:])
        differing = [n for n in modules(a) if read(os.path.join(a, n)) != read(os.path.join(c, n))]
        self.assertEqual(len(differing), 299)  # all but the blank module

    def test_faults_take_no_draw_of_their_own(self):
        # Without faults the lot is the same but for the planted modules.
        planted = make(self.path("planted"))
        clean = make(self.path("clean"), "--no-faults")
        differing = [n for n in modules(planted) if read(os.path.join(planted, n)) != read(os.path.join(clean, n))]
        self.assertEqual(differing, [p[0] for p in DEFAULT_PLANTS])
        self.assertEqual(json.loads(read(os.path.join(clean, "manifest.json")))["plants"], [])

    def test_every_image_distinct(self):
        lot = make(self.path("lot"), "--count", "3000")
        digests = {hashlib.sha256(read(os.path.join(lot, n))).hexdigest() for n in modules(lot)}
        self.assertEqual(len(digests), 3000)


class ManifestAndCheck(Work):
    def check_agrees(self, lot, expected):
        manifest = json.loads(read(os.path.join(lot, "manifest.json")))
        self.assertEqual([(p["file"], p["plant"], p["otp_status"], p["failing"]) for p in manifest["plants"]], expected)
        r = run("check", "--json", "-q", "--files-from", os.path.join(lot, "files.txt"))
        results = [json.loads(line) for line in r.stdout.decode().splitlines()]
        summary = results.pop()["summary"]
        self.assertEqual(summary["images"], 400)
        planted = {p[0]: p for p in expected}
        for result in results:
            name = os.path.basename(result["path"])
            with self.subTest(image=name):
                status = planted[name][2] if name in planted else "0x00"
                self.assertEqual(result["otp_status_hex"], status)
                self.assertEqual(" ".join(result["failed"]), planted[name][3] if name in planted else "")
        return manifest

    def test_default_faults(self):
        lot = make(self.path("lot"))
        self.check_agrees(lot, DEFAULT_PLANTS)

    def test_all_faults_and_what_the_lot_makes_of_them(self):
        lot = make(self.path("lot"), "--faults", "all")
        self.check_agrees(lot, ALL_PLANTS)
        doc = json.loads(run("lot", "--json", "-q", "--serial", "4-7", "--files-from", os.path.join(lot, "files.txt")).stdout)
        names = lambda paths: [os.path.basename(p) for p in paths]
        self.assertEqual([names(g["paths"]) for g in doc["duplicates"]["identical_images"]],
                         [["module-0243.bin", "module-0244.bin"]])
        repeats = [names(g["paths"]) for g in doc["duplicates"]["module_info_repeats"]]
        self.assertIn(["module-0279.bin", "module-0280.bin"], repeats)
        self.assertEqual([g["count"] for g in doc["goldens"]], [398, 1])  # the blank and short ones have none

    def test_faults_by_name(self):
        lot = make(self.path("lot"), "--faults", "blank,lsc_bad_checksum", "--faults", "af_reversed")
        manifest = json.loads(read(os.path.join(lot, "manifest.json")))
        self.assertEqual([(p["file"], p["plant"]) for p in manifest["plants"]],
                         [("module-0025.bin", "blank"), ("module-0164.bin", "af_reversed"),
                          ("module-0368.bin", "lsc_bad_checksum")])


class DatesStationsSerials(Work):
    def test_module_information(self):
        lot = make(self.path("lot"), "--count", "26", "--days", "13", "--first-day", "2028-02-25", "--stations", "3",
                   "--no-faults")
        rows = lot_rows(lot)
        # Two modules a day from 25 February of a leap year on.
        dates = ["%s-%s-%s" % (r["year"], r["month"], r["day"]) for r in rows[::2]]
        self.assertEqual(dates, ["28-2-25", "28-2-26", "28-2-27", "28-2-28", "28-2-29", "28-3-1", "28-3-2", "28-3-3",
                                 "28-3-4", "28-3-5", "28-3-6", "28-3-7", "28-3-8"])
        self.assertEqual([(r["year"], r["month"], r["day"]) for r in rows[1::2]],
                         [(r["year"], r["month"], r["day"]) for r in rows[::2]])
        # module_info is bytes 1 to 40 in hex: bytes 2-3 the station, 4-7 the serial number.
        info = [bytes.fromhex(r["module_info"]) for r in rows]
        self.assertEqual([i[1:3].hex() for i in info[:7]], ["0101", "0102", "0103", "0101", "0102", "0103", "0101"])
        self.assertEqual([i[3:7].hex() for i in info[:3]] + [info[-1][3:7].hex()],
                         ["00000001", "00000002", "00000003", "0000001a"])
        self.assertEqual([r["module_id"] for r in rows[:3]], ["1", "2", "3"])
        manifest = json.loads(read(os.path.join(lot, "manifest.json")))
        self.assertEqual((manifest["first_day"], manifest["last_day"], manifest["stations"]),
                         ("2028-02-25", "2028-03-08", ["0101", "0102", "0103"]))
        self.assertEqual(manifest["module_info_bytes"], {"station": {"first": 2, "last": 3},
                                                         "serial": {"first": 4, "last": 7}})


class DriftAndShifts(Work):
    @classmethod
    def setUpClass(cls):
        cls.base_dir = tempfile.mkdtemp(prefix="sample-lot-base-")
        cls.base = make(os.path.join(cls.base_dir, "base"), "--count", "1300", "--days", "13", "--no-faults")
        cls.base_rows = lot_rows(cls.base)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base_dir)

    def per_day_mean(self, rows, value):
        days = {}
        for r in rows:
            days.setdefault(int(r["day"]), []).append(float(r[value]))
        return [mean(days[d]) for d in sorted(days)]

    def test_daily_drift_of_r_over_g(self):
        # 0.4 r/g word a day: one word is 1/1023 of a ratio.
        lot = make(self.path("drift"), "--count", "1300", "--days", "13", "--no-faults", "--drift", "wb_rg=0.000391")
        rows = lot_rows(lot)
        self.assertEqual([len([r for r in rows if int(r["day"]) == d]) for d in range(11, 24)], [100] * 13)
        rise = [a - b for a, b in zip(self.per_day_mean(rows, "wb_rg"), self.per_day_mean(self.base_rows, "wb_rg"))]
        expected = [0.0, 0.000391, 0.000782, 0.001173, 0.001564, 0.001955, 0.002346, 0.002737, 0.003128, 0.003519,
                    0.00391, 0.004301, 0.004692]
        # Each module's word rounds up or down: a day's mean of 100 is within a fifth of a word.
        for day, (got, want) in enumerate(zip(rise, expected)):
            with self.subTest(day=day):
                self.assertAlmostEqual(got, want, delta=0.0002)
        # The least-squares slope of the daily means: 0.4 word a day.
        days = range(13)
        slope = sum((d - 6) * r for d, r in zip(days, rise)) / sum((d - 6) ** 2 for d in days)
        self.assertAlmostEqual(slope, 0.000391, delta=0.00002)
        # The drift moves r/g alone, and nothing on the first day.
        first_day = [n for n in modules(lot)][:100]
        for n in first_day:
            self.assertEqual(read(os.path.join(lot, n)), read(os.path.join(self.base, n)))
        self.assertEqual([r["wb_bg"] for r in rows], [r["wb_bg"] for r in self.base_rows])

    def test_shifted_station(self):
        lot = make(self.path("station"), "--count", "1300", "--days", "13", "--no-faults",
                   "--shift-station", "0103:lsc_r_falloff=0.06")
        rows = lot_rows(lot)
        station = lambda r: bytes.fromhex(r["module_info"])[1:3].hex()
        shifted = [float(a["lsc_r_falloff"]) - float(b["lsc_r_falloff"])
                   for a, b in zip(rows, self.base_rows) if station(a) == "0103"]
        self.assertEqual(len(shifted), 325)
        self.assertAlmostEqual(mean(shifted), 0.06, delta=0.002)
        for a, b in zip(modules(lot), modules(self.base)):
            n = int(a[7:11])
            if (n - 1) % 4 != 2:
                self.assertEqual(read(os.path.join(lot, a)), read(os.path.join(self.base, b)), a)
        means = {}
        for r in rows:
            means.setdefault(station(r), []).append(float(r["lsc_r_falloff"]))
        self.assertEqual(sorted(means), ["0101", "0102", "0103", "0104"])
        others = [mean(means[s]) for s in ("0101", "0102", "0104")]
        for m in others:
            self.assertAlmostEqual(mean(means["0103"]) - m, 0.06, delta=0.02)

    def test_shifted_lot(self):
        lot = make(self.path("lot"), "--count", "1300", "--days", "13", "--no-faults",
                   "--shift", "af_infinity_read=25", "--shift", "wb_bg=-0.01", "--shift", "pdaf_left_mean=3")
        rows = lot_rows(lot)
        diff = lambda v: [float(a[v]) - float(b[v]) for a, b in zip(rows, self.base_rows)]
        self.assertEqual(set(diff("af_infinity_read")), {25.0})
        self.assertEqual(set(diff("af_macro_read")), {0.0})
        self.assertAlmostEqual(mean(diff("wb_bg")), -0.01, delta=0.0001)
        self.assertAlmostEqual(mean(diff("pdaf_left_mean")), 3.0, delta=0.05)
        self.assertEqual(set(diff("pdaf_right_mean")), {0.0})
        self.assertEqual(set(diff("wb_rg")), {0.0})


class TheDirectory(Work):
    def leftovers(self):
        return [n for n in os.listdir(self.work) if n.startswith(".")]

    def test_made_filled_replaced_or_refused(self):
        new = self.path("new")
        make(new, "--count", "20", "--no-faults")
        self.assertEqual(sorted(os.listdir(new)), ["files.txt", "manifest.json"] +
                         ["module-%04d.bin" % n for n in range(1, 21)])
        self.assertEqual(read(os.path.join(new, "files.txt")).decode().splitlines(),
                         [new + "/module-%04d.bin" % n for n in range(1, 21)])
        # A lot made before is replaced whole: nothing of the larger one stays.
        make(new, "--count", "10", "--no-faults")
        self.assertEqual(len(modules(new)), 10)
        # An empty directory is filled and keeps its mode.
        empty = self.path("empty")
        os.mkdir(empty, 0o750)
        make(empty, "--count", "10", "--no-faults")
        self.assertEqual(os.stat(empty).st_mode & 0o7777, 0o750)
        self.assertEqual(len(modules(empty)), 10)
        self.assertEqual(self.leftovers(), [])

    def test_refused_targets_are_left_as_they_were(self):
        foreign = self.path("foreign")
        os.mkdir(foreign)
        with open(os.path.join(foreign, "notes.txt"), "w") as f:
            f.write("mine")
        lot = make(self.path("lot"), "--count", "10", "--no-faults")
        with open(os.path.join(lot, "extra.txt"), "w") as f:
            f.write("mine too")
        # A lot whose module is now a directory: what is in it is someone's.
        changed = make(self.path("changed"), "--count", "10", "--no-faults")
        os.remove(os.path.join(changed, "module-0005.bin"))
        os.mkdir(os.path.join(changed, "module-0005.bin"))
        # A manifest of another shape.
        other = self.path("other")
        os.mkdir(other)
        with open(os.path.join(other, "manifest.json"), "w") as f:
            f.write('{"format": 1}')
        plain = self.path("plain")
        with open(plain, "w") as f:
            f.write("x")
        link = self.path("link")
        os.symlink(self.path("lot"), link)
        cases = [
            (foreign, "is a directory holding files otptool did not make there; give a new or an empty directory"),
            (lot, "is a directory holding files otptool did not make there; give a new or an empty directory"),
            (changed, "is a directory holding files otptool did not make there; give a new or an empty directory"),
            (other, "is a directory holding files otptool did not make there; give a new or an empty directory"),
            (plain, "exists and is not a directory"),
            (link, "is a symbolic link; give the directory it names"),
            (self.path("absent/lot"), "no such directory: " + self.path("absent")),
        ]
        for target, why in cases:
            with self.subTest(target=os.path.basename(target)):
                r = run("sample-lot", target, "--count", "10")
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode(), "otptool: %s: cannot write: %s\n" % (target, why))
        self.assertEqual(os.listdir(foreign), ["notes.txt"])
        self.assertEqual(len(modules(lot)), 10)
        self.assertTrue(os.path.isdir(os.path.join(changed, "module-0005.bin")))
        self.assertEqual(os.listdir(other), ["manifest.json"])
        self.assertEqual(read(plain), b"x")
        self.assertFalse(os.path.exists(self.path("absent")))
        self.assertEqual(self.leftovers(), [])

    def test_a_signal_leaves_nothing(self):
        target = self.path("big")
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                p = subprocess.Popen([OTPTOOL, "sample-lot", target, "--count", "2000000"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # Until it writes modules into its temporary directory.
                deadline = time.time() + 30
                while time.time() < deadline:
                    temporary = self.leftovers()
                    if temporary and len(os.listdir(self.path(temporary[0]))) > 1000:
                        break
                    time.sleep(0.01)
                p.send_signal(sig)
                p.communicate(timeout=60)
                self.assertEqual(p.returncode, -sig)
                self.assertEqual(os.listdir(self.work), [])


class ChangesOutOfRange(Work):
    """A shift or a drift that takes any module's word beyond what the word
    holds is refused, naming the change and the first module it breaks; no
    word is saturated and nothing is written."""

    CASES = [
        # Day 1 of 4 begins at module 101: the first day's modules are not moved.
        (["--drift", "wb_rg=100"], "--drift wb_rg=100 takes the wb_rg word of module 101 (module-0101.bin) to 102876, "
                                   "beyond its range of 0 to 65535"),
        (["--shift", "af_infinity_read=-100000"], "--shift af_infinity_read=-100000 takes the af_infinity_read word "
         "of module 1 (module-0001.bin) to -99670, beyond its range of -32768 to 32767"),
        (["--shift", "pdaf_left_mean=-1e308"], "--shift pdaf_left_mean=-1e308 takes the pdaf_left_mean word of "
         "module 1 (module-0001.bin) to -1e+308, beyond its range of 0 to 65535"),
        # Station 0102 makes modules 2, 6, 10, ...
        (["--shift-station", "0102:lsc_r_falloff=-400"], "--shift-station 0102:lsc_r_falloff=-400 takes the "
         "lsc_r_falloff word of module 2 (module-0002.bin) to -406453, beyond its range of 0 to 65535"),
        # Two changes of one value are named together.
        (["--shift", "wb_bg=-1", "--shift", "wb_bg=0.2"], "--shift wb_bg=-1 with --shift wb_bg=0.2 takes the wb_bg "
         "word of module 1 (module-0001.bin) to -171.712, beyond its range of 0 to 65535"),
    ]

    def test_refused_naming_the_value_and_the_module(self):
        target = self.path("lot")
        for options, why in self.CASES:
            with self.subTest(options=options):
                r = run("sample-lot", target, *options)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode(), "otptool: sample-lot: %s; give a smaller change\n" % why)
                self.assertEqual(os.listdir(self.work), [])

    def test_a_change_within_range_is_made(self):
        lot = make(self.path("lot"), "--count", "20", "--no-faults", "--shift", "af_infinity_read=-300")
        self.assertEqual(len(modules(lot)), 20)


class UsageAndHelp(unittest.TestCase):
    def test_usage_errors(self):
        work = tempfile.mkdtemp(prefix="sample-lot-usage-")
        try:
            target = os.path.join(work, "lot")
            cases = [
                (["--count", "0"], "otptool: --count: Value 0 not in range 1 to 10000000"),
                (["--count", "5"], "otptool: sample-lot: a lot of 5 modules cannot hold the 4 planted faults apart; "
                                   "give --count 6 or more, fewer --faults, or --no-faults"),
                (["--count", "10", "--days", "11"], "otptool: sample-lot: --days 11 is more days than modules"),
                (["--first-day", "2026-02-30"],
                 "otptool: sample-lot: --first-day '2026-02-30': give a date YYYY-MM-DD of 2000 to 2099"),
                (["--first-day", "2099-12-30"], "otptool: sample-lot: --first-day and --days: the last day lies "
                                                "beyond 2099, which the year byte cannot hold"),
                (["--faults", "blank,bogus"], "otptool: sample-lot: --faults: no fault 'bogus'; all, default, none, "
                 "wb_beyond_limit, lsc_outlier, af_invalid, short_image, blank, second_golden, af_reversed, "
                 "identical_copy, repeated_module_info, af_out_of_range, lsc_bad_checksum"),
                (["--faults", "all", "--no-faults"], "otptool: sample-lot: --faults and --no-faults exclude each other"),
                (["--shift", "wb_rgb=1"], "otptool: sample-lot: --shift 'wb_rgb=1': no value 'wb_rgb'; one of wb_rg, "
                 "wb_bg, af_infinity_read, af_macro_read, lsc_r_falloff, lsc_gr_falloff, lsc_gb_falloff, "
                 "lsc_b_falloff, pdaf_left_mean, pdaf_right_mean"),
                (["--drift", "wb_rg"], "otptool: sample-lot: --drift 'wb_rg': give VALUE=DELTA"),
                (["--drift", "wb_rg=0x10"], "otptool: sample-lot: --drift 'wb_rg=0x10': '0x10' is not a decimal number"),
                (["--shift", "wb_rg=inf"], "otptool: sample-lot: --shift 'wb_rg=inf': 'inf' is not a decimal number"),
                (["--shift-station", "0105:wb_rg=0.01"], "otptool: sample-lot: --shift-station '0105:wb_rg=0.01': "
                 "no station '0105' in this lot; its stations are 0101 to 0104"),
                (["--shift-station", "wb_rg=0.01"],
                 "otptool: sample-lot: --shift-station 'wb_rg=0.01': give CODE:VALUE=DELTA"),
            ]
            for options, first_line in cases:
                with self.subTest(options=options):
                    r = run("sample-lot", target, *options)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, b"")
                    self.assertEqual(r.stderr.decode().splitlines()[0], first_line)
                    self.assertEqual(os.listdir(work), [])
            r = run("sample-lot")
            self.assertEqual(r.returncode, 2)
            self.assertIn(b"dir is required", r.stderr)
        finally:
            shutil.rmtree(work)

    def test_movable_values_are_the_lots_own(self):
        # The values --drift and --shift move carry the names of the lot's columns, so that a
        # shift made here is read back under the same name.
        r = run("sample-lot", "unused", "--shift", "nosuch=1")
        self.assertEqual(r.returncode, 2)
        names = r.stderr.decode().splitlines()[0].split("; one of ")[1].split(", ")
        self.assertEqual(len(names), 10)
        work = tempfile.mkdtemp(prefix="sample-lot-names-")
        try:
            header = lot_rows(make(os.path.join(work, "lot"), "--count", "2", "--days", "1", "--no-faults"))[0].keys()
            self.assertEqual([n for n in names if n not in header], [])
        finally:
            shutil.rmtree(work)

    def test_help_with_an_example(self):
        r = run("sample-lot", "--help")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, b"")
        text = r.stdout.decode()
        for part in ("--count", "--seed", "--days", "--first-day", "--stations", "--faults", "--no-faults", "--drift",
                     "--shift", "--shift-station", "bytes 2-3", "bytes 4-7", "manifest.json",
                     "Example:\n  otptool sample-lot lot-2291 --count 1300 --days 13 --drift wb_rg=0.000391"):
            self.assertIn(part, text)
        self.assertIn(b"sample-lot", run("--help").stdout)


if __name__ == "__main__":
    tool_run.main()
