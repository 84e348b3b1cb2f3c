// A scratch export directory on tmpfs, handed to the driver through
// TAVIK_EXPORT_DIR, so that the export costs memory traffic and system calls
// but no disk. Removed with the export file on destruction.
#pragma once

#include <string>

namespace tavik::bench {

class tmpfs_export_dir {
public:
    tmpfs_export_dir();
    ~tmpfs_export_dir();
    tmpfs_export_dir(const tmpfs_export_dir&) = delete;
    tmpfs_export_dir& operator=(const tmpfs_export_dir&) = delete;

    const std::string& path() const { return path_; }  // ends with a slash
    std::string export_file() const { return path_ + "arcsoft_otp.bin"; }

private:
    std::string path_;
};

}  // namespace tavik::bench
