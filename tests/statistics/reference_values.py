#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The figures written into the statistics tests, computed once with SciPy and
mpmath (Debian's python3-scipy, python3-mpmath) from the definitions, apart
from the code under test. The suite does not run this; it is kept so that a
figure can be traced to how it was obtained. Prints each figure to 17
significant digits."""
import math

import mpmath
import numpy as np
from scipy import stats

mpmath.mp.dps = 40


def show(name, value):
    print(f"{name} = {float(value):.17g}")


def c4(n):
    n = mpmath.mpf(n)
    return mpmath.sqrt(2 / (n - 1)) * mpmath.gamma(n / 2) / mpmath.gamma((n - 1) / 2)


print("# c4")
for n in (2, 3, 4, 5, 10, 25, 100, 1000, 10**6):
    show(f"c4({n})", c4(n))

print("# S chart factors B5 = c4 - 3 sqrt(1 - c4^2), B6 = c4 + 3 sqrt(1 - c4^2)")
for n in (4, 10, 25, 100000):
    c = c4(n)
    show(f"B5({n})", c - 3 * mpmath.sqrt(1 - c * c))
    show(f"B6({n})", c + 3 * mpmath.sqrt(1 - c * c))

print("# capability data set")
groups = [
    [10.2, 9.8, 10.1, 10.0, 9.9],
    [10.3, 10.1, 10.4, 10.0, 10.2],
    [9.7, 9.9, 9.8, 10.0, 9.6],
    [10.0, 10.1, 9.9, 10.2, 10.0],
    [10.5, 10.2, 10.3, 10.4, 10.1],
    [9.9, 10.0, 9.8, 10.1, 9.7],
]
lower, upper = 9.65, 10.9
allv = np.array([v for g in groups for v in g])
d = sum(len(g) - 1 for g in groups)
sp = math.sqrt(sum((len(g) - 1) * np.var(g, ddof=1) for g in groups) / d)
sigma_w = sp / float(c4(d + 1))
sigma_o = np.std(allv, ddof=1)
mu = allv.mean()
show("mean", mu)
show("s_p", sp)
show("c4(d+1)", c4(d + 1))
show("sigma_within", sigma_w)
show("sigma_overall", sigma_o)
show("Cp", (upper - lower) / (6 * sigma_w))
show("Cpk", min(upper - mu, mu - lower) / (3 * sigma_w))
show("Pp", (upper - lower) / (6 * sigma_o))
show("Ppk", min(upper - mu, mu - lower) / (3 * sigma_o))
show("Cpk upper only", (upper - mu) / (3 * sigma_w))
show("Ppk upper only", (upper - mu) / (3 * sigma_o))
show("ppm below within", 1e6 * stats.norm.cdf((lower - mu) / sigma_w))
show("ppm above within", 1e6 * stats.norm.sf((upper - mu) / sigma_w))
show("ppm below overall", 1e6 * stats.norm.cdf((lower - mu) / sigma_o))
show("ppm above overall", 1e6 * stats.norm.sf((upper - mu) / sigma_o))
print("observed below", int((allv < lower).sum()), "above", int((allv > upper).sum()))
# The first four subgroups only: too few for Cp, Cpk; Pp, Ppk from their values.
four = np.array([v for g in groups[:4] for v in g])
show("four: Pp", (upper - lower) / (6 * np.std(four, ddof=1)))
show("four: Ppk", min(upper - four.mean(), four.mean() - lower) / (3 * np.std(four, ddof=1)))

print("# verdict")
m = 20 * 13
point_p = 0.005 / m
show("point_p(260)", point_p)
show("z*(260)", stats.norm.isf(point_p / 2))
show("S point n=10 s/sigma=2.2: chi2 sf", stats.chi2.sf(9 * 2.2**2, 9))
show("S point n=10 s/sigma=2.2: two-sided", 2 * stats.chi2.sf(9 * 2.2**2, 9))
show("S widened lower n=10 (260 points)", math.sqrt(stats.chi2.ppf(point_p / 2, 9) / 9))
show("S widened upper n=10 (260 points)", math.sqrt(stats.chi2.isf(point_p / 2, 9) / 9))
show("drift slope z", 0.05 * math.sqrt(100 * 182))
show("drift slope p", 2 * stats.norm.sf(0.05 * math.sqrt(100 * 182)))

print("# distributions")
for z in (-1.96, -3.0, 0.5, 6.0, 10.0):
    show(f"Phi({z})", stats.norm.cdf(z))
    show(f"Q({z})", stats.norm.sf(z))
for p in (0.025, 1e-6, 1e-12, 0.9):
    show(f"z upper({p})", stats.norm.isf(p))
for t, df in ((2.0, 5), (-1.3, 12.5), (4.5, 30), (2.5, 1e6), (-0.7, 3)):
    show(f"t cdf({t}, {df})", stats.t.cdf(t, df))
    show(f"t two-sided({t}, {df})", 2 * stats.t.sf(abs(t), df))
for f, d1, d2 in ((3.2, 4, 20), (0.25, 9, 14), (1.05, 99999, 99999), (20.0, 3, 7)):
    show(f"F cdf({f}, {d1}, {d2})", stats.f.cdf(f, d1, d2))
    show(f"F upper({f}, {d1}, {d2})", stats.f.sf(f, d1, d2))
for q, k in ((3.84, 1), (20.0, 9), (43.56, 9), (1.0e5 + 900, 1e5)):
    show(f"chi2 cdf({q}, {k})", stats.chi2.cdf(q, k))
    show(f"chi2 upper({q}, {k})", stats.chi2.sf(q, k))
for p, k in ((0.05, 9), (1e-6, 4), (0.5, 99)):
    show(f"chi2 quantile({p}, {k})", stats.chi2.ppf(p, k))
    show(f"chi2 upper quantile({p}, {k})", stats.chi2.isf(p, k))

print("# comparison tests")
show("z test 180/200 vs 776/800: z", (0.9 - 0.97) / math.sqrt(0.956 * 0.044 * (1 / 200 + 1 / 800)))
show("z test 180/200 vs 776/800: p", stats.norm.cdf((0.9 - 0.97) / math.sqrt(0.956 * 0.044 * (1 / 200 + 1 / 800))))
# Fisher, one-sided: failures of the first set larger than chance.
# rows: first, second; columns: failed, passed.
show("fisher 3 of 40 failed vs 2 of 960", stats.fisher_exact([[3, 37], [2, 958]], alternative="greater")[1])
show("fisher 1 of 4 passed vs 3 of 4", stats.fisher_exact([[3, 1], [1, 3]], alternative="greater")[1])
show("fisher 0 of 30 failed vs 5 of 1000", stats.fisher_exact([[0, 30], [5, 995]], alternative="greater")[1])
w = stats.ttest_ind_from_stats(20.0, 2.0, 10, 22.0, 4.0, 15, equal_var=False)
v1, v2 = 4.0 / 10, 16.0 / 15
show("welch t", w.statistic)
show("welch df", (v1 + v2) ** 2 / (v1**2 / 9 + v2**2 / 14))
show("welch p", w.pvalue)
w = stats.ttest_ind_from_stats(0.5523, 0.0081, 1300, 0.5516, 0.0079, 1250, equal_var=False)
v1, v2 = 0.0081**2 / 1300, 0.0079**2 / 1250
show("welch lots t", w.statistic)
show("welch lots df", (v1 + v2) ** 2 / (v1**2 / 1299 + v2**2 / 1249))
show("welch lots p", w.pvalue)
show("F test 2 (10) vs 4 (15) p", 2 * min(stats.f.cdf(0.25, 9, 14), stats.f.sf(0.25, 9, 14)))
show("F test 0.0095 (1300) vs 0.0080 (1250) p",
     2 * min(stats.f.cdf((0.0095 / 0.0080) ** 2, 1299, 1249), stats.f.sf((0.0095 / 0.0080) ** 2, 1299, 1249)))

print("# far tails and large degrees of freedom, by mpmath's quadrature and incomplete gamma")
d1 = d2 = mpmath.mpf(99999)
log_b = mpmath.log(mpmath.beta(d1 / 2, d2 / 2))


def f_density(x):
    return mpmath.exp((d1 / 2) * mpmath.log(d1 / d2) + (d1 / 2 - 1) * mpmath.log(x)
                      - ((d1 + d2) / 2) * mpmath.log(1 + d1 * x / d2) - log_b)


show("F upper(1.05, 99999, 99999)", mpmath.quad(f_density, [mpmath.mpf("1.05"), 1.06, 1.07, 1.1, 1.2, 2, mpmath.inf]))
df = mpmath.mpf(10**6)
log_c = mpmath.loggamma((df + 1) / 2) - mpmath.loggamma(df / 2) - mpmath.log(mpmath.sqrt(df * mpmath.pi))
show("t two-sided(2.5, 1e6)",
     2 * mpmath.quad(lambda x: mpmath.exp(log_c - (df + 1) / 2 * mpmath.log(1 + x * x / df)), [2.5, 3, 4, 6, 10, mpmath.inf]))
show("chi2 upper(43.56, 9)", mpmath.gammainc(mpmath.mpf(4.5), mpmath.mpf(43.56) / 2, mpmath.inf, regularized=True))
show("chi2 upper(100900, 1e5)", mpmath.gammainc(mpmath.mpf(50000), mpmath.mpf(50450), mpmath.inf, regularized=True))
show("2 P(Z > 4.28)", 2 * stats.norm.sf(4.28))
show("S point n=10 s/sigma=1.9: two-sided", 2 * stats.chi2.sf(9 * 1.9**2, 9))
show("S point n=10 s/sigma=0.1: two-sided", 2 * stats.chi2.cdf(9 * 0.1**2, 9))
c = c4(10)
show("S z n=10 sigma 1 s=2.2", (2.2 - c) / mpmath.sqrt(1 - c * c))
show("S z n=10 sigma 1 s=0.1", (0.1 - c) / mpmath.sqrt(1 - c * c))
show("S z n=10 sigma 2 s=3", (3 - 2 * c) / (2 * mpmath.sqrt(1 - c * c)))
c = c4(25)
show("S n=25 sigma 0.5: centre", 0.5 * c)
show("S n=25 sigma 0.5: lower", 0.5 * (c - 3 * mpmath.sqrt(1 - c * c)))
show("S n=25 sigma 0.5: upper", 0.5 * (c + 3 * mpmath.sqrt(1 - c * c)))
show("c4(6)", c4(6))
show("lot basis sigma: sqrt(10/3) / c4(4)", mpmath.sqrt(mpmath.mpf(10) / 3) / c4(4))
show("drift slope 0.02: z", 0.02 * math.sqrt(18200))
show("drift slope 0.02: p", 2 * stats.norm.sf(0.02 * math.sqrt(18200)))
print("# binomial bounds of the false-alarm tests: the smallest c with P(X > c) < 0.001 at a 1 % rate")
for lots in (2000, 1000):
    c = 0
    while stats.binom.sf(c, lots, 0.01) >= 0.001:
        c += 1
    print(f"{lots} lots: {c} (P(X > {c}) = {stats.binom.sf(c, lots, 0.01):.5f})")

print("# far tails and quantiles for one, two and three degrees of freedom, p down to 1e-300")
# SciPy 1.10 is off out there (it clamps t quantiles at 1e100, returns inf for
# F upper quantiles that exist, and is 1e-9 off for the t quantile at one
# degree and p = 1e-3), so these solve mpmath's incomplete beta and gamma at
# 80 digits, halving an interval in the logarithm; one and two degrees of t
# agree with cot(pi p / 2) and sqrt(2 (1 - p)^2 / (p (2 - p))).
mpmath.mp.dps = 80
M = mpmath.mpf


def falling_root(f, target, lo, hi):
    """The x = e^u, u in [lo, hi], at which the falling f reaches target."""
    goal = mpmath.log(target)
    for _ in range(400):
        mid = (lo + hi) / 2
        if mpmath.log(f(mpmath.exp(mid))) > goal:
            lo = mid
        else:
            hi = mid
    return mpmath.exp((lo + hi) / 2)


def t_two_sided(t, df):
    return mpmath.betainc(M(df) / 2, M(1) / 2, 0, M(df) / (df + M(t) ** 2), regularized=True)


def f_upper(f, d1, d2):
    return mpmath.betainc(M(d2) / 2, M(d1) / 2, 0, M(d2) / (d2 + d1 * M(f)), regularized=True)


def f_lower(f, d1, d2):
    return mpmath.betainc(M(d1) / 2, M(d2) / 2, 0, d1 * M(f) / (d2 + d1 * M(f)), regularized=True)


def chi2_lower(q, k):
    return mpmath.gammainc(M(k) / 2, 0, M(q) / 2, regularized=True)


def chi2_upper(q, k):
    return mpmath.gammainc(M(k) / 2, M(q) / 2, mpmath.inf, regularized=True)


for df in (1, 2, 3):
    for p in (1e-3, 1e-8, 1e-9, 1e-100, 1e-300):
        show(f"t two-sided quantile({p:g}, {df})", falling_root(lambda t: t_two_sided(t, df), M(p), M(-10), M(1000)))
for t, df in ((1e12, 1), (1e299, 1), (1e150, 2), (1e100, 3), (1e6, 3)):
    show(f"t two-sided({t:g}, {df})", t_two_sided(t, df))
for p, d1, d2 in ((1e-8, 3, 1), (1e-100, 1, 2), (1e-300, 2, 3), (1e-100, 3, 2), (1e-150, 1, 1)):
    show(f"F upper quantile({p:g}, {d1}, {d2})", falling_root(lambda f: f_upper(f, d1, d2), M(p), M(-10), M(2000)))
for p, d1, d2 in ((1e-100, 1, 3), (1e-300, 2, 2), (1e-10, 3, 1)):
    show(f"F quantile({p:g}, {d1}, {d2})", 1 / falling_root(lambda g: f_lower(1 / g, d1, d2), M(p), M(-10), M(2000)))
for f, d1, d2 in ((1e200, 3, 1), (1e100, 2, 3)):
    show(f"F upper({f:g}, {d1}, {d2})", f_upper(f, d1, d2))
for k in (1, 2, 3):
    for p in (1e-8, 1e-100, 1e-300):
        show(f"chi2 quantile({p:g}, {k})", 1 / falling_root(lambda g: chi2_lower(1 / g, k), M(p), M(-10), M(2000)))
        show(f"chi2 upper quantile({p:g}, {k})", falling_root(lambda q: chi2_upper(q, k), M(p), M(-10), M(10)))
for q, k in ((1300, 1), (1360, 2), (1380, 3)):
    show(f"chi2 upper({q}, {k})", chi2_upper(q, k))
for p in (1e-100, 1e-300):
    show(f"normal upper quantile({p:g})", falling_root(lambda z: mpmath.erfc(z / mpmath.sqrt(2)) / 2, M(p), M(-5), M(4)))
