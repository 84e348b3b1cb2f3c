# SPDX-License-Identifier: Apache-2.0
"""Lots judged against the history through the real tool (`lot --against`):
X-bar and S charts frozen from the reference lots, EWMA and CUSUM over lot
means, what a lot was judged against recorded with it, and `history trend`,
read back the same from SQLite and from a PostgreSQL server of the test's own.

usage: phase_two_test.py --otptool PATH"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import postgres_server  # noqa: E402

OTPTOOL = None
SERVER = postgres_server.Server()
EPOCH = "1798761600"  # 2027-01-01T00:00:00Z
FOLDER = None


def run(*args, timeout=300):
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    return subprocess.run([OTPTOOL, *args], capture_output=True, env=env, timeout=timeout)


def sample(name, *options):
    """A sample lot made once for every test: its list of files."""
    folder = os.path.join(FOLDER, name)
    if not os.path.exists(folder):
        out = run("sample-lot", folder, "--no-faults", *options)
        assert out.returncode == 0, out.stderr
    return os.path.join(folder, "files.txt")


def checks(summary):
    return {c["id"]: c for c in summary["verdict"]["checks"]}


def trend_of(summary, value):
    return [t for t in summary["process"]["trends"] if t["value"] == value][0]


# Ten days of 100 modules. The shifted lot moves r/g by +0.004, about 0.48 of
# the module sigma: 4.8 standard errors of a day's mean.
UNDISTURBED = ("--count", "1000", "--days", "10")


class AgainstOneLot(unittest.TestCase):
    """A reference of one undisturbed lot keeps the tight limits of its days."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="otptool-phase-two-")
        cls.store = os.path.join(cls.tmp, "h.sqlite")
        out = run("lot", "--files-from", sample("reference", *UNDISTURBED, "--seed", "11"), "--history", cls.store,
                  "--lot-name", "reference")
        assert out.returncode == 0, out.stderr
        assert run("history", "dispose", cls.store, "reference", "accept", "--reason", "ok").returncode == 0

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def judge(self, lot, *extra):
        """The lot's summary, judged with `extra` where the store is a copy of the one reference lot's."""
        own = os.path.join(self.tmp, f"{self.id()}.sqlite")
        shutil.copyfile(self.store, own)
        extra = [own if a == self.store else a for a in extra]
        self.store_used = own
        out = run("lot", "--files-from", lot, "--json", *extra)
        self.assertIn(out.returncode, (0, 1), out.stderr)
        return out.returncode, json.loads(out.stdout)

    def test_the_shifted_lot_is_healthy_alone_and_flagged_against_the_reference(self):
        shifted = sample("shifted", *UNDISTURBED, "--seed", "12", "--shift", "wb_rg=0.004")
        alone, _ = self.judge(shifted)
        self.assertEqual(alone, 0)
        status, summary = self.judge(shifted, "--history", self.store, "--against", "last", "--lot-name", "shifted")
        self.assertEqual(status, 1)
        found = checks(summary)
        self.assertEqual(found["chart_point:wb_rg:x_bar"]["outcome"], "flag")
        # Named once for the chart, however many of its days are beyond.
        self.assertEqual(sum(1 for c in found if c.startswith("chart_point:wb_rg")), 1)
        self.assertGreaterEqual(found["chart_point:wb_rg:x_bar"]["figures"]["points"], 5)
        wb = trend_of(summary, "wb_rg")
        self.assertEqual(wb["basis"], "reference")
        self.assertEqual(wb["frozen"]["reference_lots"], 1)
        self.assertEqual(wb["frozen"]["lot_variance"], 0)
        self.assertEqual(wb["frozen"]["reference_values"], 1000)
        self.assertEqual(summary["process"]["against"],
                         {"reference": "last 30 accepted", "lots": ["reference"], "later_lots": []})
        # One reference lot gives no between-lot spread: said, and nothing judged by it.
        self.assertFalse(found["between_lots"]["judged"])
        self.assertEqual(found["between_lots"]["why"], "1 reference lots with the value, 30 needed for a between-lot spread")
        # Against the reference the X-bar and S verdict has half of the lot-wide 1 %.
        self.assertEqual(summary["process"]["chart_verdict"]["alpha"], 0.005)
        shown = json.loads(run("history", "show", self.store_used, "shifted", "--json").stdout)["lot"]
        self.assertEqual(shown["judged_against"]["lots"], ["reference"])
        self.assertIn("judged against the reference last 30 accepted",
                      run("history", "show", self.store_used, "shifted").stdout.decode())

    def test_an_undisturbed_lot_passes_against_the_reference_and_a_baseline_together(self):
        baseline = os.path.join(self.tmp, "reference.json")
        with open(baseline, "wb") as f:
            f.write(run("lot", "--files-from", sample("reference", *UNDISTURBED, "--seed", "11"), "--json").stdout)
        status, summary = self.judge(sample("undisturbed", *UNDISTURBED, "--seed", "13"), "--history", self.store,
                                     "--against", "last", "--lot-name", "undisturbed", "--baseline", baseline)
        self.assertEqual(status, 0, [c["sentence"] for c in summary["verdict"]["checks"] if c["outcome"] == "flag"])
        self.assertEqual(trend_of(summary, "wb_bg")["basis"], "reference")
        self.assertEqual(summary["process"]["baseline"]["file"], baseline)
        self.assertEqual(summary["process"]["against"]["lots"], ["reference"])

    def test_a_reference_that_cannot_be_used_is_a_usage_error(self):
        for args, message in ((["--against", "q9"], "lot --against: history: no reference set named q9"),
                              (["--against", "last", "--history", os.path.join(self.tmp, "empty.sqlite")],
                               "no accepted lot to judge against")):
            with self.subTest(args=args):
                store = [] if "--history" in args else ["--history", self.store]
                out = run("lot", "--files-from", sample("undisturbed", *UNDISTURBED, "--seed", "13"), *store, *args)
                self.assertEqual(out.returncode, 2)
                self.assertIn(message, out.stderr.decode())
        out = run("lot", "--files-from", sample("undisturbed", *UNDISTURBED, "--seed", "13"), "--against", "last")
        self.assertEqual(out.returncode, 2)
        self.assertIn("--against requires --history", out.stderr.decode())


# r/g of the thirty reference lots moved by these, lot to lot (the
# between-lot spread), then lots of a sustained shift well beyond it.
REFERENCE_SHIFTS = ["-0.002", "0.001", "0.002", "-0.001", "0", "0.0015"] * 5
SUSTAINED = "0.0085"


class BetweenLots(unittest.TestCase):
    """A sequence of lots recorded into a store: the EWMA and CUSUM of the lot
    means after a reference of thirty lots, and the trend from both stores."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="otptool-phase-two-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def record_sequence(self, store):
        """Thirty reference lots, accepted and set as q1, then two lots shifted; their summaries."""
        small = ("--count", "200", "--days", "5")  # five days: Cpk is given
        for i, shift in enumerate(REFERENCE_SHIFTS):
            out = run("lot", "--files-from", sample(f"ref{i}", *small, "--seed", str(20 + i), "--shift", f"wb_rg={shift}"),
                      "--history", store, "--lot-name", f"ref{i}")
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(run("history", "dispose", store, f"ref{i}", "accept", "--reason", "ok").returncode, 0)
        names = ",".join(f"ref{i}" for i in range(len(REFERENCE_SHIFTS)))
        self.assertEqual(run("history", "reference", store, "--set", "q1", "--lots", names).returncode, 0)
        summaries = []
        for i in range(2):
            out = run("lot", "--files-from", sample(f"moved{i}", *small, "--seed", str(40 + i), "--shift", f"wb_rg={SUSTAINED}"),
                      "--history", store, "--against", "q1", "--lot-name", f"moved{i}", "--json")
            self.assertIn(out.returncode, (0, 1), out.stderr)
            summaries.append(json.loads(out.stdout))
        return summaries

    def test_a_sustained_shift_is_named_by_the_ewma_and_the_cusum(self):
        first, second = self.record_sequence(os.path.join(self.tmp, "h.sqlite"))
        # Each moved lot is about 5 between-lot sd from the reference mean:
        # the first takes the CUSUM (k 1) to about 4 and the EWMA to 1.5 sd,
        # short of h = 5.518 and 1.846 sd; the second beyond both.
        self.assertNotIn("between_lots:wb_rg:cusum", checks(first))
        self.assertNotIn("between_lots:wb_rg:ewma", checks(first))
        found = checks(second)
        self.assertEqual(found["between_lots:wb_rg:cusum"]["outcome"], "flag")
        self.assertEqual(found["between_lots:wb_rg:ewma"]["outcome"], "flag")
        self.assertNotIn("between_lots:wb_bg:ewma", found)
        between = trend_of(second, "wb_rg")["between_lots"]
        self.assertEqual(between["reference_lots"], 30)
        self.assertEqual([p["lot"] for p in between["points"]], ["moved0", None])
        self.assertEqual([(p["ewma_signal"], p["cusum_signal"]) for p in between["points"]], [(False, False), (True, True)])

    def test_the_trend_marks_the_reference_and_charts_the_lots_after_it(self):
        store = os.path.join(self.tmp, "h.sqlite")
        self.record_sequence(store)
        page = os.path.join(self.tmp, "trend.html")
        out = run("history", "trend", store, "wb_rg", "--against", "q1", "--json", "-o", page)
        self.assertEqual(out.returncode, 0, out.stderr)
        t = json.loads(out.stdout)
        self.assertEqual([(l["name"], l["in_reference"]) for l in t["lots"]],
                         [(f"ref{i}", True) for i in range(30)] + [("moved0", False), ("moved1", False)])
        self.assertEqual([l["ewma"] is None for l in t["lots"]], [True] * 30 + [False, False])
        self.assertEqual([l["signal"] for l in t["lots"][30:]], ["", "ewma, cusum"])
        self.assertEqual(t["limits"]["cusum_h"], 5.518)
        self.assertEqual(t["limits"]["reference_lots"], 30)
        self.assertEqual([l["modules"] for l in t["lots"]], [200] * 32)
        self.assertEqual(t["lots"][0]["yield"], 1.0)
        # af_stroke has limits: its Cpk per lot; r/g has none.
        stroke = json.loads(run("history", "trend", store, "af_stroke", "--json").stdout)
        self.assertTrue(all(isinstance(l["cpk"], float) for l in stroke["lots"]))
        self.assertTrue(all(l["cpk"] is None for l in t["lots"]))
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn('data-chart="ewma"', html)
        self.assertIn("moved1", html)
        text = run("history", "trend", store, "wb_rg", "--against", "q1").stdout.decode()
        self.assertIn(" *ref0 ", text)
        self.assertIn("ewma, cusum", text)

    def test_a_value_that_is_not_charted_is_refused(self):
        store = os.path.join(self.tmp, "h.sqlite")
        out = run("history", "trend", store, "golden_rg")
        self.assertEqual(out.returncode, 2)
        self.assertIn("golden_rg is not a charted value", out.stderr.decode())

    def test_sqlite_and_postgresql_give_the_same_list_and_trend(self):
        if SERVER.uri is None and SERVER.skip_reason is None:
            SERVER.start()
        if SERVER.uri is None:
            self.skipTest(SERVER.skip_reason)
        outputs = []
        for store in (os.path.join(self.tmp, "h.sqlite"), SERVER.new_database("phase_two")):
            self.record_sequence(store)
            listed = run("history", "list", store, "--json")
            trends = [run("history", "trend", store, value, "--against", "q1", "--json")
                      for value in ("wb_rg", "af_stroke", "lsc_b_falloff")]
            for r in [listed] + trends:
                self.assertEqual(r.returncode, 0, r.stderr)
            outputs.append([listed.stdout] + [r.stdout for r in trends])
        self.assertEqual(outputs[0], outputs[1])


def main():
    global OTPTOOL, FOLDER
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    args, rest = parser.parse_known_args()
    OTPTOOL = args.otptool
    FOLDER = tempfile.mkdtemp(prefix="otptool-phase-two-lots-")
    os.chmod(FOLDER, 0o755)
    try:
        result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    finally:
        SERVER.stop()
        shutil.rmtree(FOLDER, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
