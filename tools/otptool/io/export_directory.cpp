// SPDX-License-Identifier: Apache-2.0
#include "export_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "format/host_contract.h"
#include "input_error.h"
#include "removal_on_signal.h"

namespace tavik::otptool {

namespace {

// The directory a user names must take a new file, as the driver's export
// needs: tried with a file made and removed at once.
void check_takes_a_file(const std::string& dir) {
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) throw file_error(dir, "not a directory (--export-dir)");
    std::string probe = (std::filesystem::path(dir) / ".otptool-probe-XXXXXX").string();
    const ending_signals_held held;  // made and removed as one step
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        throw file_error(dir, std::string("cannot create a file in this directory (--export-dir): ") + std::strerror(errno));
    close(fd);
    unlink(probe.c_str());
}

// A directory on a memory file system, if it exists and takes a directory.
bool usable_memory_directory(const char* dir) {
    struct statfs fs{};
    constexpr decltype(fs.f_type) kTmpfs = 0x01021994;  // TMPFS_MAGIC
    return dir != nullptr && dir[0] == '/' && statfs(dir, &fs) == 0 && fs.f_type == kTmpfs &&
           access(dir, W_OK | X_OK) == 0;
}

}  // namespace

std::string scratch_base() {
    // A TMPDIR that is set is where the user wants temporary files.
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0')
        return std::filesystem::temp_directory_path().string();
    if (usable_memory_directory("/dev/shm")) return "/dev/shm";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); usable_memory_directory(runtime)) return runtime;
    return std::filesystem::temp_directory_path().string();
}

// The directory the driver is pointed at while the driver host holds its
// file in memory. It cannot exist (/dev/null is no directory), so that a
// call that ever missed the memory would fail with ENOTDIR instead of
// writing anywhere.
constexpr char kInMemoryDirectory[] = "/dev/null/";

export_directory::export_directory(const std::string& given, not_given instead) {
    if (given.empty() && instead == not_given::in_memory) {
        path_ = kInMemoryDirectory;
        in_memory_ = true;
    } else if (given.empty()) {
        std::string pattern = (std::filesystem::path(scratch_base()) / "otptool-XXXXXX").string();
        // Held, so that no signal finds the directory made and not yet registered.
        const ending_signals_held held;
        if (!mkdtemp(pattern.data()))
            throw file_error(pattern, std::string("cannot create the export directory: ") + std::strerror(errno));
        removal_dir_ = remove_on_ending_signal(pattern.c_str(), true);
        removal_file_ = remove_on_ending_signal((pattern + "/" + otp::kExportFileName).c_str(), false);
        if (removal_dir_ < 0 || removal_file_ < 0) {
            forget_removal(removal_dir_);
            forget_removal(removal_file_);
            rmdir(pattern.c_str());
            throw file_error(pattern, "temporary directory name too long");
        }
        path_ = pattern;
        temporary_ = true;
    } else {
        check_takes_a_file(given);
        path_ = given;
    }
    if (!path_.ends_with('/')) path_ += '/';
    setenv("TAVIK_EXPORT_DIR", path_.c_str(), 1);
}

export_directory::~export_directory() {
    unsetenv("TAVIK_EXPORT_DIR");
    if (!temporary_) return;
    const ending_signals_held held;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);  // the arcsoft file and anything else the driver left there
    forget_removal(removal_file_);
    forget_removal(removal_dir_);
}

}  // namespace tavik::otptool
