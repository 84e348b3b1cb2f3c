#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""How often otptool lot flags an undisturbed lot, whether it names a shifted
station, and whether it flags a drift.

usage: lot_trend_false_alarms.py OTPTOOL [--lots 300] [--first-seed 1001] [--jobs 15] [--dir /tmp/lot-trends]

Each lot is `otptool sample-lot --count 1300 --days 13 --no-faults` from its
own seed: 13 days of 100 modules from 4 stations with normal spreads.

- False alarms: the whole verdict of each undisturbed lot, plain, with
  `--group-by 2-3` (the station), and with `--baseline` of another
  undisturbed lot (seed + 100000); a lot counts when its verdict is flagged.
- Station shifts: station 0103 moved by 1.5 and by 0.5 times the default
  --group-shift, in sigma-hat within the stations as an undisturbed lot's
  JSON gives it (the first seed's), for wb_rg and af_infinity_read; a lot
  counts when group 0103 is named for that value. Names of the other
  stations are counted apart.
- How often an undisturbed lot's expected ppm are marked as not
  trustworthy, per limited value.
- Last, one lot with a drift of +0.4 r/g word a day.

Each rate is given with its exact (Clopper-Pearson) one-sided 95 % bound:
the upper bound for false alarms and for the 0.5x shift, the lower bound for
the 1.5x shift.
"""

import argparse
import concurrent.futures
import json
import math
import os
import shutil
import subprocess

SHIFTED_STATION = "0103"
SHIFTED_VALUES = ("wb_rg", "af_infinity_read")
FACTORS = (1.5, 0.5)
BASELINE_SEED_OFFSET = 100000


def make_lot(otptool, directory, seed, extra=()):
    shutil.rmtree(directory, ignore_errors=True)
    subprocess.run([otptool, "sample-lot", directory, "--count", "1300", "--days", "13", "--no-faults",
                    "--seed", str(seed), *extra], check=True, capture_output=True)
    return os.path.join(directory, "files.txt")


def lot_doc(otptool, files, extra=()):
    r = subprocess.run([otptool, "lot", "--json", *extra, "--files-from", files], capture_output=True, check=False)
    if r.returncode not in (0, 1):
        raise SystemExit("otptool lot failed: " + r.stderr.decode())
    return json.loads(r.stdout)


def flagged(doc):
    return doc["verdict"]["verdict"] == "flagged"


def binomial_cdf(k, n, p):
    return sum(math.comb(n, i) * p ** i * (1 - p) ** (n - i) for i in range(k + 1))


def upper_bound(k, n, confidence=0.95):
    """The p at which P(X <= k) = 1 - confidence: Clopper and Pearson, Biometrika 26 (1934)."""
    if k >= n:
        return 1.0
    low, high = k / n, 1.0
    for _ in range(60):
        mid = (low + high) / 2
        if binomial_cdf(k, n, mid) > 1 - confidence:
            low = mid
        else:
            high = mid
    return high


def lower_bound(k, n, confidence=0.95):
    return 1.0 - upper_bound(n - k, n, confidence)


def undisturbed(otptool, root, seed):
    here = os.path.join(root, "u%d" % seed)
    there = os.path.join(root, "b%d" % seed)
    files = make_lot(otptool, here, seed)
    plain = lot_doc(otptool, files)
    grouped = lot_doc(otptool, files, ["--group-by", "2-3"])
    baseline_json = os.path.join(root, "b%d.json" % seed)
    with open(baseline_json, "w") as f:
        json.dump(lot_doc(otptool, make_lot(otptool, there, seed + BASELINE_SEED_OFFSET)), f)
    against = lot_doc(otptool, files, ["--baseline", baseline_json])
    for path in (here, there, baseline_json):
        shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else os.remove(path)
    untrusted = [v["value"] for v in plain["process"]["capability"]["values"] if not v["expected_ppm_trusted"]]
    return {"plain": flagged(plain), "group_by": flagged(grouped), "baseline": flagged(against), "untrusted": untrusted,
            "reasons": [r for d in (plain, grouped, against) for r in d["verdict"]["reasons"]
                        if r.startswith(("trend:", "group ", "baseline:", "capability of"))]}


def shifted(otptool, root, seed, value, delta):
    here = os.path.join(root, "s%d-%s-%g" % (seed, value, delta))
    files = make_lot(otptool, here, seed, ["--shift-station", "%s:%s=%r" % (SHIFTED_STATION, value, delta)])
    doc = lot_doc(otptool, files, ["--group-by", "2-3"])
    shutil.rmtree(here, ignore_errors=True)
    named = others = False
    for g in doc["process"]["groups"]["list"]:
        hit = any(f.startswith(value + " ") for f in g["findings"])
        if g["key"] == SHIFTED_STATION:
            named = hit
        else:
            others = others or hit
    return named, others


def rate(label, k, n, bound):
    b = upper_bound(k, n) if bound == "upper" else lower_bound(k, n)
    print("  %-58s %4d of %d = %6.2f %%  (95 %% %s bound %.2f %%)" % (label, k, n, 100 * k / n, bound, 100 * b))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("otptool")
    ap.add_argument("--lots", type=int, default=300)
    ap.add_argument("--first-seed", type=int, default=1001)
    ap.add_argument("--jobs", type=int, default=15)
    ap.add_argument("--dir", default="/tmp/lot-trends")
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    seeds = range(a.first_seed, a.first_seed + a.lots)
    # The yardstick in each value's units, from one undisturbed lot.
    probe = lot_doc(a.otptool, make_lot(a.otptool, os.path.join(a.dir, "probe"), a.first_seed), ["--group-by", "2-3"])
    groups = probe["process"]["groups"]
    threshold = groups["shift_threshold"]
    sigma = {v: groups["sigma_within"][v] for v in SHIFTED_VALUES}
    shutil.rmtree(os.path.join(a.dir, "probe"), ignore_errors=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        calm = list(pool.map(lambda s: undisturbed(a.otptool, a.dir, s), seeds))
        moved = {}
        for value in SHIFTED_VALUES:
            for factor in FACTORS:
                delta = factor * threshold * sigma[value]
                moved[(value, factor)] = (delta, list(pool.map(lambda s: shifted(a.otptool, a.dir, s, value, delta), seeds)))

    print("undisturbed lots (sample-lot --count 1300 --days 13 --no-faults, seeds %d-%d):" % (seeds[0], seeds[-1]))
    rate("verdict flagged, plain", sum(c["plain"] for c in calm), a.lots, "upper")
    rate("verdict flagged, --group-by 2-3", sum(c["group_by"] for c in calm), a.lots, "upper")
    rate("verdict flagged, --baseline another undisturbed lot", sum(c["baseline"] for c in calm), a.lots, "upper")
    for seed, c in zip(seeds, calm):
        for r in c["reasons"]:
            print("    seed %d: %s" % (seed, r))
    print("  expected ppm marked not trustworthy (Anderson-Darling p < 0.001), plain:")
    for value in ("signed_deviation_rg", "signed_deviation_bg", "af_stroke"):
        print("    %-22s %4d of %d lots" % (value, sum(value in c["untrusted"] for c in calm), a.lots))
    print("station %s shifted, --group-by 2-3 (default --group-shift %g sigma-hat within stations):" %
          (SHIFTED_STATION, threshold))
    for (value, factor), (delta, results) in moved.items():
        label = "%s by %gx (%.4g, %.3g sigma-hat): station named" % (value, factor, delta, delta / sigma[value])
        rate(label, sum(n for n, _ in results), a.lots, "lower" if factor > 1 else "upper")
        print("    another station named for %s: %d of %d" % (value, sum(o for _, o in results), a.lots))

    files = make_lot(a.otptool, os.path.join(a.dir, "drift"), a.first_seed, ["--drift", "wb_rg=0.000391"])
    doc = lot_doc(a.otptool, files)
    drifts = [f for f in doc["process"]["chart_verdict"]["findings"] if f["kind"] == "drift"]
    print("drift of +0.4 r/g word a day (seed %d): %s" % (
        a.first_seed, ", ".join("%s %s t %.3g" % (f["value"], f["chart"], f["statistic"]) for f in drifts) or "not found"))
    shutil.rmtree(a.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
