// SPDX-License-Identifier: Apache-2.0
// Known-answer images and what a decoding run of each must give, read from
// the text files checked in beside this source. The images were written byte
// by byte from the format's description, not with the field table or the
// image builder, so a field that moves in the format module no longer moves
// the test's input with it.
//
//   NAME.hex       the image: "offset | bytes | field" a line
//   NAME.expected  the record members, properties, items and export file
//   NAME.log       the driver's log, source line numbers written "#"
//   NAME.json      the image as an otptool description
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver_harness.h"

namespace tavik::test::known {

// The checked-in images.
inline constexpr const char* kImages[] = {"good_module", "failing_sections"};

std::filesystem::path file(const std::string& name, const char* suffix);

// The bytes of NAME.hex. Every line must start at the offset where the one
// before it ended, and the image must end at 4954 bytes.
std::vector<uint8_t> image(const std::string& name);

struct expectation {
    // Member name -> its values, in order; a member given on several lines
    // (a mesh row by row) has all of them.
    std::map<std::string, std::vector<std::string>> record;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<uint32_t> items;
    std::optional<std::vector<uint8_t>> export_file;  // none: no file
};
expectation expected(const std::string& name);

std::string text(const std::filesystem::path& path);

// The captured log as the text of NAME.log: each call's prefix with "#" in
// place of its source line number (which must be a number counted from 1).
std::string masked_log(const std::vector<log_line>& log);

}  // namespace tavik::test::known
