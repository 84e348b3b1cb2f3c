// SPDX-License-Identifier: Apache-2.0
// The members of the lot's JSON summary that a later run reads back (lot
// --baseline, the history's record of a lot), named once for the writers and
// the readers. A value's own member is its catalogue name (lot_values.h).
#pragma once

namespace tavik::otptool::summary_key {

inline constexpr const char* format = "format";
inline constexpr const char* counts = "counts";  // counts.images, counts.ok, counts.failed
inline constexpr const char* images = "images";
inline constexpr const char* ok = "ok";
inline constexpr const char* failed = "failed";
inline constexpr const char* failures = "failures";
inline constexpr const char* by_section = "by_section";        // [].label
inline constexpr const char* by_status_bit = "by_status_bit";  // [].name
inline constexpr const char* label = "label";
inline constexpr const char* name = "name";
inline constexpr const char* goldens = "goldens";  // [].set, [].r_over_g, [].b_over_g, [].gr_over_gb, [].count
inline constexpr const char* set = "set";
inline constexpr const char* r_over_g = "r_over_g";
inline constexpr const char* b_over_g = "b_over_g";
inline constexpr const char* gr_over_gb = "gr_over_gb";
inline constexpr const char* count = "count";
inline constexpr const char* process = "process";
inline constexpr const char* values = "values";  // process.values.<value>
// A value's figures under process.values (and, those named alike, under
// process.capability.values[]).
inline constexpr const char* n = "n";
inline constexpr const char* mean = "mean";
inline constexpr const char* sd = "sd";
inline constexpr const char* sigma_within = "sigma_within";
inline constexpr const char* df = "df";
inline constexpr const char* lower_limit = "lower_limit";
inline constexpr const char* upper_limit = "upper_limit";
inline constexpr const char* histogram = "histogram";  // .edges, .counts
inline constexpr const char* edges = "edges";
inline constexpr const char* bin_counts = "counts";
// process.capability.values[]: the value, its limits, n, mean, the sigmas and
// the capability indices.
inline constexpr const char* capability = "capability";
inline constexpr const char* value = "value";
inline constexpr const char* sigma_overall = "sigma_overall";
inline constexpr const char* cp = "cp";
inline constexpr const char* cpk = "cpk";
inline constexpr const char* pp = "pp";
inline constexpr const char* ppk = "ppk";
// process.trends[]: the value and its subgroups[] (n, mean, sd); the labels
// in process.subgroups.list[].label.
inline constexpr const char* trends = "trends";
inline constexpr const char* subgroups = "subgroups";
inline constexpr const char* list = "list";
// verdict.verdict, verdict.reasons and verdict.checks[] (id, outcome, sentence).
inline constexpr const char* verdict = "verdict";
inline constexpr const char* reasons = "reasons";
inline constexpr const char* checks = "checks";
inline constexpr const char* id = "id";
inline constexpr const char* outcome = "outcome";
inline constexpr const char* sentence = "sentence";

}  // namespace tavik::otptool::summary_key
