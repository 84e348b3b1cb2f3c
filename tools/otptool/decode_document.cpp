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

// Turns what a finished driver run left behind into one JSON document. decode_document computes
// the otp_status part first, then the section table that uses it, and passes both on to the
// calibration parts. The helpers here read their inputs without changing them, and a value that
// does not apply becomes null, not zero. The export file is looked up on disk at this point, so
// the document must be built before a temporary export directory is removed.
json image_report(const decode_inputs& in) {
    return {{"path", in.image_path},
            {"size", in.image.size()},
            {"expected_size", otp::kImageSize},
            {"short", in.image.size() < otp::kImageSize}};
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
json arcsoft_report(const decode_inputs& in, const json& sections) {
    // The table is indexed by section_id, so its rows must stay in the order of that enumeration.
    const json& verdict = sections[static_cast<std::size_t>(otp::section_id::arcsoft)]["verdict"];
    const host::file_calls_seen& calls = in.export_calls;
    const bool opened = calls.opened && calls.open_result >= 0;
    // file_mode is consulted only after an fstat call was seen; without one, an opened file counts
    // as accepted.
    const bool turned_down = opened && calls.fstat_called && !S_ISREG(calls.file_mode);
    json out = {{"verdict", verdict}, {"path", in.export_file}};
    out["open_called"] = calls.opened;
    out["open_error"] = calls.opened && !opened ? json(std::strerror(calls.open_error)) : json(nullptr);
    out["file_type"] = calls.fstat_called ? json(file_type(calls.file_mode)) : json(nullptr);
    // Null means no usable file, while 0 means the file was opened and took no bytes.
    out["written_bytes"] = opened && !turned_down ? json(calls.written) : json(nullptr);
    // A section that failed its check is no open failure. With verdict "ok" and open_result -1,
    // opened is false and this is true; with any other verdict it is false.
    out["open_failed"] = verdict == "ok" && !(opened && !turned_down);
    struct stat st{};
    // The size on disk now, which need not equal written_bytes: a file left by an earlier run in a
    // kept directory is measured as well.
    out["file_size"] = stat(in.export_file.c_str(), &st) == 0 ? json(st.st_size) : json(nullptr);
    out["kept"] = in.export_kept;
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
    return {{"items", items}, {"is_afc", record.items[1]}, {"is_wbc", record.items[2]}, {"is_lsc", record.items[3]}};
}

json log_report(const host::capturing_sink& platform) {
    json out = json::array();
    for (const log_line& line : platform.log)
        out.push_back({{"priority", line.priority}, {"tag", line.tag}, {"text", line.text}});
    return out;
}

}  // namespace

json status_report(const host::capturing_sink& platform) {
    const std::optional<uint32_t> value = published_status(platform.property("persist.camera.otp.main.status"),
                                                           platform.property("persist.camera.otp.main.status.value"));
    json out = {{"published", value.has_value()}};
    // The optional is tested for presence, not for its number: a published 0 gives value 0 and no
    // bits, an unpublished status gives null.
    out["value"] = value ? json(*value) : json(nullptr);
    out["hex"] = value ? json(status_hex(*value)) : json(nullptr);
    json bits = json::array();
    // The presence test must come first, since an empty optional may not be dereferenced.
    for (const status_bit_name& b : kStatusBits)
        if (value && (*value & b.bit) != 0) bits.push_back({{"bit", status_hex(b.bit)}, {"name", b.name}, {"label", b.label}});
    out["bits"] = bits;
    return out;
}

json decode_document(const decode_inputs& in) {
    const json otp_status = status_report(in.platform);
    const json sections = section_table(in.image, otp_status);
    json doc = json::object();
    doc["format"] = "otptool-decode/1";
    doc["image"] = image_report(in);
    doc["sections"] = sections;
    // update merges the calibration parts in as top-level keys, where decode_text looks for them;
    // a key of the same name already in doc would be replaced.
    doc.update(calibration_report(in, sections, otp_status));
    doc["arcsoft"] = arcsoft_report(in, sections);
    doc["properties"] = properties_report(in.platform);
    doc["item_report"] = item_report(in.record);
    doc["otp_status"] = otp_status;
    doc["log"] = log_report(in.platform);
    return doc;
}

}  // namespace tavik::otptool
