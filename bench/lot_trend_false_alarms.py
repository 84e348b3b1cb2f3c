#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""How often otptool lot flags an undisturbed lot, and whether it flags a drift.

usage: lot_trend_false_alarms.py OTPTOOL [--lots 50] [--first-seed 1001] [--dir /tmp/lot-trends]

Each lot is `otptool sample-lot --count 1300 --days 13 --no-faults` from its
own seed: 13 days of 100 modules with normal spreads. Prints, per lot, whether the
control charts' lot-wide verdict found anything and whether the whole verdict
is flagged, then the totals; last, one lot with a drift of +0.4 r/g word a day.
"""

import argparse
import json
import os
import shutil
import subprocess


def lot_doc(otptool, directory, seed, extra=()):
    shutil.rmtree(directory, ignore_errors=True)
    subprocess.run([otptool, "sample-lot", directory, "--count", "1300", "--days", "13", "--no-faults",
                    "--seed", str(seed), *extra], check=True, capture_output=True)
    r = subprocess.run([otptool, "lot", "--json", "--files-from", os.path.join(directory, "files.txt")],
                       capture_output=True, check=False)
    if r.returncode not in (0, 1):
        raise SystemExit("otptool lot failed: " + r.stderr.decode())
    return json.loads(r.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("otptool")
    ap.add_argument("--lots", type=int, default=50)
    ap.add_argument("--first-seed", type=int, default=1001)
    ap.add_argument("--dir", default="/tmp/lot-trends")
    a = ap.parse_args()
    trend_flags = verdict_flags = 0
    for k in range(a.lots):
        seed = a.first_seed + k
        doc = lot_doc(a.otptool, a.dir, seed)
        findings = doc["process"]["chart_verdict"]["findings"]
        flagged = doc["verdict"]["verdict"] == "flagged"
        trend_flags += bool(findings)
        verdict_flags += flagged
        print("seed %d: %d chart findings, verdict %s" % (seed, len(findings), doc["verdict"]["verdict"]))
    print("undisturbed lots: %d; flagged for trends: %d; flagged at all: %d" % (a.lots, trend_flags, verdict_flags))
    doc = lot_doc(a.otptool, a.dir, a.first_seed, ["--drift", "wb_rg=0.000391"])
    drifts = [f for f in doc["process"]["chart_verdict"]["findings"] if f["kind"] == "drift"]
    print("drift of +0.4 r/g word a day (seed %d): %s" % (
        a.first_seed, ", ".join("%s %s t %.3g" % (f["value"], f["chart"], f["statistic"]) for f in drifts) or "not found"))
    shutil.rmtree(a.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
