// SPDX-License-Identifier: Apache-2.0
// Long runs: many decoding runs of random images in one load of the library,
// split into shards that CTest runs as separate tests. Across the runs of a
// shard, otp_status only gathers bits, and exactly those that each image
// calls for; the status property says "fail" from the first bit on; the item
// report follows each run; the export file always holds the blob of the
// latest image whose arcsoft section was accepted; and the number of open
// file descriptors does not grow. Sanitized builds turn any bad read, write
// or undefined behaviour on the way into a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "driver_harness.h"
#include "expected_run.h"
#include "random_images.h"

namespace {

using namespace tavik::test;
using namespace tavik::test::soak;
namespace otp = tavik::otp;
namespace fs = std::filesystem;

std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// otp_status as the run's three property writes publish it, or what is wrong with them.
struct published {
    uint32_t status = 0;
    std::string problem;
};

published read_properties() {
    const auto& p = captured().properties;
    using kv = std::pair<std::string, std::string>;
    if (p.size() < 2 || p[0] != kv{"persist.camera.otp.vendor", "Tavik"} || p[1].first != "persist.camera.otp.main.status")
        return {0, "vendor and status not written in order"};
    if (p[1].second == "ok") return p.size() == 2 ? published{} : published{0, "a value written after \"ok\""};
    if (p[1].second != "fail" || p.size() != 3 || p[2].first != "persist.camera.otp.main.status.value")
        return {0, "status \"" + p[1].second + "\" without its value"};
    char* end = nullptr;
    const unsigned long value = std::strtoul(p[2].second.c_str(), &end, 10);
    if (*end != '\0' || value == 0) return {0, "status value \"" + p[2].second + "\""};
    return {static_cast<uint32_t>(value), {}};
}

// Empty when the run's outcome fits the image and the runs before it.
std::string check_run(uint32_t before, uint32_t after, const expected_run& e, const eeprom_ctrl& ctrl) {
    if ((after & before) != before) return "bits were cleared";
    if ((after & e.section_bits) != e.section_bits) return "a failed section set no bit";
    if ((after & ~(before | e.section_bits | e.possible_bits)) != 0) return "a bit that no section called for";
    const std::vector<uint32_t> items(ctrl.items, ctrl.items + TAVIK_ITEMS_WORDS);
    const std::vector<uint32_t> expected_items{0, e.autofocus, e.white_balance, e.lens_shading, 0, 0};
    if (items != expected_items) return "item report does not follow the run";
    return {};
}

uint32_t shard_seed(int shard) { return 0x5EED0000u + static_cast<uint32_t>(shard); }

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, RandomImagesInOneLoad) {
    std::mt19937 rng(shard_seed(GetParam()));
    driver drv;
    const std::size_t descriptors = open_descriptors();
    uint32_t status = 0;
    std::vector<uint8_t> exported;  // the blob the export file must hold
    for (int run = 0; run < TAVIK_SOAK_RUNS_PER_SHARD; ++run) {
        const auto img = random_image(rng);
        const expected_run e = expect_run(img);
        auto ctrl = make_record(img);
        drv.decode(ctrl.get());
        drv.report(ctrl.get());
        const published p = read_properties();
        ASSERT_EQ(p.problem, "") << "run " << run;
        ASSERT_EQ(check_run(status, p.status, e, *ctrl), "")
            << "run " << run << ": 0x" << std::hex << status << " became 0x" << p.status;
        status = p.status;
        if (e.arcsoft) exported.assign(img.begin() + otp::field::arcsoft_blob,
                                       img.begin() + otp::field::arcsoft_blob + otp::field::arcsoft_blob_size);
        ASSERT_EQ(file_bytes(drv.export_file()), exported) << "run " << run;
        ASSERT_EQ(open_descriptors(), descriptors) << "run " << run;
        captured().clear();
    }
    std::printf("%d runs, otp_status 0x%x\n", TAVIK_SOAK_RUNS_PER_SHARD, status);
}

INSTANTIATE_TEST_SUITE_P(Shards, Soak, ::testing::Range(0, TAVIK_SOAK_SHARDS));

}  // namespace
