// SPDX-License-Identifier: Apache-2.0
// Module information: the identifier and date lines of a good section and
// the bytes that only count in the checksum (rejected sections:
// rejected_section_test).
#include <gtest/gtest.h>

#include <string>

#include "decoding_run.h"
#include "driver_log.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;
namespace field = otp::field;

const otp::section_layout& kModuleInfo = otp::section(section_id::module_info);

// The four bytes lie inside the summed data, so the seal has to follow them. With the good
// module's old checksum the section would be rejected before any identifier or date line was
// logged.
image with_identity(uint8_t id, uint8_t year, uint8_t month, uint8_t day) {
    image img = otpimage::good_module();
    img[field::module_id] = id;
    img[field::module_year] = year;
    img[field::module_month] = month;
    img[field::module_day] = day;
    otpimage::seal(img, section_id::module_info);
    return img;
}

// An accepted step logs no flag line: the checksum lines come straight after Enter, and the two
// field lines after them.
std::vector<entry> good_step(const image& img, const std::string& id_text, const std::string& date_text) {
    return concat(std::vector<entry>{full(fn::module_info, "Enter\n")},
                  checksum_lines_of(img, kModuleInfo, true),
                  std::vector<entry>{full(fn::module_info, "Module ID : " + id_text + "\n"),
                                     full(fn::module_info, "Y/M/D : " + date_text + "\n"),
                                     full(fn::module_info, "Exit\n")});
}

TEST(ModuleInfo, LogsIdentifierInHexAndDateAfterTheDigits20) {
    struct row {
        uint8_t id, year, month, day;
        const char* id_text;
        const char* date_text;
    };
    // Neither field is padded: id 0x05 prints as 0x5, and year 5 after the fixed digits 20 gives
    // 205, not 2005. Month and day 255 expect status 0 as well, so the date is logged without a
    // range check.
    const row rows[] = {
        {0x2A, 19, 7, 4, "0x2a", "2019/7/4"},
        {0x2A, 5, 7, 4, "0x2a", "205/7/4"},
        {0x05, 0, 12, 31, "0x5", "200/12/31"},
        {0x00, 99, 1, 1, "0x0", "2099/1/1"},
        {0xFF, 255, 255, 255, "0xff", "20255/255/255"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.date_text);
        driver drv;
        const image img = with_identity(r.id, r.year, r.month, r.day);
        run_decoding(drv, host_record(img).get());
        expect_lines(part_of(logged_lines(), fn::module_info), good_step(img, r.id_text, r.date_text));
        EXPECT_EQ(published_status(), 0u);
    }
}

TEST(ModuleInfo, UninterpretedBytesOnlyCountInTheChecksum) {
    image img = with_identity(0x2A, 19, 7, 4);
    // The last offset is itself a data byte, hence the inclusive bound.
    for (uint32_t o = kModuleInfo.first; o <= kModuleInfo.last; ++o)
        if (o != field::module_id && o != field::module_year && o != field::module_month && o != field::module_day)
            img[o] = 0xEE;
    // The seal made in with_identity covered the old bytes, so the section needs a new one after
    // the fill.
    otpimage::seal(img, section_id::module_info);
    driver drv;
    run_decoding(drv, host_record(img).get());
    // The checksum lines are worked out from the filled image and carry its new sum, while the
    // identifier and date texts stay as they were.
    expect_lines(part_of(logged_lines(), fn::module_info), good_step(img, "0x2a", "2019/7/4"));
    EXPECT_EQ(published_status(), 0u);
}

}  // namespace
}  // namespace tavik::test
