// SPDX-License-Identifier: Apache-2.0
// Every section rejected in every way: flag byte 0, 2 or 0xFF (empty), one
// changed data byte or one changed checksum byte (invalid). A rejected
// section costs its own lines, its status bit and its validity flag, and
// nothing else: its record members keep what the host had there, the rest
// of the run logs, stores and exports as for the good module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "decoding_run.h"
#include "driver_log.h"
#include "export_files.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace field = otp::field;

enum class spoil { flag_0, flag_2, flag_ff, data_byte, checksum_byte };

struct rejection {
    spoil how;
    const char* name;
};

constexpr rejection kRejections[] = {
    {spoil::flag_0, "flag0"},
    {spoil::flag_2, "flag2"},
    {spoil::flag_ff, "flagFF"},
    {spoil::data_byte, "data_byte"},
    {spoil::checksum_byte, "checksum_byte"},
};

// The data byte each section gets changed, and how: a decoded field where
// the section has one, else a byte that only the checksum covers.
struct data_change {
    section_id id;
    uint32_t offset;
    uint8_t bits;
};

constexpr data_change kDataChanges[] = {
    {section_id::module_info, field::module_id, 0x01},
    {section_id::white_balance, field::wb_rg + 1, 0x01},
    {section_id::lens_shading, field::lsc_b_mesh + 1, 0x10},
    {section_id::autofocus, field::af_macro + 1, 0x01},  // macro 700 becomes 701
    {section_id::pdaf, otp::section(section_id::pdaf).last, 0x80},  // read by no field
    {section_id::arcsoft, field::arcsoft_blob + 1000, 0x04},
};

const data_change& data_change_of(section_id id) {
    return *std::find_if(std::begin(kDataChanges), std::end(kDataChanges),
                         [&](const data_change& c) { return c.id == id; });
}

uint8_t flag_of(spoil how) {
    switch (how) {
        case spoil::flag_0: return 0;
        case spoil::flag_2: return 2;
        case spoil::flag_ff: return 0xFF;
        default: return 1;
    }
}

bool is_empty(spoil how) { return flag_of(how) != 1; }

image spoiled(section_id id, spoil how) {
    image img = otpimage::good_module();
    const otp::section_layout& s = otp::section(id);
    if (is_empty(how)) img[s.flag] = flag_of(how);
    if (how == spoil::data_byte) img[data_change_of(id).offset] ^= data_change_of(id).bits;
    if (how == spoil::checksum_byte) img[s.checksum + 1] ^= 0x01;  // the low byte, which the log does not show
    return img;
}

// The log without one decoder's part.
std::vector<entry> without_part(const std::vector<entry>& log, std::string_view decoder) {
    const std::vector<entry> part = part_of(log, decoder);
    const auto first = std::find_if(log.begin(), log.end(), [&](const entry& e) { return e.function == decoder; });
    std::vector<entry> out(log.begin(), first);
    out.insert(out.end(), first + static_cast<std::ptrdiff_t>(part.size()), log.end());
    return out;
}

using rejected_case = std::tuple<section_id, rejection>;

class RejectedSection : public testing::TestWithParam<rejected_case> {};

TEST_P(RejectedSection, CostsItsLinesItsBitAndItsFlagOnly) {
    const auto& [id, rejected] = GetParam();
    const section_step& step = step_for(id);
    const image good = otpimage::good_module();
    const image bad = spoiled(id, rejected.how);
    ASSERT_NE(bad, good);

    // The good module first, on the same load: every validity flag is set.
    driver drv;
    auto good_ctrl = host_record(good);
    run_decoding(drv, good_ctrl.get());
    const std::vector<entry> good_log = logged_lines();
    const auto good_items = reported_items(drv);
    ASSERT_EQ(published_status(), 0u);
    const std::vector<uint8_t> earlier = pattern(3000);
    std::filesystem::remove(drv.export_file());
    make_file(drv.export_file(), earlier, 0600);

    auto ctrl = host_record(bad);
    run_decoding(drv, ctrl.get());
    const std::vector<entry> log = logged_lines();

    std::vector<entry> lines = opening_lines(step, flag_of(rejected.how));
    if (is_empty(rejected.how)) {
        lines.push_back(step.empty);
    } else {
        append(lines, checksum_lines_of(bad, otp::section(id), false));
        lines.push_back(step.invalid);
    }
    expect_lines(part_of(log, step.decoder), lines);
    expect_lines(without_part(log, step.decoder),
                 concat(without_part(good_log, step.decoder), closing_of_run(step.status)));
    EXPECT_EQ(captured().properties, properties_for(step.status));

    std::vector<unsigned char> record = record_bytes(*good_ctrl);
    if (step.members) std::memset(record.data() + step.members->offset, kHostFill, step.members->size);
    EXPECT_TRUE(record_bytes(*ctrl) == record) << "the record differs from the good module's outside the section";

    auto items = good_items;
    if (step.item) items[*step.item] = 0;
    EXPECT_EQ(reported_items(drv), items);

    if (id == section_id::arcsoft) {
        EXPECT_EQ(file_bytes(drv.export_file()), earlier);
        EXPECT_EQ(file_mode(drv.export_file()), 0600u);
    } else {
        std::vector<uint8_t> rewritten = blob(good);
        const auto tail = earlier.begin() + static_cast<std::ptrdiff_t>(rewritten.size());
        rewritten.insert(rewritten.end(), tail, earlier.end());
        EXPECT_EQ(file_bytes(drv.export_file()), rewritten);
        EXPECT_EQ(file_mode(drv.export_file()), 0644u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, RejectedSection,
                         testing::Combine(testing::Values(section_id::module_info, section_id::white_balance,
                                                          section_id::lens_shading, section_id::autofocus,
                                                          section_id::pdaf, section_id::arcsoft),
                                          testing::ValuesIn(kRejections)),
                         [](const testing::TestParamInfo<rejected_case>& info) {
                             return std::string(otp::section(std::get<0>(info.param)).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tavik::test
