// SPDX-License-Identifier: Apache-2.0
#include "process_figures_csv.h"

#include <algorithm>

#include "lot_csv_columns.h"
#include "lot_values.h"
#include "output_file.h"

namespace tavik::otptool {

namespace st = statistics;

namespace {

constexpr std::size_t kBlock = 1 << 14;  // subgroups

// Each key value's summaries and charts of a block of subgroups (a point's
// z does not depend on whether its subgroup is in the basis, which the
// block's charts do not know).
struct block_charts {
    std::size_t first = 0;  // the block's first subgroup
    std::vector<value_charts> values;
};

// One row: a subgroup of the charts (in its block) or a group by key, by index.
struct figures_row {
    const process_summary& p;
    bool group;
    std::size_t index;
    const block_charts* block = nullptr;
    const value_charts& of(std::size_t k) const { return block->values[k]; }
    std::size_t at() const { return index - block->first; }
};

void optional_number(csv_line& line, const std::optional<double>& v) {
    if (v) line.number(*v);
    else line.empty();
}

// The columns of every row, then those of each key value, named VALUE_SUFFIX.
struct row_field {
    const char* name;
    void (*write)(csv_line& line, const figures_row& r);
};
struct value_figure {
    const char* suffix;
    void (*write)(csv_line& line, const figures_row& r, std::size_t k);
};

const row_field kRowColumns[] = {
    {"kind", [](csv_line& l, const figures_row& r) { l.text(r.group ? "group" : "subgroup"); }},
    {"label", [](csv_line& l, const figures_row& r) { l.text(r.group ? r.p.groups[r.index].key : r.p.plan.label(r.index)); }},
    {"modules", [](csv_line& l, const figures_row& r) {
         l.integer(static_cast<long long>(r.group ? r.p.groups[r.index].modules : row_of(r.p, r.index).modules));
     }},
    {"ok", [](csv_line& l, const figures_row& r) {
         l.integer(static_cast<long long>(r.group ? r.p.groups[r.index].ok : row_of(r.p, r.index).ok));
     }},
    {"named_in_verdict", [](csv_line& l, const figures_row& r) {
         if (!r.group) return l.empty();
         l.integer(r.p.groups[r.index].findings.empty() ? 0 : 1);
     }},
};

const value_figure kValueFigures[] = {
    {"n", [](csv_line& l, const figures_row& r, std::size_t k) {
         if (r.group) return l.empty();
         l.integer(static_cast<long long>(r.of(k).subgroups[r.at()].n));
     }},
    {"mean", [](csv_line& l, const figures_row& r, std::size_t k) {
         if (r.group) return optional_number(l, r.p.groups[r.index].means[k]);
         const st::summary& s = r.of(k).subgroups[r.at()];
         optional_number(l, s.n ? std::optional<double>(s.mean) : std::nullopt);
     }},
    {"sd", [](csv_line& l, const figures_row& r, std::size_t k) {
         if (r.group) return l.empty();
         optional_number(l, r.of(k).subgroups[r.at()].sd);
     }},
    {"median", [](csv_line& l, const figures_row& r, std::size_t k) {
         if (!r.group) return l.empty();
         optional_number(l, r.p.groups[r.index].medians[k]);
     }},
    {"x_bar_z", [](csv_line& l, const figures_row& r, std::size_t k) {
         if (r.group) return l.empty();
         optional_number(l, r.of(k).mean.point(r.at()).z);
     }},
    {"s_z", [](csv_line& l, const figures_row& r, std::size_t k) {
         if (r.group) return l.empty();
         optional_number(l, r.of(k).sd.point(r.at()).z);
     }},
};

std::string line_of(const figures_row& r) {
    csv_line line;
    for (const row_field& c : kRowColumns) c.write(line, r);
    for (std::size_t k = 0; k < r.p.trends.size(); ++k)
        for (const value_figure& c : kValueFigures) c.write(line, r, k);
    return line.finish();
}

}  // namespace

void write_process_figures(output_stream& out, const process_summary& p) {
    csv_line header;
    for (const row_field& c : kRowColumns) header.text(c.name);
    for (const trend& t : p.trends)
        for (const value_figure& c : kValueFigures) header.text(std::string(kValueColumns[t.column].name) + "_" + c.suffix);
    // Row by row to the output: a million subgroups cost no more memory than ten.
    out.write(header.finish());
    // The subgroups a block at a time, every value's charts of the block at once.
    for (std::size_t first = 0; first < p.plan.count; first += kBlock) {
        const std::size_t last = std::min(p.plan.count, first + kBlock);
        block_charts block{first, {}};
        for (std::size_t k = 0; k < p.trends.size(); ++k)
            block.values.emplace_back(summaries_of(p, k, first, last), p.trends[k]);
        for (std::size_t g = first; g < last; ++g) out.write(line_of({p, false, g, &block}));
    }
    for (std::size_t g = 0; g < p.groups.size(); ++g) out.write(line_of({p, true, g}));
    out.finish();
}

}  // namespace tavik::otptool
