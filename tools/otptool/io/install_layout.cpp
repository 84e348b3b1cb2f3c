// SPDX-License-Identifier: Apache-2.0
#include "install_layout.h"

#include <filesystem>
#include <system_error>

namespace tavik::otptool {

namespace {

namespace fs = std::filesystem;

// The directory of the running executable, as the kernel names it.
fs::path executable_directory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path(".") : self.parent_path();
}

// The installed layout first (bin/ beside lib/ and share/), then the build
// tree's; when neither exists, the installed one, so that an error names it.
std::string located(const char* installed, const char* in_build_tree) {
    const fs::path here = executable_directory();
    const fs::path candidates[] = {here / installed, here / in_build_tree};
    for (const fs::path& c : candidates) {
        std::error_code error;
        if (fs::exists(c, error)) return c.lexically_normal().string();
    }
    return candidates[0].lexically_normal().string();
}

}  // namespace

std::string driver_library_path() { return located(OTPTOOL_INSTALLED_DRIVER, OTPTOOL_BUILT_DRIVER); }

std::string samples_directory() { return located(OTPTOOL_INSTALLED_SAMPLES, OTPTOOL_BUILT_SAMPLES); }

const char* bundled_sample() {
    static const std::string path = (fs::path(samples_directory()) / "good_module.bin").string();
    return path.c_str();
}

}  // namespace tavik::otptool
