// Whole decoding runs as the host makes them: load, entry point, decode,
// item report. Every log line is compared, in order, with the lines each
// section's contents call for, then the properties, the items and the file.
#include <gtest/gtest.h>

#include <functional>

#include "expected_lines.h"
#include "export_files.h"

namespace tavik::test {
namespace {

using otp::section_id;
using otpimage::image;

// The good module's autofocus codes, as read and with their margins.
constexpr expect::af_shown kGoodAutofocus = {
    .macro = 700, .infinity = 300, .start_dac = 250, .margined_macro = 772, .margined_infinity = 232};

using properties = std::vector<std::pair<std::string, std::string>>;

struct run_case {
    const char* name;
    std::function<void(image&)> prepare;
    bool autofocus_empty;
    uint32_t otp_status;
    properties published;
    std::vector<uint32_t> items;
};

void PrintTo(const run_case& c, std::ostream* out) { *out << c.name; }

const run_case kRuns[] = {
    {"good_module", [](image&) {}, false, 0,
     {{"persist.camera.otp.vendor", "Tavik"}, {"persist.camera.otp.main.status", "ok"}},
     {0, 1, 1, 1, 0, 0}},
    {"autofocus_empty", [](image& img) { img[otp::section(section_id::autofocus).flag] = 0; }, true,
     otp::OTP_ERR_AF,
     {{"persist.camera.otp.vendor", "Tavik"},
      {"persist.camera.otp.main.status", "fail"},
      {"persist.camera.otp.main.status.value", "8"}},
     {0, 0, 1, 1, 0, 0}},
};

expect::lines expected_run(const image& img, const run_case& c) {
    expect::lines out = expect::open_lib();
    append(out, opening_of_run(static_cast<uint32_t>(img.size())));
    append(out, expect::module_info(img));
    append(out, expect::white_balance(img));
    append(out, expect::lens_shading(img));
    append(out, c.autofocus_empty ? expect::autofocus_empty() : expect::autofocus(img, kGoodAutofocus));
    append(out, expect::pdaf(img));
    append(out, expect::arcsoft(img));
    append(out, closing_of_run(c.otp_status));
    append(out, expect::item_report(c.items[2], c.items[1], c.items[3]));
    return out;
}

class DecodingRun : public testing::TestWithParam<run_case> {};

TEST_P(DecodingRun, LogsEverySectionInOrderPublishesAndReports) {
    const run_case& c = GetParam();
    image img = otpimage::good_module();
    c.prepare(img);

    driver drv;  // loads the library and calls the entry point
    auto ctrl = make_record(img);
    drv.decode(ctrl.get());
    drv.report(ctrl.get());

    expect_lines(logged_lines(), expected_run(img, c));
    EXPECT_EQ(captured().properties, c.published);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(ctrl->items), std::end(ctrl->items)), c.items);
    EXPECT_EQ(file_bytes(drv.export_file()), blob(img));
}

INSTANTIATE_TEST_SUITE_P(Runs, DecodingRun, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::test
