// SPDX-License-Identifier: Apache-2.0
// Small system files (/proc, cgroupfs) read whole, up to a limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavik::parallel {

// The contents of `path`, or nothing when it cannot be opened, is not a
// regular file, or holds more than `limit` bytes. Opened without blocking,
// so that a FIFO put in its place cannot hold the caller.
std::optional<std::string> read_bounded(const std::string& path, std::size_t limit);

}  // namespace tavik::parallel
