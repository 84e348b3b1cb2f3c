// SPDX-License-Identifier: Apache-2.0
#include "lot_rejects.h"

#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "decode_document.h"
#include "lot_csv.h"
#include "output_file.h"
#include "status_bits.h"
#include "utf8_text.h"

namespace tavik::otptool {

namespace {

enum reason : uint8_t {
    kNotOk = 1,             // failed, refused or unreadable: its kind is the code
    kBlank = 2,             // every byte 0xFF or every byte 0x00
    kIdentical = 4,         // byte-identical to another image of the lot
    kRepeatedInfo = 8,      // the same module information as another image with other data
    kOutlier = 16,          // an outlier in one value or more
    kFill = 32,             // a whole part whose bytes after the image are not blank
};

void mark_groups(std::vector<uint8_t>& reasons, const std::vector<duplicate_group>& groups, uint8_t code) {
    for (const duplicate_group& g : groups)
        for (const std::size_t i : g.modules) reasons[i] |= code;
}

}  // namespace

void write_lot_rejects(output_stream& out, const lot_summary& s, const lot_collection& lot) {
    std::vector<uint8_t> reasons(lot.size(), 0);
    for (std::size_t i = 0; i < lot.size(); ++i) {
        if (lot[i].kind != lot_kind::ok) reasons[i] |= kNotOk;
        if (lot[i].blank) reasons[i] |= kBlank;
        if (lot[i].fill_not_blank) reasons[i] |= kFill;
    }
    mark_groups(reasons, s.identical_images, kIdentical);
    mark_groups(reasons, s.module_info_repeats, kRepeatedInfo);
    std::map<std::size_t, std::string> outlier_values;  // name=value;name=value, in column order
    for (const value_summary& v : s.values)
        for (const outlier& o : v.outliers) {
            reasons[o.module] |= kOutlier;
            std::string& text = outlier_values[o.module];
            text += (text.empty() ? "" : ";") + std::string(kValueColumns[v.column].name) + "=" +
                    json(shortest_double(static_cast<float>(o.value))).dump();
        }

    static const std::string kHeader[] = {"path", "kind", "otp_status", "reasons", "outlier_values", "sha256"};
    // Row by row to the output, so that a list of a million copies costs no
    // more memory than one of ten.
    out.write(csv_line_of(kHeader));
    for (std::size_t i = 0; i < lot.size(); ++i) {
        if (reasons[i] == 0) continue;
        const module_summary& m = lot[i];
        std::string codes;
        auto add = [&codes](const char* code) { codes += (codes.empty() ? "" : ";") + std::string(code); };
        if (reasons[i] & kNotOk) add(kind_name(m.kind));
        if (reasons[i] & kBlank) add("blank");
        if (reasons[i] & kFill) add("fill_not_blank");
        if (reasons[i] & kIdentical) add("identical_image");
        if (reasons[i] & kRepeatedInfo) add("repeated_module_info");
        if (reasons[i] & kOutlier) add("outlier");
        std::string digest;
        if (m.has_sha256)
            for (const uint8_t b : m.sha256) digest += "0123456789abcdef"[b >> 4], digest += "0123456789abcdef"[b & 15];
        const auto found = outlier_values.find(i);
        const std::string fields[] = {utf8_repaired(lot.path(i)),
                                      kind_name(m.kind),
                                      m.otp_status == kNoStatus ? "" : status_hex(m.otp_status),
                                      codes,
                                      found == outlier_values.end() ? "" : found->second,
                                      digest};
        out.write(csv_line_of(fields));
    }
    out.finish();
}

}  // namespace tavik::otptool
