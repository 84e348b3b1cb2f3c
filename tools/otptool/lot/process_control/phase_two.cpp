// SPDX-License-Identifier: Apache-2.0
// Phase II (lot --against): each key value's X̄ and S charts frozen from the
// reference lots' subgroups, and its between-lot EWMA and CUSUM over the lot
// means recorded after the reference, this lot's last.
#include <cstdio>

#include "lot_values.h"
#include "process_control.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

// Judges a lot against reference lots from the history, matching key values by column name.
// freeze_trend puts the reference's basis in a trend; capability_against_reference then reads that
// frozen σ̂, so it must come second. judge_between_lots works from lot means instead: it fills
// each trend's between member, which the page later draws, and adds its outcome to the summary's
// checks.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

}  // namespace

// The first match wins, and nullptr means the reference lacks the value. The pointer goes into
// values, so it lasts until that vector changes.
const reference_value* phase_two_reference::find(const std::string& value) const {
    for (const reference_value& v : values)
        if (v.value == value) return &v;
    return nullptr;
}

// The trend's charts against the reference; false when the reference has no
// subgroup with spread for the value (the lot's own Phase I basis then stays).
bool freeze_trend(trend& t, const phase_two_reference& reference) {
    const reference_value* v = reference.find(kValueColumns[t.column].name);
    if (!v) return false;
    // Assigned before the test, so a failure leaves frozen empty, which
    // capability_against_reference takes as no reference, while basis and passes stay untouched.
    t.frozen = st::freeze_basis(v->lots);
    if (!t.frozen) return false;
    t.basis = t.frozen->basis;
    t.passes = 0;
    return true;
}

void capability_against_reference(process_summary& p) {
    for (capability_row& row : p.capability)
        for (const trend& t : p.trends) {
            // A row without a frozen trend of its column keeps reference_sigma empty.
            if (t.column != row.column || !t.frozen) continue;
            row.reference_sigma = t.frozen->basis.sigma;
            row.reference_cpk = st::cpk_of(row.figures.mean, *row.reference_sigma, row.limits);
        }
}

// Expects each trend's lot_mean to be worked out already. Call it once per summary, since every
// call appends checks.
void judge_between_lots(process_summary& p, const phase_two_reference& reference) {
    const check_rule& rule = check_rule_of("between_lots");
    std::size_t judged = 0;
    std::string not_judged;
    for (trend& t : p.trends) {
        const char* name = kValueColumns[t.column].name;
        const reference_value* v = reference.find(name);
        std::vector<double> reference_means;
        if (v)
            for (const st::reference_lot& lot : v->lots)
                if (const std::optional<double> m = st::lot_mean_of(lot.subgroups)) reference_means.push_back(*m);
        t.between.reference = st::between_lot_reference_of(reference_means);
        const std::optional<double> here = t.lot_mean;
        if (!t.between.reference || !here) {
            t.between.not_judged =
                !here ? "no lot mean"
                : reference_means.size() < st::kMinReferenceLots
                    ? std::to_string(reference_means.size()) + " reference lots with the value, " +
                          std::to_string(st::kMinReferenceLots) + " needed for a between-lot spread"
                    : "the reference lot means do not vary";
            // Keeps the first reason met, for the single check added when no value could be
            // judged.
            if (not_judged.empty()) not_judged = t.between.not_judged;
            continue;
        }
        ++judged;
        // A copy, so that this lot's mean can go last without changing the reference's history.
        std::vector<double> means = v->later_means;
        means.push_back(*here);
        t.between.points = st::between_lot_charts(means, *t.between.reference);
        const st::between_lot_point& last = t.between.points.back();
        const st::between_lot_limits limits = st::between_lot_limits_of(*t.between.reference);
        // The count includes this lot: three later lots read as "over 4 lots".
        const std::string over = " over " + std::to_string(means.size()) + " lots after the reference of " +
                                 std::to_string(t.between.reference->lots) + " (mean " +
                                 number(t.between.reference->mean) + ", between-lot sd " +
                                 number(t.between.reference->sd) + ")";
        // Just the last point raises a check; signals at earlier lots stay in points for the
        // chart. The text quotes the limit crossed: with limits 9 and 11, an EWMA of 11.2 names 11
        // and one of 8.7 names 9.
        if (last.ewma_signal)
            add_check(p, make_check(rule, std::string(name) + ":ewma", true,
                                    "between lots: " + std::string(name) + " EWMA " + number(last.ewma) +
                                        " beyond " + number(last.ewma > limits.ewma_upper ? limits.ewma_upper
                                                                                          : limits.ewma_lower) +
                                        over + "; this lot's mean " + number(last.mean) + ", z " + number(last.z),
                                    rule.default_value, {{"ewma", last.ewma}, {"z", last.z}}));
        // Apart from the EWMA test, so one value can add two checks. If both sums exceed h the
        // text names the upper, but the figures carry both.
        if (last.cusum_signal)
            add_check(p, make_check(rule, std::string(name) + ":cusum", true,
                                    "between lots: " + std::string(name) + " CUSUM " +
                                        (last.cusum_upper > st::kLotCusum.h ? "upper " + number(last.cusum_upper)
                                                                            : "lower " + number(last.cusum_lower)) +
                                        " beyond h " + number(st::kLotCusum.h) + over + "; this lot's mean " +
                                        number(last.mean) + ", z " + number(last.z),
                                    rule.default_value,
                                    {{"cusum_upper", last.cusum_upper}, {"cusum_lower", last.cusum_lower}, {"z", last.z}}));
    }
    bool flagged = false;
    // Compares addresses, so rule must stay a reference to the table's entry; a copy would match
    // no check.
    for (const verdict_check& c : p.checks) flagged = flagged || (c.rule == &rule && c.flagged);
    if (judged == 0) {
        // Marked as not judged, with the reason, so that it does not read as a pass.
        verdict_check c = make_check(rule, "", false, "between lots: not judged: " + not_judged, rule.default_value,
                                     {{"values_judged", 0}});
        c.judged = false;
        c.why = not_judged;
        add_check(p, std::move(c));
    } else if (!flagged) {
        // Added when no check of this rule is flagged. The number covers judged values: with nine
        // trends and two unjudged, it says 7.
        add_check(p, make_check(rule, "", false,
                                "between lots: EWMA and CUSUM of " + std::to_string(judged) +
                                    " key values within their limits against the reference " + reference.chosen,
                                rule.default_value, {{"values_judged", static_cast<double>(judged)}}));
    }
}

}  // namespace tavik::otptool
