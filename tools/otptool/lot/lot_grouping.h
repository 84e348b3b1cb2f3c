// SPDX-License-Identifier: Apache-2.0
// Modules that are the same by some key (their image, their module
// information), found with a hash table of module indices: each module is
// looked up by a 64-bit hash of its key, and a module whose hash is already
// there is compared with the first module of each class under that hash.
// No record is sorted or moved, so a lot of a million modules costs a few
// passes over it and some 30 bytes a module.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "lot_collection.h"

namespace tavik::otptool {

inline constexpr uint32_t kNoClass = 0xFFFFFFFF;

// For every module, the index of the first module of its class (itself when
// it is the first), or kNoClass for a module without the key.
struct module_classes {
    std::vector<uint32_t> first;
    std::vector<uint32_t> size;  // of the class, at its first module
};

module_classes classes_of(const lot_collection& lot, const std::function<bool(const module_summary&)>& has,
                          const std::function<uint64_t(const module_summary&)>& hash,
                          const std::function<bool(const module_summary&, const module_summary&)>& same);

// The classes of two or more modules, in lot order of their first module,
// each in lot order.
std::vector<std::vector<std::size_t>> groups_of(const module_classes& classes);

// Images whose fast hash is the same are identical only if their SHA-256 is:
// reads again every such image that has none yet (the CSV was not asked for)
// and sets it. An image that can no longer be read, or whose fast hash has
// changed, gets none and counts as distinct.
void confirm_identical_candidates(lot_collection& lot, source_shape shape);

// Modules whose images are identical: same fast hash, confirmed by SHA-256.
module_classes identical_image_classes(const lot_collection& lot);

}  // namespace tavik::otptool
