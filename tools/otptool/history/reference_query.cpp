// SPDX-License-Identifier: Apache-2.0
#include "reference_query.h"

#include <algorithm>

#include "queries.h"
#include "shown_value.h"

namespace tavik::otptool::history {

namespace st = statistics;

// "last" is compared first, so a reference set of that name cannot be chosen here. Both branches
// throw on an empty answer, so a returned choice holds at least one name.
reference_choice choose_reference(store& s, const std::string& against, std::size_t last) {
    reference_choice c;
    if (against == "last") {
        c.names = last_accepted(s, last);
        c.chosen = "last " + std::to_string(last) + " accepted";
        if (c.names.empty()) throw store_error{"history: no accepted lot to judge against (history dispose LOT accept)"};
    } else {
        c.names = reference_set(s, against);
        c.chosen = "set " + against;
        if (c.names.empty()) throw store_error{"history: the reference set " + shown_text(against) + " holds no lot"};
    }
    return c;
}

// Both queries order by lot id, so `at` only moves forward and pairs rows with lots in one merge.
// A lot without subgroups stays, with an empty map.
std::vector<recorded_lot> recorded_lots(store& s, const std::string* only) {
    std::vector<recorded_lot> lots;
    for (const sql_row& r : s.query("SELECT id, name FROM lots ORDER BY id"))
        lots.push_back({integer_of(r[0]), text_of(r[1]), {}});
    // One pass over every lot's subgroups, in lot, value and subgroup order.
    std::size_t at = 0;
    // Named here because the query's parameter span points at it.
    const sql_value value = only ? sql_value{*only} : sql_value{};
    const std::vector<sql_row> rows =
        only ? s.query("SELECT lot_id, value, n, mean, sd FROM lot_subgroups WHERE value = $1 ORDER BY lot_id, seq",
                       {&value, 1})
             : s.query("SELECT lot_id, value, n, mean, sd FROM lot_subgroups ORDER BY lot_id, value, seq");
    for (const sql_row& r : rows) {
        const int64_t id = integer_of(r[0]);
        while (at < lots.size() && lots[at].id < id) ++at;
        // With lots 1, 2 and 5, a row of lot 3 moves `at` to lot 5 and is dropped; lot 5 still
        // gets its own rows.
        if (at == lots.size() || lots[at].id != id) continue;
        st::summary g;
        // Clamped before the cast, as -1 would turn into a huge unsigned count.
        g.n = static_cast<std::size_t>(std::max<int64_t>(0, integer_of(r[2])));
        // A subgroup without a mean counts as empty but is still pushed, so it keeps its place.
        if (g.n > 0 && !is_null(r[3])) g.mean = real_of(r[3]);
        else g.n = 0;
        if (!is_null(r[4])) g.sd = real_of(r[4]);
        lots[at].subgroups[text_of(r[1])].push_back(g);
    }
    return lots;
}

phase_two_reference phase_two_from(const std::vector<recorded_lot>& lots, const reference_choice& choice) {
    phase_two_reference out{.chosen = choice.chosen, .lots = choice.names, .later_lots = {}, .values = {}};
    std::vector<const recorded_lot*> reference;
    for (const std::string& name : choice.names)
        for (const recorded_lot& l : lots)
            if (l.name == name) reference.push_back(&l);
    // Relies on the names being oldest first. With reference ids 3, 5 and 8, lot 9 is later, while
    // lot 6 is in neither group.
    const int64_t last_id = reference.empty() ? 0 : reference.back()->id;
    std::vector<const recorded_lot*> later;
    for (const recorded_lot& l : lots)
        if (l.id > last_id) {
            later.push_back(&l);
            out.later_lots.push_back(l.name);
        }
    for (const char* value : kKeyValues) {
        // Lots without this value are left out, so v.lots and later_means can be shorter than the
        // lists of names: positions do not pair up.
        reference_value v{.value = value, .lots = {}, .later_means = {}};
        for (const recorded_lot* l : reference)
            if (const auto it = l->subgroups.find(value); it != l->subgroups.end()) v.lots.push_back({it->second});
        for (const recorded_lot* l : later) {
            const auto it = l->subgroups.find(value);
            const std::optional<double> m =
                it == l->subgroups.end() ? std::nullopt : st::lot_mean_of(it->second);
            // A lot without the value leaves no point, as it leaves no mean.
            if (m) v.later_means.push_back(*m);
        }
        out.values.push_back(std::move(v));
    }
    return out;
}

}  // namespace tavik::otptool::history
