// A progress line on standard error for long batches, shown only when
// standard error is a terminal and the verdicts go elsewhere.
#pragma once

#include <cstddef>

namespace tavik::otptool {

class progress_bar {
public:
    explicit progress_bar(std::size_t total);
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
