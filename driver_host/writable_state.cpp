// SPDX-License-Identifier: Apache-2.0
#include "writable_state.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <stdexcept>

namespace tavik::host {

namespace {

// Carries one lookup through dl_iterate_phdr's untyped data pointer: the constructor sets
// `object`, and collect_segments fills in the rest.
struct search {
    const link_map* object;
    std::vector<address_range> writable;
    address_range relro{0, 0};
    bool found = false;
};

int collect_segments(dl_phdr_info* info, std::size_t, void* data) {
    auto& s = *static_cast<search*>(data);
    // The walk visits the loaded objects one by one. Both load address and name must match the
    // link map entry, and returning 0 moves on to the next object.
    if (info->dlpi_addr != s.object->l_addr || std::strcmp(info->dlpi_name, s.object->l_name) != 0) return 0;
    s.found = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // p_memsz rather than p_filesz, because .bss takes up memory but no file bytes and would
        // otherwise be left out.
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) != 0) s.writable.push_back({start, start + ph.p_memsz});
        if (ph.p_type == PT_GNU_RELRO) s.relro = {start, start + ph.p_memsz};
    }
    // A nonzero result ends the walk, so no later object can add to the ranges.
    return 1;
}

// The segment without the read-only-after-relocation part at its start.
address_range without_relro(address_range segment, address_range relro) {
    // With a segment of 0x3000 to 0x5000 and a relro part of 0x3000 to 0x4000, 0x4000 to 0x5000
    // remains. The min stops the start from passing the end when relro covers the whole segment.
    // An object without relro has {0, 0} here, which changes nothing.
    if (relro.start <= segment.start && relro.end > segment.start) segment.start = std::min(relro.end, segment.end);
    return segment;
}

// Copies without the sanitizer's range checks: a segment holds the redzones
// an instrumented library puts between its globals, which are only read and
// written back unchanged here. (GCC names an AddressSanitizer build with
// __SANITIZE_ADDRESS__, clang with __has_feature.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TAVIK_ADDRESS_SANITIZER)
__attribute__((no_sanitize("address"))) void copy_bytes(uint8_t* to, const uint8_t* from, std::size_t n) {
    // volatile keeps the compiler from turning the loop into a memcpy call, which the sanitizer
    // would check.
    volatile uint8_t* out = to;
    const volatile uint8_t* in = from;
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
}
#else
void copy_bytes(uint8_t* to, const uint8_t* from, std::size_t n) { std::memcpy(to, from, n); }
#endif

// The parts of `r` outside every range of `kept`, in address order.
std::vector<address_range> without_kept(address_range r, std::span<const address_range> kept) {
    std::vector<address_range> sorted(kept.begin(), kept.end());
    std::sort(sorted.begin(), sorted.end(), [](address_range a, address_range b) { return a.start < b.start; });
    std::vector<address_range> parts;
    for (const address_range& k : sorted) {
        if (k.end <= r.start || k.start >= r.end) continue;
        if (k.start > r.start) parts.push_back({r.start, k.start});
        // The max matters when kept ranges overlap: one that ends inside an earlier one must not
        // move the start back.
        r.start = std::max(r.start, k.end);
    }
    if (r.end > r.start) parts.push_back(r);
    return parts;
}

}  // namespace

writable_state::writable_state(void* handle, std::span<const address_range> kept) {
    link_map* object = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &object) != 0 || object == nullptr)
        throw std::runtime_error(std::string("dlinfo: ") + dlerror());
    search s{.object = object, .writable = {}};
    dl_iterate_phdr(collect_segments, &s);
    if (!s.found) throw std::runtime_error("the loaded driver's segments were not found");
    // Relro is cut off only after the walk, since its program header may come after that of the
    // segment it belongs to.
    for (const address_range& segment : s.writable) {
        for (const address_range& r : without_kept(without_relro(segment, s.relro), kept)) {
            region saved{reinterpret_cast<uint8_t*>(r.start), std::vector<uint8_t>(r.end - r.start)};
            copy_bytes(saved.saved.data(), saved.start, saved.saved.size());
            regions_.push_back(std::move(saved));
        }
    }
}

// Writes through raw addresses into the library, so the library must still be loaded. The saved
// bytes stay unchanged, which lets one object restore any number of times.
void writable_state::restore() const {
    for (const region& r : regions_) copy_bytes(r.start, r.saved.data(), r.saved.size());
}

}  // namespace tavik::host
