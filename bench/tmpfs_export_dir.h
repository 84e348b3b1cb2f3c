// SPDX-License-Identifier: Apache-2.0
// A scratch export directory on tmpfs, handed to the driver through
// TAVIK_EXPORT_DIR, so that the export costs memory traffic and system calls
// but no disk. Removed with the export file on destruction.
#pragma once

#include <filesystem>

#include "loaded_driver.h"

namespace tavik::bench {

struct tmpfs_export_dir {
    host::scratch_dir dir{"tavik-bench", "/dev/shm"};
    host::export_dir_setting setting{dir.path()};
    std::filesystem::path export_file() const { return host::export_file_in(dir.path()); }
};

}  // namespace tavik::bench
