// SPDX-License-Identifier: Apache-2.0
// One path of a lot through the driver, into a row: the run of the image,
// its calibration values and its digest.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image_run.h"
#include "input_file.h"
#include "lot_digest.h"
#include "lot_row.h"

namespace tavik::otptool {

class lot_decoder {
public:
    // Loads the driver; the caller provides the export's target. `digests`:
    // every row read gets its SHA-256 (the CSV shows it); otherwise only an
    // image read from standard input does, which cannot be read again to
    // confirm that it is identical to another.
    lot_decoder(const std::string& library, const export_target& export_to, bool digests);
    lot_row decode(const std::string& path, const image_read& how);
    // The row of a list entry too long to be a name.
    static lot_row unread(const list_entry& entry);

private:
    image_runner runner_;  // a lot needs only the properties
    sha256_digest digest_;
    bool digests_;
};

}  // namespace tavik::otptool
