// SPDX-License-Identifier: Apache-2.0
// A progress line on standard error for long batches. By default it is drawn
// only when standard error is a terminal and the results go to a regular file
// or a device (/dev/null), never to a pipe or a terminal, so that `| grep`
// and `| less` never mix with it; --progress=always and --progress=never force it.
#pragma once

#include <cstddef>

namespace tavik::otptool {

enum class progress_mode { automatic, shown, hidden };

// The batch size, in images, from which the automatic mode draws the line.
inline constexpr std::size_t kLongBatch = 1000;

class progress_bar {
public:
    progress_bar(std::size_t total, progress_mode mode);
    ~progress_bar();
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    void advance() {
        if (shown_ && ++done_ >= next_) draw();
    }
    // Clears the line, so that a message can be written in its place.
    void clear() const;

private:
    void draw();
    std::size_t total_;
    std::size_t done_ = 0;
    std::size_t next_ = 0;
    std::size_t step_ = 1;
    bool shown_ = false;
};

}  // namespace tavik::otptool
