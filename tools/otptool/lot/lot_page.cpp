// SPDX-License-Identifier: Apache-2.0
#include "lot_page.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "capped_lists.h"
#include "figure_text.h"
#include "html_text.h"
#include "lot_charts.h"
#include "lot_limits.h"
#include "lot_page_counts.h"
#include "lot_summary.h"
#include "on_threads.h"
#include "page_panel.h"
#include "batch_result.h"
#include "utf8_text.h"
#include "report_page.h"
#include "report_panels.h"
#include "svg_drawing.h"

namespace tavik::otptool {

namespace {

// Builds the lot's report as one HTML page from the summary and the collection. lot_page first
// sets page_folder, which path_link reads for every module link, then has figures_of measure and
// count the plotted values in passes over the lot. The panel makers then run on threads, reading
// the summary, the collection and those figures without changing them. The verdict panel is made
// last, because it links to the ids of the finished panels, yet it stands first on the page.
constexpr const char* kPolicy = "default-src 'none'; style-src 'unsafe-inline'";

// Appended after report_style() in the same style element, so a rule here wins over an earlier one
// of equal specificity. The custom properties it uses, such as --bad, --good and --line, are not
// set in this string and have to come from the styles before it.
constexpr const char* kLotStyle = R"css(
svg .bar { fill: #1f6feb; opacity: .8; }
svg .limit { stroke: var(--bad); stroke-width: 1.5; stroke-dasharray: 5 3; }
svg .limit-text { fill: var(--bad); font-size: 10px; }
svg .points circle { fill: #1f6feb; fill-opacity: .45; }
svg .centre { stroke: #1f2328; stroke-width: 2.5; fill: none; }
svg .typical { fill: none; stroke: #8250df; stroke-width: 2; }
svg .whisker { stroke: #57606a; stroke-width: 1.5; }
svg .box { fill: rgba(31, 111, 235, .25); stroke: #1f6feb; }
svg .median { stroke: #1f2328; stroke-width: 2; }
.histograms { display: flex; flex-wrap: wrap; gap: 1rem 1.5rem; }
.histograms figure { max-width: 440px; min-width: 0; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
main { grid-template-columns: minmax(0, 1fr); }
svg.lot-chart { max-width: 100%; height: auto; }
.chart-row figure { min-width: 0; }
.table-scroll { max-width: 100%; overflow-x: auto; }
.constants { margin: .75rem 0 0; padding-left: 1.25rem; }
code { overflow-wrap: anywhere; }
td code { white-space: nowrap; overflow-wrap: normal; }
td.number { white-space: nowrap; }
th.why, td.why { min-width: 18rem; }
table.first-column-stays tr > :first-child { position: sticky; left: 0; background: #fff; }
table.first-column-stays thead tr > :first-child { background: #f6f8fa; }
table.first-column-stays tr.below td:nth-child(-n+3) { color: var(--bad); font-weight: 600; }
.verdict-lines { list-style: none; margin: 0 0 .75rem; padding: 0; }
.verdict-lines li { margin: .25rem 0; padding: .3rem .6rem; border-left: 4px solid var(--line); border-radius: 3px; }
.verdict-lines li.check-flag { border-left-color: var(--bad); background: var(--bad-bg); font-weight: 600; }
.verdict-lines li.check-pass { border-left-color: var(--good); color: var(--neutral); }
.verdict-lines li.check-not-judged { border-left-color: var(--neutral); color: var(--neutral); font-style: italic; }
.verdict-lines a { color: inherit; }
.verdict-lines .outcome { display: inline-block; min-width: 6.5em; font-size: .8rem; font-weight: 600; }
.verdict-lines li.check-flag .outcome { color: var(--bad); }
.verdict-lines li.check-pass .outcome { color: var(--good); }
.panel-links { display: flex; flex-wrap: wrap; gap: .25rem 1rem; margin: 0 0 .75rem; }
.panel, figure { scroll-margin-top: .5rem; }
figure:target { outline: 2px solid #1f6feb; outline-offset: 4px; }
.chart-verdict.flag { color: var(--bad); font-weight: 600; }
ul.rule-counts { margin: .15rem 0 0; padding-left: 1.1rem; }
@media (max-width: 600px) { body { padding: .5rem; } .panel { padding: .75rem; } }
)css";

// The folder the page is written to: links to modules given by a relative
// path are made relative to it, so that they work wherever the page is opened from.
std::filesystem::path page_folder;

// Wide tables scroll inside themselves, never the page.
std::string scrolling(const std::string& table) { return "<div class=\"table-scroll\">" + table + "</div>"; }

// path_link puts this text into the page without escaping it again, so it has to be finished HTML
// already.
std::string path_text(const lot_collection& lot, std::size_t i) { return name_html(lot.path(i)); }

// A link to the module's file: a file URL of its path when the path is
// absolute, else its path relative to the page's folder; every byte outside
// the unreserved set percent-encoded.
std::string path_link(const lot_collection& lot, std::size_t i) {
    // A relative path counts from the working directory, but a browser resolves a link from the
    // page's folder. With the working directory /work and the page in /work/out, images/a.bin
    // becomes /work/images/a.bin and then ../images/a.bin. The work is lexical, so the module's
    // file need not exist.
    const std::string given = lot.path(i);
    std::string path = given;
    if (!given.starts_with('/')) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(given, error).lexically_normal();
        const std::filesystem::path relative = absolute.lexically_relative(page_folder);
        // lexically_relative gives an empty path when it finds no way from one to the other; the
        // path is then kept as it was given.
        if (!error && !relative.empty()) path = relative.string();
    }
    std::string href = path.starts_with('/') ? "file://" : "";
    // The byte has to be unsigned: isalnum is undefined for negative values other than EOF, and a
    // negative char would print as eight hex digits. The slash is kept because it separates
    // folders. A space becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            href += static_cast<char>(c);
        } else {
            // Holds exactly a percent sign, two hex digits and the terminating zero.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            href += escaped;
        }
    }
    return "<a href=\"" + escape_html(href) + "\"><code>" + path_text(lot, i) + "</code></a>";
}

std::string number_text(double v) { return escape_html(significant(v, 6)); }

std::string cell(const std::string& html) { return "<td class=\"number\">" + html + "</td>"; }

// Links written out for each golden set, so that a large lot does not put every module on the
// page. A set of 250 modules shows 100 links and then says that 150 more follow in the CSV.
constexpr std::size_t kGoldenSetLinks = 100;

// The sign is printed for positive shares too, so the direction of an offset can be read directly:
// 0.0123 gives +1.23 % and -0.05 gives -5.00 %.
std::string signed_percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f %%", share * 100);
    return escape_html(text);
}

// Both arguments go into the page as they are, so a caller escapes any plain text in the caption
// before passing it.
std::string figure(const std::string& svg, const std::string& caption) {
    return "<figure>" + svg + "<figcaption>" + caption + "</figcaption></figure>";
}

// Short images are a part of the failed ones, hence the brackets; adding them to the other counts
// would count them twice. Six counts of up to 20 digits and the 53 characters of text between them
// need 173 characters, which fits the buffer.
std::string header(const lot_summary& s) {
    const lot_counts& c = s.counts;
    char line[256];
    std::snprintf(line, sizeof line, "%zu images: %zu ok, %zu failed (%zu short), %zu refused, %zu unreadable", c.images,
                  c.ok, c.failed, c.short_images, c.refused, c.unreadable);
    return "<header id=\"summary\"><h1>Production lot " +
           badge(s.flagged ? tone::bad : tone::good, verdict_word(s)) + "</h1><p>" + escape_html(line) + "</p></header>";
}

// The panel, or for a control chart the chart, that shows what a check judged.
std::string target_of(const verdict_check& c, const lot_summary& s, const std::vector<page_panel>& panels) {
    // A check of a control chart links straight to its chart and does not look at the rule. Any
    // other check must carry a rule, since it is dereferenced without a test on the next line.
    if (c.chart) return control_chart_id(s.process, *c.chart);
    const verdict_topic topic = topic_of(*c.rule);
    // The first panel that lists the topic wins, so panel order matters if two panels ever share
    // one. A new check topic needs a panel naming it in its topics, or the result is the empty
    // string.
    for (const page_panel& p : panels)
        if (std::find(p.topics.begin(), p.topics.end(), topic) != p.topics.end()) return p.id;
    return "";
}

// The checks that flag the lot first, then the others, each in the verdict's
// order; each line links to what it judged, and a row of links reaches every panel.
page_panel verdict_panel(const lot_summary& s, const std::vector<page_panel>& panels) {
    // Lines are gathered in two strings during a single walk, which puts the flagged checks first
    // and still keeps the verdict's order within each half.
    std::string flags, others;
    // The list holds indices into s.checks, not copies of the checks, and counts in more what the
    // cap left out.
    const shown_check_list checks = shown_checks(s.checks, kDocumentCaps.subgroups);
    for (const std::size_t k : checks.shown) {
        const verdict_check& c = s.checks[k];
        (c.flagged ? flags : others) += check_item_html(c, target_of(c, s, panels));
    }
    // Added to the flagged lines after the loop, so the note about checks left out stands between
    // the flagged lines and the others.
    if (checks.more > 0)
        flags += "<li class=\"check check-more\">And " + std::to_string(checks.more) +
                 " more checks of named groups; --figures-csv lists every group.</li>";
    std::string body = "<ul class=\"verdict-lines\">" + flags + others + "</ul><nav class=\"panel-links\">";
    // The links cover the panels passed in; the verdict panel itself is not among them because it
    // is still being made.
    for (const page_panel& p : panels) body += "<a href=\"#" + escape_html(p.id) + "\">" + escape_html(p.title) + "</a>";
    body += "</nav>" + check_rules_html();
    const lot_counts& c = s.counts;
    body += facts_table({{"images", std::to_string(c.images)},
                         {"ok", std::to_string(c.ok)},
                         {"failed", std::to_string(c.failed)},
                         {"of them short", std::to_string(c.short_images)},
                         {"refused", std::to_string(c.refused)},
                         {"unreadable", std::to_string(c.unreadable)},
                         {"blank (every byte 0xff or 0x00)", std::to_string(c.blank)}});
    return lot_panel("lot-verdict", "Verdict", badge(s.flagged ? tone::bad : tone::good, verdict_word(s)), true, body);
}

// Makes two Pareto charts and a table of outcomes by section. The lambda turns the summary's
// entries into bars and keeps their order and their cumulative shares as the summary worked them
// out.
page_panel failures_panel(const lot_summary& s) {
    auto bars = [](const std::vector<pareto_entry>& entries, bool with_bit) {
        std::vector<pareto_bar> out;
        for (const pareto_entry& e : entries) {
            char label[64];
            // At least two hex digits, so bit 4 reads 0x04 before its name. snprintf cuts a label
            // at 63 characters rather than writing past the buffer. The text is used for the
            // status bit chart; the section chart takes the plain label.
            std::snprintf(label, sizeof label, "0x%02x %s", e.bits, e.label.c_str());
            out.push_back({with_bit ? label : e.label, e.count, e.cumulative_share});
        }
        return out;
    };
    // Sections and images are counted separately because one image can fail several sections: two
    // images failing three sections each give 6 section failures in 2 failed images. The sentence
    // is used twice, above the charts and in the first caption.
    const std::string counted = std::to_string(s.section_failures) +
                                (s.section_failures == 1 ? " section failure in " : " section failures in ") +
                                std::to_string(s.counts.failed) + (s.counts.failed == 1 ? " failed image" : " failed images");
    std::string outcomes = "<table class=\"grid-table\" id=\"section-outcomes\"><thead><tr><th>section</th>";
    // The code none is left out: it has an empty name and marks a module whose driver published no
    // status. A row can therefore add up to less than the number of images.
    constexpr section_outcome_code kShown[] = {section_outcome_code::ok, section_outcome_code::empty,
                                               section_outcome_code::invalid, section_outcome_code::beyond_limit,
                                               section_outcome_code::cut_short};
    for (const section_outcome_code o : kShown) outcomes += "<th>" + std::string(outcome_name(o)) + "</th>";
    outcomes += "</tr></thead><tbody>";
    // Row k takes its name from kSections and its counts from counts.sections, so both have to
    // keep the same section order. Within a row the enumerator's value is the index, so reordering
    // the enum changes which count is read.
    for (std::size_t k = 0; k < otp::kSectionCount; ++k) {
        outcomes += "<tr><td><code>" + std::string(otp::kSections[k].name) + "</code></td>";
        for (const section_outcome_code o : kShown)
            outcomes += cell(std::to_string(s.counts.sections[k][static_cast<std::size_t>(o)]));
        outcomes += "</tr>";
    }
    outcomes += "</tbody></table>";
    const std::string body =
        "<p id=\"section-failures\">" + escape_html(counted) + "</p><div class=\"chart-row\">" +
        figure(pareto_svg("pareto-sections", bars(s.by_section, false)),
               "Section failures: the images failing each section (its own bit, or for white balance and autofocus the "
               "limit and range bits too), most frequent first, with the cumulative share of the " +
                   escape_html(counted) + ".") +
        figure(pareto_svg("pareto-bits", bars(s.by_status_bit, true)), "Images with each otp_status bit set.") + "</div>" +
        "<h3>Section outcomes</h3>" + scrolling(outcomes);
    // The topic is what lets target_of lead a failure check in the verdict to this panel.
    return lot_panel("lot-failures", "Failures (Pareto)", "", true, body, {verdict_topic::failures});
}

// The golden limit as the page writes it in labels, e.g. "15%".
std::string golden_percent() { return svg_number(100 * lot_limits::kGoldenLimit, 3) + "%"; }

// A scatter of every module's points: one dot each, the points gathered
// here; or binned, in cells counted over the lot beforehand.
struct drawn_scatter {
    // Boxes, markers and segments are put in before place_points runs; the points themselves are
    // added there when they are drawn as dots.
    scatter_plot plot;
    // The number of modules that have the pair of values, set by place_points even when the points
    // themselves are not gathered. It stays 0 for a scatter that was not prepared.
    std::size_t points = 0;
    // Set when the points are binned, and empty when they are drawn one by one.
    std::optional<scatter_grid> grid;
    // The count of each grid cell, moved in by figures_of after the counting pass; it stays
    // unfilled until then.
    std::vector<std::size_t> cells;

    // The limit itself still counts as few enough: a lot with exactly kScatterPointsMax points is
    // drawn as dots, and one more point switches to cells.
    bool binned() const { return points > kScatterPointsMax; }
    // Chooses by the grid, which place_points sets exactly when binned() is true. For a binned
    // plot the cells must have been filled before this is called.
    std::string svg() const { return grid ? binned_scatter_svg(plot, *grid, cells) : scatter_svg(plot); }
};

// The white balance scatter without its points: the golden boxes and
// points, the lot's centre and the typical modules.
scatter_plot white_balance_plot(const lot_summary& s) {
    scatter_plot plot;
    plot.name = "wb-scatter";
    plot.label = "white balance r/g against b/g, every module";
    plot.x_label = "r/g";
    plot.y_label = "b/g";
    const double limit = lot_limits::kGoldenLimit;
    // Each golden point gets its own box, because the limit is relative to the golden value: with
    // a limit of 15 % and a golden r/g of 0.60 the box runs from 0.51 to 0.69. The plot has two
    // axes, so the Gr/Gb ratio is not drawn.
    for (const golden_point& g : s.goldens) {
        plot.boxes.push_back({g.rg * (1 - limit), g.bg * (1 - limit), g.rg * (1 + limit), g.bg * (1 + limit),
                              "golden limit: r/g and b/g within " + golden_percent() + " of golden"});
        plot.markers.push_back({marker::shape::golden, g.rg, g.bg, "golden r/g " + svg_number(g.rg, 6) + ", b/g " +
                                                                        svg_number(g.bg, 6)});
    }
    // The medians are used only when at least one module was counted into them. Entry 0 of the
    // centre is r/g and entry 1 is b/g, matching the axes.
    if (s.centre_modules > 0)
        plot.markers.push_back({marker::shape::centre, s.centre[0].centre, s.centre[1].centre, "the lot's centre: median r/g and b/g"});
    // Numbered from 1, as in the table of typical modules, so that a ring on the plot can be
    // matched with its row.
    for (std::size_t i = 0; i < s.typical.size(); ++i) {
        const typical_module& t = s.typical[i];
        plot.markers.push_back({marker::shape::typical, t.rg, t.bg, "typical module " + std::to_string(i + 1)});
    }
    return plot;
}

// The autofocus scatter without its points: the range limits, from the
// points' extents.
scatter_plot autofocus_plot(const point_extents& points) {
    scatter_plot plot;
    plot.name = "af-scatter";
    plot.label = "autofocus infinity against macro, every module";
    plot.x_label = "infinity (as read)";
    plot.y_label = "macro (as read)";
    // The extents have to come from at least one point; figures_of leaves this function out when
    // the lot has no autofocus values.
    const double lo = points.x.low, hi = points.x.high;
    // A span of at least 1 keeps the limit lines from shrinking to a point when every module has
    // the same infinity code: with both ends at 100 the lines still run from 99.9 to 100.1.
    const double span = std::max(1.0, hi - lo);
    const double x0 = lo - span * 0.1, x1 = hi + span * 0.1;
    // Drawn through the last stroke the range test rejects below its run, so a point on the line
    // fails and one code above it passes. Both ends use the same offset from x, which gives the
    // line a slope of one.
    plot.segments.push_back({x0, x0 + lot_limits::kStrokeLow - 1, x1, x1 + lot_limits::kStrokeLow - 1,
                             "range limit: macro must lie above infinity"});
    const double ylo = points.y.low, yhi = points.y.high;
    // The upper limit is drawn when it comes within one macro range of the highest point. With
    // infinity from 100 and macro from 300 to 400, the left side is 500, so the line appears if
    // kStrokeHigh is 400 or less; a line further away is left out.
    if (yhi + (yhi - ylo) >= lo + lot_limits::kStrokeHigh)
        plot.segments.push_back({x0, x0 + lot_limits::kStrokeHigh + 1, x1, x1 + lot_limits::kStrokeHigh + 1,
                                 "range limit: stroke below " + std::to_string(lot_limits::kStrokeHigh + 1)});
    return plot;
}

// A histogram of one value, on bins its extent gives.
struct drawn_histogram {
    // Points into the summary's values, so the summary must outlive the figures. histograms_panel
    // also compares this address to match a histogram with its value.
    const value_summary* value;
    histogram_bins bins;
    // One count for each bin, empty until figures_of moves in the result of the counting pass.
    std::vector<std::size_t> counts;
};

// What the panels draw of every module, worked out before them in two
// passes over the lot.
struct page_figures {
    drawn_scatter white_balance, autofocus;
    // Kept in the order of the summary's values, which histograms_panel relies on when it walks
    // both lists together.
    std::vector<drawn_histogram> histograms;
};

// Gives the lines a histogram draws for its value's limit. figures_of passes them to
// histogram_bins_of together with the extent, so they are known before the bins are made.
std::vector<limit_line> limits_of(const value_summary& v, const lot_summary& s) {
    const double limit = lot_limits::kGoldenLimit;
    // The kind of limit belongs to the column, not to the lot; the lot adds only the golden point
    // that the ratios are measured against.
    switch (kValueColumns[v.column].limit) {
    case value_limit::golden_deviation: return {{limit, "limit " + svg_number(limit, 2)}};
    case value_limit::signed_golden_deviation:
        return {{-limit, "limit " + svg_number(-limit, 2)}, {limit, "limit " + svg_number(limit, 2)}};
    case value_limit::stroke:
        // The lines stand on the first rejected stroke at either side, not on the last accepted
        // ones: if strokes 1 to 500 were accepted, they would be at 0 and 501.
        return {{lot_limits::kStrokeLow - 1.0, "range: above " + std::to_string(lot_limits::kStrokeLow - 1)}, {lot_limits::kStrokeHigh + 1.0, "range: below " + std::to_string(lot_limits::kStrokeHigh + 1)}};
    case value_limit::golden_rg:
        // Without a golden point there is nothing to measure from, so no line is drawn. Otherwise
        // the first golden point of the summary supplies both lines: a golden r/g of 0.60 and a
        // limit of 15 % give 0.51 and 0.69.
        if (s.goldens.empty()) return {};
        return {{s.goldens[0].rg * (1 - limit), "golden -" + golden_percent()}, {s.goldens[0].rg * (1 + limit), "golden +" + golden_percent()}};
    case value_limit::golden_bg:
        if (s.goldens.empty()) return {};
        return {{s.goldens[0].bg * (1 - limit), "golden -" + golden_percent()}, {s.goldens[0].bg * (1 + limit), "golden +" + golden_percent()}};
    case value_limit::none: return {};
    }
    return {};
}

// A value is drawn as a histogram when it has a spread.
bool has_histogram(const value_summary& v) { return v.description.count > 0 && v.description.min != v.description.max; }

// The points of a scatter: gathered when drawn one by one, else its grid.
void place_points(drawn_scatter& d, const point_extents& extents, const lot_collection& lot, scatter_columns c) {
    // Must be set before binned() is asked, since that decides by this count.
    d.points = extents.x.count;
    if (d.binned()) {
        // The grid is made from the plot and the extents, so the plot's boxes, markers and
        // segments must be in place already. No point is stored; counts_of later fills the cells.
        d.grid = scatter_grid_of(d.plot, extents.x, extents.y);
        return;
    }
    // Presence is tested on x alone, so the two columns of a pair have to be filled together. That
    // also keeps points, which is taken from the count of x, equal to the number of dots.
    const std::size_t x = index_of(c.x), y = index_of(c.y);
    for (std::size_t i = 0; i < lot.size(); ++i)
        if (lot_collection::has(lot[i].values[x])) {
            d.plot.xs.push_back(lot[i].values[x]);
            d.plot.ys.push_back(lot[i].values[y]);
        }
}

// Works in an order that cannot be changed: extents first, then the plots, grids and bins that
// depend on them, and last the counts, which need the finished grids and bins.
page_figures figures_of(const lot_summary& s, const lot_collection& lot, std::size_t threads) {
    const page_extents extents = extents_of(lot, threads);
    page_figures f;
    f.white_balance.plot = white_balance_plot(s);
    place_points(f.white_balance, extents.white_balance, lot, kWhiteBalancePoints);
    // The autofocus limits are placed by the extents, so without a point there is nothing to plot.
    // The scatter then keeps its count of 0, from which autofocus_panel tells that nothing was
    // decoded.
    if (extents.autofocus.x.count > 0) {
        f.autofocus.plot = autofocus_plot(extents.autofocus);
        place_points(f.autofocus, extents.autofocus, lot, kAutofocusPoints);
    }
    // The address of v is stored, so the loop has to go by reference; a copy would leave a
    // dangling pointer.
    for (const value_summary& v : s.values)
        if (has_histogram(v) && extents.values[v.column].count > 0)
            f.histograms.push_back({&v, histogram_bins_of(extents.values[v.column], limits_of(v, s)), {}});
    // Each request holds a pointer to the bins inside f.histograms. That vector must not grow
    // between here and the end of counts_of, or the pointers would dangle.
    std::vector<histogram_of> asked;
    for (const drawn_histogram& h : f.histograms) asked.push_back({h.value->column, &h.bins});
    // One pass counts all histograms and both scatters. A null grid stands for a scatter drawn as
    // dots, which has no cells to count.
    page_counts counts = counts_of(lot, asked, f.white_balance.grid ? &*f.white_balance.grid : nullptr,
                                   f.autofocus.grid ? &*f.autofocus.grid : nullptr, threads);
    // The results come back in the order of the requests, which were made in the order of
    // f.histograms, so the same index fits both.
    for (std::size_t k = 0; k < f.histograms.size(); ++k) f.histograms[k].counts = std::move(counts.histograms[k]);
    f.white_balance.cells = std::move(counts.white_balance);
    f.autofocus.cells = std::move(counts.autofocus);
    return f;
}

page_panel white_balance_panel(const lot_summary& s, const lot_collection& lot, const drawn_scatter& scatter) {
    // Given to the panel in both of its forms, so that the checks on golden points and on the
    // lot's centre can link here even when nothing was decoded.
    const std::vector<verdict_topic> topics = {verdict_topic::golden_points, verdict_topic::lot_centre};
    if (s.centre_modules == 0)
        return lot_panel("lot-white-balance", "White balance", badge(tone::neutral, "not decoded"), false,
                         "<p class=\"note\">No image of the lot has its white balance decoded.</p>", topics);
    std::string goldens = "<table id=\"golden-points\"><thead><tr><th>set</th><th>golden r/g</th><th>b/g</th><th>gr/gb</th>"
                          "<th>images</th><th>lot centre r/g vs golden</th><th>b/g vs golden</th>"
                          "<th>distance from the centre</th></tr></thead><tbody>";
    std::string members;
    // One walk fills two texts: a table row for each golden point and a folding list of the
    // modules that carry it. The list can be cut at kGoldenSetLinks, while the row states the full
    // count.
    for (const golden_point& g : s.goldens) {
        goldens += "<tr>" + cell(std::to_string(g.set)) + cell(number_text(g.rg)) + cell(number_text(g.bg)) +
                   cell(number_text(g.grgb)) + cell(std::to_string(g.count)) + cell(signed_percent(g.offset_rg)) +
                   cell(signed_percent(g.offset_bg)) + cell(number_text(g.distance)) + "</tr>";
        members += "<details class=\"golden-set\" data-set=\"" + std::to_string(g.set) + "\"><summary>set " +
                   std::to_string(g.set) + ": " + std::to_string(g.count) + (g.count == 1 ? " module" : " modules") +
                   "</summary>";
        for (std::size_t k = 0; k < g.modules.size() && k < kGoldenSetLinks; ++k)
            members += path_link(lot, g.modules[k]) + "<br>";
        if (g.modules.size() > kGoldenSetLinks)
            members += "\u2026 and " + std::to_string(g.modules.size() - kGoldenSetLinks) +
                       " more (all in the CSV's golden_set column)";
        members += "</details>";
    }
    goldens += "</tbody></table>";
    goldens = scrolling(goldens) + "<p class=\"note\">The lot centre's offset from a golden point is (lot median " +
              "\u2212 golden) / golden for r/g and b/g; each module must lie within " +
              svg_number(100 * lot_limits::kGoldenLimit, 3) + " % of its golden, and the lot is flagged beyond " +
              svg_number(100 * s.max_golden_offset, 4) + " %.</p>";
    std::string typical = "<table><thead><tr><th>#</th><th>module</th><th>r/g</th><th>b/g</th><th>distance</th></tr>"
                          "</thead><tbody>";
    // The number in the first column is the one the plot's markers carry, because both count the
    // same list from 1.
    for (std::size_t i = 0; i < s.typical.size(); ++i) {
        const typical_module& t = s.typical[i];
        typical += "<tr>" + cell(std::to_string(i + 1)) + "<td>" + path_link(lot, t.module) + "</td>" +
                   cell(number_text(t.rg)) + cell(number_text(t.bg)) + cell(number_text(t.distance)) + "</tr>";
    }
    typical = scrolling(typical + "</tbody></table>");
    // Asks the same question that decided how the points were placed, so the caption agrees with
    // the drawing.
    const std::string drawn = scatter.binned() ? "binned into cells coloured by count (viridis, log scale)"
                                               : "one dot per module";
    const std::string body =
        figure(scatter.svg(), "Every module's r/g against b/g (" + drawn +
"); diamonds: golden points with their \u00b1" + golden_percent() + " box; cross: the lot's centre "
                                      "(median r/g and b/g); rings: the typical modules.") +
        "<h3>Golden points</h3>" + goldens +
        "<p class=\"note\">Distances are in units of 1.4826 \u00d7 MAD on each axis; an axis without spread adds nothing.</p>"
        "<h3>Modules of each golden set</h3>" + members + "<h3>Typical modules</h3>" + typical;
    // A single golden point is what a uniform lot shows; a second one turns the badge bad.
    return lot_panel("lot-white-balance", "White balance",
                     badge(s.goldens.size() > 1 ? tone::bad : tone::good,
                           std::to_string(s.goldens.size()) + (s.goldens.size() == 1 ? " golden point" : " golden points")),
                     true, body, topics);
}

page_panel autofocus_panel(const drawn_scatter& scatter) {
    // No topic is passed in either form of this panel, so a check that is not tied to a chart is
    // not led here by target_of.
    if (scatter.points == 0)
        return lot_panel("lot-autofocus", "Autofocus", badge(tone::neutral, "not decoded"), false,
                         "<p class=\"note\">No image of the lot has its autofocus decoded.</p>");
    const std::string body = figure(scatter.svg(),
                                    "Infinity against macro code as stored in the image; the dashed line is the range "
                                    "limit macro = infinity (a module on or below it fails the range test; a stroke of " +
                                        std::to_string(lot_limits::kStrokeHigh + 1) + " or more fails too).");
    return lot_panel("lot-autofocus", "Autofocus", "", true, body);
}

page_panel lens_shading_panel(const lot_summary& s) {
    std::vector<falloff_channel> channels;
    // The channels are read by index_of, which needs the summary to hold an entry for every column
    // in column order, decoded or not.
    for (const value_id id : {value_id::lsc_r_falloff, value_id::lsc_gr_falloff, value_id::lsc_gb_falloff, value_id::lsc_b_falloff}) {
        const char* name = value_name(id);
        const value_description& d = s.values[index_of(id)].description;
        // The channel is cut out of the value's name: a name of the form lsc_gr_falloff loses its
        // first four characters and then all from the next underscore, which leaves gr. Renaming
        // these values would break the labels.
        std::string label = name + 4;
        label = label.substr(0, label.find('_'));
        // Whatever is not gr, gb or r is labelled B. A channel that no image decoded is passed on
        // as well, with a count of 0.
        channels.push_back({label == "gr" ? "Gr" : label == "gb" ? "Gb" : label == "r" ? "R" : "B", d.min, d.p1, d.p50,
                            d.p99, d.max, d.count});
    }
    const std::string body = figure(falloff_svg(channels),
                                    "Corner / centre gain per channel (mean of the four corner points over the centre "
                                    "point): whiskers min to max, box p1 to p99, tick at the median.");
    return lot_panel("lot-lens-shading", "Lens shading falloff", "", true, body);
}

page_panel histograms_panel(const lot_summary& s, const std::vector<drawn_histogram>& histograms) {
    std::string body = "<div class=\"histograms\">", constants;
    // Moves through the histograms in step with the values below. That works because figures_of
    // made them in the same order and used the same has_histogram test.
    auto drawn = histograms.begin();
    for (const value_summary& v : s.values) {
        const value_column& c = kValueColumns[v.column];
        // A value that no module has is left out here; the table in values_panel still lists it as
        // not decoded.
        if (v.description.count == 0) continue;
        if (!has_histogram(v)) {
            // One value for every module: a line says it better than a single bar.
            constants += "<li data-value=\"" + escape_html(c.name) + "\"><code>" + escape_html(c.name) + "</code>: " +
                         escape_html(c.label) + ", " + number_text(v.description.min) + " in all " +
                         std::to_string(v.description.count) + (v.description.count == 1 ? " module" : " modules") +
                         (v.beyond ? ", " + std::to_string(*v.beyond) + " beyond the limit" : "") + "</li>";
            continue;
        }
        // Compares addresses, so s must be the very summary that figures_of received, not a copy
        // of it. The iterator stays where it is when a value has no histogram and moves on after a
        // match.
        if (drawn == histograms.end() || drawn->value != &v) continue;
        std::string caption = escape_html(c.name) + ": " + escape_html(c.label) + ", " +
                              std::to_string(v.description.count) + " modules";
        if (v.beyond) caption += ", " + std::to_string(*v.beyond) + " beyond the limit";
        body += figure(histogram_svg(std::string("hist-") + c.name, c.label, drawn->bins, drawn->counts), caption);
        ++drawn;
    }
    body += "</div>";
    if (!constants.empty()) body += "<h3>Values without spread</h3><ul class=\"constants\">" + constants + "</ul>";
    return lot_panel("lot-histograms", "Spread of each value", "", true, body);
}

page_panel values_panel(const lot_summary& s) {
    std::string body = "<table class=\"grid-table\"><thead><tr><th>value</th><th>count</th><th>mean</th><th>sd</th>"
                       "<th>min</th><th>p1</th><th>p50</th><th>p99</th><th>max</th><th>beyond limit</th></tr></thead><tbody>";
    for (const value_summary& v : s.values) {
        const value_description& d = v.description;
        body += "<tr><td><code>" + escape_html(kValueColumns[v.column].name) + "</code></td>" + cell(std::to_string(d.count));
        // The text spans the eight columns after the count, from the mean to the number beyond the
        // limit. A column added to the table has to be added to this span too.
        if (d.count == 0) {
            body += "<td colspan=\"8\">not decoded in this lot</td></tr>";
            continue;
        }
        // A dash stands where the summary has no standard deviation or no count beyond a limit, so
        // a missing figure is not mistaken for 0.
        body += cell(number_text(d.mean)) + cell(d.sd ? number_text(*d.sd) : "\u2013") + cell(number_text(d.min)) +
                cell(number_text(d.p1)) + cell(number_text(d.p50)) + cell(number_text(d.p99)) + cell(number_text(d.max)) +
                cell(v.beyond ? std::to_string(*v.beyond) : "\u2013") + "</tr>";
    }
    return lot_panel("lot-values", "Values", "", true, scrolling(body + "</tbody></table>"));
}

// The first groups and their first members, each group by its name in the
// CSV's groups column; what is left out is counted.
std::string groups_table(const std::vector<duplicate_group>& groups, const lot_collection& lot,
                         std::string (*name)(std::size_t)) {
    // Both duplicate lists share this table and differ in the naming function, which makes a
    // group's name from its position in the list. The list must therefore keep the order by which
    // the names were given elsewhere.
    if (groups.empty()) return "<p>None.</p>";
    std::string html = "<table><thead><tr><th>group</th><th>images</th><th>paths</th></tr></thead><tbody>";
    for (std::size_t rank = 0; rank < groups.size() && rank < kDocumentCaps.groups; ++rank) {
        const duplicate_group& g = groups[rank];
        html += "<tr><td><code>" + escape_html(name(rank)) + "</code></td>" + cell(std::to_string(g.modules.size())) + "<td>";
        // Two caps apply, one on groups and one on the members of each group. The images column
        // counts the whole group: with a cap of 10, a group of 14 shows 10 links, then 4 more, and
        // the column reads 14.
        for (std::size_t k = 0; k < g.modules.size() && k < kDocumentCaps.members; ++k)
            html += path_link(lot, g.modules[k]) + "<br>";
        if (g.modules.size() > kDocumentCaps.members)
            html += "and " + std::to_string(g.modules.size() - kDocumentCaps.members) + " more";
        html += "</td></tr>";
    }
    std::string more;
    if (groups.size() > kDocumentCaps.groups)
        more = "<p>And " + std::to_string(groups.size() - kDocumentCaps.groups) +
               " more groups; the CSV's groups column names every member.</p>";
    return scrolling(html + "</tbody></table>") + more;
}

page_panel duplicates_panel(const lot_summary& s, const lot_collection& lot) {
    // Identical images alone decide the badge. Repeated module information is listed below but
    // does not turn it bad.
    const bool copies = !s.identical_images.empty();
    // Without the bytes that identify a module no search was made, so the panel says so instead of
    // printing None, which would read as a search that found nothing.
    const std::string body = "<h3>Identical images</h3>" + groups_table(s.identical_images, lot, identical_group_name) +
                             (s.serial_bytes ? "<h3>Module information bytes " + std::to_string(s.serial_bytes->first) + "-" +
                                                   std::to_string(s.serial_bytes->last) +
                                                   " repeated over different image data</h3>" +
                                                   groups_table(s.module_info_repeats, lot, module_info_group_name)
                                             : std::string("<h3>Repeated module information</h3><p>Not looked for: "
                                                           "<code>--serial</code> names the bytes that identify a "
                                                           "module.</p>"));
    return lot_panel("lot-duplicates", "Duplicates", badge(copies ? tone::bad : tone::good, copies ? "copies" : "none"),
                     true, body, {verdict_topic::identical_images});
}

// One row per module that is an outlier in any value, in lot order, with
// whether the module passed and every value that made it an outlier.
page_panel outliers_panel(const lot_summary& s, const lot_collection& lot) {
    // One row per module, the modules ranked as every capped list is: by
    // their most extreme value's score, then by path.
    std::vector<std::size_t> modules;
    // Keeps the first place a module takes in the ranking, which is that of its most extreme
    // value. A ranking of A, B, A gives the rows A, B.
    std::map<std::size_t, bool> seen;
    for (const ranked_outlier& r : ranked_outliers(s, lot))
        if (!seen[r.o.module]) modules.push_back(r.o.module), seen[r.o.module] = true;
    // A module's values in column order.
    std::map<std::size_t, std::string> values;
    // Goes through the values rather than the ranking, so the entries within a row follow the
    // columns while the rows follow the scores.
    for (const value_summary& v : s.values)
        for (const outlier& o : v.outliers) {
            // The map makes an empty text at a module's first outlier, and a line break is put
            // before each later one.
            std::string& text = values[o.module];
            // A value that lists outliers must have a threshold, since it is dereferenced here
            // without a test.
            text += (text.empty() ? "" : "<br>") + std::string("<code>") + escape_html(kValueColumns[v.column].name) +
                    "</code> " + number_text(o.value) + " (median " + number_text(v.description.p50) + ", \u00b1" +
                    number_text(*v.threshold) + ", score " + number_text(o.score) + ")";
        }
    std::string rows;
    for (std::size_t k = 0; k < modules.size() && k < kDocumentCaps.outliers; ++k) {
        const std::size_t module = modules[k];
        // The driver's result is shown beside the outlier because the two are independent: a
        // module can pass every test and still lie far from the rest of the lot.
        const bool passed = lot[module].kind == lot_kind::ok;
        rows += "<tr><td>" + path_link(lot, module) + "</td><td>" +
                badge(passed ? tone::good : tone::bad, passed ? "passed" : kind_name(lot[module].kind)) + "</td><td>" +
                values[module] + "</td></tr>";
    }
    const std::string more = modules.size() > kDocumentCaps.outliers
                                 ? "<p>And " + std::to_string(modules.size() - kDocumentCaps.outliers) +
                                       " more modules; the CSV's groups column names every outlier.</p>"
                                 : std::string();
    const std::string body =
        "<p class=\"note\">A module is an outlier in a value when |x \u2212 median| exceeds 5 \u00d7 1.4826 \u00d7 MAD; a "
        "value without spread has none. One row per module, the most extreme first, by the score |x \u2212 median| / "
        "(1.4826 \u00d7 MAD) of its most extreme value, then by path.</p>" +
        (values.empty() ? std::string("<p>None.</p>")
                        : scrolling("<table id=\"outlier-modules\"><thead><tr><th>module</th><th>driver</th>"
                                    "<th>values (median, threshold, score)</th></tr></thead><tbody>" + rows +
                                    "</tbody></table>") + more);
    // Counts every module with an outlier, including those beyond the cap on rows. The tone is
    // neutral, not bad, since an outlier alone is not a failure.
    return lot_panel("lot-outliers", "Outliers",
                     badge(values.empty() ? tone::good : tone::neutral, std::to_string(values.size())), true, body);
}

}  // namespace

std::string lot_page(const lot_summary& s, const lot_collection& lot, const std::string& page_path,
                     std::size_t threads) {
    // Passed to the filesystem calls so that they report a failure here instead of throwing; the
    // page is still written, with the links as they then come out.
    std::error_code error;
    // A dash names no file, so there is no folder to take from it and the working directory is
    // used for the links. For a real path such as out/lot.html under /work the folder becomes
    // /work/out.
    const std::filesystem::path where = page_path == "-" ? std::filesystem::path(".") : std::filesystem::path(page_path);
    page_folder = std::filesystem::absolute(where, error).lexically_normal().parent_path();
    if (page_path == "-") page_folder = std::filesystem::current_path(error);
    // The policy in the head forbids the page to load or run anything but inline styles. A panel
    // that needed a script, a font or an image file would not work without a change to kPolicy.
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                       std::string(kPolicy) +
                       "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>Production lot</title><style>" +
                       report_style() + kLotStyle + "</style></head><body>" + header(s) + "<main>";
    // Must be complete before the makers start, because the white balance, autofocus and histogram
    // panels read it from their threads.
    const page_figures figures = figures_of(s, lot, threads);
    // The panels are independent: each is made on a thread of its own, and
    // they go on the page in their order.
    const std::vector<std::function<std::vector<page_panel>()>> makers = {
        [&] { return std::vector{failures_panel(s)}; },
        [&] { return std::vector{white_balance_panel(s, lot, figures.white_balance)}; },
        [&] { return std::vector{autofocus_panel(figures.autofocus)}; },
        [&] { return std::vector{lens_shading_panel(s)}; },
        [&] { return process_page_panels(s.process); },
        [&] { return std::vector{histograms_panel(s, figures.histograms)}; },
        [&] { return std::vector{values_panel(s)}; },
        [&] { return std::vector{duplicates_panel(s, lot)}; },
        [&] { return std::vector{outliers_panel(s, lot)}; },
    };
    // Sized in advance so that each thread writes an element of its own: no lock is needed, and
    // the page's order does not depend on which panel finishes first.
    std::vector<std::vector<page_panel>> made(makers.size());
    // A thread count of 0 is raised to 1 and a large one is held to kPageThreads. The lambdas
    // capture by reference, so all of them have to finish before this function goes on to use the
    // results.
    for_each_on_threads(makers.size(), std::clamp<std::size_t>(threads, 1, kPageThreads), [&](std::size_t k) { made[k] = makers[k](); });
    std::vector<page_panel> panels;
    // A maker returns a list because the process figures can give several panels; here the lists
    // are joined in the makers' order.
    for (std::vector<page_panel>& part : made)
        for (page_panel& p : part) panels.push_back(std::move(p));
    // Made after the others because target_of searches their topics and ids, and placed before
    // them on the page.
    page += verdict_panel(s, panels).html + "\n";
    for (const page_panel& p : panels) page += p.html + "\n";
    return page + "</main></body></html>\n";
}

}  // namespace tavik::otptool
