// The decode document, assembled: image, sections, calibration, export,
// properties, item report, otp_status and the driver's log.
#include "decode_document.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "status_bits.h"

namespace tavik::otptool {

namespace {

json image_report(const run_result& run) {
    return {{"path", run.path},
            {"size", run.image.size()},
            {"expected_size", otp::kImageSize},
            {"short", run.short_image()}};
}

const char* file_type(uint32_t mode) {
    if (S_ISREG(mode)) return "regular";
    if (S_ISDIR(mode)) return "directory";
    if (S_ISFIFO(mode)) return "fifo";
    if (S_ISCHR(mode)) return "character_device";
    if (S_ISBLK(mode)) return "block_device";
    if (S_ISSOCK(mode)) return "socket";
    return "other";
}

// The export as its file calls went: an open that failed, a file the driver
// turned down after fstat (not a regular one), or the bytes its writes took.
// An accepted section with no open at all is a path the driver could not
// form.
json arcsoft_report(const run_result& run, const json& sections, const export_place& exported) {
    const json& verdict = sections[static_cast<std::size_t>(otp::section_id::arcsoft)]["verdict"];
    const host::file_calls_seen& calls = run.export_calls;
    const bool opened = calls.opened && calls.open_result >= 0;
    const bool turned_down = opened && calls.fstat_called && !S_ISREG(calls.file_mode);
    json out = {{"verdict", verdict}, {"path", exported.file}};
    out["open_called"] = calls.opened;
    out["open_error"] = calls.opened && !opened ? json(std::strerror(calls.open_error)) : json(nullptr);
    out["file_type"] = calls.fstat_called ? json(file_type(calls.file_mode)) : json(nullptr);
    out["written_bytes"] = opened && !turned_down ? json(calls.written) : json(nullptr);
    out["open_failed"] = verdict == "ok" && !(opened && !turned_down);
    struct stat st{};
    out["file_size"] = stat(exported.file.c_str(), &st) == 0 ? json(st.st_size) : json(nullptr);
    out["kept"] = exported.kept;
    return out;
}

json properties_report(const host::capturing_sink& platform) {
    json out = json::array();
    for (const auto& [key, value] : platform.properties) out.push_back({{"key", key}, {"value", value}});
    return out;
}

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

json status_report(std::optional<uint32_t> value) {
    json out = {{"published", value.has_value()}};
    out["value"] = value ? json(*value) : json(nullptr);
    out["hex"] = value ? json(status_hex(*value)) : json(nullptr);
    json bits = json::array();
    for (const status_bit_name& b : kStatusBits)
        if (value && (*value & b.bit) != 0) bits.push_back({{"bit", status_hex(b.bit)}, {"name", b.name}, {"label", b.label}});
    out["bits"] = bits;
    return out;
}

}  // namespace

json decode_document(const run_result& run, const calibration_values& values, const export_place& exported) {
    const json sections = section_table(run);
    json doc = json::object();
    doc["format"] = "otptool-decode/1";
    doc["image"] = image_report(run);
    doc["sections"] = sections;
    doc.update(calibration_report(run, values));
    doc["arcsoft"] = arcsoft_report(run, sections, exported);
    doc["properties"] = properties_report(*run.platform);
    doc["item_report"] = item_report(*run.record);
    doc["otp_status"] = status_report(run.otp_status);
    doc["log"] = log_report(*run.platform);
    return doc;
}

}  // namespace tavik::otptool
