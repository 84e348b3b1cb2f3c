#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Lots judged against the history (`otptool lot --against`), measured on
sequences of sample lots whose means vary from lot to lot.

Every key value that sample-lot can move is shifted in each lot by a draw
from a between-lot spread of SPREAD module sigmas (the module sigmas are
measured on a first lot). Each sequence records REFERENCE such lots, accepts
them and names them a reference set, then judges lots against it:

  false alarms  LOTS lots per sequence drawn from the same spread: the share
                of lots flagged (exit status 1), with its 95 % upper bound
                (Clopper-Pearson);
  detection     5 lots with r/g moved by a further 1.5 between-lot sigma from
                the first on, on a copy of a reference: the share of
                sequences in which a check about wb_rg names one of them;
  0.48 sigma    the lot of sample-lot --shift wb_rg=0.004 against a reference
                of REFERENCE undisturbed lots (no shift): the share flagged;
  trend cost    `history trend` over 1,000 recorded lots against `lot` on one
                10,000-module lot, each the median of 3 runs.

Sequences run in parallel, one process each.

    /usr/bin/python3 bench/lot_history_against.py --otptool build/host/tools/otptool/otptool \
        [--sequences 30] [--lots 100] [--detection 105] [--jobs 15] [--seed 1]
"""
import argparse
import json
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

from scipy.stats import beta

SHIFTABLE = ["wb_rg", "wb_bg", "af_infinity_read", "af_macro_read", "lsc_r_falloff", "lsc_gr_falloff",
             "lsc_gb_falloff", "lsc_b_falloff"]
EPOCH = "1798761600"
OTPTOOL = None
SPREAD = 0.25     # between-lot sigma, in module sigmas
REFERENCE = 30    # lots in a reference set, as many as the between-lot charts need
MODULES = 400     # per lot, over 4 days


def run(*args):
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    return subprocess.run([OTPTOOL, *args], capture_output=True, env=env)


def make_lot(folder, seed, shifts, count=MODULES):
    args = ["sample-lot", folder, "--no-faults", "--seed", str(seed), "--count", str(count)]
    for value, delta in shifts.items():
        args += ["--shift", f"{value}={delta:.6g}"]
    out = run(*args)
    assert out.returncode == 0, out.stderr
    return os.path.join(folder, "files.txt")


def judge(work, store, name, seed, shifts, against):
    """Records one lot; returns (exit status, ids of the checks flagged)."""
    files = make_lot(os.path.join(work, name), seed, shifts)
    args = ["lot", "--files-from", files, "--history", store, "--lot-name", name, "--json"]
    if against:
        args += ["--against", against]
    out = run(*args)
    shutil.rmtree(os.path.join(work, name))
    assert out.returncode in (0, 1), out.stderr
    flagged = [c["id"] for c in json.loads(out.stdout)["verdict"]["checks"] if c["outcome"] == "flag"]
    return out.returncode, flagged


def drawn(rng, sigmas, scale=SPREAD):
    return {v: rng.gauss(0, scale * sigmas[v]) for v in SHIFTABLE}


def record_reference(work, store, rng, sigmas, scale):
    names = []
    for i in range(REFERENCE):
        name = f"ref{i}"
        status, _ = judge(work, store, name, rng.randrange(1 << 30), drawn(rng, sigmas, scale), None)
        assert run("history", "dispose", store, name, "accept", "--reason", "bench").returncode == 0
        names.append(name)
    assert run("history", "reference", store, "--set", "ref", "--lots", ",".join(names)).returncode == 0


def false_alarm_sequence(task):
    seed, lots, sigmas, work = task
    rng = random.Random(seed)
    folder = tempfile.mkdtemp(dir=work)
    store = os.path.join(folder, "h.sqlite")
    record_reference(folder, store, rng, sigmas, SPREAD)
    # The reference alone, for the detection sequences.
    with sqlite3.connect(store) as source, sqlite3.connect(os.path.join(folder, "reference.sqlite")) as copy:
        source.backup(copy)
    results = [judge(folder, store, f"lot{i}", rng.randrange(1 << 30), drawn(rng, sigmas), "ref") for i in range(lots)]
    return folder, results


def detection_sequence(task):
    seed, sigmas, reference_store, work = task
    rng = random.Random(seed)
    folder = tempfile.mkdtemp(dir=work)
    store = os.path.join(folder, "h.sqlite")
    shutil.copyfile(reference_store, store)
    for i in range(5):
        shifts = drawn(rng, sigmas)
        shifts["wb_rg"] += 1.5 * SPREAD * sigmas["wb_rg"]
        _, flagged = judge(folder, store, f"moved{i}", rng.randrange(1 << 30), shifts, "ref")
        if any(":wb_rg" in c for c in flagged):
            shutil.rmtree(folder)
            return i + 1
    shutil.rmtree(folder)
    return None


def shifted_lot(task):
    seed, sigmas, work = task
    rng = random.Random(seed)
    folder = tempfile.mkdtemp(dir=work)
    store = os.path.join(folder, "h.sqlite")
    record_reference(folder, store, rng, sigmas, 0)
    status, flagged = judge(folder, store, "shifted", rng.randrange(1 << 30), {"wb_rg": 0.004}, "ref")
    alone = run("lot", "--files-from", make_lot(os.path.join(folder, "again"), seed, {"wb_rg": 0.004}), "--json")
    shutil.rmtree(folder)
    return status, flagged, alone.returncode


def record_many(task):
    store, files, first, count = task
    for i in range(first, first + count):
        out = run("lot", "--files-from", files, "--history", store, "--lot-name", f"t{i}")
        assert out.returncode in (0, 1), out.stderr
        if i < REFERENCE:
            run("history", "dispose", store, f"t{i}", "accept", "--reason", "bench")


def median_seconds(*args, repeat=3):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        out = run(*args)
        times.append(time.perf_counter() - start)
        assert out.returncode in (0, 1), out.stderr
    return statistics.median(times)


def upper_bound(flags, n, confidence=0.95):
    return 1.0 if flags == n else beta.ppf(confidence, flags + 1, n - flags)


def main():
    global OTPTOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    parser.add_argument("--sequences", type=int, default=30)
    parser.add_argument("--lots", type=int, default=100)
    parser.add_argument("--detection", type=int, default=105)
    parser.add_argument("--shifted", type=int, default=30)
    parser.add_argument("--jobs", type=int, default=15)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--skip-cost", action="store_true")
    a = parser.parse_args()
    OTPTOOL = os.path.abspath(a.otptool)
    work = tempfile.mkdtemp(prefix="otptool-against-bench-")
    try:
        files = make_lot(os.path.join(work, "first"), a.seed, {})
        doc = json.loads(run("lot", "--files-from", files, "--json").stdout)
        sigmas = {v: doc["process"]["values"][v]["sd"] for v in SHIFTABLE}
        print("module sigmas:", ", ".join(f"{v} {s:.4g}" for v, s in sigmas.items()))
        print(f"between-lot sigma: {SPREAD} module sigma; reference sets of {REFERENCE} lots of {MODULES} modules")

        with ProcessPoolExecutor(a.jobs) as pool:
            started = time.perf_counter()
            sequences = list(pool.map(false_alarm_sequence,
                                      [(a.seed * 1000 + s, a.lots, sigmas, work) for s in range(a.sequences)]))
            lots = [r for _, results in sequences for r in results]
            flags = sum(1 for status, _ in lots if status == 1)
            kinds = {}
            for _, flagged in lots:
                for c in flagged:
                    kind = c.split(":")[0] + (":" + c.split(":")[-1] if c.startswith("between_lots") else "")
                    kinds[kind] = kinds.get(kind, 0) + 1
            print(f"false alarms: {flags} of {len(lots)} lots flagged ({100 * flags / len(lots):.2f} %, 95 % upper "
                  f"bound {100 * upper_bound(flags, len(lots)):.2f} %) over {a.sequences} sequences of {a.lots} lots; "
                  f"by check: {kinds or 'none'} ({time.perf_counter() - started:.0f} s)")

            started = time.perf_counter()
            references = [os.path.join(folder, "reference.sqlite") for folder, _ in sequences]
            found = list(pool.map(detection_sequence,
                                  [(a.seed * 7000 + s, sigmas, references[s % len(references)], work)
                                   for s in range(a.detection)]))
            within = sum(1 for f in found if f is not None)
            by_lot = [sum(1 for f in found if f is not None and f <= k) for k in range(1, 6)]
            print(f"detection of a sustained 1.5 between-lot sigma shift of wb_rg: named within 5 lots in {within} of "
                  f"{len(found)} sequences ({100 * within / len(found):.1f} %); by lot 1..5: {by_lot} "
                  f"({time.perf_counter() - started:.0f} s)")

            started = time.perf_counter()
            shifted = list(pool.map(shifted_lot, [(a.seed * 9000 + s, sigmas, work) for s in range(a.shifted)]))
            flagged = sum(1 for status, _, _ in shifted if status == 1)
            named = sum(1 for _, f, _ in shifted if "chart_point:wb_rg:x_bar" in f)
            alone = sum(1 for _, _, s in shifted if s == 1)
            print(f"0.48 sigma lot (--shift wb_rg=0.004) against {REFERENCE} undisturbed lots: flagged {flagged} of "
                  f"{len(shifted)}, by the wb_rg X-bar points {named}; judged alone (own Phase I limits) flagged "
                  f"{alone} of {len(shifted)} ({time.perf_counter() - started:.0f} s)")

            if not a.skip_cost:
                store = os.path.join(work, "thousand.sqlite")
                files = make_lot(os.path.join(work, "one"), a.seed, {})
                run("lot", "--files-from", files, "--history", store, "--lot-name", "t-first")
                list(pool.map(record_many, [(store, files, k * 1000 // a.jobs, (k + 1) * 1000 // a.jobs - k * 1000 // a.jobs)
                                            for k in range(a.jobs)]))
                big = make_lot(os.path.join(work, "big"), a.seed, {}, count=10000)
                trend = median_seconds("history", "trend", store, "wb_rg", "--json")
                lot = median_seconds("lot", "--files-from", big, "--json")
                lots_in = json.loads(run("history", "list", store, "--json").stdout)["lots"]
                print(f"history trend over {len(lots_in)} recorded lots: {trend:.3f} s; lot on one 10,000-module lot: "
                      f"{lot:.3f} s (medians of 3)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
