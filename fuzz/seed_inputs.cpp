// SPDX-License-Identifier: Apache-2.0
#include "seed_inputs.h"

#include <algorithm>

#include "fuzz_input.h"
#include "otp_image_builder.h"

namespace tavik::fuzz {

namespace {

using otpimage::image;
using otpimage::put_word;
namespace field = otp::field;

// Appends to the caller's list. By default a seed is a decode with all checksums repaired, so a
// changed value is not turned away for a stale checksum.
struct builder {
    std::vector<seed_input>& out;

    void add(const std::string& name, const image& img, uint8_t op = kDecode, uint8_t repair = kRepairAll) {
        out.push_back({name, make_input(op, repair, img)});
    }
};

// Takes a plain function pointer, so the lambdas passed in cannot capture. Each one changes a
// fresh good image.
image good_with(void (*change)(image&)) {
    image img = otpimage::good_module();
    change(img);
    return img;
}

uint8_t section_bit(std::size_t i) { return static_cast<uint8_t>(1u << i); }

// Section by section: flag values that mean "empty", a data byte changed
// behind a checksum kept as given, and the image cut right before and right
// after the section's last byte.
void add_per_section(builder& b) {
    const image good = otpimage::good_module();
    for (std::size_t i = 0; i < otp::kSectionCount; ++i) {
        const otp::section_layout& s = otp::kSections[i];
        const std::string name = s.name;
        for (const uint8_t flag : {uint8_t{0x00}, uint8_t{0x02}, uint8_t{0xFF}}) {
            image img = good;
            img[s.flag] = flag;
            b.add(name + "-flag-" + std::to_string(flag), img);
        }
        image corrupt = good;
        // Flipping a bit changes the byte whatever it held. Only this section's keep bit is set,
        // so the other sections are still sealed by read_case.
        corrupt[s.first] ^= 0x01;
        b.add(name + "-bad-checksum", corrupt, kDecode, keep_as_given(section_bit(i)));

        const uint32_t end = otp::section_end(s);
        // `end` is the offset of the last byte. With an end of 99 the first cut has 99 bytes and
        // misses it, so repair_checksums leaves the section alone; the second has 100 and is
        // sealed.
        b.add(name + "-cut-before-end", image(good.begin(), good.begin() + end));
        b.add(name + "-cut-after-end", image(good.begin(), good.begin() + end + 1));
    }
}

void add_values_out_of_range(builder& b) {
    b.add("wb-beyond-golden-limit", good_with([](image& img) { put_word(img, field::wb_rg, 800); }));
    b.add("wb-golden-zero", good_with([](image& img) {
              put_word(img, field::wb_golden_rg, 0);
              put_word(img, field::wb_golden_bg, 0);
              put_word(img, field::wb_grgb, 0);
          }));
    // Macro minus infinity is 200 - 700 = -500, a stroke in the wrong direction.
    b.add("af-macro-below-infinity", good_with([](image& img) {
              put_word(img, field::af_macro, 200);
              put_word(img, field::af_infinity, 700);
          }));
    // As signed 16-bit codes these are 32767 and -32768. They lie 65535 apart, more than a signed
    // 16-bit result can hold.
    b.add("af-extreme-codes", good_with([](image& img) {
              put_word(img, field::af_macro, 0x7FFF);
              put_word(img, field::af_infinity, 0x8000);
          }));
    b.add("lsc-and-pdaf-extremes", good_with([](image& img) {
              // The fill stops where the gr mesh begins, so that mesh keeps its good values. The
              // two calls below change a single word each.
              std::fill(img.begin() + field::lsc_r_mesh, img.begin() + field::lsc_gr_mesh, uint8_t{0xFF});
              put_word(img, field::pdaf_pdccc_table, 0x8000);
              put_word(img, field::pdaf_left_map, 0xFFFF);
          }));
}

void add_whole_images(builder& b) {
    const image good = otpimage::good_module();
    b.add("good-module", good);
    b.add("typical-run-af-empty", good_with([](image& img) { img[otp::section(otp::section_id::autofocus).flag] = 0; }));
    b.add("blank-eeprom", otpimage::blank_image(0xFF));
    b.add("all-zero", otpimage::blank_image(0x00));
    image longer = good;
    // Pads with 0xFF to the most bytes read_case keeps, so the seed also sits at the upper length
    // limit.
    longer.resize(kMaxImageBytes, 0xFF);
    b.add("longer-than-image", longer);
    // Becomes an input of the two control bytes alone, which reaches the early return for an empty
    // image.
    b.add("empty", image{});
    b.add("one-byte", image{1});
}

void add_lens_shading_calls(builder& b) {
    const image good = otpimage::good_module();
    const auto& lsc = otp::section(otp::section_id::lens_shading);
    b.add("lens-shading-good", good, kLensShading);
    b.add("lens-shading-cut", image(good.begin(), good.begin() + otp::section_end(lsc)), kLensShading);
    image corrupt = good;
    corrupt[lsc.last] ^= 0x80;
    // The section id serves as the bit number here, which relies on the ids having the same order
    // as kSections.
    b.add("lens-shading-bad-checksum", corrupt, kLensShading,
          keep_as_given(section_bit(static_cast<std::size_t>(otp::section_id::lens_shading))));
}

}  // namespace

// Every seed starts from images built in code, so a change to good_module carries over to the
// seeds derived from it.
std::vector<seed_input> seed_inputs() {
    std::vector<seed_input> out;
    builder b{out};
    add_whole_images(b);
    add_per_section(b);
    add_values_out_of_range(b);
    add_lens_shading_calls(b);
    return out;
}

}  // namespace tavik::fuzz
