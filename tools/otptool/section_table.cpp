// The six sections as otptool finds them in the image: flag, stored and
// computed checksum, verdict, and whether the driver set the section's
// status bit.
#include "decode_document.h"
#include "otp_image_builder.h"

namespace tavik::otptool {

namespace {

const char* verdict(std::span<const uint8_t> image, const otp::section_layout& s) {
    if (otp::section_end(s) >= image.size()) return "truncated";
    if (image[s.flag] != 1) return "empty";
    return otpimage::checksum_matches(image, s) ? "ok" : "invalid";
}

std::string hex_bit(uint32_t bit) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", bit);
    return text;
}

}  // namespace

json section_table(std::span<const uint8_t> image, const json& otp_status) {
    json table = json::array();
    for (const otp::section_layout& s : otp::kSections) {
        const bool whole = otp::section_end(s) < image.size();
        json row = json::object();
        row["name"] = s.name;
        row["offsets"] = {{"flag", s.flag}, {"first", s.first}, {"last", s.last}, {"checksum", s.checksum}};
        row["flag"] = s.flag < image.size() ? json(image[s.flag]) : json(nullptr);
        row["stored_checksum"] = whole ? json(otpimage::get_word(image, s.checksum)) : json(nullptr);
        row["computed_checksum"] = whole ? json(otpimage::computed_checksum(image, s)) : json(nullptr);
        row["verdict"] = verdict(image, s);
        row["status_bit"] = hex_bit(s.status);
        row["status_bit_set"] =
            otp_status["value"].is_null() ? json(nullptr) : json((otp_status["value"].get<uint32_t>() & s.status) != 0);
        table.push_back(row);
    }
    return table;
}

}  // namespace tavik::otptool
