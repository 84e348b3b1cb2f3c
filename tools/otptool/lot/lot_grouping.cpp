// SPDX-License-Identifier: Apache-2.0
#include "lot_grouping.h"

#include <bit>

#include "input_file.h"
#include "lot_digest.h"

namespace tavik::otptool {

module_classes classes_of(const lot_collection& lot, const std::function<bool(const module_summary&)>& has,
                          const std::function<uint64_t(const module_summary&)>& hash,
                          const std::function<bool(const module_summary&, const module_summary&)>& same) {
    const std::size_t n = lot.size();
    module_classes c{std::vector<uint32_t>(n, kNoClass), std::vector<uint32_t>(n, 0)};
    // Open addressing, at most half full: each slot holds the first module of a class.
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * n, 16));
    std::vector<uint64_t> keys(slots);
    std::vector<uint32_t> heads(slots, kNoClass);
    for (std::size_t i = 0; i < n; ++i) {
        const module_summary& m = lot[i];
        if (!has(m)) continue;
        const uint64_t h = hash(m);
        for (std::size_t s = static_cast<std::size_t>(h) & (slots - 1);; s = (s + 1) & (slots - 1)) {
            if (heads[s] == kNoClass) {
                keys[s] = h;
                heads[s] = static_cast<uint32_t>(i);
                c.first[i] = static_cast<uint32_t>(i);
                c.size[i] = 1;
                break;
            }
            if (keys[s] == h && same(lot[heads[s]], m)) {
                c.first[i] = heads[s];
                ++c.size[heads[s]];
                break;
            }
        }
    }
    return c;
}

std::vector<std::vector<std::size_t>> groups_of(const module_classes& classes) {
    const std::size_t n = classes.first.size();
    std::vector<std::vector<std::size_t>> groups;
    std::vector<uint32_t> group_of(n, kNoClass);  // at a class's first module
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t f = classes.first[i];
        if (f == kNoClass || classes.size[f] < 2) continue;
        if (f == i) {
            group_of[i] = static_cast<uint32_t>(groups.size());
            groups.emplace_back().reserve(classes.size[f]);
        }
        groups[group_of[f]].push_back(i);
    }
    return groups;
}

void confirm_identical_candidates(lot_collection& lot, source_shape shape) {
    // Whenever a CSV, a reject list or the history is asked for, the workers
    // make every image's SHA-256: then no candidate is left to read again,
    // and the fast hash's classes need not be formed for it.
    bool every_digest = true;
    for (std::size_t i = 0; i < lot.size() && every_digest; ++i)
        every_digest = !lot[i].has_image_hash || lot[i].has_sha256;
    if (every_digest) return;
    const module_classes by_hash = classes_of(
        lot, [](const module_summary& m) { return m.has_image_hash; },
        [](const module_summary& m) { return m.image_hash; }, [](const module_summary&, const module_summary&) { return true; });
    sha256_digest digest;
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < lot.size(); ++i) {
        const uint32_t f = by_hash.first[i];
        if (f == kNoClass || by_hash.size[f] < 2 || lot[i].has_sha256) continue;
        try {
            bytes.resize(read_image(lot.path(i), {.shape = shape}, bytes));  // of a whole part, its image
        } catch (const image_error&) {
            continue;
        }
        if (image_hash_of(bytes) == lot[i].image_hash) lot.set_sha256(i, digest.of(bytes));
    }
}

module_classes identical_image_classes(const lot_collection& lot) {
    return classes_of(
        lot, [](const module_summary& m) { return m.has_image_hash; }, [](const module_summary& m) { return m.image_hash; },
        [](const module_summary& a, const module_summary& b) {
            return a.has_sha256 && b.has_sha256 && a.sha256 == b.sha256;
        });
}

}  // namespace tavik::otptool
