// SPDX-License-Identifier: Apache-2.0
// Images as JSON descriptions of their fields, and descriptions built back
// into images. A description names each section (module_info, white_balance,
// ...) and in it the fields of the OTP format (module_id, wb_rg, lsc_r_mesh,
// pdaf_pdccc_table, ...), the stored checksum and the uninterpreted bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "json_document.h"
#include "otp_image_builder.h"

namespace tavik::otptool {

// Every byte of the image, field by field. A checksum that matches its data
// is "auto". A short image is described as if padded with zeros and carries
// its "length"; bytes past the OTP image go into "trailing".
json describe_image(std::span<const uint8_t> image);

// The image a description asks for. Fields it leaves out keep the value of
// otpimage::good_module(), or the "fill" byte when it gives one; a section's
// checksum is computed when the description leaves it out or gives "auto".
// Throws input_error naming `file` and the field path.
otpimage::image build_image(const json& description, const std::string& file);

// One warning line for each checksum the description gives as a number that
// does not match its section's data in `image` (built from it): the driver
// rejects such a section. Sections cut off by the image's length are left out.
std::vector<std::string> checksum_warnings(const json& description, std::span<const uint8_t> image,
                                           const std::string& file);

// Parses a description's text (description_parser.cpp). A key given twice,
// nesting beyond any description's and numbers beyond any range are refused.
// Throws input_error naming `file` and the field path.
json parse_description(const std::string& text, const std::string& file);

}  // namespace tavik::otptool
