// SPDX-License-Identifier: Apache-2.0
// The report's style sheet: system fonts only, colours that print, and a
// verdict never shown by colour alone (each badge carries its word).
#include "report_page.h"

namespace tavik::otptool {

// Returns a string literal, so the pointer stays valid for the whole run and the caller frees
// nothing. report_page() pastes the text into a style element unescaped, so it must not contain a
// closing style tag. The page's policy blocks every fetch, which rules out @import, web fonts and
// url() images here. The selectors are a contract with the markup: pdccc, pdccc-tables,
// grid-table, heatmaps and note, for example, are class names the PDAF panel writes, and renaming
// one on a single side loses its styling without an error.
const char* report_style() {
    // The raw string ends only at a parenthesis followed by css and a quote, so the quoted font
    // names and the brackets in the rules need no escaping. The verdict colours are custom
    // properties on :root: changing --bad recolours bad badges, the left border of a panel that
    // was not decoded, its note and the clamp label together. Several SVG rules spell out their
    // own colours and do not follow those properties. A badge's border uses currentColor, so it
    // takes the text colour of its good, bad or neutral rule.
    return R"css(
:root { color-scheme: light; --good: #1a7f37; --good-bg: #dafbe1; --bad: #b42318; --bad-bg: #fee4e2;
        --neutral: #57606a; --neutral-bg: #eaeef2; --line: #d0d7de; }
* { box-sizing: border-box; }
body { margin: 0; padding: 1.5rem; font: 14px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif;
       color: #1f2328; background: #f6f8fa; }
header h1 { margin: 0 0 .25rem; font-size: 1.5rem; }
header p, .panel p, .panel li, figcaption { overflow-wrap: anywhere; }  /* a path breaks rather than widen the page */
header p { margin: 0 0 1rem; color: var(--neutral); }
main { display: grid; gap: 1rem; }
.panel { background: #fff; border: 1px solid var(--line); border-radius: 6px; padding: 1rem 1.25rem; }
.panel.not-decoded { border-left: 6px solid var(--bad); }
.panel h2 { margin: 0 0 .75rem; font-size: 1.15rem; display: flex; flex-wrap: wrap; gap: .5rem; align-items: center; }
.panel h3 { margin: 1rem 0 .5rem; font-size: 1rem; }
.verdict { display: inline-block; padding: .05rem .5rem; border-radius: 999px; font-size: .85rem; font-weight: 600;
           border: 1px solid currentColor; }
.verdict.good { color: var(--good); background: var(--good-bg); }
.verdict.bad { color: var(--bad); background: var(--bad-bg); }
.verdict.neutral { color: var(--neutral); background: var(--neutral-bg); }
table { border-collapse: collapse; margin: .25rem 0 .75rem; }
th, td { padding: .25rem .6rem; text-align: left; border-bottom: 1px solid var(--line); vertical-align: top; }
thead th { background: #f6f8fa; font-weight: 600; }
.facts th { font-weight: 600; color: var(--neutral); }
.grid-table td { font-variant-numeric: tabular-nums; }
.pdccc td { text-align: right; font-variant-numeric: tabular-nums; border: 1px solid var(--line); min-width: 3.5rem; }
code, pre { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: .85rem; }
pre.log { max-height: 32rem; overflow: auto; background: #f6f8fa; padding: .75rem; border-radius: 4px; }
details summary { cursor: pointer; color: var(--neutral); }
.not-decoded-note { color: var(--bad); font-weight: 600; }
.note { color: var(--neutral); font-size: .9rem; }
figure { margin: .5rem 0; }
figcaption { color: var(--neutral); font-size: .85rem; margin-top: .25rem; max-width: 40rem; }
.chart-row figure { max-width: 460px; }
.chart-row { display: flex; flex-wrap: wrap; gap: 1.5rem; align-items: flex-start; }
.heatmaps { display: flex; flex-wrap: wrap; gap: 1rem 1.5rem; }
.heatmap rect:hover { stroke: #000; stroke-width: 2; }
svg text { font-size: 11px; fill: #1f2328; }
svg line { stroke: #57606a; }
svg .grid { stroke: #eaeef2; }
svg .frame { fill: none; stroke: #8c959f; }
svg .limit-box { fill: rgba(26, 127, 55, .08); stroke: var(--good); stroke-dasharray: 5 3; stroke-width: 1.5; }
svg .golden { fill: #fbbf24; stroke: #7c5800; stroke-width: 1.5; }
svg .module { fill: #1f6feb; stroke: #0b3a8c; stroke-width: 1.5; }
svg .offset { stroke: #8c959f; stroke-dasharray: 3 3; }
svg .point-label, svg .code-label { font-weight: 600; }
svg .axis { stroke: #57606a; }
svg .clamp { stroke: #b42318; stroke-dasharray: 4 3; }
svg .swatch.stroke { stroke-width: 8; }
svg .clamp-label { fill: var(--bad); }
svg .stroke { stroke: #1f6feb; stroke-width: 8; stroke-linecap: round; opacity: .35; }
svg .infinity { fill: #8250df; }
svg .macro { fill: #1f6feb; }
svg .start { fill: #fbbf24; stroke: #7c5800; }
svg.legend line { stroke: #57606a; }
.pdccc-tables { display: flex; flex-wrap: wrap; gap: 1rem 2rem; align-items: flex-start; }
.pdccc caption { text-align: left; font-weight: 600; color: var(--neutral); padding-bottom: .25rem; }
)css";
}

}  // namespace tavik::otptool
