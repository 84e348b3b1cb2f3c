// SPDX-License-Identifier: Apache-2.0
// One path of a lot through the driver, into a row: the run of the image,
// its calibration values and its digest.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "digests_behind.h"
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
    // `behind` (with `digests`): the digests are made on a thread of their
    // own (digests_behind.h), for a run in one process; a row's digest and
    // the hash made from it, zeros in the row, are taken in the order of
    // the rows with take_digest().
    lot_decoder(const std::string& library, const export_target& export_to, bool digests, bool behind);
    lot_row decode(const std::string& path, const image_read& how);
    std::array<uint8_t, 32> take_digest() { return behind_->take(); }
    // Rows whose digest is not yet taken.
    std::size_t digests_held() const { return behind_ ? behind_->held() : 0; }
    // The row of a list entry too long to be a name.
    static lot_row unread(const list_entry& entry);

private:
    image_runner runner_;  // a lot needs only the properties
    sha256_digest digest_;
    bool digests_;
    std::unique_ptr<digests_behind> behind_;
    std::vector<uint8_t> spare_;  // between the runner and the digests' ring
};

}  // namespace tavik::otptool
