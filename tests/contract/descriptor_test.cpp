// SPDX-License-Identifier: Apache-2.0
// The descriptor the entry point hands to the host: its operation slots, its
// configuration words, its stability, and the entry point's one log line.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <regex>
#include <vector>

#include "driver_harness.h"
#include "otp_image_builder.h"

namespace tavik::test {
namespace {

// Tests the descriptor returned by the driver's entry point against a table of expected words and
// against function addresses looked up by name. On 32-bit builds the whole record is compared word
// by word; on other widths the pointer slots and the configuration block are checked separately,
// because pointer size shifts the byte offsets. The remaining tests check that repeated calls
// return the same record, that each inspected call logs one line, and that decoding leaves the
// descriptor's bytes unchanged.
constexpr std::size_t kDescriptorBytes32 = 15856;
constexpr std::size_t kPointerSlots = 8;
// Eight 4-byte pointers fill bytes 0x00 to 0x1F, so the configuration starts at 0x20, which is
// word 8.
constexpr uint32_t kConfigStart = 0x0020;  // the first word after the eight pointer slots

// Every non-zero configuration word of the host's 32-bit layout, by offset.
struct config_word {
    uint32_t offset;
    uint32_t value;
};
// Offsets not listed are expected to be zero, so a new non-zero word in the descriptor needs an
// entry here. The last one, 0x3DEC (15852), is the final word of the 15856-byte record.
constexpr config_word kConfigWords[] = {
    {0x0020, 2}, {0x0024, 1}, {0x002C, 1}, {0x00E0, 1}, {0x00E4, 2}, {0x00E8, 1},
    {0x00F0, 1}, {0x01A4, 1}, {0x01A8, 1}, {0x01AC, 0xA0}, {0x01B4, 2}, {0x01B8, 0x135A},
    {0x01BC, 1}, {0x01C0, 2}, {0x01C4, 1}, {0x0930, 1}, {0x3DEC, 1},
};

// The host utility library the driver names as a dependency, already loaded with it.
class utility_library {
public:
    // RTLD_NOLOAD yields a handle only if the library is already in the process. The lookup thus
    // finds the copy the driver is bound to, and a missing dependency shows up as a null handle
    // instead of being loaded here.
    utility_library() : handle_(dlopen("libmmcamera_eeprom_util.so", RTLD_NOW | RTLD_NOLOAD)) {}
    ~utility_library() {
        // A successful dlopen adds a reference even with RTLD_NOLOAD, and this gives it back.
        if (handle_ != nullptr) dlclose(handle_);
    }
    // A copy would share the handle and release the same reference twice.
    utility_library(const utility_library&) = delete;
    utility_library& operator=(const utility_library&) = delete;
    void* symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

private:
    void* handle_;
};

// What the eight pointer slots must hold, looked up by name where each function lives.
std::array<void*, kPointerSlots> expected_slots(const driver& drv) {
    // This reference ends on return, but the addresses remain usable because the library was
    // already loaded before it was taken.
    const utility_library util;
    return {
        drv.symbol("tavik_s5k2l9_ostrel_eeprom_get_calibration_items"),
        drv.symbol("tavik_s5k2l9_ostrel_eeprom_format_calibration_data"),
        util.symbol("eeprom_autofocus_calibration"),
        util.symbol("eeprom_whitebalance_calibration"),
        util.symbol("eeprom_lensshading_calibration"),
        nullptr, nullptr, nullptr,
    };
}

// Lists the slots in the same order as expected_slots, so the two arrays can be compared directly.
std::array<void*, kPointerSlots> actual_slots(const driver_descriptor& d) {
    return {
        reinterpret_cast<void*>(d.get_calibration_items), reinterpret_cast<void*>(d.format_calibration_data),
        reinterpret_cast<void*>(d.autofocus_calibration), reinterpret_cast<void*>(d.whitebalance_calibration),
        reinterpret_cast<void*>(d.lensshading_calibration), d.empty_slots[0], d.empty_slots[1], d.empty_slots[2],
    };
}

// The configuration words from 0x0020 to the end, as the 32-bit map lists them.
std::vector<uint32_t> expected_config_block() {
    // The block is (15856 - 32) / 4 = 3956 words, zero unless the table says otherwise.
    std::vector<uint32_t> words((kDescriptorBytes32 - kConfigStart) / 4, 0);
    // Offsets count from the start of the record and indices from the start of the block: 0x002C
    // becomes (0x2C - 0x20) / 4 = 3. An offset outside the block makes at() throw.
    for (const config_word& w : kConfigWords) words.at((w.offset - kConfigStart) / 4) = w.value;
    return words;
}

// Takes a copy, so a later change to the live descriptor can be detected by comparison.
std::vector<unsigned char> bytes_of(const driver_descriptor& d) {
    std::vector<unsigned char> out(sizeof d);
    std::memcpy(out.data(), &d, sizeof d);
    return out;
}

// The base is added to the reported offset so that a mismatch names its place in the 32-bit map,
// whether the vectors cover the whole record or just the configuration block. The size assertion
// returns before the loop could index past the shorter vector.
void expect_words(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, uint32_t base) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "descriptor word at 32-bit offset 0x" << std::hex << base + 4 * i;
}

TEST(Descriptor, ThirtyTwoBitBuildMatchesTheMapWordForWord) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "the byte map is the host's 32-bit layout; 64-bit builds check by member";
    driver drv;
    // Must hold before the memcpy below, which reads that many bytes from the descriptor.
    ASSERT_EQ(sizeof(driver_descriptor), kDescriptorBytes32);

    std::vector<uint32_t> expected(kDescriptorBytes32 / 4, 0);
    const std::array<void*, kPointerSlots> slots = expected_slots(drv);
    for (std::size_t i = 0; i < kPointerSlots; ++i)
        expected[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slots[i]));
    const std::vector<uint32_t> config = expected_config_block();
    // Index 0x20 / 4 = 8 puts the block right behind the eight slots filled above.
    std::copy(config.begin(), config.end(), expected.begin() + kConfigStart / 4);

    std::vector<uint32_t> actual(kDescriptorBytes32 / 4);
    std::memcpy(actual.data(), drv.descriptor(), kDescriptorBytes32);
    expect_words(actual, expected, 0);
}

TEST(Descriptor, OperationSlotsHoldTheFunctionAddresses) {
    driver drv;
    const std::array<void*, kPointerSlots> expected = expected_slots(drv);
    // A failed lookup gives null, which would match an equally empty slot. The first five must
    // therefore resolve before the comparison means anything; the last three are expected to be
    // null.
    for (std::size_t i = 0; i < 5; ++i) ASSERT_NE(expected[i], nullptr) << "slot " << i << " has no symbol to compare";
    EXPECT_EQ(actual_slots(*drv.descriptor()), expected);
}

TEST(Descriptor, ConfigurationWordsMatchTheMap) {
    driver drv;
    const driver_descriptor& d = *drv.descriptor();
    EXPECT_EQ(d.eeprom_bus_address, 0xA0u);
    // 4954 is 0x135A, the value the table lists at offset 0x01B8.
    EXPECT_EQ(d.eeprom_read_size, 4954u);

    // Past the pointer slots every member is a 32-bit word, so the block keeps
    // the 32-bit map's word order on any pointer width.
    const std::size_t start = offsetof(driver_descriptor, host_config_0);
    // Fails if padding or a member of another width changes the block's size, before memcpy copies
    // it by length.
    ASSERT_EQ(sizeof(driver_descriptor) - start, kDescriptorBytes32 - kConfigStart);
    std::vector<uint32_t> actual((kDescriptorBytes32 - kConfigStart) / 4);
    std::memcpy(actual.data(), reinterpret_cast<const unsigned char*>(&d) + start, actual.size() * 4);
    expect_words(actual, expected_config_block(), kConfigStart);
}

TEST(Descriptor, EveryEntryPointCallReturnsTheSameRecord) {
    driver drv;
    driver_descriptor* first = drv.descriptor();
    EXPECT_EQ(drv.open_lib(), first);
    EXPECT_EQ(drv.open_lib(), first);
}

TEST(Descriptor, EntryPointLogsOneLineNamingItself) {
    // regex_match has to cover the whole text, and the tail excludes further newlines, so a second
    // line inside one message fails. The source line number must not be zero.
    const std::regex line("<SENSOR><ERROR> tavik_s5k2l9_ostrel_eeprom_open_lib: [1-9][0-9]*: [^\n]*\n");
    driver drv;  // loading calls the entry point once
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "call made by the load" : "second call");
        // Stops the test when the count is wrong, as the next line indexes the first entry.
        ASSERT_EQ(captured().log.size(), 1u);
        const log_line& logged = captured().log[0];
        EXPECT_EQ(logged.priority, 6);
        EXPECT_EQ(logged.tag, "mm-camera");
        EXPECT_TRUE(std::regex_match(logged.text, line)) << logged.text;
        EXPECT_TRUE(captured().properties.empty());
        // Cleared before the next call so that the following pass sees that call's output alone.
        captured().clear();
        drv.open_lib();
    }
}

TEST(Descriptor, BytesDoNotChangeWhileTheDriverWorks) {
    driver drv;
    const std::vector<unsigned char> before = bytes_of(*drv.descriptor());

    otpimage::image good = otpimage::good_module();
    otpimage::image blank = otpimage::blank_image(0xFF);
    // Covers a good image, an all-0xFF one, a zero size, a null buffer and a size cut to 2000
    // bytes, then a good image again after the failing ones.
    const std::vector<std::pair<const otpimage::image*, uint32_t>> runs = {
        {&good, otp::kImageSize}, {&blank, otp::kImageSize}, {&good, 0}, {nullptr, otp::kImageSize},
        {&good, 2000}, {&good, otp::kImageSize}};
    for (const auto& [image, size] : runs) {
        auto ctrl = make_record();
        ctrl->buffer = image != nullptr ? image->data() : nullptr;
        ctrl->num_bytes = size;
        drv.decode(ctrl.get());
        drv.report(ctrl.get());
        // Lens shading is called directly here, so the runs with no buffer or a zero size are left
        // out; the 2000-byte run does reach it.
        if (ctrl->buffer != nullptr && ctrl->num_bytes != 0) drv.lensshading(ctrl.get());
    }
    drv.decode(nullptr);
    EXPECT_TRUE(bytes_of(*drv.descriptor()) == before) << "the descriptor was written after load";
}

}  // namespace
}  // namespace tavik::test
