// SPDX-License-Identifier: Apache-2.0
// One path of a lot through the driver, into a row: read the image, decode
// it in a fresh driver state, and take the values of the sections the
// driver accepted from the record, the published status and the image.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "loaded_driver.h"
#include "platform_sink.h"
#include "lot_digest.h"
#include "input_file.h"
#include "lot_row.h"

namespace tavik::otptool {

class lot_decoder {
public:
    // Loads the driver; the caller provides the export directory.
    explicit lot_decoder(const std::string& library);
    lot_row decode(const std::string& path, bool allow_long);
    // The row of a list entry too long to be a name.
    static lot_row unread(const list_entry& entry);

private:
    host::discarding_sink platform_;  // a lot needs only the properties
    std::unique_ptr<host::loaded_driver> driver_;
    std::unique_ptr<eeprom_ctrl> record_;
    std::vector<uint8_t> image_;
    sha256_digest digest_;
};

}  // namespace tavik::otptool
