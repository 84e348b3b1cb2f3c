// SPDX-License-Identifier: Apache-2.0
// Where the driver writes the arcsoft file during an otptool run: a
// directory the user names, or a fresh temporary one that goes away with the
// run, or, for a batch given none, no directory at all: the driver host then
// holds the file in memory (file_call_memory), since check and lot show
// nothing of it. The driver takes the directory from TAVIK_EXPORT_DIR, so
// nothing on the host is ever written under /data.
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

// The file the driver's export goes to, and whether the driver host holds
// it in memory instead of the file system.
struct export_target {
    std::string file;
    bool in_memory = false;
};

class export_directory {
public:
    // What stands for a directory that was not given.
    enum class not_given { temporary, in_memory };

    // `given` empty: a fresh directory under scratch_base(), or, with
    // not_given::in_memory, none. A given directory must take a new file:
    // one that does not is the user's error, found before any decode.
    // Throws input_error.
    explicit export_directory(const std::string& given, not_given instead = not_given::temporary);
    ~export_directory();
    export_directory(const export_directory&) = delete;
    export_directory& operator=(const export_directory&) = delete;

    const std::string& path() const { return path_; }  // ends with '/'
    std::string file() const { return path_ + otp::kExportFileName; }
    bool kept() const { return !temporary_; }
    bool in_memory() const { return in_memory_; }
    export_target target() const { return {.file = file(), .in_memory = in_memory_}; }

private:
    std::string path_;
    bool temporary_ = false;
    bool in_memory_ = false;
    int removal_dir_ = -1, removal_file_ = -1;  // its registrations for removal on a signal
};

}  // namespace tavik::otptool
