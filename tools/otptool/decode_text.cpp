// SPDX-License-Identifier: Apache-2.0
#include "decode_text.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace tavik::otptool {

namespace {

// Renders the decode document as plain text, appended piece by piece to one text_out whose buffer
// decode_text takes at the end. The printing functions read values through str, num and integer,
// which accept a null where a direct get would throw. heading decides whether a calibration part
// has values to show, and the five functions for those parts return at once when it says no.
// export_failure and logcat_brief sit outside the anonymous namespaces because the header offers
// them to other files.
class text_out {
public:
    // The format string is argument 2 in the attribute because the implicit this counts as
    // argument 1; the compiler then checks the callers' arguments against it.
    __attribute__((format(printf, 2, 3))) void line(const char* format, ...) {
        va_list args, measure;
        va_start(args, format);
        // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args
        // stays whole for the writing pass.
        va_copy(measure, args);
        const int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        const std::size_t at = text_.size();
        // The extra byte holds the terminator vsnprintf writes, which the newline below then
        // replaces. "Driver log" measures 10, so the text grows by 11 and its last byte becomes
        // the line end.
        text_.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text_.data() + at, static_cast<std::size_t>(n) + 1, format, args);
        va_end(args);
        text_.back() = '\n';
    }
    void blank() { text_ += '\n'; }
    void raw(const std::string& s) { text_ += s; }
    // Moves the buffer out, so this is the last call on the object.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// A string comes out without quotes; anything else as its JSON form, so null prints as "null".
std::string str(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }
// A null or other non-number reads as 0 here and in integer, so an absent value still fills its
// column.
double num(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }
long integer(const json& v) { return v.is_number() ? v.get<long>() : 0; }
std::string hex_word(const json& v) {
    if (v.is_null()) return "-";
    // "0x", four digits and the terminator take 7 of the 8 bytes; snprintf keeps any wider value
    // within the array.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04lx", integer(v));
    return text;
}

// The heading of a calibration section, and whether its values follow.
bool heading(text_out& out, const char* title, const json& part, const char* flag = nullptr) {
    out.blank();
    // With a flag, the part's own number decides and the verdict is merely quoted in the refusal;
    // without one, the verdict must be "ok".
    const bool decoded = flag != nullptr ? integer(part[flag]) != 0 : part["verdict"] == "ok";
    if (decoded) {
        out.line("%s", title);
        return true;
    }
    out.line("%s: not decoded (section %s)", title, str(part["verdict"]).c_str());
    return false;
}

void image_and_sections(text_out& out, const json& doc) {
    out.line("Image %s, %ld bytes%s", str(doc["image"]["path"]).c_str(), integer(doc["image"]["size"]),
             doc["image"]["short"].get<bool>() ? " (short)" : "");
    out.blank();
    out.line("Sections          flag  stored  computed  verdict");
    for (const json& s : doc["sections"]) {
        const std::string flag = s["flag"].is_null() ? "-" : std::to_string(integer(s["flag"]));
        // status_bit_set need not be a boolean, and get would throw on another type, so the type
        // is tested first.
        const bool bit = s["status_bit_set"].is_boolean() && s["status_bit_set"].get<bool>();
        // The strings built in the arguments live until the whole call ends, so their c_str
        // pointers hold while line formats them.
        out.line("  %-14s %5s  %6s    %6s  %s%s", str(s["name"]).c_str(), flag.c_str(),
                 hex_word(s["stored_checksum"]).c_str(), hex_word(s["computed_checksum"]).c_str(),
                 str(s["verdict"]).c_str(), bit ? ("  (status bit " + str(s["status_bit"]) + ")").c_str() : "");
    }
}

void module_info(text_out& out, const json& m) {
    if (!heading(out, "Module information", m)) return;
    out.line("  identifier  %s", str(m["module_id_hex"]).c_str());
    out.line("  date        %s", str(m["date"]).c_str());
}

void white_balance(text_out& out, const json& wb) {
    if (!heading(out, "White balance", wb, "is_wbc")) return;
    const json &rec = wb["record"], &golden = wb["golden"], &dev = wb["deviation"];
    out.line("  ratio        module     golden  deviation");
    // Deviations are stored as fractions: 0.0312 prints as 3.12%.
    out.line("  r/g      %10.6f %10.6f  %8.2f%%", num(rec["r_over_g"]), num(golden["r_over_g"]), 100 * num(dev["r_over_g"]));
    out.line("  b/g      %10.6f %10.6f  %8.2f%%", num(rec["b_over_g"]), num(golden["b_over_g"]), 100 * num(dev["b_over_g"]));
    // The module column of this row comes from module_gr_over_gb, not from the record; the
    // record's own gr_over_gb closes the section on the next line.
    out.line("  gr/gb    %10.6f %10.6f  (not tested)", num(wb["module_gr_over_gb"]), num(golden["gr_over_gb"]));
    out.line("  golden limit %.0f%%: %s; record gr_over_gb %.6f", 100 * num(wb["limit"]), str(wb["limit_verdict"]).c_str(),
             num(rec["gr_over_gb"]));
}

void autofocus(text_out& out, const json& af) {
    if (!heading(out, "Autofocus", af, "is_afc")) return;
    const json &read = af["as_read"], &stored = af["stored"], &margin = af["with_margin"];
    out.line("                 macro  infinity  start");
    out.line("  as read       %6ld    %6ld %6ld", integer(read["macro"]), integer(read["infinity"]), integer(read["start_dac"]));
    // The margin row is left out when the document holds null for it, and it has no start value to
    // show.
    if (!margin.is_null()) out.line("  with margin   %6ld    %6ld", integer(margin["macro"]), integer(margin["infinity"]));
    out.line("  stored        %6ld    %6ld %6ld", integer(stored["macro_dac"]), integer(stored["infinity_dac"]),
             integer(stored["starting_dac"]));
    out.line("  stroke %ld: %s", integer(af["stroke"]), af["range_verdict"] == "within" ? "within range" : "out of range");
}

void lens_shading(text_out& out, const json& lsc) {
    if (!heading(out, "Lens shading", lsc, "is_lsc")) return;
    out.line("  %ld x %ld points per channel, tables %s", integer(lsc["columns"]), integer(lsc["rows"]),
             lsc["tables_identical"].get<bool>() ? "identical" : "differ");
    out.line("  channel      min      max   centre  top-left  top-right  bottom-left  bottom-right");
    // Channels come by iteration over the object, so a channel added to the document gets its row
    // without a change here.
    for (const auto& [name, c] : lsc["channels"].items()) {
        const json& k = c["corners"];
        out.line("  %-7s %8.0f %8.0f %8.0f  %8.0f   %8.0f     %8.0f      %8.0f", name.c_str(), num(c["min"]), num(c["max"]),
                 num(c["centre"]), num(k["top_left"]), num(k["top_right"]), num(k["bottom_left"]), num(k["bottom_right"]));
    }
}

void pdaf(text_out& out, const json& p) {
    if (!heading(out, "PDAF", p)) return;
    const json& h = p["header"];
    out.line("  version %ld, map %ld x %ld (offset %ld,%ld ratio %ld,%ld as the record held them)", integer(h["VersionNum"]),
             integer(h["MapWidth"]), integer(h["MapHeight"]), integer(h["OffsetX"]), integer(h["OffsetY"]),
             integer(h["RatioX"]), integer(h["RatioY"]));
    // Both maps have the same fields, so one loop prints them; the pair gives the document key and
    // the label shown.
    for (const auto& [member, label] : {std::pair{"left_map", "left map"}, std::pair{"right_map", "right map"}}) {
        const json& m = p[member];
        out.line("  %-9s min %ld  max %ld  mean %.1f", label, integer(m["min"]), integer(m["max"]), num(m["mean"]));
    }
    const json& c = p["pdccc"];
    out.line("  pdccc     Q%ld, %ld x %ld, coefficients %ld to %ld", integer(c["q_format"]), integer(c["width"]),
             integer(c["height"]), integer(c["min"]), integer(c["max"]));
}

}  // namespace

std::string export_failure(const json& a) {
    // The order of the tests matters: open_error is null both when no open was made and when it
    // succeeded. With open_called true, open_error null and file_type "fifo", the answer is "not a
    // regular file: fifo".
    if (!a["open_called"].get<bool>()) return "it made no open call: the path did not fit";
    if (!a["open_error"].is_null()) return str(a["open_error"]);
    return "not a regular file: " + str(a["file_type"]);
}

namespace {

void arcsoft(text_out& out, const json& a) {
    out.blank();
    out.line("Arcsoft export");
    const std::string where = a["kept"].get<bool>() ? "" : " (temporary directory, removed after the run)";
    // Tested for null, not for zero, so a file that was opened but took nothing still reports 0
    // bytes written.
    if (!a["written_bytes"].is_null())
        out.line("  %s: %ld bytes written%s", str(a["path"]).c_str(), integer(a["written_bytes"]), where.c_str());
    else if (a["open_failed"].get<bool>())
        out.line("  %s: the driver could not open the file (%s)", str(a["path"]).c_str(), export_failure(a).c_str());
    else
        out.line("  not exported (section %s)", str(a["verdict"]).c_str());
}

void outcome(text_out& out, const json& doc) {
    out.blank();
    out.line("Properties written");
    for (const json& p : doc["properties"]) out.line("  %s = %s", str(p["key"]).c_str(), str(p["value"]).c_str());
    if (doc["properties"].empty()) out.line("  none");
    out.blank();
    const json& items = doc["item_report"];
    std::string words;
    for (const json& w : items["items"]) words += " " + std::to_string(integer(w));
    out.line("Item report:%s (is_afc %ld, is_wbc %ld, is_lsc %ld)", words.c_str(), integer(items["is_afc"]),
             integer(items["is_wbc"]), integer(items["is_lsc"]));
    const json& status = doc["otp_status"];
    // Without a published status there is no hex value and no bit to list, so the function ends
    // here.
    if (!status["published"].get<bool>()) {
        out.line("otp_status: not published (the driver rejected the buffer)");
        return;
    }
    std::string bits;
    // The first name follows the colon after a space, later ones after a comma: " a (A), b (B)".
    for (const json& b : status["bits"]) bits += (bits.empty() ? " " : ", ") + str(b["name"]) + " (" + str(b["label"]) + ")";
    // An empty list means that no named bit is set, which is printed as ok.
    out.line("otp_status %s:%s", str(status["hex"]).c_str(), bits.empty() ? " ok" : bits.c_str());
}

}  // namespace

std::string logcat_brief(int priority, const std::string& tag, const std::string& text, int pid) {
    // Indexed by the Android log priority: 2 gives V, 6 gives E and 8 gives S. The nine letters
    // set the bound 9 in the next line; a priority outside it shows as '?'.
    static constexpr char kLetters[] = "??VDIWEFS";
    const char letter = priority >= 0 && priority < 9 ? kLetters[priority] : '?';
    // Exactly one trailing newline is dropped, or the loop would add a line with a prefix and no
    // text. "a\n" gives one line, "a\n\n" still gives two.
    const std::string message = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%c/%s(%5d): ", letter, tag.c_str(), pid);
    std::string out;
    std::size_t start = 0;
    // Each pass writes one line with the full prefix. For "a\nb", end is 1 and "a" goes out; then
    // start is 2, no newline is found, "b" goes out and the loop returns. An empty message still
    // yields one line.
    for (;;) {
        const std::size_t end = message.find('\n', start);
        out += prefix + message.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// The first part starts the text; the others each begin with a blank line of their own, so their
// order can change without touching the spacing.
std::string decode_text(const json& doc, bool with_log) {
    text_out out;
    image_and_sections(out, doc);
    module_info(out, doc["module_info"]);
    white_balance(out, doc["white_balance"]);
    autofocus(out, doc["autofocus"]);
    lens_shading(out, doc["lens_shading"]);
    pdaf(out, doc["pdaf"]);
    arcsoft(out, doc["arcsoft"]);
    outcome(out, doc);
    if (with_log) {
        out.blank();
        out.line("Driver log");
        // The driver is loaded into this process, so getpid is the pid its log lines carry.
        // logcat_brief ends its lines itself, hence raw and not line.
        for (const json& line : doc["log"])
            out.raw(logcat_brief(static_cast<int>(integer(line["priority"])), str(line["tag"]), str(line["text"]), getpid()));
    }
    return out.take();
}

}  // namespace tavik::otptool
