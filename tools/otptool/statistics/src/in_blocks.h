// SPDX-License-Identifier: Apache-2.0
// Work over a long list cut in blocks, the blocks on a few threads: for the
// per-value work of a test over a million values, each piece computed
// exactly as it would be alone, so that the result does not depend on how
// many threads there were.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace tavik::otptool::statistics {

// Below this many values a list is worked in one block, on this thread.
inline constexpr std::size_t kBlockValues = std::size_t{1} << 16;
inline constexpr std::size_t kBlockThreads = 4;

inline std::size_t block_count(std::size_t count) { return std::clamp<std::size_t>(count / kBlockValues, 1, kBlockThreads); }
// Where block b of [0, count) starts: blocks of about equal size.
inline std::size_t block_start(std::size_t count, std::size_t b) { return count * b / block_count(count); }

// Calls work(first, last) for every block of [0, count), block b on thread
// b (this one among them), and returns once every call has. A thread that
// cannot be started leaves its block to this one. The first exception of a
// call is thrown again here, once all have ended.
inline void for_each_block(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
    const std::size_t blocks = block_count(count);
    const auto first_of = [&](std::size_t b) { return block_start(count, b); };
    std::vector<std::exception_ptr> failed(blocks);
    const auto run = [&](std::size_t b) {
        try {
            work(first_of(b), first_of(b + 1));
        } catch (...) {
            failed[b] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(blocks);
    std::size_t started = 1;  // block 0 is this thread's
    for (; started < blocks; ++started) {
        try {
            helpers.emplace_back(run, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    run(0);
    for (std::size_t b = started; b < blocks; ++b) run(b);
    for (std::thread& h : helpers) h.join();
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

// Sorts `values` rising: the blocks sorted side by side, then merged.
inline void sort_in_blocks(std::vector<double>& values) {
    const std::size_t count = values.size(), blocks = block_count(count);
    const auto at = [&](std::size_t b) { return values.begin() + static_cast<std::ptrdiff_t>(block_start(count, b)); };
    for_each_block(count, [&](std::size_t first, std::size_t last) {
        std::sort(values.begin() + static_cast<std::ptrdiff_t>(first), values.begin() + static_cast<std::ptrdiff_t>(last));
    });
    for (std::size_t width = 1; width < blocks; width *= 2)
        for (std::size_t b = 0; b + width < blocks; b += 2 * width)
            std::inplace_merge(at(b), at(b + width), at(std::min(b + 2 * width, blocks)));
}

}  // namespace tavik::otptool::statistics
