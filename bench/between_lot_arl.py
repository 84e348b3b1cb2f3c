#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Average run lengths of the between-lot EWMA and CUSUM charts, and the
parameters otptool uses.

Each chart takes one point per lot: a key value's lot mean, standardised by
the reference lots' mean and standard deviation of their lot means. The run
length is the number of lots until the chart signals.

The ARLs are computed by the Markov-chain method:
  - two-sided tabular CUSUM (C+ = max(0, C+ + z - k), C- likewise, signal
    beyond h): D. Brook and D. A. Evans, "An approach to the probability
    distribution of cusum run length", Biometrika 59(3), 1972, 539-549.
    Each side's chain: state 0 at C = 0 and states of width 2h / (2m - 1)
    up to h; the two sides combine as 1/ARL = 1/ARL+ + 1/ARL-, as the
    published two-sided figures are taken (the h = 5 point is reproduced).
  - EWMA with asymptotic limits +-L sqrt(lambda / (2 - lambda)) started at 0:
    J. M. Lucas and M. S. Saccucci, "Exponentially weighted moving average
    control schemes: properties and enhancements", Technometrics 32(1),
    1990, 1-12. The interval between the limits in m states, the statistic
    at each state's midpoint.
The detection within 5 lots, P(RL <= 5), of a sustained shift from the first
lot on is simulated on both sides at once.

First the published points (Montgomery, Introduction to Statistical
Quality Control, ch. 9: CUSUM k = 1/2, h = 5 gives ARL0 465; EWMA
lambda = 0.2, L = 2.962 gives ARL0 500), then the parameters whose ARL0
meets the lot-wide budget: the between-lot charts get half of the lot's
1 % false-alarm rate (the Shewhart verdict the other half), over 9 key
values x 2 charts, so ARL0 >= 18 / 0.005 = 3600 per chart.

With μ0 and σ known that is CUSUM k 0.75 h 4.852 or EWMA λ 0.3 L 3.602. But
they are estimated from the reference lots' means, and a σ̂ that happens
to come out low raises the alarm rate far more than a high one lowers it:
with 10 reference lots and h 5 the rate averaged over the estimates is
about 1/100 per chart. The parameters are therefore chosen so that the
per-lot rate averaged over the estimates from 30 reference lots, E[1/ARL],
is at most 1/3600; with more reference lots it is lower.

    /usr/bin/python3 bench/between_lot_arl.py [--states 400] [--sequences 400000]
"""
import argparse

import numpy as np
from scipy.optimize import brentq
from numpy.polynomial.hermite_e import hermegauss
from scipy.special import gamma, roots_genlaguerre
from scipy.stats import norm

KEY_VALUES = 9
CHARTS_PER_VALUE = 2
BETWEEN_LOT_RATE = 0.005
REFERENCE_LOTS = 30
CHOSEN_CUSUM = ("cusum", 1.0, 5.518)
CHOSEN_EWMA = ("ewma", 0.3, 4.394)


def cusum_one_sided_arl(k, h, shift, states, scale=1.0):
    w = 2.0 * h / (2 * states - 1)
    centres = np.arange(states) * w
    # From state i to state j (j >= 1): C lands in (j w - w/2, j w + w/2].
    upper = centres[None, :] + w / 2 - centres[:, None] + k - shift
    lower = centres[None, :] - w / 2 - centres[:, None] + k - shift
    r = norm.cdf(upper / scale) - norm.cdf(lower / scale)
    r[:, 0] = norm.cdf((w / 2 - centres + k - shift) / scale)
    arl = np.linalg.solve(np.eye(states) - r, np.ones(states))
    return arl[0]


def cusum_arl(k, h, shift, states, scale=1.0):
    up = cusum_one_sided_arl(k, h, shift, states, scale)
    down = cusum_one_sided_arl(k, h, -shift, states, scale)
    return 1.0 / (1.0 / up + 1.0 / down)


def ewma_arl(lam, width, shift, states, scale=1.0):
    limit = width * np.sqrt(lam / (2 - lam))
    w = 2 * limit / states
    mids = -limit + w * (np.arange(states) + 0.5)
    start = (1 - lam) * mids[:, None]
    r = (norm.cdf(((mids[None, :] + w / 2 - start) / lam - shift) / scale)
         - norm.cdf(((mids[None, :] - w / 2 - start) / lam - shift) / scale))
    arl = np.linalg.solve(np.eye(states) - r, np.ones(states))
    return arl[states // 2]  # an odd count of states: the middle one is centred on 0


def rate_with_estimates(chart, shift, reference, states):
    """The per-lot alarm rate, E[1 / ARL], when μ0 and σ are estimated from
    `reference` lot means: the chart sees y = (z - d) / r with d ~ N(0, 1/R)
    and r² ~ χ²(R - 1) / (R - 1) (Jones, Champ and Rigdon, Technometrics
    43(2), 2001, take the ARL over these the same way). Gauss-Hermite nodes
    for d and generalised Gauss-Laguerre nodes for r² / 2 · (R - 1)."""
    x, wx = hermegauss(12)
    wx = wx / np.sqrt(2 * np.pi)
    a = (reference - 1) / 2 - 1
    u, wu = roots_genlaguerre(32, a)
    wu = wu / gamma(a + 1)
    total = 0.0
    for d, pd in zip(x / np.sqrt(reference), wx):
        for uu, pu in zip(u, wu):
            r = np.sqrt(2 * uu / (reference - 1))
            if chart[0] == "cusum":
                arl = cusum_arl(chart[1], chart[2], (shift - d) / r, states, 1 / r)
            else:
                arl = ewma_arl(chart[1], chart[2], (shift - d) / r, states, 1 / r)
            total += pd * pu / arl
    return total


def simulated_within(chart, shift, sequences, lots, rng, reference=None):
    z = rng.standard_normal((sequences, lots)) + shift
    if reference:
        d = rng.standard_normal((sequences, 1)) / np.sqrt(reference)
        r = np.sqrt(rng.chisquare(reference - 1, (sequences, 1)) / (reference - 1))
        z = (z - d) / r
    signalled = np.zeros(sequences, dtype=bool)
    if chart[0] == "cusum":
        _, k, h = chart
        hi = np.zeros(sequences)
        lo = np.zeros(sequences)
        for t in range(lots):
            hi = np.maximum(0, hi + z[:, t] - k)
            lo = np.maximum(0, lo - z[:, t] - k)
            signalled |= (hi > h) | (lo > h)
    else:
        _, lam, width = chart
        limit = width * np.sqrt(lam / (2 - lam))
        e = np.zeros(sequences)
        for t in range(lots):
            e = lam * z[:, t] + (1 - lam) * e
            signalled |= np.abs(e) > limit
    return signalled.mean()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--states", type=int, default=401)
    parser.add_argument("--sequences", type=int, default=400000)
    parser.add_argument("--seed", type=int, default=1)
    a = parser.parse_args()
    rng = np.random.default_rng(a.seed)
    target = KEY_VALUES * CHARTS_PER_VALUE / BETWEEN_LOT_RATE

    print("Published points (Montgomery ch. 9)")
    print(f"  CUSUM k 0.5 h 5      ARL0 {cusum_arl(0.5, 5, 0, a.states):8.1f}   (published 465)")
    print(f"  EWMA lambda 0.2 L 2.962  ARL0 {ewma_arl(0.2, 2.962, 0, a.states):8.1f}   (published 500)")
    print()
    print(f"Target ARL0 per chart: {KEY_VALUES} x {CHARTS_PER_VALUE} charts at {BETWEEN_LOT_RATE:.3%} per lot: {target:.0f}")
    print("  chart                  ARL0      ARL at 1.5 sigma   P(RL <= 5) at 1.5 sigma (simulated)")
    for k in (0.5, 0.75, 1.0):
        h = brentq(lambda h: cusum_arl(k, h, 0, a.states) - target, 2, 15, xtol=1e-6)
        p = simulated_within(("cusum", k, h), 1.5, a.sequences, 5, rng)
        print(f"  CUSUM k {k:4.2f} h {h:6.3f}  {cusum_arl(k, h, 0, a.states):8.1f}  {cusum_arl(k, h, 1.5, a.states):8.2f}"
              f"           {p:.3f}")
    for lam in (0.1, 0.2, 0.3, 0.4, 0.5):
        width = brentq(lambda L: ewma_arl(lam, L, 0, a.states) - target, 2, 5, xtol=1e-6)
        p = simulated_within(("ewma", lam, width), 1.5, a.sequences, 5, rng)
        print(f"  EWMA lambda {lam:3.1f} L {width:6.3f}  {ewma_arl(lam, width, 0, a.states):8.1f}"
              f"  {ewma_arl(lam, width, 1.5, a.states):8.2f}           {p:.3f}")
    print()
    per_chart = BETWEEN_LOT_RATE / (KEY_VALUES * CHARTS_PER_VALUE)
    print(f"With mu0 and sigma estimated from {REFERENCE_LOTS} reference lots: per-lot rate per chart E[1/ARL] at most "
          f"{per_chart:.3g} (1/{1 / per_chart:.0f})")
    print("  chart                  E[1/ARL]    P(RL <= 5) at 1.5 sigma (simulated, estimates drawn per sequence)")
    for k in (0.5, 0.75, 1.0):
        h = brentq(lambda h: rate_with_estimates(("cusum", k, h), 0, REFERENCE_LOTS, 151) - per_chart, 3, 30, xtol=1e-4)
        p = simulated_within(("cusum", k, h), 1.5, a.sequences, 5, rng, REFERENCE_LOTS)
        print(f"  CUSUM k {k:4.2f} h {h:6.3f}  1/{1 / rate_with_estimates(('cusum', k, h), 0, REFERENCE_LOTS, 151):.0f}"
              f"      {p:.3f}")
    for lam in (0.2, 0.3, 0.4):
        width = brentq(lambda L: rate_with_estimates(("ewma", lam, L), 0, REFERENCE_LOTS, 151) - per_chart, 2, 12,
                       xtol=1e-4)
        p = simulated_within(("ewma", lam, width), 1.5, a.sequences, 5, rng, REFERENCE_LOTS)
        print(f"  EWMA lambda {lam:3.1f} L {width:6.3f}  1/{1 / rate_with_estimates(('ewma', lam, width), 0, REFERENCE_LOTS, 151):.0f}"
              f"      {p:.3f}")

    print()
    print("Chosen (L and h rounded up to 3 decimals, so that the rate stays at or below the target)")
    for chart in (CHOSEN_CUSUM, CHOSEN_EWMA):
        arl0 = cusum_arl(*chart[1:], 0, a.states) if chart[0] == "cusum" else ewma_arl(*chart[1:], 0, a.states)
        rate = rate_with_estimates(chart, 0, REFERENCE_LOTS, 151)
        p = simulated_within(chart, 1.5, a.sequences, 5, rng, REFERENCE_LOTS)
        known = simulated_within(chart, 1.5, a.sequences, 5, rng)
        print(f"  {chart[0]} {chart[1]} {chart[2]}: ARL0 {arl0:.0f} with mu0 and sigma known; with them estimated from "
              f"{REFERENCE_LOTS} lots a rate of 1/{1 / rate:.0f} per lot, P(RL <= 5) at 1.5 sigma {p:.3f} "
              f"({known:.3f} with them known)")


if __name__ == "__main__":
    main()
