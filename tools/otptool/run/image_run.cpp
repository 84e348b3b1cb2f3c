// SPDX-License-Identifier: Apache-2.0
#include "image_run.h"

#include "driver_session.h"
#include "input_file.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

// In the driver state of a fresh load a section's status bit is clear
// exactly when the driver accepted it; for white balance, autofocus and lens
// shading the item report's validity flags say whether their values are usable.
bool driver_decoded(const eeprom_ctrl& r, std::optional<uint32_t> status, const otp::section_layout& s) {
    switch (s.id) {
    case otp::section_id::white_balance: return r.items[TAVIK_ITEM_WB] != 0;
    case otp::section_id::autofocus: return r.items[TAVIK_ITEM_AF] != 0;
    case otp::section_id::lens_shading: return r.items[TAVIK_ITEM_LSC] != 0;
    default: return status && (*status & s.status) == 0;
    }
}

}  // namespace

image_runner::image_runner(const std::string& library, capture kept, export_target export_to, load when)
    : library_(library), kept_(kept), export_(std::move(export_to)), record_(std::make_unique<eeprom_ctrl>()) {
    if (export_.in_memory) memory_ = std::make_unique<host::file_call_memory>(export_.file);
    if (when == load::now) load_driver_once();
}

void image_runner::load_driver_once() {
    if (driver_) return;
    if (kept_ == capture::everything) {
        capturing_ = std::make_unique<host::capturing_sink>();
        host::use_sink(*capturing_);
    } else {
        discarding_ = std::make_unique<host::discarding_sink>();
        host::use_sink(*discarding_);
    }
    driver_ = load_driver(library_);
}

image_runner::~image_runner() = default;

const run_result& image_runner::run(const std::string& path, const image_read& how) {
    const std::size_t image_size = read_image(path, how, image_);
    const std::span<const uint8_t> source(image_);
    const uint32_t byte_count = record_byte_count(path, image_size);
    load_driver_once();

    driver_->reset();
    std::optional<uint32_t> status;
    // Zero-filled once, as a host that clears its record before the read: the
    // driver's verdict depends only on the image, never on what an earlier
    // run left in the record.
    record_->buffer = image_.data();
    record_->num_bytes = byte_count;
    run_result& r = result_;
    r.path = path;
    r.image = source.first(image_size);
    r.source_size = source.size();
    r.fill = fill_of(source.subspan(image_size));
    r.whole_part = how.shape == source_shape::whole_part;
    r.record = record_.get();
    if (capturing_) {
        // The first run keeps what the load logged (the entry point's lines), as the host's log has them.
        if (runs_ > 0) capturing_->clear();
        decode(r);
        driver_->report(record_.get());
        status = published_status(capturing_->property(otp::kStatusKey), capturing_->property(otp::kStatusValueKey));
        r.platform = capturing_.get();
    } else {
        discarding_->properties.clear();
        decode(r);
        driver_->report(record_.get());
        status = published_status(discarding_->properties.last(otp::kStatusKey),
                                  discarding_->properties.last(otp::kStatusValueKey));
        r.platform = nullptr;
    }
    r.otp_status = status;
    ++runs_;

    const auto size = static_cast<uint32_t>(image_size);  // the read limit keeps it far below 2^32
    for (std::size_t i = 0; i < otp::kSectionCount; ++i) {
        const otp::section_layout& s = otp::kSections[i];
        section_outcome& o = r.sections[i];
        o.layout = &s;
        o.status_bit_set = status ? std::optional<bool>((*status & s.status) != 0) : std::nullopt;
        o.decoded = driver_decoded(*record_, status, s);
        if (!capturing_) continue;  // a batch needs the verdict only, not the sums again
        o.acceptance = otp::accept_section(image_.data(), size, s);
        // Shown for every section that lies in the image, compared by the driver or not.
        o.checksum = o.acceptance.in_image ? std::optional(otp::checksum_of(image_.data(), s)) : std::nullopt;
        o.flag = s.flag < image_size ? std::optional<uint8_t>(image_[s.flag]) : std::nullopt;
    }
    return r;
}

// The decode operation, with the export's calls answered from memory or,
// when everything is captured, watched on their way to the file.
void image_runner::decode(run_result& r) {
    if (memory_) {
        memory_->forget_seen();
        const host::file_call_policy_in_use in_memory(*memory_);
        driver_->decode(record_.get());
        r.export_calls = memory_->seen();
        r.exported = memory_->contents();
    } else if (capturing_) {
        // The export's open result and written count, from its calls themselves.
        const host::file_call_watch watch(export_.file);
        driver_->decode(record_.get());
        r.export_calls = watch.seen();
    } else {
        driver_->decode(record_.get());
    }
}

}  // namespace tavik::otptool
