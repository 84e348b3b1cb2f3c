// SPDX-License-Identifier: Apache-2.0
// false_alarm_simulation [--lots N] [--seed S]: the lot-wide rate at which the
// chart rules and the lot verdict flag simulated lots in control, in two
// shapes (13 days of 90 to 110 modules; 52 subgroups of 5), and how often the
// verdict flags a daily drift of 0.095σ, for the statistics README.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simulated_lot.h"
#include "statistics/chart_rules.h"

using namespace tavik::otptool::statistics;

namespace {

// The share k / n with its Wilson 95 % interval.
std::string share(std::size_t k, std::size_t n) {
    const double z = 1.959963984540054, p = static_cast<double>(k) / static_cast<double>(n);
    const double nn = static_cast<double>(n), centre = (p + z * z / (2 * nn)) / (1 + z * z / nn);
    const double half = z * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn)) / (1 + z * z / nn);
    char text[96];
    std::snprintf(text, sizeof text, "%6zu / %zu = %7.3f %%  (95 %%: %.3f to %.3f %%)", k, n, 100 * p,
                  100 * (centre - half), 100 * (centre + half));
    return text;
}

void report(const char* title, const simulation::lot_shape& shape, std::size_t lots, std::uint64_t seed) {
    const simulation::tally t = simulation::simulate(shape, lots, seed);
    std::printf("%s: %zu values x (X-bar, S), %zu subgroups of %zu to %zu, drift %.3f sigma a subgroup; "
                "%zu points judged a lot\n",
                title, shape.values, shape.subgroups, shape.smallest, shape.largest, shape.drift, t.points_judged);
    std::printf("  any chart rule      %s\n", share(t.any_rule, t.lots).c_str());
    for (std::size_t r = 0; r < t.by_rule.size(); ++r)
        std::printf("    %-34s %s\n", rule_text(static_cast<chart_rule>(r)), share(t.by_rule[r], t.lots).c_str());
    std::printf("  verdict             %s\n", share(t.verdict, t.lots).c_str());
    std::printf("    widened points    %s\n", share(t.verdict_points, t.lots).c_str());
    std::printf("    drift             %s\n", share(t.verdict_drift, t.lots).c_str());
    std::printf("  verdict, Phase I    %s  (%zu subgroups set aside)\n", share(t.verdict_phase_one, t.lots).c_str(),
                t.set_aside);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t lots = 10000;
    std::uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lots") == 0 && i + 1 < argc) lots = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: false_alarm_simulation [--lots N] [--seed S]\n");
            return 2;
        }
    }
    if (lots == 0) {
        std::fprintf(stderr, "false_alarm_simulation: --lots must be at least 1\n");
        return 2;
    }
    std::printf("%zu lots a shape, seed %llu\n", lots, static_cast<unsigned long long>(seed));
    report("days", {10, 13, 90, 110, 0}, lots, seed);
    report("fives", {10, 52, 5, 5, 0}, lots, seed + 1);
    report("days, drift", {10, 13, 90, 110, 0.095}, lots / 10 > 0 ? lots / 10 : 1, seed + 2);
    return 0;
}
