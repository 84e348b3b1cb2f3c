// SPDX-License-Identifier: Apache-2.0
// What the reset leaves alone: sanitizer coverage counters in a library's
// writable memory belong to the fuzzer, which clears and reads them around
// every input itself. Shown on a probe object of known layout, since only a
// fuzzing build of the driver has them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <vector>

#include "writable_state.h"

namespace {

namespace host = tavik::host;

class ResetProbe : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(TAVIK_RESET_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_ != nullptr) dlclose(handle_);
    }
    template <typename T>
    T* symbol(const char* name) const {
        return static_cast<T*>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

TEST_F(ResetProbe, CoverageSectionsAreFoundAtTheirLoadedAddresses) {
    const auto* counters = symbol<unsigned char>("tavik_probe_counters");
    ASSERT_NE(counters, nullptr);
    const std::vector<host::address_range> found = host::coverage_sections(handle_);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, reinterpret_cast<uintptr_t>(counters));
    EXPECT_GE(found[0].end - found[0].start, 16u);
}

TEST_F(ResetProbe, RestoresDataBssAndOtherSectionsButNotCoverageCounters) {
    auto* data = symbol<int>("tavik_probe_data");
    auto* bss = symbol<int>("tavik_probe_bss");
    auto* counters = symbol<unsigned char>("tavik_probe_counters");
    auto* table = symbol<unsigned char>("tavik_probe_table");
    ASSERT_TRUE(data && bss && counters && table);
    const host::writable_state state(handle_, host::coverage_sections(handle_));
    *data = 7;
    *bss = 8;
    counters[0] = 9;
    counters[15] = 9;
    table[0] = 10;
    state.restore();
    EXPECT_EQ(*data, 1);
    EXPECT_EQ(*bss, 0);
    EXPECT_EQ(table[0], 3);
    EXPECT_EQ(counters[0], 9);
    EXPECT_EQ(counters[15], 9);
}

}  // namespace
