// SPDX-License-Identifier: Apache-2.0
#include "progress_bar.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::otptool {

namespace {
constexpr std::size_t kUpdates = 200;     // redraws over a whole batch
constexpr int kBarWidth = 40;

// Results on a terminal show the progress themselves, and a pipe's reader
// may be a pager on the same terminal: only a file or a device takes them
// out of sight.
bool results_out_of_sight() {
    struct stat st{};
    if (fstat(STDOUT_FILENO, &st) != 0 || isatty(STDOUT_FILENO) == 1) return false;
    return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
}

}  // namespace

progress_bar::progress_bar(std::size_t total, progress_mode mode) : total_(total) {
    switch (mode) {
    case progress_mode::shown: shown_ = total > 0; break;
    case progress_mode::hidden: shown_ = false; break;
    case progress_mode::automatic:
        shown_ = total >= kLongBatch && isatty(STDERR_FILENO) == 1 && results_out_of_sight();
        break;
    }
    step_ = total / kUpdates > 0 ? total / kUpdates : 1;
    next_ = step_;
}

progress_bar::~progress_bar() { clear(); }

void progress_bar::clear() const {
    if (shown_) std::fputs("\r\033[K", stderr);
}

void progress_bar::draw() {
    next_ = done_ + step_;
    const int filled = static_cast<int>(kBarWidth * done_ / total_);
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
    std::fprintf(stderr, "\r[%s] %3zu%% %zu/%zu", bar.c_str(), 100 * done_ / total_, done_, total_);
}

}  // namespace tavik::otptool
