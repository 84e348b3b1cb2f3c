// SPDX-License-Identifier: Apache-2.0
// Arcsoft export: the 2048-byte calibration blob, copied unchanged into the
// file the arcsoft component reads. Nothing goes into the record.
#include "otp/checksum.h"
#include "otp/decoders.h"
#include "otp/driver_state.h"
#include "platform/export_file.h"
#include "platform/log.h"

namespace tavik {

namespace {
constexpr const otp::section_layout& kSection = otp::section(otp::section_id::arcsoft);
}  // namespace

void tavik_s5k2l9_ostrel_eeprom_format_arcsoft(eeprom_ctrl* ctrl) {
    TAVIK_LOG("arcsoft Enter\n");
    switch (accept_section(*ctrl, kSection.id)) {
    case section_verdict::empty:
        otp_status |= kSection.status;
        TAVIK_LOG("arcsoft : empty\n");
        return;
    case section_verdict::invalid:
        otp_status |= kSection.status;
        TAVIK_LOG("arcsoft data invalid data\n");
        return;
    case section_verdict::accepted:
        break;
    }

    // A file error is logged only: it sets no status bit.
    char path[platform::kExportPathSize] = {};
    const int fd = platform::format_export_path(path) ? platform::open_export_file(path) : -1;
    if (fd < 0) {
        TAVIK_LOG("fail to open file\n");
        return;
    }
    const ssize_t written =
        platform::write_all(fd, ctrl->buffer + otp::field::arcsoft_blob, otp::field::arcsoft_blob_size);
    platform::set_export_mode(fd);
    TAVIK_LOG("written number of bytes %zd\n\n", written);
    platform::close_export_file(fd);
}

}  // namespace tavik
