// SPDX-License-Identifier: Apache-2.0
#include "statistics/phase_one.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "statistics/lot_verdict.h"

namespace tavik::otptool::statistics {

phase_one_charts phase_one(std::span<const summary> subgroups, double point_p) {
    phase_one_charts out;
    std::vector<bool> kept(subgroups.size(), true);
    const auto with_values = static_cast<std::size_t>(
        std::count_if(subgroups.begin(), subgroups.end(), [](const summary& s) { return s.n > 0; }));
    // The subgroups with those set aside emptied, copied once the first is.
    std::vector<summary> without;
    while (true) {
        const std::optional<chart_basis> basis =
            lot_basis(without.empty() ? subgroups : std::span<const summary>(without));
        const chart_basis used = basis ? *basis : chart_basis{0, 0};
        out.mean = mean_chart(subgroups, used);
        out.sd = sd_chart(subgroups, used);
        for (const set_aside_subgroup& a : out.set_aside) out.mean.set_aside.push_back(a.subgroup);
        std::sort(out.mean.set_aside.begin(), out.mean.set_aside.end());
        out.sd.set_aside = out.mean.set_aside;
        ++out.passes;
        if (out.set_aside.size() + 1 > with_values / 2) break;
        std::optional<set_aside_subgroup> worst;
        for (const control_chart* c : {&out.mean, &out.sd})
            for (const point_below& below : points_below(*c, point_p)) {
                const chart_point p = c->point(below.index);
                // A subgroup narrower than the rest inflates nothing: on the S
                // chart only a point above sets its subgroup aside.
                if (!kept[p.subgroup] || (c->kind == chart_kind::sd && p.z && *p.z < 0)) continue;
                const double prob = below.p;
                // The least probable; where probabilities underflow alike, the farthest.
                if (!worst || prob < worst->p || (prob == worst->p && std::fabs(*p.z) > std::fabs(worst->z)))
                    worst = set_aside_subgroup{p.subgroup, c->kind, *p.z, prob};
            }
        if (!worst) break;
        kept[worst->subgroup] = false;
        if (without.empty()) without.assign(subgroups.begin(), subgroups.end());
        without[worst->subgroup] = summary{};
        out.set_aside.push_back(*worst);
    }
    return out;
}

}  // namespace tavik::otptool::statistics
