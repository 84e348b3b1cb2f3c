// The decode document, assembled: image, sections, calibration, export,
// properties, item report, otp_status and the driver's log.
#include "decode_document.h"

#include <algorithm>
#include <sys/stat.h>

#include "status_bits.h"

namespace tavik::otptool {

namespace {

std::string hex_status(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

json image_report(const decode_inputs& in) {
    return {{"path", in.image_path},
            {"size", in.image.size()},
            {"expected_size", otp::kImageSize},
            {"short", in.image.size() < otp::kImageSize}};
}

json arcsoft_report(const decode_inputs& in, const json& sections) {
    json out = {{"verdict", sections[static_cast<std::size_t>(otp::section_id::arcsoft)]["verdict"]},
                {"path", in.export_file}};
    long written = 0;
    out["written_bytes"] =
        scan_log(in.platform.log, "written number of bytes ", "written number of bytes %ld", &written) ? json(written)
                                                                                                        : json(nullptr);
    out["open_failed"] = std::any_of(in.platform.log.begin(), in.platform.log.end(), [](const log_line& line) {
        return line.text.find("fail to open file") != std::string::npos;
    });
    struct stat st{};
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
    out["value"] = value ? json(*value) : json(nullptr);
    out["hex"] = value ? json(hex_status(*value)) : json(nullptr);
    json bits = json::array();
    for (const status_bit_name& b : kStatusBits)
        if (value && (*value & b.bit) != 0) bits.push_back({{"bit", hex_status(b.bit)}, {"name", b.name}, {"label", b.label}});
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
    doc.update(calibration_report(in, sections, otp_status));
    doc["arcsoft"] = arcsoft_report(in, sections);
    doc["properties"] = properties_report(in.platform);
    doc["item_report"] = item_report(in.record);
    doc["otp_status"] = otp_status;
    doc["log"] = log_report(in.platform);
    return doc;
}

}  // namespace tavik::otptool
