// SPDX-License-Identifier: Apache-2.0
#include "decode_text.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>
#include <utility>

#include "input_file.h"
#include "production_day.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

// Renders one decode as plain text for a terminal, appended in reading order to one buffer that
// decode_text owns and passes by reference to each printer. The calibration printers share a
// pattern: heading writes the title and reports whether values follow, and a printer may read its
// optional only after a true return. The Arcsoft part works from the export outcome instead, and
// the closing part from the properties, item words and status word the driver left behind. Taking
// the text moves the buffer out, so it has to be the last step.
class text_out {
public:
    // The implicit object pointer counts as argument 1, so the format string is argument 2 and the
    // checked values start at 3.
    __attribute__((format(printf, 2, 3))) void line(const char* format, ...) {
        va_list args, measure;
        va_start(args, format);
        // The measuring pass consumes its argument list, so it works on a copy and leaves args
        // unread for the pass that writes.
        va_copy(measure, args);
        const int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        const std::size_t at = text_.size();
        // Grows by one byte more than the text, because vsnprintf also writes a terminator. For "
        // none" n is 6 and the buffer grows by 7; the seventh byte first takes the terminator and
        // then becomes the newline.
        text_.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text_.data() + at, static_cast<std::size_t>(n) + 1, format, args);
        va_end(args);
        text_.back() = '\n';
    }
    void blank() { text_ += '\n'; }
    void raw(const std::string& s) { text_ += s; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// The member pointer selects the stored or the computed checksum, so both columns share one
// format. A section without a checksum result gives "-". The longest text, "0xffff", takes 7 of
// the 8 bytes with its terminator.
std::string hex_word(const std::optional<otp::checksum_result>& c, uint16_t otp::checksum_result::*member) {
    if (!c) return "-";
    char text[8];
    std::snprintf(text, sizeof text, "0x%04lx", static_cast<long>((*c).*member));
    return text;
}

// The heading of a calibration section, and whether its values follow.
bool heading(text_out& out, const char* title, const run_result& run, otp::section_id id, bool decoded) {
    out.blank();
    if (decoded) {
        out.line("%s", title);
        return true;
    }
    // The verdict stands in for the missing values, and the false return makes the printer leave
    // before it dereferences an empty optional.
    out.line("%s: not decoded (section %s)", title, verdict_name(run.section(id)));
    return false;
}

void image_and_sections(text_out& out, const run_result& run) {
    out.line("Image %s, %ld bytes%s", shown_name(run.path).c_str(), static_cast<long>(run.image.size()), run.short_image() ? " (short)" : "");
    out.blank();
    out.line("Sections          flag  stored  computed  verdict");
    for (const section_outcome& s : run.sections) {
        const std::string flag = s.flag ? std::to_string(*s.flag) : "-";
        // An unset bit and an unknown one (no value) look the same here: neither adds the status
        // bit remark.
        const bool bit = s.status_bit_set.value_or(false);
        // The strings behind these c_str() calls are temporaries that live until the end of the
        // full statement, so the pointers stay valid during the call. Storing one of them in a
        // variable first would leave it dangling. The widths line up with the heading above.
        out.line("  %-14s %5s  %6s    %6s  %s%s", s.layout->name, flag.c_str(),
                 hex_word(s.checksum, &otp::checksum_result::stored).c_str(),
                 hex_word(s.checksum, &otp::checksum_result::computed).c_str(), verdict_name(s),
                 bit ? ("  (status bit " + status_hex(s.layout->status) + ")").c_str() : "");
    }
}

void module_info(text_out& out, const run_result& run, const std::optional<module_info_values>& m) {
    if (!heading(out, "Module information", run, otp::section_id::module_info, m.has_value())) return;
    out.line("  identifier  0x%02x", m->module_id);
    // When the stored numbers form no date, they are printed as they are, so the reader can still
    // see what the module held.
    if (const std::optional<std::string> date = date_text(date_of(*m))) out.line("  date        %s", date->c_str());
    else out.line("  date        none (year %u, month %u, day %u form no date)", unsigned{m->year},
                  unsigned{m->month}, unsigned{m->day});
}

void white_balance(text_out& out, const run_result& run, const std::optional<white_balance_values>& w) {
    if (!heading(out, "White balance", run, otp::section_id::white_balance, w.has_value())) return;
    out.line("  ratio        module     golden  deviation");
    // Deviations are fractions, scaled to percent only for display: 0.05 prints as 5.00%. A ratio
    // that is not finite appears as 0, because shown_float maps it so.
    out.line("  r/g      %10.6f %10.6f  %8.2f%%", shown_float(w->rg), shown_float(w->golden_rg), 100 * shown_float(w->deviation_rg));
    out.line("  b/g      %10.6f %10.6f  %8.2f%%", shown_float(w->bg), shown_float(w->golden_bg), 100 * shown_float(w->deviation_bg));
    out.line("  gr/gb    %10.6f %10.6f  (not tested)", shown_float(w->module_grgb), shown_float(w->golden_grgb));
    // The word comes from the beyond_limit flag, not from the rounded figures above, so a
    // deviation that prints as exactly the limit can go either way.
    out.line("  golden limit %.0f%%: %s; record gr_over_gb %.6f", 100 * shown_float(otp::kGoldenLimit),
             w->beyond_limit ? "beyond" : "within", shown_float(w->grgb));
}

void autofocus(text_out& out, const run_result& run, const std::optional<autofocus_values>& a) {
    if (!heading(out, "Autofocus", run, otp::section_id::autofocus, a.has_value())) return;
    out.line("                 macro  infinity  start");
    // The long{...} braces give the %ld conversions the type they need and refuse, at compile
    // time, a source type that could lose values. The margin row below has no start code, so its
    // last column stays empty.
    out.line("  as read       %6ld    %6ld %6ld", long{a->macro_read}, long{a->infinity_read}, long{a->start_read});
    out.line("  with margin   %6ld    %6ld", long{a->margined.macro}, long{a->margined.infinity});
    out.line("  stored        %6ld    %6ld %6ld", long{a->macro}, long{a->infinity}, long{a->starting});
    out.line("  stroke %ld: %s", long{a->stroke}, a->out_of_range ? "out of range" : "within range");
}

void lens_shading(text_out& out, const run_result& run, const std::optional<lens_shading_values>& l) {
    if (!heading(out, "Lens shading", run, otp::section_id::lens_shading, l.has_value())) return;
    out.line("  %ld x %ld points per channel, tables %s", long{otp::kMeshColumns}, long{otp::kMeshRows},
             l->tables_identical() ? "identical" : "differ");
    out.line("  channel      min      max   centre  top-left  top-right  bottom-left  bottom-right");
    // The index c selects both the mesh and its printed name, so the channel array and
    // kLscChannelNames must keep the same order.
    for (std::size_t c = 0; c < kLscChannels; ++c) {
        const mesh_values& m = l->channels[c];
        const table_values<float> range = m.range();
        // Corners are read by position, and the order 0 to 3 must match the heading: top-left,
        // top-right, bottom-left, bottom-right.
        out.line("  %-7s %8.0f %8.0f %8.0f  %8.0f   %8.0f     %8.0f      %8.0f", kLscChannelNames[c], shown_float(range.min),
                 shown_float(range.max), shown_float(m.centre), shown_float(m.corners[0]), shown_float(m.corners[1]),
                 shown_float(m.corners[2]), shown_float(m.corners[3]));
    }
}

void pdaf(text_out& out, const run_result& run, const std::optional<pdaf_values>& p) {
    if (!heading(out, "PDAF", run, otp::section_id::pdaf, p.has_value())) return;
    // Neither the gain block nor the pdccc block further down is tested before use; a decoded PDAF
    // value must carry both.
    const pdaf_gain_block& h = *p->gain;
    out.line("  version %ld, map %ld x %ld (offset %ld,%ld ratio %ld,%ld as the record held them)", long{h.VersionNum},
             long{h.MapWidth}, long{h.MapHeight}, long{h.OffsetX}, long{h.OffsetY}, long{h.RatioX}, long{h.RatioY});
    // Each pair holds one side's figures and its label, so both maps go through the same format.
    for (const auto& [map, label] : {std::pair{p->left(), "left map"}, std::pair{p->right(), "right map"}})
        out.line("  %-9s min %ld  max %ld  mean %.1f", label, long{map.min}, long{map.max}, map.mean);
    const pdccc_block& c = *p->pdccc;
    out.line("  pdccc     Q%ld, %ld x %ld, coefficients %ld to %ld", long{c.pdccc_q_format}, long{c.pdccc_width},
             long{c.pdccc_height}, long{p->coefficients().min}, long{p->coefficients().max});
}

}  // namespace

// The checks run from the earliest step to the latest: no open call, a failed open, then a file
// the driver turned down. The last case is assumed once the others are ruled out, so calling this
// for a successful export would give a wrong reason.
std::string export_failure(const export_outcome& e) {
    if (!e.open_called) return "it made no open call: the path did not fit";
    if (e.open_error) return *e.open_error;
    return "not a regular file: " + e.file_type.value_or("null");
}

namespace {

void arcsoft(text_out& out, const export_outcome& e) {
    out.blank();
    out.line("Arcsoft export");
    const std::string where = e.kept ? "" : " (temporary directory, removed after the run)";
    // The test is for presence, not size: a recorded count of 0 still prints as "0 bytes written".
    // Only without a count do the failed open and then the section's verdict decide the line.
    if (e.written_bytes)
        out.line("  %s: %ld bytes written%s", shown_name(e.path).c_str(), static_cast<long>(*e.written_bytes), where.c_str());
    else if (e.open_failed)
        out.line("  %s: the driver could not open the file (%s)", shown_name(e.path).c_str(), export_failure(e).c_str());
    else
        out.line("  not exported (section %s)", e.verdict.c_str());
}

void outcome(text_out& out, const run_result& run) {
    out.blank();
    out.line("Properties written");
    for (const auto& [key, value] : run.platform->properties) out.line("  %s = %s", key.c_str(), value.c_str());
    if (run.platform->properties.empty()) out.line("  none");
    out.blank();
    const eeprom_ctrl& r = *run.record;
    std::string words;
    // Each word brings its own leading space, which is why the format below has none after the
    // colon.
    for (const uint32_t w : r.items) words += " " + std::to_string(w);
    out.line("Item report:%s (is_afc %ld, is_wbc %ld, is_lsc %ld)", words.c_str(), long{r.items[TAVIK_ITEM_AF]},
             long{r.items[TAVIK_ITEM_WB]}, long{r.items[TAVIK_ITEM_LSC]});
    // Without a published status word there are no bits to list, so the report ends here.
    if (!run.otp_status) {
        out.line("otp_status: not published (the driver rejected the buffer)");
        return;
    }
    std::string bits;
    // The first name gets a space and later ones a comma, giving " a (x), b (y)". If no bit in
    // kStatusBits matches, the list stays empty and " ok" is printed.
    for (const status_bit_name& b : kStatusBits)
        if ((*run.otp_status & b.bit) != 0) bits += (bits.empty() ? " " : ", ") + std::string(b.name) + " (" + b.label + ")";
    out.line("otp_status %s:%s", status_hex(*run.otp_status).c_str(), bits.empty() ? " ok" : bits.c_str());
}

}  // namespace

std::string logcat_brief(int priority, const std::string& tag, const std::string& text, int pid) {
    // Indexed by Android log priority: 6 gives E. The nine letters cover 0 to 8, and the bound
    // below keeps the terminator and out-of-range priorities from being used.
    static constexpr char kLetters[] = "??VDIWEFS";
    const char letter = priority >= 0 && priority < 9 ? kLetters[priority] : '?';
    // Drops one trailing newline, which would otherwise add a line holding only the prefix. "a\n"
    // gives one line, "a\n\n" two, and an empty text still gives one.
    const std::string message = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%c/%s(%5d): ", letter, tag.c_str(), pid);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = message.find('\n', start);
        out += prefix + message.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) return out;
        // After a newline at the very end, start equals the message's length. substr accepts that
        // position and returns an empty piece, so the loop ends on the next pass.
        start = end + 1;
    }
}

std::string decode_text(const decode_result& decoded, bool with_log) {
    const run_result& run = decoded.run;
    text_out out;
    image_and_sections(out, run);
    module_info(out, run, decoded.values.module);
    white_balance(out, run, decoded.values.white_balance);
    autofocus(out, run, decoded.values.autofocus);
    lens_shading(out, run, decoded.values.lens_shading);
    pdaf(out, run, decoded.values.pdaf);
    arcsoft(out, decoded.exported);
    outcome(out, run);
    if (with_log) {
        out.blank();
        out.line("Driver log");
        // logcat_brief already ends each line with a newline, so the text goes in raw. The process
        // id is that of the tool itself, read when the text is written.
        for (const host::log_line& line : run.platform->log) out.raw(logcat_brief(line.priority, line.tag, line.text, getpid()));
    }
    return out.take();
}

}  // namespace tavik::otptool
