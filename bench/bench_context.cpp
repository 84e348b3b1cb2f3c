// SPDX-License-Identifier: Apache-2.0
#include "bench_context.h"

namespace tavik::bench {

namespace {
std::unique_ptr<bench_context> the_context;
}

bench_context::bench_context() : image(otpimage::good_module()), record(std::make_unique<eeprom_ctrl>()) {
    // The record borrows the image's bytes rather than owning them. Both are members of this
    // context, so the pointer holds only while the context lives and the image keeps its storage.
    record->buffer = image.data();
    record->num_bytes = static_cast<uint32_t>(image.size());
    host::use_sink(quiet_log);
}

bench_context& context() { return *the_context; }
void make_context() { the_context = std::make_unique<bench_context>(); }

std::string_view main_status(const host::property_slots& slots) { return slots.last(otp::kStatusKey); }

}  // namespace tavik::bench
