// SPDX-License-Identifier: Apache-2.0
// The lot's one adapter to the run of an image. Everything after it works
// from the row.
#include "lot_decode.h"

namespace tavik::otptool {

namespace {

// The largest buffer handed to the digests' ring: a few images.
constexpr std::size_t kRingBufferLimit = 4 * otp::kImageSize;

}  // namespace

lot_decoder::lot_decoder(const std::string& library, const export_target& export_to, bool digests, bool behind)
    : runner_(library, image_runner::capture::properties, export_to), digests_(digests),
      behind_(digests && behind ? std::make_unique<digests_behind>() : nullptr) {}

// Makes the row without going near the driver; only the path, kind and error are set.
lot_row lot_decoder::unread(const list_entry& entry) {
    lot_row row;
    row.path = listed_path(entry);
    row.kind = lot_kind::unreadable;
    row.error = name_too_long(entry).reason();
    return row;
}

lot_row lot_decoder::decode(const std::string& path, const image_read& how) {
    lot_row row;
    row.path = path;
    const run_result* run = nullptr;
    try {
        run = &runner_.run(path, how);
    } catch (const image_error& e) {
        row.kind = e.problem() == input_problem::refused ? lot_kind::refused : lot_kind::unreadable;
        row.error = e.reason();
        // A refused image was measured: its size, from the same look as its error.
        if (row.kind == lot_kind::refused) row.size = e.size();
        return row;
    }
    row.size = run->source_size;
    row.fill = run->fill;
    row.short_image = run->short_image();
    // When every image read has its digest, the hash that finds identical
    // images is taken from it rather than made as well (a digest made behind
    // the run gives it when it is taken).
    if (!digests_) row.image_hash = image_hash_of(run->image);
    if (digests_ || path == "-") {
        if (behind_) {
            // The runner's buffer goes with the image, which the run's
            // result still shows; the runner reads the next into another.
            // A buffer that a long read grew stays with the runner and the
            // ring gets a copy, so that the ring's buffers stay about an
            // image's size.
            runner_.exchange_buffer(spare_);
            if (spare_.capacity() > kRingBufferLimit) {
                runner_.exchange_buffer(spare_);
                spare_.assign(run->image.begin(), run->image.end());
            }
            behind_->add(spare_, run->image.size());
            row.sha256.emplace();
            row.image_hash = 0;
            row.sha256_behind = true;
        } else {
            row.sha256 = digest_.of(run->image);
        }
    }
    if (digests_ && !row.sha256_behind) row.image_hash = image_hash_of_digest(*row.sha256);
    row.otp_status = run->otp_status;
    row.sections = section_outcomes_of(*run);
    row.blank = blank_byte(run->image);
    row.kind = row.otp_status == 0u ? lot_kind::ok : lot_kind::failed;
    if (row.short_image)
        row.error = "short: " + std::to_string(run->image.size()) + " of " + std::to_string(otp::kImageSize) + " bytes";
    if (!row.otp_status) {
        row.error += (row.error.empty() ? "" : "; ") + std::string("no status published (the driver rejected the buffer)");
        return row;
    }
    calibration_values values = calibration_values_of(*run);
    row.module = values.module;
    row.white_balance = values.white_balance;
    row.autofocus = values.autofocus;
    row.lens_shading = values.lens_shading;
    row.pdaf = values.pdaf;
    return row;
}

}  // namespace tavik::otptool
