/*
 * Draws a progress line on standard error, redrawing after a fixed step of about 1/200 of the
 * batch instead of on each advance, and erases it on clear or destruction.
 */
#include "progress_bar.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace tavik::otptool {

namespace {
constexpr std::size_t kLongBatch = 1000;  // images
constexpr std::size_t kUpdates = 200;     // redraws over a whole batch
constexpr int kBarWidth = 40;
}  // namespace

progress_bar::progress_bar(std::size_t total) : total_(total) {
    // Verdict lines on the same terminal show the progress themselves.
    shown_ = total >= kLongBatch && isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) == 0;
    step_ = total / kUpdates > 0 ? total / kUpdates : 1;
    next_ = step_;
}

progress_bar::~progress_bar() { clear(); }

void progress_bar::clear() const {
    if (shown_) std::fputs("\r\033[K", stderr);
}

void progress_bar::draw() {
    next_ = done_ + step_;
    // With 250 of 1000 done, 40 * 250 / 1000 fills 10 places. total_ is not 0 here, since a shown
    // bar has at least kLongBatch items.
    const int filled = static_cast<int>(kBarWidth * done_ / total_);
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
    std::fprintf(stderr, "\r[%s] %3zu%% %zu/%zu", bar.c_str(), 100 * done_ / total_, done_, total_);
}

}  // namespace tavik::otptool
