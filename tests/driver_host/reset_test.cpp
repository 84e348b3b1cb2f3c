// A reset puts the loaded library's writable memory back as it was at load:
// the next image decodes as on a fresh load. Sanitizer coverage counters in
// that memory belong to the fuzzer and stay as they are.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "driver_harness.h"
#include "otp_image_builder.h"
#include "writable_state.h"

namespace {

using namespace tavik::test;
namespace host = tavik::host;
namespace otp = tavik::otp;

std::vector<uint8_t> every_checksum_off() {
    auto img = tavik::otpimage::good_module();
    for (const auto& s : otp::kSections) img[s.first] ^= 0x01;
    return img;
}

// The status the run published and the three items the report gave.
struct outcome {
    std::string status;
    uint32_t af, wb, lsc;
    bool operator==(const outcome&) const = default;
};

outcome decode(const driver& drv, const std::vector<uint8_t>& img) {
    captured().clear();
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());
    drv.report(ctrl.get());
    return {std::string(captured().property("persist.camera.otp.main.status")), ctrl->items[TAVIK_ITEM_AF],
            ctrl->items[TAVIK_ITEM_WB], ctrl->items[TAVIK_ITEM_LSC]};
}

TEST(Reset, TheNextImageDecodesAsOnAFreshLoad) {
    const driver drv;
    const outcome good{"ok", 1, 1, 1};
    const outcome bad{"fail", 0, 0, 0};
    EXPECT_EQ(decode(drv, every_checksum_off()), bad);
    // The failure bits gather over the runs of one load...
    EXPECT_EQ(decode(drv, tavik::otpimage::good_module()), (outcome{"fail", 1, 1, 1}));
    constexpr uint32_t kEverySectionBit = otp::OTP_ERR_MODULE_INFO + otp::OTP_ERR_AWB + otp::OTP_ERR_AF +
                                          otp::OTP_ERR_PDAF + otp::OTP_ERR_LSC + otp::OTP_ERR_ARCSOFT;
    EXPECT_EQ(captured().property("persist.camera.otp.main.status.value"), std::to_string(kEverySectionBit));
    // ...until a reset.
    drv.reset();
    EXPECT_EQ(decode(drv, tavik::otpimage::good_module()), good);
    drv.reset();
    EXPECT_EQ(decode(drv, every_checksum_off()), bad);
}

class ResetProbe : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(TAVIK_RESET_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_ != nullptr) dlclose(handle_);
    }
    template <typename T>
    T* symbol(const char* name) const {
        return static_cast<T*>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

TEST_F(ResetProbe, CoverageSectionsAreFoundAtTheirLoadedAddresses) {
    const auto* counters = symbol<unsigned char>("tavik_probe_counters");
    ASSERT_NE(counters, nullptr);
    const std::vector<host::address_range> found = host::coverage_sections(handle_);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, reinterpret_cast<uintptr_t>(counters));
    EXPECT_GE(found[0].end - found[0].start, 16u);
}

TEST_F(ResetProbe, RestoresDataBssAndOtherSectionsButNotCoverageCounters) {
    auto* data = symbol<int>("tavik_probe_data");
    auto* bss = symbol<int>("tavik_probe_bss");
    auto* counters = symbol<unsigned char>("tavik_probe_counters");
    auto* table = symbol<unsigned char>("tavik_probe_table");
    ASSERT_TRUE(data && bss && counters && table);
    const host::writable_state state(handle_, host::coverage_sections(handle_));
    *data = 7;
    *bss = 8;
    counters[0] = 9;
    counters[15] = 9;
    table[0] = 10;
    state.restore();
    EXPECT_EQ(*data, 1);
    EXPECT_EQ(*bss, 0);
    EXPECT_EQ(table[0], 3);
    EXPECT_EQ(counters[0], 9);
    EXPECT_EQ(counters[15], 9);
}

}  // namespace
