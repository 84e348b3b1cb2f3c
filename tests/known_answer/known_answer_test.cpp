// SPDX-License-Identifier: Apache-2.0
// Each known-answer image through the real library as the host runs it (load,
// entry point, decode, item report), compared with what is written out beside
// the image: every record member the decode stores, bit for bit; every byte it
// must not touch; the log, the properties, the items and the export file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "driver_log.h"
#include "export_files.h"
#include "known_answer.h"

namespace tavik::test {
namespace {

using known::expectation;

uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

long number(const std::string& s) { return std::stol(s, nullptr, 0); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A host record that is not all zeros: every byte the driver must leave alone
// holds something the test can recognise afterwards.
void fill_as_a_host_would(eeprom_ctrl& ctrl) {
    auto* bytes = reinterpret_cast<unsigned char*>(&ctrl);
    const auto* buffer = ctrl.buffer;
    const uint32_t num_bytes = ctrl.num_bytes;
    for (std::size_t i = 0; i < sizeof ctrl; ++i) bytes[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
    ctrl.buffer = buffer;
    ctrl.num_bytes = num_bytes;
}

// Compares one member with its expectation, then puts the host's value back,
// so that at the end the whole record can be compared with what the host left.
class record_check {
public:
    explicit record_check(const expectation& e) : e_(e) {}

    const std::vector<std::string>& values(const std::string& member) {
        const auto it = e_.record.find(member);
        if (it == e_.record.end()) {
            ADD_FAILURE() << "no expectation for " << member;
            static const std::vector<std::string> none;
            return none;
        }
        seen_.push_back(member);
        return it->second;
    }
    bool given(const std::string& member) const { return e_.record.count(member) != 0; }

    // One value for every entry (float bits), or one whole number per entry.
    template <std::size_t N>
    void floats(const std::string& member, float (&stored)[N], const float (&host)[N], bool one_value_for_all) {
        const std::vector<std::string>& v = values(member);
        ASSERT_EQ(v.size(), one_value_for_all ? 1 : N) << member;
        for (std::size_t i = 0; i < N; ++i) {
            const uint32_t expected = one_value_for_all ? static_cast<uint32_t>(std::stoul(v[0], nullptr, 16))
                                                        : bits_of(static_cast<float>(number(v[i])));
            EXPECT_EQ(bits_of(stored[i]), expected) << member << "[" << i << "]";
            stored[i] = host[i];
        }
    }

    void single_float(const std::string& member, float& stored, float host) {
        const std::vector<std::string>& v = values(member);
        ASSERT_EQ(v.size(), 1u) << member;
        EXPECT_EQ(bits_of(stored), static_cast<uint32_t>(std::stoul(v[0], nullptr, 16))) << member;
        stored = host;
    }

    template <typename T>
    void integer(const std::string& member, T& stored, const T& host) {
        const std::vector<std::string>& v = values(member);
        ASSERT_EQ(v.size(), 1u) << member;
        EXPECT_EQ(static_cast<long>(stored), number(v[0])) << member;
        stored = host;
    }

    // The first `v.size()` entries as given, the rest as `rest` (or the host's
    // when no value is given for them).
    template <typename T, std::size_t N>
    void entries(const std::string& member, T (&stored)[N], const T (&host)[N], std::optional<T> rest) {
        const std::vector<std::string>& v = values(member);
        ASSERT_LE(v.size(), N) << member;
        for (std::size_t i = 0; i < N; ++i) {
            const long expected = i < v.size() ? number(v[i]) : rest ? static_cast<long>(*rest) : static_cast<long>(host[i]);
            EXPECT_EQ(static_cast<long>(stored[i]), expected) << member << "[" << i << "]";
            stored[i] = host[i];
        }
    }

    void every_member_checked() const {
        for (const auto& [member, v] : e_.record)
            EXPECT_NE(std::find(seen_.begin(), seen_.end(), member), seen_.end()) << "not compared: " << member;
    }

private:
    const expectation& e_;
    std::vector<std::string> seen_;
};

class KnownAnswer : public testing::TestWithParam<const char*> {};

TEST_P(KnownAnswer, DecodeStoresLogsPublishesReportsAndExportsWhatIsWrittenOut) {
    const std::string name = GetParam();
    const std::vector<uint8_t> img = known::image(name);
    const expectation e = known::expected(name);

    driver drv;  // a fresh load; the capture starts with the entry point's line
    auto ctrl = make_record(img);
    fill_as_a_host_would(*ctrl);
    // The four PDAF header words the dump prints are the host's own.
    for (const auto& [member, word] : {std::pair{"OffsetX", &pdaf_gain_block::OffsetX},
                                       {"OffsetY", &pdaf_gain_block::OffsetY},
                                       {"RatioX", &pdaf_gain_block::RatioX},
                                       {"RatioY", &pdaf_gain_block::RatioY}}) {
        const auto it = e.record.find(member);
        ASSERT_NE(it, e.record.end()) << member;
        ctrl->pdaf_gain.*word = static_cast<uint16_t>(number(it->second.at(0)));
    }
    const auto before = std::make_unique<eeprom_ctrl>(*ctrl);

    drv.decode(ctrl.get());
    drv.report(ctrl.get());

    // The log, line numbers aside.
    const std::vector<std::string> actual = lines(known::masked_log(captured().log));
    const std::vector<std::string> expected = lines(known::text(known::file(name, ".log")));
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "line " << i + 1 << " of " << name << ".log";
    ASSERT_EQ(actual.size(), expected.size()) << "lines logged and lines in " << name << ".log";

    EXPECT_EQ(captured().properties, e.properties);

    EXPECT_EQ(std::vector<uint32_t>(std::begin(ctrl->items), std::end(ctrl->items)), e.items);
    std::copy(std::begin(before->items), std::end(before->items), std::begin(ctrl->items));

    if (e.export_file) {
        EXPECT_EQ(file_bytes(drv.export_file()), *e.export_file);
        EXPECT_EQ(file_mode(drv.export_file()), 0644u);
    } else {
        EXPECT_FALSE(std::filesystem::exists(drv.export_file()));
    }

    record_check rec(e);
    const eeprom_ctrl& host = *before;
    if (rec.given("r_over_g")) {
        rec.floats("r_over_g", ctrl->r_over_g, host.r_over_g, true);
        rec.floats("b_over_g", ctrl->b_over_g, host.b_over_g, true);
        rec.single_float("gr_over_gb", ctrl->gr_over_gb, host.gr_over_gb);
    }
    if (rec.given("macro_dac")) {
        rec.integer("macro_dac", ctrl->macro_dac, host.macro_dac);
        rec.integer("infinity_dac", ctrl->infinity_dac, host.infinity_dac);
        rec.integer("starting_dac", ctrl->starting_dac, host.starting_dac);
    }
    if (rec.given("mesh_size")) {
        for (std::size_t t = 0; t < TAVIK_LSC_TABLES; ++t) {
            SCOPED_TRACE(testing::Message() << "shading table " << t);
            lsc_table& table = ctrl->lsc_tables[t];
            const lsc_table& host_table = host.lsc_tables[t];
            rec.integer("mesh_size", table.mesh_size, host_table.mesh_size);
            rec.floats("r_gain", table.r_gain, host_table.r_gain, false);
            rec.floats("gr_gain", table.gr_gain, host_table.gr_gain, false);
            rec.floats("gb_gain", table.gb_gain, host_table.gb_gain, false);
            rec.floats("b_gain", table.b_gain, host_table.b_gain, false);
        }
    }
    if (rec.given("VersionNum")) {
        pdaf_gain_block& p = ctrl->pdaf_gain;
        const pdaf_gain_block& hp = host.pdaf_gain;
        rec.integer("VersionNum", p.VersionNum, hp.VersionNum);
        rec.integer("OffsetX", p.OffsetX, hp.OffsetX);
        rec.integer("OffsetY", p.OffsetY, hp.OffsetY);
        rec.integer("RatioX", p.RatioX, hp.RatioX);
        rec.integer("RatioY", p.RatioY, hp.RatioY);
        rec.integer("MapWidth", p.MapWidth, hp.MapWidth);
        rec.integer("MapHeight", p.MapHeight, hp.MapHeight);
        rec.entries("Left_GainMap", p.Left_GainMap, hp.Left_GainMap, std::optional<uint16_t>(0));
        rec.entries("Right_GainMap", p.Right_GainMap, hp.Right_GainMap, std::optional<uint16_t>(0));
        // Entries past the 48 coefficients are not cleared: they keep the host's.
        rec.entries("pdccc_table", ctrl->pdccc.pdccc_table, host.pdccc.pdccc_table, std::optional<int16_t>());
        rec.integer("pdccc_q_format", ctrl->pdccc.pdccc_q_format, host.pdccc.pdccc_q_format);
        rec.integer("pdccc_width", ctrl->pdccc.pdccc_width, host.pdccc.pdccc_width);
        rec.integer("pdccc_height", ctrl->pdccc.pdccc_height, host.pdccc.pdccc_height);
    }
    rec.every_member_checked();

    // Everything not compared above is as the host left it.
    const auto* a = reinterpret_cast<const unsigned char*>(ctrl.get());
    const auto* b = reinterpret_cast<const unsigned char*>(before.get());
    const auto differs = std::mismatch(a, a + sizeof(eeprom_ctrl), b).first;
    EXPECT_EQ(differs, a + sizeof(eeprom_ctrl)) << "record byte " << (differs - a) << " changed";
}

INSTANTIATE_TEST_SUITE_P(Images, KnownAnswer, testing::ValuesIn(known::kImages),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tavik::test
