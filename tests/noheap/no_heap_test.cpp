// SPDX-License-Identifier: Apache-2.0
// The driver is a guest in the host's process and allocates nothing: from the
// entry point through a decoding run, an item report and a direct
// lens-shading call, no allocation function is called, whatever path the
// image sends the decoders and the export down. Loading the library and
// building the images happen before the counting starts.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "loaded_driver.h"
#include "otp_image_builder.h"
#include "platform_sink.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace {

using namespace tavik::test::noheap;
namespace host = tavik::host;
namespace otp = tavik::otp;
using tavik::otpimage::image;

// Lines formatted as liblog would and counted, properties kept in fixed
// slots: the platform side of the calls allocates nothing either.
host::counting_sink& platform() {
    static host::counting_sink sink;
    static const bool installed = (host::use_sink(sink), true);
    static_cast<void>(installed);
    return sink;
}

struct heap_case {
    const char* name;
    image (*make)();
    uint32_t num_bytes;
    bool exports;  // the arcsoft file is written: open, fstat, write, fchmod and close all run
};

image good() { return tavik::otpimage::good_module(); }

image autofocus_empty() {
    image img = good();
    img[otp::section(otp::section_id::autofocus).flag] = 0;
    return img;
}

image every_checksum_off() {
    image img = good();
    for (const auto& s : otp::kSections) img[s.first] ^= 0x01;
    return img;
}

image out_of_limits() {
    image img = good();
    tavik::otpimage::put_word(img, otp::field::wb_rg, 900);
    tavik::otpimage::put_word(img, otp::field::af_macro, 100);
    tavik::otpimage::seal_all(img);
    return img;
}

image blank() { return tavik::otpimage::blank_image(0xFF); }

const heap_case kCases[] = {
    {"good_module", good, otp::kImageSize, true},
    {"autofocus_empty", autofocus_empty, otp::kImageSize, true},
    {"every_checksum_off", every_checksum_off, otp::kImageSize, false},
    {"values_out_of_limits", out_of_limits, otp::kImageSize, true},
    {"blank_eeprom", blank, otp::kImageSize, false},
    {"cut_inside_pdaf", good, 2000, false},
};

void PrintTo(const heap_case& c, std::ostream* out) { *out << c.name; }

std::string describe(const allocation_counts& c) {
    return "malloc " + std::to_string(c.malloc) + ", calloc " + std::to_string(c.calloc) + ", realloc " +
           std::to_string(c.realloc) + ", free " + std::to_string(c.free) + ", new " + std::to_string(c.operator_new) +
           ", delete " + std::to_string(c.operator_delete);
}

class NoHeap : public ::testing::TestWithParam<heap_case> {};

TEST_P(NoHeap, FromEntryPointToDirectLensShadingCall) {
    const image img = GetParam().make();
    host::counting_sink& sink = platform();  // installed before the counting starts
    const host::scratch_dir export_dir("tavik-noheap");
    const host::export_dir_setting export_setting(export_dir.path());
    const host::loaded_driver lib;
    auto ctrl = std::make_unique<eeprom_ctrl>();
    ctrl->buffer = img.data();
    ctrl->num_bytes = GetParam().num_bytes;
    sink.clear();
    {
        const counting_window window;
        driver_descriptor* descriptor = lib.open_lib();
        descriptor->format_calibration_data(ctrl.get());
        descriptor->get_calibration_items(ctrl.get());
        lib.lensshading(ctrl.get());
    }
    EXPECT_EQ(counted().total(), 0u) << describe(counted());
    // The calls did run: they logged, and the run published its status.
    EXPECT_GT(sink.lines, 0u);
    EXPECT_FALSE(sink.properties.last("persist.camera.otp.main.status").empty());
    EXPECT_EQ(std::filesystem::exists(host::export_file_in(export_dir.path())), GetParam().exports);
}

INSTANTIATE_TEST_SUITE_P(Images, NoHeap, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counter itself: calls that a loaded library makes through its own
// imports, and operator new and delete, all reach it.
TEST(AllocationCounter, SeesAllocationsOfALoadedLibraryAndOperatorNew) {
    void* probe = dlopen(TAVIK_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    const auto allocate_and_free = reinterpret_cast<void (*)()>(dlsym(probe, "tavik_probe_allocate_and_free"));
    ASSERT_NE(allocate_and_free, nullptr);
    {
        const counting_window window;
        allocate_and_free();
        ::operator delete(::operator new(16));
    }
    dlclose(probe);
    EXPECT_EQ(counted().malloc, 1u);
    EXPECT_EQ(counted().calloc, 1u);
    EXPECT_EQ(counted().realloc, 1u);
    EXPECT_EQ(counted().free, 2u);
    EXPECT_EQ(counted().operator_new, 1u);
    EXPECT_EQ(counted().operator_delete, 1u);
}

}  // namespace
