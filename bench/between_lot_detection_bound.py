#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The most any between-lot scheme can detect under the lot-wide false-alarm
rate: an upper bound on P(a sustained shift is named within W lots).

Take any scheme that judges lot after lot and whose false-alarm rate is at
most a per lot while the process is in control. "It signals on one of the
lots 1..W" is then a test of "no shift in those lots", and by the union
bound its size is at most W a. Give the scheme every advantage: the
in-control means and sigmas of the K charted key values known exactly (no
reference lots to estimate them from), the lot where the shift starts known,
and one lot mean per value and lot as the data (for a shift that moves every
module of a lot alike with the variances known, the lot mean carries all of
it). The lots before 1 have the same law with and without the shift, so they
add nothing. What remains: K independent standard normals zⱼ, each the
standardised mean of a value's W lot means, one of which (j, either side) is
moved by δ = s √W when the shift is s between-lot σ.

The scheme must detect each of the 2K alternatives; its least power over
them is at most its average power, and the average power of a test of size
W a is at most that of the most powerful test of H0 against the even
mixture of the alternatives. By the Neyman–Pearson lemma that test rejects
for large values of the likelihood ratio

    Λ(z) = (1 / 2K) Σⱼ [exp(δ zⱼ − δ² / 2) + exp(−δ zⱼ − δ² / 2)]

(E. L. Lehmann and J. P. Romano, Testing Statistical Hypotheses, 3rd ed.,
2005: the lemma is Theorem 3.2.1; that the least power over a set of
alternatives is at most the power against a mixture of them, ch. 8). Its
critical value and power are taken by simulation, so the figures carry a
sampling error of about ±0.001 at the default draws.

    /usr/bin/python3 bench/between_lot_detection_bound.py [--draws 2000000]
"""
import argparse

import numpy as np


def bound(keys, shift, window, rate, draws, rng):
    delta = shift * np.sqrt(window)

    def ratio(z):
        return np.mean(np.exp(delta * z - delta * delta / 2) + np.exp(-delta * z - delta * delta / 2), axis=1) / 2

    critical = np.quantile(ratio(rng.standard_normal((draws, keys))), 1 - window * rate)
    shifted = rng.standard_normal((draws, keys))
    shifted[:, 0] += delta
    return float(np.mean(ratio(shifted) > critical))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--draws", type=int, default=2_000_000)
    parser.add_argument("--seed", type=int, default=20270101)
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    shift, window, rate = 1.5, 5, 0.01
    print(f"sustained shift of {shift} between-lot sigma, named within {window} lots, "
          f"lot-wide false-alarm rate {rate:.0%} per lot (a test of size {window * rate:.0%}),")
    print("in-control means and sigmas known, the lot the shift starts at known:")
    for keys in (9, 8, 1):
        print(f"  {keys} charted key value{'s' if keys > 1 else ''}: at most "
              f"{bound(keys, shift, window, rate, args.draws, rng):.3f}")


if __name__ == "__main__":
    main()
