// SPDX-License-Identifier: Apache-2.0
// The decode operation: checks the record and its image, runs the six section
// decoders in their fixed order, then publishes the accumulated otp_status.
#include <cstdio>

#include "otp/decoders.h"
#include "otp/driver_state.h"
#include "format/host_contract.h"
#include "format/otp_layout.h"
#include "platform/log.h"
#include "platform/properties.h"

namespace tavik {

namespace {

// The properties of the host contract; the status text fits a property value.
void publish_status() {
    platform::set_property(otp::kVendorKey, otp::kVendorValue);
    if (otp_status == 0) {
        platform::set_property(otp::kStatusKey, otp::kStatusOk);
        return;
    }
    char value[otp::kPropertyValueSize] = {};
    static_cast<void>(std::snprintf(value, sizeof value, "%d", otp_status));
    platform::set_property(otp::kStatusKey, otp::kStatusFail);
    platform::set_property(otp::kStatusValueKey, value);
}

}  // namespace

}  // namespace tavik

extern "C" __attribute__((visibility("default"))) void
tavik_s5k2l9_ostrel_eeprom_format_calibration_data(eeprom_ctrl* ctrl) {
    using namespace tavik;
    TAVIK_LOG("tavik_s5k2l9_ostrel_eeprom_format_calibration_data\n");
    TAVIK_LOG("Enter\n");
    if (ctrl == nullptr) {
        TAVIK_LOG("failed NULL pointer detected ctrl\n");
        return;
    }
    TAVIK_LOG("Total bytes in OTP buffer: %d\n", ctrl->num_bytes);
    if (ctrl->buffer == nullptr || ctrl->num_bytes == 0) {
        TAVIK_LOG("failed: Buff pointer %p buffer size %d\n", static_cast<const void*>(ctrl->buffer), ctrl->num_bytes);
        return;
    }
    // Sections that reach past a short image are rejected by their decoders.
    if (ctrl->num_bytes < otp::kImageSize) TAVIK_LOG("OTP buffer too short: %d bytes, need %d\n", ctrl->num_bytes, otp::kImageSize);

    tavik_s5k2l9_ostrel_eeprom_get_module_info(ctrl);
    tavik_s5k2l9_ostrel_eeprom_format_wbdata(ctrl);
    tavik_s5k2l9_ostrel_eeprom_format_lensshading(ctrl);  // through the exported, dynamically bound symbol
    tavik_s5k2l9_ostrel_eeprom_format_afdata(ctrl);
    tavik_s5k2l9_ostrel_eeprom_format_pdafgain(ctrl);
    tavik_s5k2l9_ostrel_eeprom_format_arcsoft(ctrl);

    publish_status();
    if (otp_status != 0) TAVIK_LOG("failed. OTP ERROR. 0x%x\n", otp_status);
}
