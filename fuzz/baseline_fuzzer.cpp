// SPDX-License-Identifier: Apache-2.0
// libFuzzer target over the baseline reader of lot --baseline: any bytes as
// an earlier lot's JSON summary. A refusal is an input_error of one bounded
// line; anything else that escapes, a crash or a sanitizer report is a
// finding. A summary taken holds only numbers a lot can have, and a small
// fixed lot compared with it shows no infinity or NaN in its verdict, text,
// JSON or page.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input_error.h"
#include "lot_collection.h"
#include "memory_file.h"
#include "page_panel.h"
#include "process_control/process_control.h"

namespace {

using namespace tavik::otptool;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "baseline_fuzzer: %s %s\n", what, detail.substr(0, 300).c_str());
    std::abort();
}

void check_message(const std::string& message, const std::string& name) {
    if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos)
        fail("a message of more than one line:", message);
    // The parser's own messages name the keys on the way, each cut short, as the description fuzzer allows.
    if (message.size() > name.size() + 1000) fail("a message longer than a line's worth:", message);
}

void check_numbers(const baseline_lot& b) {
    if (b.ok > b.images) fail("ok beyond images");
    for (const auto& g : b.goldens)
        for (const double v : g)
            if (!std::isfinite(v)) fail("a golden point not finite");
    for (const baseline_value& v : b.values) {
        if (!std::isfinite(v.overall.mean)) fail("a mean not finite:", v.name);
        if (v.overall.sd && !(std::isfinite(*v.overall.sd) && *v.overall.sd >= 0)) fail("an sd:", v.name);
        if (v.sigma_within && !(std::isfinite(*v.sigma_within) && *v.sigma_within >= 0)) fail("a sigma:", v.name);
        for (std::size_t k = 0; k < v.edges.size(); ++k)
            if (!std::isfinite(v.edges[k]) || (k > 0 && v.edges[k] < v.edges[k - 1])) fail("the edges:", v.name);
    }
}

// Sixty modules over four production days, white balance and autofocus
// spread a little, two of them failed.
const lot_collection& fixed_lot() {
    static const lot_collection lot = [] {
        lot_collection l;
        for (int i = 0; i < 60; ++i) {
            lot_row row;
            row.path = "module-" + std::to_string(i) + ".bin";
            row.size = 4954;
            const bool failed = i % 29 == 3;
            row.otp_status = failed ? 0x08u : 0u;
            row.kind = failed ? lot_kind::failed : lot_kind::ok;
            module_info_values m{};
            m.year = 26;
            m.month = 3;
            m.day = static_cast<uint8_t>(1 + i % 4);
            m.bytes[7] = m.year;
            m.bytes[8] = m.month;
            m.bytes[9] = m.day;
            row.module = m;
            white_balance_values w{};
            w.rg = 0.55f + 0.001f * static_cast<float>(i % 7);
            w.bg = 0.62f + 0.0013f * static_cast<float>(i % 5);
            w.golden_rg = 0.55f;
            w.golden_bg = 0.62f;
            w.signed_deviation_rg = (w.rg - w.golden_rg) / w.golden_rg;
            w.signed_deviation_bg = (w.bg - w.golden_bg) / w.golden_bg;
            row.white_balance = w;
            if (!failed) {
                autofocus_values a{};
                a.infinity_read = 300 + i % 9;
                a.macro_read = 700 + i % 11;
                a.stroke = a.macro_read - a.infinity_read;
                row.autofocus = a;
            }
            l.add(row);
        }
        return l;
    }();
    return lot;
}

bool shows_not_finite(const std::string& text) {
    for (const char* word : {"inf", "nan", "Inf", "NaN", "INF", "NAN"})
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const auto letter = [&](std::size_t k) { return k < text.size() && std::isalpha(static_cast<unsigned char>(text[k])); };
            if ((at == 0 || !letter(at - 1)) && !letter(at + 3)) return true;
        }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static tavik::fuzz::memory_file file;
    const std::string& name = file.hold(data, size);
    process_inputs in;
    in.limits = built_in_limits();
    try {
        in.baseline = read_baseline(name);
    } catch (const input_error& e) {
        check_message(e.what(), name);
        return 0;
    }
    check_numbers(*in.baseline);
    const process_summary p = assess_process(fixed_lot(), in);
    for (const verdict_check& c : p.checks)
        if (shows_not_finite(c.sentence)) fail("a check:", c.sentence);
    if (shows_not_finite(process_text(p))) fail("the text shows inf or nan");
    json doc = json::object();
    add_process_json(doc, p, list_extent::capped);
    if (shows_not_finite(doc.dump())) fail("the JSON shows inf or nan");
    std::string page;
    for (const page_panel& panel : process_page_panels(p)) page += panel.html;
    if (shows_not_finite(page)) fail("the page shows inf or nan");
    return 0;
}
