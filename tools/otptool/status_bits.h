// The otp_status bits with their names, in image order of the sections they
// report on, and the decoding of the status the driver publishes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "format/otp_layout.h"

namespace tavik::otptool {

struct status_bit_name {
    uint32_t bit;
    const char* name;   // the bit's name in the driver
    const char* label;  // what failed, as check prints it
};

inline constexpr status_bit_name kStatusBits[] = {
    {otp::OTP_ERR_MODULE_INFO, "OTP_ERR_MODULE_INFO", otp::section(otp::section_id::module_info).name},
    {otp::OTP_ERR_AWB, "OTP_ERR_AWB", otp::section(otp::section_id::white_balance).name},
    {otp::OTP_ERR_AWB_LIMIT, "OTP_ERR_AWB_LIMIT", "white_balance_limit"},
    {otp::OTP_ERR_AF, "OTP_ERR_AF", otp::section(otp::section_id::autofocus).name},
    {otp::OTP_ERR_AF_RANGE, "OTP_ERR_AF_RANGE", "autofocus_range"},
    {otp::OTP_ERR_LSC, "OTP_ERR_LSC", otp::section(otp::section_id::lens_shading).name},
    {otp::OTP_ERR_PDAF, "OTP_ERR_PDAF", otp::section(otp::section_id::pdaf).name},
    {otp::OTP_ERR_ARCSOFT, "OTP_ERR_ARCSOFT", otp::section(otp::section_id::arcsoft).name},
};

// otp_status as the driver published it in persist.camera.otp.main.status
// ("ok" or "fail") and persist.camera.otp.main.status.value (its decimal
// text); empty when the run published no status.
std::optional<uint32_t> published_status(std::string_view status, std::string_view value);

}  // namespace tavik::otptool
