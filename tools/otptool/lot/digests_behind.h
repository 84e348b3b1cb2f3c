// SPDX-License-Identifier: Apache-2.0
// SHA-256 of a one-process lot's images on a thread of its own, behind the
// decoding: the digest of an image costs about as much as a quarter of its
// run, and this way the run of the next image does not wait for it.
//
// Each image's buffer is taken into a ring of slots, in exchange for the
// buffer of a slot whose digest is made, so that no image is copied. The thread is woken once
// kBatch images wait, or when a digest is asked for before it is made, not
// for every image: a wake is a futex call on each side, which cost more
// than the digest itself when it was made for every image. The digests are
// taken in the order the images were added.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "lot_digest.h"

namespace tavik::otptool {

class digests_behind {
public:
    // Images waiting for the thread before it is woken.
    static constexpr std::size_t kBatch = 32;
    // Images added and not yet taken, at most: the taker must take one
    // before adding another once this many are held.
    static constexpr std::size_t kSlots = 80;

    digests_behind();  // throws std::runtime_error when libcrypto offers no SHA-256
    ~digests_behind();
    digests_behind(const digests_behind&) = delete;
    digests_behind& operator=(const digests_behind&) = delete;

    // Takes the image in the first `size` bytes of `buffer` for the thread
    // and leaves in `buffer` one that the thread is done with. The caller
    // may read the image meanwhile, and change it never. Throws
    // std::logic_error when kSlots images are held untaken.
    void add(std::vector<uint8_t>& buffer, std::size_t size);
    // The digest of the oldest image not yet taken, waiting for it if need
    // be. Throws what the digest threw; std::logic_error when none is held.
    std::array<uint8_t, 32> take();
    std::size_t held() const { return static_cast<std::size_t>(added_.load(std::memory_order_relaxed) - taken_); }

private:
    void run();

    sha256_digest digest_;  // used by the thread only, once it runs
    std::array<std::vector<uint8_t>, kSlots> images_;
    std::array<std::size_t, kSlots> sizes_{};  // of each slot's image, at the start of its buffer
    std::array<std::array<uint8_t, 32>, kSlots> results_{};
    std::mutex mutex_;
    std::condition_variable work_;  // the thread waits here for images
    std::condition_variable made_;  // the taker waits here for digests
    // Counted from 0 since the start. added_ and taken_ change on the
    // caller's thread only, made_count_ on the digest thread: an image is
    // handed over and a digest taken without the lock, which only a wait
    // and a failure take.
    std::atomic<uint64_t> added_ = 0, made_count_ = 0;
    uint64_t taken_ = 0;
    uint64_t wanted_ = 0;         // under mutex_: the count the taker waits for
    std::exception_ptr error_;    // under mutex_: the first digest that failed
    std::atomic<bool> failed_ = false;  // error_ is set
    bool stop_ = false;  // under mutex_
    std::thread thread_;
};

}  // namespace tavik::otptool
