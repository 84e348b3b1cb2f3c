// SPDX-License-Identifier: Apache-2.0
// The decode document, assembled: image, sections, calibration, export,
// properties, item report, otp_status and the driver's log.
#include "decode_document.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "status_bits.h"

namespace tavik::otptool {

namespace {

// The "part" entry is present only when the whole part was read, so a reader must test for it. Its
// fill is null when there is none, otherwise the fill's name.
json image_report(const run_result& run) {
    json image = {{"path", run.path},
                  {"size", run.image.size()},
                  {"expected_size", otp::kImageSize},
                  {"short", run.short_image()}};
    // A read of the whole part: the image is its start.
    if (run.whole_part)
        image["part"] = {{"size", run.source_size},
                         {"fill", run.fill == part_fill::none ? json(nullptr) : json(fill_name(run.fill))}};
    return image;
}

// Only the type bits of the mode count, not the permissions: 0100644 gives "regular" and 0020666
// gives "character_device".
const char* file_type(uint32_t mode) {
    if (S_ISREG(mode)) return "regular";
    if (S_ISDIR(mode)) return "directory";
    if (S_ISFIFO(mode)) return "fifo";
    if (S_ISCHR(mode)) return "character_device";
    if (S_ISBLK(mode)) return "block_device";
    if (S_ISSOCK(mode)) return "socket";
    return "other";
}

// Keeps an absent value apart from a zero one: a file with nothing written reports 0, a file never
// written to reports null.
template <typename T>
json optional_value(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

json arcsoft_report(const export_outcome& e) {
    json out = {{"verdict", e.verdict}, {"path", e.path}};
    out["open_called"] = e.open_called;
    out["open_error"] = optional_value(e.open_error);
    out["file_type"] = optional_value(e.file_type);
    out["written_bytes"] = optional_value(e.written_bytes);
    out["open_failed"] = e.open_failed;
    out["file_size"] = optional_value(e.file_size);
    out["kept"] = e.kept;
    return out;
}

// An array of pairs, not an object keyed by name, so entries stay in the sink's order and a
// repeated key would not replace an earlier one.
json properties_report(const host::capturing_sink& platform) {
    json out = json::array();
    for (const auto& [key, value] : platform.properties) out.push_back({{"key", key}, {"value", value}});
    return out;
}

// The three flags repeat words of the array under their own names, with the same values and not
// reduced to true or false.
json item_report(const eeprom_ctrl& record) {
    json items = json::array();
    for (uint32_t word : record.items) items.push_back(word);
    return {{"items", items}, {"is_afc", record.items[TAVIK_ITEM_AF]}, {"is_wbc", record.items[TAVIK_ITEM_WB]}, {"is_lsc", record.items[TAVIK_ITEM_LSC]}};
}

json log_report(const host::capturing_sink& platform) {
    json out = json::array();
    for (const host::log_line& line : platform.log)
        out.push_back({{"priority", line.priority}, {"tag", line.tag}, {"text", line.text}});
    return out;
}

// A status of zero and no status differ: zero gives published true, value 0 and no bits, while an
// absent one gives published false with null for value and hex.
json status_report(std::optional<uint32_t> value) {
    json out = {{"published", value.has_value()}};
    out["value"] = value ? json(*value) : json(nullptr);
    out["hex"] = value ? json(status_hex(*value)) : json(nullptr);
    json bits = json::array();
    // Bits follow the order of kStatusBits. A set bit without an entry there shows up only in the
    // value and hex fields.
    for (const status_bit_name& b : kStatusBits)
        if (value && (*value & b.bit) != 0) bits.push_back({{"bit", status_hex(b.bit)}, {"name", b.name}, {"label", b.label}});
    out["bits"] = bits;
    return out;
}

}  // namespace

// Rebuilds what became of the export from the calls recorded during the run. For example, an open
// that returned 5 on a fifo gives file_type "fifo", no open_error and no written_bytes, and
// open_failed is true if the verdict is ok.
export_outcome export_outcome_of(const run_result& run, const export_place& place) {
    const host::file_calls_seen& calls = run.export_calls;
    // Zero is a valid descriptor, so only a negative result counts as a failed open.
    const bool opened = calls.opened && calls.open_result >= 0;
    // An opened file that is not a regular one counts as turned down. Without an fstat call there
    // is no mode to judge by, and the file counts as accepted.
    const bool turned_down = opened && calls.fstat_called && !S_ISREG(calls.file_mode);
    export_outcome e{.verdict = verdict_name(run.section(otp::section_id::arcsoft)),
                     .path = place.file,
                     .open_called = calls.opened,
                     .open_error = std::nullopt,
                     .file_type = std::nullopt,
                     .written_bytes = std::nullopt,
                     .open_failed = false,
                     .file_size = std::nullopt,
                     .kept = place.kept};
    // Uses the error number recorded with the call, as errno may have changed since then.
    if (calls.opened && !opened) e.open_error = std::strerror(calls.open_error);
    if (calls.fstat_called) e.file_type = file_type(calls.file_mode);
    if (opened && !turned_down) e.written_bytes = calls.written;
    // Covers an open never attempted as well as one that failed or was turned down, but only where
    // the section's own verdict is ok.
    e.open_failed = e.verdict == "ok" && !(opened && !turned_down);
    struct stat st{};
    // The size on disk at this moment, which can differ from the bytes written in the run. It
    // stays empty if the path can't be examined, so the file must still exist when this function
    // is called.
    if (stat(place.file.c_str(), &st) == 0) e.file_size = static_cast<long long>(st.st_size);
    return e;
}

json decode_document(const decode_result& decoded) {
    const run_result& run = decoded.run;
    const json sections = section_table(run);
    json doc = json::object();
    doc["format"] = "otptool-decode/1";
    doc["image"] = image_report(run);
    doc["sections"] = sections;
    // Puts the calibration sections at the top level of the document, beside "image" and
    // "sections", not under a key of their own.
    doc.update(calibration_report(run, decoded.values));
    doc["arcsoft"] = arcsoft_report(decoded.exported);
    // The platform and the record are dereferenced without a check here and below, so the run must
    // hold both.
    doc["properties"] = properties_report(*run.platform);
    doc["item_report"] = item_report(*run.record);
    doc["otp_status"] = status_report(run.otp_status);
    doc["log"] = log_report(*run.platform);
    return doc;
}

}  // namespace tavik::otptool
