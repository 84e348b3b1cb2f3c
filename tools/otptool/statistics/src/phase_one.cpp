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
    std::vector<summary> basis_of(subgroups.begin(), subgroups.end());
    while (true) {
        const std::optional<chart_basis> basis = lot_basis(basis_of);
        const chart_basis used = basis ? *basis : chart_basis{0, 0};
        out.mean = mean_chart(subgroups, used);
        out.sd = sd_chart(subgroups, used);
        for (std::size_t i = 0; i < subgroups.size(); ++i) out.mean.points[i].in_basis = out.sd.points[i].in_basis = kept[i];
        ++out.passes;
        if (out.set_aside.size() + 1 > with_values / 2) break;
        std::optional<set_aside_subgroup> worst;
        for (const control_chart* c : {&out.mean, &out.sd})
            for (const point_below& below : points_below(*c, point_p)) {
                const chart_point& p = c->points[below.index];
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
        basis_of[worst->subgroup] = summary{};
        out.set_aside.push_back(*worst);
    }
    return out;
}

}  // namespace tavik::otptool::statistics
