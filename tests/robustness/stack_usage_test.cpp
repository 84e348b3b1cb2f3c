// SPDX-License-Identifier: Apache-2.0
// The driver runs on the host's thread and stack: no function of it may take
// a frame above 1 KiB. The compiler's stack-usage report (-fstack-usage) for
// every object of the library is read back from the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long kFrameLimit = 1024;

struct frame {
    std::string function;  // as the report names it: file:line:column:signature
    long bytes;
    std::string kind;      // static, dynamic or dynamic,bounded
};

std::vector<std::filesystem::path> driver_objects() {
    std::vector<std::filesystem::path> objects;
    std::ifstream list(TAVIK_DRIVER_OBJECTS);
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) objects.emplace_back(line);
    return objects;
}

// The report gcc writes next to an object: foo.cpp.o -> foo.cpp.su.
std::filesystem::path report_of(const std::filesystem::path& object) {
    std::filesystem::path report = object;
    return report.replace_extension(".su");
}

std::vector<frame> frames_in(const std::filesystem::path& report) {
    std::vector<frame> frames;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        frame f;
        std::getline(fields, f.function, '\t');
        fields >> f.bytes >> f.kind;
        frames.push_back(f);
    }
    return frames;
}

// Guards the check below against reading nothing: every object has its
// report, and the reports hold the four exported functions.
TEST(StackUsage, ReportsCoverTheWholeLibrary) {
    const auto objects = driver_objects();
    ASSERT_FALSE(objects.empty()) << "no object list at " << TAVIK_DRIVER_OBJECTS;
    std::string all_functions;
    for (const auto& object : objects) {
        const auto report = report_of(object);
        ASSERT_TRUE(std::filesystem::exists(report)) << report;
        for (const frame& f : frames_in(report)) all_functions += f.function + "\n";
    }
    for (const char* exported : {"tavik_s5k2l9_ostrel_eeprom_open_lib", "tavik_s5k2l9_ostrel_eeprom_get_calibration_items",
                                 "tavik_s5k2l9_ostrel_eeprom_format_calibration_data",
                                 "tavik_s5k2l9_ostrel_eeprom_format_lensshading"})
        EXPECT_NE(all_functions.find(exported), std::string::npos) << exported << " is in no report";
}

TEST(StackUsage, NoDriverFrameExceedsOneKiB) {
    long largest = 0;
    std::string largest_function;
    for (const auto& object : driver_objects()) {
        for (const frame& f : frames_in(report_of(object))) {
            EXPECT_LE(f.bytes, kFrameLimit) << f.function;
            // A frame that grows at run time without a bound has no size to check.
            EXPECT_NE(f.kind, "dynamic") << f.function << " has an unbounded frame";
            if (f.bytes > largest) largest = f.bytes, largest_function = f.function;
        }
    }
    std::printf("largest frame: %ld bytes, %s\n", largest, largest_function.c_str());
}

}  // namespace
