// SPDX-License-Identifier: Apache-2.0
#include "lot_grouping.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "input_file.h"
#include "lot_digest.h"

namespace tavik::otptool {

// Walks the lot once in order, so the first module of a class is also its lowest index. `same` is
// asked only about a class's first module and must therefore be a true equivalence, and equal
// modules must have equal hashes.
module_classes classes_of(const lot_collection& lot, const std::function<bool(const module_summary&)>& has,
                          const std::function<uint64_t(const module_summary&)>& hash,
                          const std::function<bool(const module_summary&, const module_summary&)>& same) {
    const std::size_t n = lot.size();
    module_classes c{std::vector<uint32_t>(n, kNoClass), std::vector<uint32_t>(n, 0)};
    // Open addressing, at most half full: each slot holds the first module of a class.
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * n, 16));
    // A key means something only where `heads` is set, since 0 is a possible hash.
    std::vector<uint64_t> keys(slots);
    std::vector<uint32_t> heads(slots, kNoClass);
    for (std::size_t i = 0; i < n; ++i) {
        const module_summary& m = lot[i];
        if (!has(m)) continue;
        const uint64_t h = hash(m);
        // The slot count is a power of two, so the mask does the wrapping. 1000 modules get 2048
        // slots, and as at most 1000 fill up, the search always meets an empty slot and ends.
        for (std::size_t s = static_cast<std::size_t>(h) & (slots - 1);; s = (s + 1) & (slots - 1)) {
            if (heads[s] == kNoClass) {
                keys[s] = h;
                // Indices are kept in 32 bits with kNoClass reserved, so a lot must stay below
                // that many modules.
                heads[s] = static_cast<uint32_t>(i);
                c.first[i] = static_cast<uint32_t>(i);
                c.size[i] = 1;
                break;
            }
            // A module with an equal hash that is not the same moves on to the next slot, so
            // several classes can live under one hash.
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
        // A class's first module comes before its others, so `group_of` is set before they look it
        // up. With first {0, 1, 0, 1, 4} and size {2, 2, 0, 0, 1} the groups are {0, 2} and {1,
        // 3}; module 4 is alone and left out.
        if (f == i) {
            group_of[i] = static_cast<uint32_t>(groups.size());
            groups.emplace_back().reserve(classes.size[f]);
        }
        groups[group_of[f]].push_back(i);
    }
    return groups;
}

// The modules whose fast hash another module shares, in lot order. One bit
// a slot over the hash's low bits is set when a module is seen there, a
// second when another one is: two passes over the lot in tables that stay
// in the cache (a bit for every eighth of a module in each). Only the
// modules of a slot seen twice are sorted by hash, to tell the hashes that
// are the same from those that only share the slot.
std::vector<std::size_t> sharing_a_hash(const lot_collection& lot) {
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(8 * lot.size(), 64));
    std::vector<uint64_t> seen(slots / 64, 0), again(slots / 64, 0);
    const auto word = [&](uint64_t hash) { return (static_cast<std::size_t>(hash) & (slots - 1)) / 64; };
    const auto bit = [](uint64_t hash) { return uint64_t{1} << (hash % 64); };
    for (std::size_t i = 0; i < lot.size(); ++i) {
        if (!lot[i].has_image_hash) continue;
        const uint64_t h = lot[i].image_hash;
        if (seen[word(h)] & bit(h)) again[word(h)] |= bit(h);
        seen[word(h)] |= bit(h);
    }
    std::vector<std::pair<uint64_t, std::size_t>> shared;
    for (std::size_t i = 0; i < lot.size(); ++i)
        if (lot[i].has_image_hash && (again[word(lot[i].image_hash)] & bit(lot[i].image_hash)))
            shared.emplace_back(lot[i].image_hash, i);
    std::sort(shared.begin(), shared.end());
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < shared.size(); ++k)
        if ((k > 0 && shared[k - 1].first == shared[k].first) ||
            (k + 1 < shared.size() && shared[k + 1].first == shared[k].first))
            out.push_back(shared[k].second);
    std::sort(out.begin(), out.end());
    return out;
}

void confirm_identical_candidates(lot_collection& lot, source_shape shape) {
    // Whenever a CSV, a reject list or the history is asked for, the workers
    // make every image's SHA-256: then no candidate is left to read again.
    bool every_digest = true;
    for (std::size_t i = 0; i < lot.size() && every_digest; ++i)
        every_digest = !lot[i].has_image_hash || lot[i].has_sha256;
    if (every_digest) return;
    sha256_digest digest;
    std::vector<uint8_t> bytes;
    for (const std::size_t i : sharing_a_hash(lot)) {
        if (lot[i].has_sha256) continue;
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
            // Two missing digests do not count as equal, so a module without one stays in a class
            // of its own.
            return a.has_sha256 && b.has_sha256 && a.sha256 == b.sha256;
        });
}

}  // namespace tavik::otptool
