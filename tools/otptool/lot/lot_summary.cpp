// SPDX-License-Identifier: Apache-2.0
#include "lot_summary.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "capped_lists.h"
#include "input_file.h"
#include "decode_document.h"
#include "lot_limits.h"
#include "process_control/process_control.h"
#include "summary_keys.h"
#include "utf8_text.h"

namespace tavik::otptool {

namespace {

// printf formatting into a std::string by way of a 512-byte buffer: vsnprintf cuts the text at 511
// characters, so the tables are built line by line and joined with +=. The attribute makes the
// compiler check the arguments against the pattern, which the variadic call alone would not do; a
// std::string has to be passed as c_str().
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Two lowercase digits for a byte, the leading zero kept, so that the length is twice `count` and
// a position in the text maps back to its byte: 0x0a 0xff gives "0aff". A count of 0 gives "".
std::string hex(const uint8_t* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += format("%02x", bytes[i]);
    return out;
}

// File names are bytes in no promised encoding, while JSON text must be UTF-8, so both the text
// and the document take their paths through here. `i` is the module's position in the lot, as the
// summary's groups, outliers and typical modules hold it.
std::string path_of(const lot_collection& lot, std::size_t i) { return utf8_repaired(lot.path(i)); }
// A path as the text summary shows it: control characters escaped as in
// every line otptool writes to a terminal.
std::string shown_path(const lot_collection& lot, std::size_t i) { return shown_name(path_of(lot, i)); }

// The two patterns differ in the plural alone and must keep the same conversions in the same
// order, since one argument list serves both. One image, passed, gives "1 image: 1 ok, 0 failed, 0
// refused, 0 unreadable".
std::string counts_line(const lot_counts& c) {
    std::string line = format(c.images == 1 ? "%zu image: %zu ok, %zu failed" : "%zu images: %zu ok, %zu failed", c.images,
                              c.ok, c.failed);
    // The bracket stands directly after the failed count and is left out at zero, so its absence
    // means that no image was short.
    if (c.short_images > 0) line += format(" (%zu short)", c.short_images);
    return line + format(", %zu refused, %zu unreadable\n", c.refused, c.unreadable);
}

// Prints the entries in the order given, which has to be the order their cumulative shares were
// summed in, as nothing is sorted or added up here. A share is a fraction and is shown as a
// percentage: 0.625 becomes "62.5 %". An empty list gives the title with ": none".
std::string pareto_text(const char* title, const std::vector<pareto_entry>& entries, bool with_bit) {
    std::string out = std::string(title) + (entries.empty() ? ": none\n" : " (count, cumulative share)\n");
    for (const pareto_entry& e : entries) {
        // With a bit the row is put together from the mask and the name, so that bit 0x04 named x
        // reads "0x04 x"; otherwise the ready label is used.
        const std::string name = with_bit ? format("0x%02x %s", e.bits, e.name.c_str()) : e.label;
        out += format("  %-24s %8zu %7.1f %%\n", name.c_str(), e.count, e.cumulative_share * 100);
    }
    return out;
}

// The two nouns take their plurals separately because the two counts are independent: three failed
// sections in one image read "3 section failures in 1 failed image". The text heading and the
// document's by_section_counts share this wording.
std::string section_failures_phrase(const lot_summary& s) {
    return format(s.section_failures == 1 ? "%zu section failure" : "%zu section failures", s.section_failures) +
           format(s.counts.failed == 1 ? " in %zu failed image" : " in %zu failed images", s.counts.failed);
}

// Sets which outcomes are reported, and the column order of the text table; the JSON loops over
// the same list. Each code is also cast to an index into the section's counts, so its numeric
// value must stay a valid position there. A code missing from this list appears in neither output.
constexpr section_outcome_code kOutcomesShown[] = {section_outcome_code::ok, section_outcome_code::empty,
                                                   section_outcome_code::invalid, section_outcome_code::beyond_limit,
                                                   section_outcome_code::cut_short};

// The header's 18 characters equal the rows' two-space indent plus a 16-wide name, and both use
// 12-wide columns; a width changed in one place has to change in the other for the table to line
// up.
std::string outcomes_text(const lot_summary& s) {
    std::string out = format("%-18s", "section outcomes");
    for (const section_outcome_code o : kOutcomesShown) out += format(" %12s", outcome_name(o));
    out += "\n";
    for (std::size_t k = 0; k < otp::kSectionCount; ++k) {
        out += format("  %-16s", otp::kSections[k].name);
        for (const section_outcome_code o : kOutcomesShown)
            out += format(" %12zu", s.counts.sections[k][static_cast<std::size_t>(o)]);
        out += "\n";
    }
    // The line on blank images appears when there are some; the document gives the count even at
    // zero.
    if (s.counts.blank > 0)
        out += format(s.counts.blank == 1 ? "  %zu blank image (every byte 0xff or every byte 0x00)\n"
                                          : "  %zu blank images (every byte 0xff or every byte 0x00)\n",
                      s.counts.blank);
    return out;
}

// One row for each described value, under a header whose widths repeat those of the rows. The sd
// and beyond columns are formatted as strings because either may hold a dash in place of a number.
std::string values_text(const lot_summary& s) {
    std::string out = format("%-18s %7s %11s %11s %11s %11s %11s %11s %11s %7s\n", "values", "count", "mean", "sd",
                             "min", "p1", "p50", "p99", "max", "beyond");
    for (const value_summary& v : s.values) {
        const value_description& d = v.description;
        const char* name = kValueColumns[v.column].name;
        // With no values the description still holds its initial zeros, which would read as
        // measured figures, so the row stops after the count.
        if (d.count == 0) {
            out += format("  %-16s %7zu\n", name, d.count);
            continue;
        }
        // A dash means that there is no figure, which is not the same as 0: a single value has no
        // sample standard deviation, whereas two equal values have one of 0.
        const std::string sd = d.sd ? format("%.6g", *d.sd) : "-";
        const std::string beyond = v.beyond ? std::to_string(*v.beyond) : "-";
        out += format("  %-16s %7zu %11.6g %11s %11.6g %11.6g %11.6g %11.6g %11.6g %7s\n", name, d.count, d.mean,
                      sd.c_str(), d.min, d.p1, d.p50, d.p99, d.max, beyond.c_str());
    }
    out += std::string("  (each value, its outliers below among them, over ") + kModulesWithValue + ")\n";
    return out;
}

// Offsets are stored as fractions and shown as signed percentages, so 0.0125 reads "+1.25 %". Two
// limits stand side by side: the fixed one for a single module and the one this summary was made
// with for the lot's centre.
std::string goldens_text(const lot_summary& s) {
    std::string out = format("golden points: %zu\n", s.goldens.size());
    for (const golden_point& g : s.goldens)
        out += format("  set %u: r/g %.6g b/g %.6g gr/gb %.6g: %zu images; lot centre r/g %+.2f %%, b/g %+.2f %% "
                      "from it (module limit %.0f %%, lot limit %.2f %%)\n",
                      g.set, g.rg, g.bg, g.grgb, g.count, g.offset_rg * 100, g.offset_bg * 100,
                      static_cast<double>(lot_limits::kGoldenLimit) * 100, s.max_golden_offset * 100);
    return out;
}

// Each group numbered as the CSV's groups column names it (#1 is "identical:1"
// or "module_info:1"), its first members, and what is left out counted.
std::string groups_text(const char* title, const std::vector<duplicate_group>& groups, const lot_collection& lot) {
    std::string out = format("  %s: %s\n", title, groups.empty() ? "none" : std::to_string(groups.size()).c_str());
    // Stops at the end of the list or at the cap, whichever comes first. The number printed is the
    // position in the full list plus one, so the list must arrive in the order the CSV's names
    // were given in.
    for (std::size_t g = 0; g < groups.size() && g < kTextCaps.groups; ++g) {
        const duplicate_group& group = groups[g];
        out += format("    #%zu, %zu images:", g + 1, group.modules.size());
        for (std::size_t k = 0; k < group.modules.size() && k < kTextCaps.members; ++k)
            out += " " + shown_path(lot, group.modules[k]);
        // The comparison comes before the subtraction because both sizes are unsigned and a
        // smaller group would wrap round. With a cap of 3, a group of 10 would list 3 paths and
        // end in "and 7 more".
        if (group.modules.size() > kTextCaps.members) out += format(" and %zu more", group.modules.size() - kTextCaps.members);
        out += "\n";
    }
    if (groups.size() > kTextCaps.groups)
        out += format("    ... and %zu more groups (every member in the CSV's groups column)\n", groups.size() - kTextCaps.groups);
    return out;
}

// Takes the outliers of all values as one ranked list, so the cap keeps the most extreme of the
// lot and not the first few of each value. The count in the heading is that of the whole list.
std::string outliers_text(const lot_summary& s, const lot_collection& lot) {
    const std::vector<ranked_outlier> all = ranked_outliers(s, lot);
    // The rule is spelled out in the heading as plain text; it has to be edited by hand if
    // kOutlierSigmas or kMadToSigma changes.
    std::string out = format("outliers, |x - median| > 5 x 1.4826 x MAD: %zu", all.size());
    out += all.empty() ? "\n" : ", the most extreme first (score: |x - median| / (1.4826 x MAD))\n";
    for (std::size_t i = 0; i < all.size() && i < kTextCaps.outliers; ++i) {
        // Two different indexes meet here: the ranked entry's column is a position in s.values,
        // and the column of the value found there is a position in kValueColumns.
        const value_summary& v = s.values[all[i].column];
        const outlier& o = all[i].o;
        // Reading the threshold relies on a value with outliers having one, since
        // outlier_threshold gives none at a MAD of 0. With a MAD of 10 the threshold is 5 x 14.826
        // = 74.13, and a value 100 from the median scores 100 / 14.826 = 6.74.
        out += format("  %-16s %11.6g  (median %.6g, beyond +-%.3g, score %.3g)  %s\n", kValueColumns[v.column].name,
                      o.value, v.description.p50, *v.threshold, o.score, shown_path(lot, o.module).c_str());
    }
    if (all.size() > kTextCaps.outliers)
        out += format("  ... and %zu more (all in the CSV's groups column)\n", all.size() - kTextCaps.outliers);
    return out;
}

// Without a module to take the centre from, the centre's figures mean nothing, hence the early
// return. Axis 0 of the centre is r/g and axis 1 is b/g, an order that typical_json relies on as
// well.
std::string typical_text(const lot_summary& s, const lot_collection& lot) {
    if (s.centre_modules == 0) return "typical modules: none (no white balance decoded)\n";
    std::string out = format("typical modules, nearest the lot's centre r/g %.6g b/g %.6g (distance in 1.4826 x MAD):\n",
                             s.centre[0].centre, s.centre[1].centre);
    for (std::size_t i = 0; i < s.typical.size(); ++i) {
        const typical_module& t = s.typical[i];
        out += format("  %zu. %-6.3f r/g %.6g b/g %.6g  %s\n", i + 1, t.distance, t.rg, t.bg,
                      shown_path(lot, t.module).c_str());
    }
    return out;
}

// Gives null for a missing number so that the key stays in the document, and a reader can tell "no
// such figure" from 0.
json optional_number(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// The document's counterpart of pareto_text, in the same order. The cumulative share stays a
// fraction here, 0.625 where the text shows 62.5 %, and the label is written with or without a
// bit.
json pareto_json(const std::vector<pareto_entry>& entries, bool with_bit) {
    json out = json::array();
    for (const pareto_entry& e : entries) {
        json entry = {{summary_key::label, e.label}};
        if (with_bit) {
            entry["bit"] = format("0x%02x", e.bits);
            entry[summary_key::name] = e.name;
        }
        entry["count"] = e.count;
        entry["cumulative_share"] = e.cumulative_share;
        out.push_back(entry);
    }
    return out;
}

// An object keyed by column name, so two columns of the same name would overwrite one another.
json values_json(const lot_summary& s, const lot_collection& lot) {
    json out = json::object();
    for (const value_summary& v : s.values) {
        const value_description& d = v.description;
        json entry = {{"count", d.count}};
        // The figures are left out when nothing was measured, so a reader has to look at the count
        // before asking for the mean. The keys on limits and outliers below are written in either
        // case.
        if (d.count > 0) {
            entry["mean"] = d.mean;
            entry["sd"] = optional_number(d.sd);
            entry["min"] = d.min;
            entry["p1"] = d.p1;
            entry["p50"] = d.p50;
            entry["p99"] = d.p99;
            entry["max"] = d.max;
            entry["mad"] = d.mad;
        }
        entry["beyond_limit"] = v.beyond ? json(*v.beyond) : json(nullptr);
        json outliers = json::array();
        // The list is cut at the document's cap, while outlier_count below gives the full number;
        // comparing the two shows whether anything was left out.
        for (std::size_t k = 0; k < v.outliers.size() && k < kDocumentCaps.outliers; ++k) {
            const outlier& o = v.outliers[k];
            outliers.push_back({{"path", path_of(lot, o.module)}, {"value", o.value}, {"score", o.score}});
        }
        entry["outlier_threshold"] = optional_number(v.threshold);
        entry["outlier_count"] = v.outliers.size();
        entry["outliers"] = outliers;
        out[kValueColumns[v.column].name] = entry;
    }
    return out;
}

// The first groups, each with its name in the CSV's groups column, its size
// and its first members.
json groups_json(const std::vector<duplicate_group>& groups, const lot_collection& lot, bool module_info) {
    json out = json::array();
    // The cap cuts from the end, so `rank` remains the position in the full list, and the name
    // made from it matches the CSV's.
    for (std::size_t rank = 0; rank < groups.size() && rank < kDocumentCaps.groups; ++rank) {
        const duplicate_group& g = groups[rank];
        json paths = json::array();
        for (std::size_t k = 0; k < g.modules.size() && k < kDocumentCaps.members; ++k)
            paths.push_back(path_of(lot, g.modules[k]));
        // The first member speaks for the whole group, because the hash or the module information
        // is what its members have in common. A group must therefore have at least one member.
        // Distinct images are counted for repeated module information alone: identical images are
        // by definition one image.
        const module_summary& first = lot[g.modules.front()];
        json entry = module_info ? json{{"name", module_info_group_name(rank)},
                                        {"module_info", hex(first.module_info.data(), first.module_info.size())},
                                        {"distinct_images", g.distinct_images}}
                                 : json{{"name", identical_group_name(rank)},
                                        {"sha256", hex(first.sha256.data(), first.sha256.size())}};
        entry["count"] = g.modules.size();
        entry["paths"] = paths;
        out.push_back(entry);
    }
    return out;
}

// Unlike the text, this also gives each module's autofocus and lens shading distances.
json typical_json(const lot_summary& s, const lot_collection& lot) {
    json modules = json::array();
    for (const typical_module& t : s.typical)
        modules.push_back({{"path", path_of(lot, t.module)},
                           {"r_over_g", t.rg},
                           {"b_over_g", t.bg},
                           {"distance", t.distance},
                           {"autofocus_distance", t.autofocus_distance},
                           {"lens_shading_distance", t.lens_shading_distance}});
    // The centre stays null when no module contributed to it. When there is one, a unit may still
    // be null: that axis had no spread and added nothing to the distances.
    json centre = json(nullptr);
    if (s.centre_modules > 0)
        centre = {{"r_over_g", s.centre[0].centre},
                  {"b_over_g", s.centre[1].centre},
                  {"unit_r_over_g", optional_number(s.centre[0].unit)},
                  {"unit_b_over_g", optional_number(s.centre[1].unit)},
                  {"modules", s.centre_modules}};
    return {{"centre", centre}, {"modules", modules}};
}

}  // namespace

// Both outputs take the word from here, so they cannot disagree; the decision itself was made
// earlier and is held in `flagged`.
const char* verdict_word(const lot_summary& s) { return s.flagged ? "flagged" : "healthy"; }

// `lot` must be the collection that `s` was computed from, in the same order, because the summary
// refers to modules by their position and the paths are looked up here.
std::string lot_summary_text(const lot_summary& s, const lot_collection& lot) {
    std::string out = "lot: " + counts_line(s.counts);
    out += format("verdict: %s\n", verdict_word(s));
    // The selection holds indexes into s.checks and the number left out, not copies of the checks.
    const shown_check_list checks = shown_checks(s.checks, kTextCaps.subgroups);
    for (const std::size_t k : checks.shown) out += "  " + check_line(s.checks[k]) + "\n";
    if (checks.more > 0) out += format("  ... and %zu more checks of named groups (every group in --figures-csv)\n", checks.more);
    out += "\n" + pareto_text(("failures by section: " + section_failures_phrase(s)).c_str(), s.by_section, false);
    out += pareto_text("failures by status bit", s.by_status_bit, true);
    out += "\n" + outcomes_text(s);
    out += "\n" + values_text(s);
    out += "\n" + goldens_text(s);
    out += "duplicates:\n";
    out += groups_text("identical images", s.identical_images, lot);
    // Tells "looked for and none found" from "not looked for": without serial bytes an empty list
    // of repeats would say nothing about the lot.
    if (s.serial_bytes)
        out += groups_text(format("module information bytes %zu-%zu repeated over different images", s.serial_bytes->first,
                                  s.serial_bytes->last)
                               .c_str(),
                           s.module_info_repeats, lot);
    else
        out += "  repeated module information: not looked for (--serial names the bytes that identify a module)\n";
    out += "\n" + outliers_text(s, lot);
    out += "\n" + typical_text(s, lot);
    out += "\n" + process_text(s.process);
    return out;
}

// `extent` governs the process figures and the list of checks; groups, members and outliers are
// cut at the document's caps whatever it is. As for the text, `lot` must be the collection `s` was
// made from.
json lot_summary_json(const lot_summary& s, const lot_collection& lot, list_extent extent) {
    const lot_counts& c = s.counts;
    json doc = json::object();
    doc[summary_key::format] = kLotSummaryFormat;
    doc[summary_key::counts] = {{summary_key::images, c.images}, {summary_key::ok, c.ok}, {summary_key::failed, c.failed},
                     {"short", c.short_images}, {"refused", c.refused}, {"unreadable", c.unreadable},
                     {"no_status", c.no_status}, {"blank", c.blank}};
    json outcomes = json::object();
    for (std::size_t k = 0; k < otp::kSectionCount; ++k) {
        json entry = json::object();
        for (const section_outcome_code o : kOutcomesShown) entry[outcome_name(o)] = c.sections[k][static_cast<std::size_t>(o)];
        outcomes[otp::kSections[k].name] = entry;
    }
    doc["section_outcomes"] = outcomes;
    doc[summary_key::failures] = {{"section_failures", s.section_failures},
                       {"failed_images", c.failed},
                       {"by_section_counts", section_failures_phrase(s)},
                       {summary_key::by_section, pareto_json(s.by_section, false)},
                       {summary_key::by_status_bit, pareto_json(s.by_status_bit, true)}};
    doc["values_over"] = kModulesWithValue;  // the values and their outliers; the process figures say their own
    doc["values"] = values_json(s, lot);
    json goldens = json::array();
    // Every golden point is written, with its list of paths cut; `count` is the point's own figure
    // and not the length of that list. The offsets are percentages here, as their key says, unlike
    // the fractions of the failure lists.
    for (const golden_point& g : s.goldens) {
        json paths = json::array();
        // The first members, in lot order; the CSV's golden_set column names them all.
        for (std::size_t k = 0; k < g.modules.size() && k < kDocumentCaps.members; ++k)
            paths.push_back(path_of(lot, g.modules[k]));
        goldens.push_back({{summary_key::set, g.set},
                           {summary_key::r_over_g, g.rg},
                           {summary_key::b_over_g, g.bg},
                           {summary_key::gr_over_gb, g.grgb},
                           {summary_key::count, g.count},
                           {"distance", g.distance},
                           {"offset_percent", {{"r_over_g", g.offset_rg * 100}, {"b_over_g", g.offset_bg * 100}}},
                           {"module_limit", shortest_double(lot_limits::kGoldenLimit)},
                           {"paths", paths}});
    }
    doc[summary_key::goldens] = goldens;
    // The group totals stand beside the capped lists so that a cut is visible. A null serial_bytes
    // marks the empty list of repeats as not looked for.
    doc["duplicates"] = {{"identical_images", groups_json(s.identical_images, lot, false)},
                         {"identical_image_groups", s.identical_images.size()},
                         {"serial_bytes", s.serial_bytes ? json{{"first", s.serial_bytes->first}, {"last", s.serial_bytes->last}}
                                                         : json(nullptr)},
                         {"module_info_repeats", groups_json(s.module_info_repeats, lot, true)},
                         {"module_info_repeat_groups", s.module_info_repeats.size()}};
    doc["typical"] = typical_json(s, lot);
    add_process_json(doc, s.process, extent);
    // Cut as the groups are; the history's record holds every check.
    const shown_check_list checks = shown_checks(s.checks, extent == list_extent::whole ? SIZE_MAX : kDocumentCaps.subgroups);
    std::vector<verdict_check> shown;
    std::vector<std::string> reasons;
    // reasons[k] belongs to checks[k], so one index picks from both and the two lists written
    // below stay in step, entry for entry.
    for (const std::size_t k : checks.shown) {
        shown.push_back(s.checks[k]);
        reasons.push_back(s.reasons[k]);
    }
    doc[summary_key::verdict] = {{summary_key::verdict, verdict_word(s)},
                      {"max_fail_rate", s.max_fail_rate},
                      {"max_golden_offset", s.max_golden_offset},
                      {summary_key::reasons, reasons},
                      {summary_key::checks, checks_json(shown)},
                      {"check_rules", check_rules_json()}};
    // Has to follow the assignment above, which replaces the whole verdict object and would drop a
    // key set before it. The key is absent when no check was left out.
    if (checks.more > 0) doc[summary_key::verdict]["checks_not_shown"] = {{"rule", "group"}, {"count", checks.more}};
    return doc;
}

}  // namespace tavik::otptool
