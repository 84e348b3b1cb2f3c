// SPDX-License-Identifier: Apache-2.0
// c4, the pooled within-subgroup sigma and the capability figures, on a data
// set of six subgroups of five whose figures were computed with NumPy and
// SciPy (reference_values.py), and c4 against its closed forms and the
// published table (Montgomery, Introduction to Statistical Quality Control,
// Appendix VI: 0.9400, 0.9727, 0.9896 for n = 5, 10, 25).
#include "statistics/capability.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "relative.h"

namespace tavik::otptool::statistics {
namespace {

using testing::within;

// c4 is the factor by which a sample standard deviation of n normal values falls short of sigma on
// average. The closed forms are held to 1e-15, about the limit of a double.
TEST(C4, ClosedFormsTableAndLargeCounts) {
    EXPECT_TRUE(within(c4(2), std::sqrt(2 / std::numbers::pi), 1e-15));
    EXPECT_TRUE(within(c4(3), std::sqrt(std::numbers::pi) / 2, 1e-15));
    EXPECT_TRUE(within(c4(4), 2 * std::sqrt(2 / (3 * std::numbers::pi)), 1e-15));
    // The table has four decimals, so the tolerance is half a unit of the last: c4(5) = 0.9399856
    // lies 1.4e-5 from 0.9400.
    EXPECT_NEAR(c4(5), 0.9400, 5e-5);
    EXPECT_NEAR(c4(10), 0.9727, 5e-5);
    EXPECT_NEAR(c4(25), 0.9896, 5e-5);
    // Pairs of n and c4(n). Γ(n/2) taken on its own leaves the range of a double from n of about
    // 344, so the rows of 1000 and 1e6 fail if c4 divides two plain gamma values.
    const double cases[][2] = {
        {5, 0.93998560298662515},      {25, 0.98964037558570306},   {100, 0.99747797607126354},
        {1000, 0.99974978110151325},   {1e6, 0.99999974999978125},
    };
    for (const auto& c : cases) EXPECT_TRUE(within(c4(c[0]), c[1], 1e-14)) << c[0];
}

// Six subgroups of five; limits 9.65 and 10.9, one value (9.6) below the lower.
const std::vector<std::vector<double>> kGroups = {
    {10.2, 9.8, 10.1, 10.0, 9.9},  {10.3, 10.1, 10.4, 10.0, 10.2}, {9.7, 9.9, 9.8, 10.0, 9.6},
    {10.0, 10.1, 9.9, 10.2, 10.0}, {10.5, 10.2, 10.3, 10.4, 10.1}, {9.9, 10.0, 9.8, 10.1, 9.7},
};

// One lot in the two forms assess_capability takes: every value in a row, and a summary of each
// subgroup. Both must come from the same measurements.
struct lot_data {
    std::vector<double> values;
    std::vector<summary> subgroups;
};
// Takes the first groups entries of kGroups. The index is not checked, so groups must not exceed
// 6.
lot_data lot_of(std::size_t groups) {
    lot_data d;
    for (std::size_t g = 0; g < groups; ++g) {
        d.values.insert(d.values.end(), kGroups[g].begin(), kGroups[g].end());
        d.subgroups.push_back(summarise(kGroups[g]));
    }
    return d;
}

// Each subgroup of five gives 4 degrees of freedom, 24 in all. The squared deviations within the
// subgroups sum to 0.552, so s_p = sqrt(0.552 / 24) = 0.15166.
TEST(PooledSigma, BiasCorrectedByC4OfTheDegreesPlusOne) {
    const lot_data d = lot_of(6);
    const std::optional<pooled_sigma> p = pool_within_subgroups(d.subgroups);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->d, 24u);
    EXPECT_EQ(p->subgroups, 6u);
    EXPECT_TRUE(within(p->pooled_sd, 0.15165750888103102, 1e-13));
    EXPECT_TRUE(within(p->sigma, 0.15324507025218623, 1e-13));  // s_p / c4(25)
}

// A single value has n - 1 = 0 degrees and no deviation from its own mean. The 42.0, far from the
// rest, would show at once if it leaked into sigma or into the subgroup count.
TEST(PooledSigma, SubgroupsOfOneAddNothingAndNoneOfTwoGiveNothing) {
    std::vector<summary> s = lot_of(6).subgroups;
    const std::vector<double> lone{42.0};
    s.push_back(summarise(lone));
    const std::optional<pooled_sigma> p = pool_within_subgroups(s);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->d, 24u);
    EXPECT_EQ(p->subgroups, 6u);
    EXPECT_TRUE(within(p->sigma, 0.15324507025218623, 1e-13));

    // With no degrees of freedom at all the pooled variance would be 0 / 0, so the result is
    // empty.
    const std::vector<summary> singles{summarise(lone), summarise(lone)};
    EXPECT_FALSE(pool_within_subgroups(singles));
}

TEST(Capability, TwoLimits) {
    const lot_data d = lot_of(6);
    const capability c = assess_capability(d.values, d.subgroups, {9.65, 10.9});
    EXPECT_EQ(c.n, 30u);
    EXPECT_TRUE(within(c.mean, 10.04, 1e-14));
    EXPECT_EQ(c.within_subgroups, 6u);
    ASSERT_TRUE(c.sigma_within.value && c.sigma_overall.value);
    EXPECT_TRUE(within(*c.sigma_within.value, 0.15324507025218623, 1e-13));
    // The overall sigma is the plain sample standard deviation of all 30 values, sqrt(1.412 / 29),
    // with no c4 correction. It exceeds the within sigma because the subgroup means differ.
    EXPECT_TRUE(within(*c.sigma_overall.value, 0.22065732521811685, 1e-13));
    ASSERT_TRUE(c.cp.value && c.cpk.value && c.pp.value && c.ppk.value);
    // Cp = (10.9 - 9.65) / (6 · 0.15325) = 1.359. Cpk takes the nearer limit, the lower: (10.04 -
    // 9.65) / (3 · 0.15325) = 0.848. Pp and Ppk are the same with the overall sigma.
    EXPECT_TRUE(within(*c.cp.value, 1.3594782069693443, 1e-13));
    EXPECT_TRUE(within(*c.cpk.value, 0.84831440114886825, 1e-13));
    EXPECT_TRUE(within(*c.pp.value, 0.94414872983436471, 1e-13));
    EXPECT_TRUE(within(*c.ppk.value, 0.58914880741664177, 1e-13));
    EXPECT_EQ(c.observed_below, 1u);
    EXPECT_EQ(c.observed_above, 0u);
    ASSERT_TRUE(c.from_within.below.value && c.from_within.above.value);
    // Expected parts per million from the normal tail: the lower limit lies 0.39 / 0.15325 = 2.545
    // sigma below the mean, a tail of 0.005465. The upper lies 5.61 sigma out, where a small error
    // in sigma is magnified, hence the wider tolerance.
    EXPECT_TRUE(within(*c.from_within.below.value, 5464.7756944748417, 1e-11));
    EXPECT_TRUE(within(*c.from_within.above.value, 0.01000434807188905, 1e-10));
    ASSERT_TRUE(c.from_overall.below.value && c.from_overall.above.value);
    EXPECT_TRUE(within(*c.from_overall.below.value, 38576.747156899066, 1e-11));
    EXPECT_TRUE(within(*c.from_overall.above.value, 48.606253458181101, 1e-11));
}

TEST(Capability, ObservedCountsOverAWiderPopulation) {
    // The figures of TwoLimits over its 30 values; the counts beyond over
    // those and two more that the figures leave out, one beyond each limit.
    const lot_data d = lot_of(6);
    // A copy, so that d.values keeps its 30 values. Were the two extras to reach the figures, the
    // mean would move from 10.04 to 10.053.
    std::vector<double> observed = d.values;
    observed.push_back(9.0);
    observed.push_back(11.5);
    const capability c = assess_capability(d.values, d.subgroups, {9.65, 10.9}, observed);
    EXPECT_EQ(c.n, 30u);
    EXPECT_TRUE(within(c.mean, 10.04, 1e-14));
    ASSERT_TRUE(c.cpk.value);
    EXPECT_TRUE(within(*c.cpk.value, 0.84831440114886825, 1e-13));
    EXPECT_EQ(c.observed_n, 32u);
    EXPECT_EQ(c.observed_below, 2u);
    EXPECT_EQ(c.observed_above, 1u);
}

TEST(Capability, OneLimitGivesOneSidedIndicesAndNoCpOrPp) {
    const lot_data d = lot_of(6);
    const capability c = assess_capability(d.values, d.subgroups, {std::nullopt, 10.9});
    EXPECT_FALSE(c.cp.value);
    EXPECT_EQ(c.cp.why, absence::one_limit);
    EXPECT_FALSE(c.pp.value);
    EXPECT_EQ(c.pp.why, absence::one_limit);
    ASSERT_TRUE(c.cpk.value && c.ppk.value);
    // Cpk now rests on the upper limit alone: (10.9 - 10.04) / (3 · 0.15325) = 1.871, more than
    // with both limits, where the lower was nearer.
    EXPECT_TRUE(within(*c.cpk.value, 1.8706420127898205, 1e-13));
    EXPECT_TRUE(within(*c.ppk.value, 1.2991486522520876, 1e-13));
    EXPECT_EQ(c.observed_below, 0u);  // no lower limit: nothing is below it
    EXPECT_EQ(c.from_within.below.why, absence::no_limit);
    ASSERT_TRUE(c.from_within.above.value);
    EXPECT_TRUE(within(*c.from_within.above.value, 0.01000434807188905, 1e-10));
}

TEST(Capability, FewerThanFiveSubgroupsLeaveCpAndCpkOutWithTheReason) {
    const lot_data d = lot_of(4);
    const capability c = assess_capability(d.values, d.subgroups, {9.65, 10.9});
    EXPECT_EQ(c.within_subgroups, 4u);
    EXPECT_TRUE(c.sigma_within.value);  // still shown
    // These four all rest on the within sigma, so they share one reason for being absent. Pp and
    // Ppk use the overall sigma and stay.
    for (const figure* f : {&c.cp, &c.cpk, &c.from_within.below, &c.from_within.above}) {
        EXPECT_FALSE(f->value);
        EXPECT_EQ(f->why, absence::few_subgroups);
    }
    EXPECT_STREQ(absence_text(c.cpk.why), "fewer than 5 subgroups of at least 2 modules");
    ASSERT_TRUE(c.pp.value && c.ppk.value);
    EXPECT_TRUE(within(*c.pp.value, 1.0430399918070936, 1e-13));
    EXPECT_TRUE(within(*c.ppk.value, 0.60079103528088496, 1e-13));
}

TEST(Capability, FiveSubgroupsOfTwoAreEnoughAndSinglesDoNotCount) {
    // Five pairs (each sd 1/sqrt(2)) and five single modules.
    std::vector<double> values;
    // Pairs and singles alternate here, which the erase below relies on.
    std::vector<summary> subgroups;
    for (int g = 0; g < 5; ++g) {
        const std::vector<double> pair{10.0 + g, 11.0 + g}, single{12.0};
        values.insert(values.end(), pair.begin(), pair.end());
        values.push_back(12.0);
        subgroups.push_back(summarise(pair));
        subgroups.push_back(summarise(single));
    }
    const capability c = assess_capability(values, subgroups, {0, 30});
    EXPECT_EQ(c.within_subgroups, 5u);
    ASSERT_TRUE(c.cp.value);
    // s_p = sqrt(1/2), σ̂ = s_p / c4(6) = 0.70710678 / 0.95153286; Cp = 30 / 6σ̂.
    EXPECT_TRUE(within(*c.cp.value, 30 / (6 * (std::sqrt(0.5) / 0.95153286194814459)), 1e-14));

    // Drops the first pair and its single. Eight summaries remain, so the reason appears only if
    // singles are left out of the count.
    subgroups.erase(subgroups.begin(), subgroups.begin() + 2);  // now four pairs
    EXPECT_EQ(assess_capability(values, subgroups, {0, 30}).cp.why, absence::few_subgroups);
}

TEST(Capability, NoLimitNoSpreadFewValues) {
    const lot_data d = lot_of(6);
    const capability none = assess_capability(d.values, d.subgroups, {});
    for (const figure* f : {&none.cp, &none.cpk, &none.pp, &none.ppk}) EXPECT_EQ(f->why, absence::no_limit);
    EXPECT_TRUE(none.sigma_within.value && none.sigma_overall.value);

    // Five subgroups of two satisfy the subgroup minimum, so the reason reported is the zero sigma
    // and not few_subgroups.
    const std::vector<double> flat(10, 3.0);
    std::vector<summary> flat_groups(5, summarise(std::vector<double>(2, 3.0)));
    const capability level = assess_capability(flat, flat_groups, {2, 4});
    for (const figure* f : {&level.cp, &level.cpk, &level.pp, &level.ppk, &level.from_overall.above})
        EXPECT_EQ(f->why, absence::no_spread);

    // One value has no standard deviation, so both sigmas are absent, and Ppk passes on the reason
    // of its sigma although both limits are given.
    const std::vector<double> one{3.0};
    const std::vector<summary> one_group{summarise(one)};
    const capability single = assess_capability(one, one_group, {2, 4});
    EXPECT_EQ(single.sigma_overall.why, absence::few_values);
    EXPECT_EQ(single.sigma_within.why, absence::few_values);
    EXPECT_EQ(single.ppk.why, absence::few_values);
}

}  // namespace
}  // namespace tavik::otptool::statistics
