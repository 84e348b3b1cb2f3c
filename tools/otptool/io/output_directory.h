// SPDX-License-Identifier: Apache-2.0
// A directory of outputs (a generated lot of images) made the way a file
// output is: filled under a temporary name beside its target and renamed
// into place once complete, so that the target holds its old contents or
// the whole new set, never a part of one.
//
// The temporary directory never outlives the tool: it is removed with its
// files when the object is destroyed before commit(), and also when an
// ending signal ends the tool (removal_on_signal.h), which then dies of that
// signal.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tavik::otptool {

class output_directory {
public:
    // What may stand at the target and be replaced: an absent name or an
    // empty directory always; a directory with entries only when
    // `replaceable` says it holds what the tool made there before.
    using replaceable_test = std::function<bool(const std::string& dir)>;

    // Checks the target at once (its parent must be a directory that takes a
    // new entry; a file, a symbolic link or a directory holding anything else
    // is refused) and makes the temporary directory. Throws input_error
    // naming the target.
    output_directory(const std::string& target, replaceable_test replaceable);
    ~output_directory();
    output_directory(const output_directory&) = delete;
    output_directory& operator=(const output_directory&) = delete;

    // Writes one file `name` (no '/') into the temporary directory. Throws
    // input_error naming the target's file.
    void write(const std::string& name, std::span<const uint8_t> bytes);
    void write(const std::string& name, std::string_view text);

    // Renames the temporary directory to the target (a directory replaced is
    // removed after the rename). Throws input_error when the target changed
    // meanwhile into something that may not be replaced.
    void commit();

private:
    std::string target_;
    std::string temporary_;  // empty once committed or removed
    replaceable_test replaceable_;
    int dir_fd_ = -1;
    int removal_ = -1;  // the registration for removal on an ending signal
};

}  // namespace tavik::otptool
