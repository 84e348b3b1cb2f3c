// SPDX-License-Identifier: Apache-2.0
#include "install_layout.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "input_error.h"

namespace tavik::otptool {

namespace {

namespace fs = std::filesystem;

// The directory of the running executable as the kernel names it, or empty
// when /proc/self/exe cannot be read (a /proc not mounted).
fs::path executable_directory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || !self.is_absolute()) return {};
    return self.parent_path();
}

std::string located(const char* relative) {
    const fs::path here = executable_directory();
    return here.empty() ? std::string() : (here / relative).lexically_normal().string();
}

}  // namespace

std::string driver_library_path() { return located(OTPTOOL_DRIVER); }

std::string samples_directory() { return located(OTPTOOL_SAMPLES); }

std::string cannot_locate_itself(const std::string& what_to_give) {
    return "cannot locate otptool's own executable (/proc/self/exe cannot be read), so not the driver or "
           "the samples beside it either: give " + what_to_give;
}

const char* bundled_sample() {
    static const std::string path = [] {
        const std::string dir = samples_directory();
        if (dir.empty()) throw input_error(cannot_locate_itself("an IMAGE"));
        return (fs::path(dir) / "good_module.bin").string();
    }();
    return path.c_str();
}

}  // namespace tavik::otptool
