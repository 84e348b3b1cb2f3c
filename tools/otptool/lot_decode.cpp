// The lot's one adapter to how images are read and decoded today: check's
// mechanisms (one reused record and buffer, the driver's writable state
// restored before each image, the log not formatted) and decode's reading
// of the record. Everything after it works from the row.
#include "lot_decode.h"

#include <cmath>
#include <limits>
#include <numeric>

#include "driver_session.h"
#include "format/calibration.h"
#include "input_file.h"
#include "otp_image_builder.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

namespace field = otp::field;

// Turns one path into one lot_row. The image bytes go into a reused buffer, the record points at
// that buffer, and the driver decodes it and publishes its status as platform properties. The
// status bits and the record's item flags then decide which section helpers run, so a section left
// out of the row is one the driver did not accept. The helpers take stored values from the image
// and computed ones from the record. Failures to read an image become rows too, with their reason,
// and do not stop the lot.
int32_t signed_word(std::span<const uint8_t> image, uint32_t offset) { return otp::signed_word_at(image.data(), offset); }

bool has_bit(uint32_t status, uint32_t bit) { return (status & bit) != 0; }

module_info_values module_info(std::span<const uint8_t> image) {
    module_info_values m{.module_id = image[field::module_id],
                         .year = image[field::module_year],
                         .month = image[field::module_month],
                         .day = image[field::module_day],
                         .bytes = {}};
    const otp::section_layout& s = otp::section(otp::section_id::module_info);
    // The layout's last offset is inclusive, hence the + 1; the count then equals
    // kModuleInfoBytes, the size of the destination array.
    std::copy(image.begin() + s.first, image.begin() + s.last + 1, m.bytes.begin());
    return m;
}

white_balance_values white_balance(std::span<const uint8_t> image, const eeprom_ctrl& r, uint32_t status) {
    white_balance_values w{};
    w.rg = r.r_over_g[0];
    w.bg = r.b_over_g[0];
    w.grgb = r.gr_over_gb;
    w.golden_rg = otp::wb_ratio(otpimage::get_word(image, field::wb_golden_rg));
    w.golden_bg = otp::wb_ratio(otpimage::get_word(image, field::wb_golden_bg));
    w.golden_grgb = otp::wb_ratio(otpimage::get_word(image, field::wb_golden_grgb));
    w.deviation_rg = otp::golden_deviation(w.rg, w.golden_rg);
    w.deviation_bg = otp::golden_deviation(w.bg, w.golden_bg);
    // The verdict is the driver's own bit and is not worked out again from the deviations above,
    // so rounding here cannot make the two disagree.
    w.beyond_limit = has_bit(status, otp::OTP_ERR_AWB_LIMIT);
    return w;
}

autofocus_values autofocus(std::span<const uint8_t> image, const eeprom_ctrl& r, uint32_t status) {
    autofocus_values a{};
    a.infinity_read = signed_word(image, field::af_infinity);
    a.macro_read = signed_word(image, field::af_macro);
    a.start_read = signed_word(image, field::af_start_dac);
    a.infinity = r.infinity_dac;
    a.macro = r.macro_dac;
    // The stroke comes from the words as read, since the record's infinity and macro positions
    // already include the driver's margin. With 100 and 600 read, the stroke is 500 whatever the
    // margin.
    a.stroke = otp::af_stroke(static_cast<int16_t>(a.macro_read), static_cast<int16_t>(a.infinity_read));
    a.out_of_range = has_bit(status, otp::OTP_ERR_AF_RANGE);
    return a;
}

lens_shading_values lens_shading(const eeprom_ctrl& r) {
    using otp::kMeshColumns;
    using otp::kMeshRows;
    constexpr uint32_t kPoints = kMeshColumns * kMeshRows;
    // Meshes are stored row by row, so an index is row * columns + column. A mesh of 17 columns
    // and 13 rows would have its centre at 6 * 17 + 8 = 110 and its corners at 0, 16, 204 and 220.
    constexpr uint32_t kCentre = (kMeshRows / 2) * kMeshColumns + kMeshColumns / 2;
    constexpr uint32_t kCorners[] = {0, kMeshColumns - 1, kPoints - kMeshColumns, kPoints - 1};
    const lsc_table& t = r.lsc_tables[0];
    // This order must stay r, gr, gb, b, because the row's arrays are indexed by the same channel
    // number.
    const float* channels[kLscChannels] = {t.r_gain, t.gr_gain, t.gb_gain, t.b_gain};
    lens_shading_values l{};
    for (std::size_t c = 0; c < kLscChannels; ++c) {
        const float* mesh = channels[c];
        double corners = 0;
        for (const uint32_t k : kCorners) corners += mesh[k];
        l.centre[c] = mesh[kCentre];
        // Corner gains of 1.8, 2.0, 2.0 and 2.2 give a mean of 2.0; over a centre of 1.0 the
        // falloff is 2.0.
        l.corner[c] = static_cast<float>(corners / 4);
        // A centre of 0 has no falloff.
        l.falloff[c] = l.centre[c] != 0 ? l.corner[c] / l.centre[c] : std::numeric_limits<float>::quiet_NaN();
    }
    return l;
}

pdaf_values pdaf(const eeprom_ctrl& r) {
    constexpr uint32_t kEntries = field::pdaf_map_entries;
    const pdaf_gain_block& g = r.pdaf_gain;
    // The start value 0.0 makes accumulate sum in double; an integer 0 would cut every partial sum
    // to a whole number.
    return {std::accumulate(g.Left_GainMap, g.Left_GainMap + kEntries, 0.0) / kEntries,
            std::accumulate(g.Right_GainMap, g.Right_GainMap + kEntries, 0.0) / kEntries};
}

}  // namespace

// The comma expression installs the sink before the library is loaded. It relies on platform_
// being declared ahead of driver_, so that the sink is built first and destroyed last.
lot_decoder::lot_decoder(const std::string& library)
    : driver_((host::use_sink(platform_), load_driver(library))), record_(std::make_unique<eeprom_ctrl>()) {}

// No file is opened for such an entry, so size stays 0 and the status, digest and sections stay
// empty.
lot_row lot_decoder::unread(const list_entry& entry) {
    lot_row row;
    row.path = listed_path(entry);
    row.kind = lot_kind::unreadable;
    row.error = name_too_long(entry).reason();
    return row;
}

lot_row lot_decoder::decode(const std::string& path, bool allow_long) {
    lot_row row;
    row.path = path;
    try {
        read_image(path, allow_long, image_);
    } catch (const image_error& e) {
        row.kind = e.problem() == input_problem::refused ? lot_kind::refused : lot_kind::unreadable;
        row.error = e.reason();
        // A refused image was measured: its size, from the same look as its error.
        if (row.kind == lot_kind::refused) row.size = e.size();
        return row;
    }
    row.size = image_.size();
    row.short_image = image_.size() < otp::kImageSize;
    row.sha256 = digest_.of(image_);

    driver_->reset();
    // Without this, an image for which the driver publishes nothing would be given the previous
    // image's status.
    platform_.properties.clear();
    // The record borrows the buffer, so image_ must not be resized until the last use of the
    // record for this image.
    record_->buffer = image_.data();
    record_->num_bytes = record_byte_count(path, image_.size());
    driver_->decode(record_.get());
    driver_->report(record_.get());
    row.otp_status = published_status(platform_.properties.last("persist.camera.otp.main.status"),
                                      platform_.properties.last("persist.camera.otp.main.status.value"));
    // An empty optional does not compare equal to 0, so a missing status counts as failed too.
    row.kind = row.otp_status == 0u ? lot_kind::ok : lot_kind::failed;
    if (row.short_image)
        row.error = "short: " + std::to_string(image_.size()) + " of " + std::to_string(otp::kImageSize) + " bytes";
    if (!row.otp_status) {
        // Keeps an earlier note about a short image and joins the two with "; ".
        row.error += (row.error.empty() ? "" : "; ") + std::string("no status published (the driver rejected the buffer)");
        return row;
    }

    // In a fresh driver state a section's bit is clear exactly when the
    // driver accepted it; the validity flags of the item report (is_afc,
    // is_wbc, is_lsc at items 1, 2, 3) say the same for their sections.
    const uint32_t status = *row.otp_status;
    const eeprom_ctrl& r = *record_;
    if (!has_bit(status, otp::OTP_ERR_MODULE_INFO)) row.module = module_info(image_);
    if (r.items[TAVIK_ITEM_WB] != 0) row.white_balance = white_balance(image_, r, status);
    if (r.items[TAVIK_ITEM_AF] != 0) row.autofocus = autofocus(image_, r, status);
    if (r.items[TAVIK_ITEM_LSC] != 0) row.lens_shading = lens_shading(r);
    if (!has_bit(status, otp::OTP_ERR_PDAF)) row.pdaf = pdaf(r);
    return row;
}

}  // namespace tavik::otptool
