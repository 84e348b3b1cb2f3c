// SPDX-License-Identifier: Apache-2.0
// What the parent and a worker say to each other over their socket pair.
//
// Parent to worker, a command: the first item of a chunk and its count; a
// count of 0 asks the worker to finish and end.
// Worker to parent, frames: a 16-byte header (the payload's length, its
// kind, the item it belongs to) and the payload. A record frame carries the
// result of one item, in the order of the chunk; a failure frame carries the
// message of an exception, and the worker ends after it.
// Both ends run on the same machine from the same program: fields are in
// the machine's own byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavik::parallel::wire {

struct command {
    uint64_t first = 0;
    uint64_t count = 0;  // 0: finish
};

enum class frame_kind : uint32_t { record = 1, failure = 2 };

struct frame_header {
    uint32_t length = 0;
    uint32_t kind = 0;
    uint64_t item = 0;
};
static_assert(sizeof(command) == 16 && sizeof(frame_header) == 16);

// A failure frame's item when the failure belongs to no item (start, finish).
constexpr uint64_t kNoItem = UINT64_MAX;

// Writes everything, retrying after signals; false when the other end is
// gone or the write fails. Never raises SIGPIPE.
bool send_all(int fd, const void* data, std::size_t size);

enum class received { complete, ended, failed };
// Reads exactly `size` bytes; `ended` when the other end closed first.
received receive_all(int fd, void* data, std::size_t size);

}  // namespace tavik::parallel::wire
