// SPDX-License-Identifier: Apache-2.0
// Where the driver writes the arcsoft file during an otptool run: a
// directory the user names, or a fresh temporary one that goes away with the
// run. The driver takes it from TAVIK_EXPORT_DIR, so nothing on the host is
// ever written under /data.
//
// The temporary directory never outlives the tool: it is removed when the
// command ends, and also when a signal ends the tool (removal_on_signal.h).
#pragma once

#include <string>

#include "format/host_contract.h"

namespace tavik::otptool {

// Where a temporary export directory is made: TMPDIR when it is set, else
// a memory file system (/dev/shm, or XDG_RUNTIME_DIR, when it is a tmpfs),
// so that the driver's file calls stay real and cost less, else /tmp.
std::string scratch_base();

class export_directory {
public:
    // `given` empty: a fresh directory under scratch_base(). A given
    // directory must take a new file: one that does not is the user's
    // error, found before any decode. Throws input_error.
    // `inside` non-empty: the fresh directory is made there instead (a
    // worker's, inside the command's, which the command's removal then
    // covers even if the worker could not remove its own).
    explicit export_directory(const std::string& given, const std::string& inside = "");
    ~export_directory();
    export_directory(const export_directory&) = delete;
    export_directory& operator=(const export_directory&) = delete;

    const std::string& path() const { return path_; }  // ends with '/'
    std::string file() const { return path_ + otp::kExportFileName; }
    bool kept() const { return !temporary_; }

private:
    std::string path_;
    bool temporary_ = false;
    int removal_dir_ = -1, removal_file_ = -1;  // its registrations for removal on a signal
};

}  // namespace tavik::otptool
