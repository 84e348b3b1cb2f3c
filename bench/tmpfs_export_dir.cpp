/*
 * Makes a uniquely named directory under /dev/shm for the object's lifetime and publishes it,
 * slash appended, in TAVIK_EXPORT_DIR; teardown unlinks the export file first, since rmdir removes
 * only an empty directory.
 */
#include "tmpfs_export_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace tavik::bench {

namespace {
constexpr char kPattern[] = "/dev/shm/tavik-bench-XXXXXX";
}

tmpfs_export_dir::tmpfs_export_dir() {
    std::string dir = kPattern;
    if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp under /dev/shm failed");
    path_ = dir + "/";
    setenv("TAVIK_EXPORT_DIR", path_.c_str(), 1);
}

tmpfs_export_dir::~tmpfs_export_dir() {
    unsetenv("TAVIK_EXPORT_DIR");
    unlink(export_file().c_str());
    rmdir(path_.c_str());
}

}  // namespace tavik::bench
