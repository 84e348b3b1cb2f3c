// SPDX-License-Identifier: Apache-2.0
// The decode of one image as one JSON document: what the driver did with it
// (record, properties, item report, log, export) beside the section checks
// otptool makes on the image itself. tools/otptool/README.md describes the
// shape; the text output of decode is rendered from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "description.h"
#include "file_calls.h"
#include "platform_sink.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace tavik::otptool {

using host::log_line;

struct decode_inputs {
    std::string image_path;
    std::span<const uint8_t> image;  // as read; may be short
    const eeprom_ctrl& record;       // after the decode operation and the item report
    const host::capturing_sink& platform;
    std::string export_file;
    host::file_calls_seen export_calls;  // what the driver's calls on export_file did during the decode
    bool export_kept;
};

json decode_document(const decode_inputs& in);

// The parts of the document, one per file.
json section_table(std::span<const uint8_t> image, const json& otp_status);
json calibration_report(const decode_inputs& in, const json& sections, const json& otp_status);
json lens_shading_report(const eeprom_ctrl& record);
json pdaf_report(const eeprom_ctrl& record);
json status_report(const host::capturing_sink& platform);

// A float as the shortest decimal that reads back as the same float; null
// when it is not finite. shortest_double is the number itself.
json float_value(float v);
double shortest_double(float v);

}  // namespace tavik::otptool
