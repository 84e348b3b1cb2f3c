// SPDX-License-Identifier: Apache-2.0
#include "parent_descriptors.h"

#include <unistd.h>

namespace tavik::otptool {

namespace {

// A lot has a CSV, a reject list and a page open at once, and its row
// spool: a few dozen slots leave room for any command.
constexpr int kSlots = 32;
int kept[kSlots];  // each descriptor plus one; 0: a free slot

}  // namespace

int keep_from_workers(int fd) {
    for (int i = 0; i < kSlots; ++i)
        if (kept[i] == 0) {
            kept[i] = fd + 1;
            return i;
        }
    return -1;
}

void forget_kept(int handle) {
    if (handle >= 0 && handle < kSlots) kept[handle] = 0;
}

void close_parent_descriptors() {
    for (int& slot : kept)
        if (slot != 0) {
            close(slot - 1);
            slot = 0;
        }
}

}  // namespace tavik::otptool
