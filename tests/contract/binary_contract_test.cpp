// SPDX-License-Identifier: Apache-2.0
// The built library's dynamic interface, read from the file the host loads:
// what it exports, what it needs, what it imports, and how it calls its own
// lens-shading operation.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "driver_harness.h"
#include "elf_dynamic.h"

namespace tavik::test {
namespace {

constexpr char kLensShading[] = "tavik_s5k2l9_ostrel_eeprom_format_lensshading";

const std::set<std::string> kExports = {
    "tavik_s5k2l9_ostrel_eeprom_open_lib",
    "tavik_s5k2l9_ostrel_eeprom_get_calibration_items",
    "tavik_s5k2l9_ostrel_eeprom_format_calibration_data",
    kLensShading,
};

// The NEEDED entries of a plain build, by soname stem: logging, the host's
// utility library, the property provider and the C library.
constexpr std::string_view kNeededStems[] = {
    "liblog.so", "libmmcamera_eeprom_util.so", "libhost_properties.so", "libc.so"};

// Sanitizer builds add their runtimes to every shared object they link.
constexpr std::string_view kSanitizerStems[] = {"libasan.so", "libubsan.so", "libtsan.so", "liblsan.so",
                                                "libclang_rt"};

// Imports the process that loads the library must supply.
constexpr const char* kImports[] = {
    "__android_log_print", "property_set", "open", "fstat", "write", "fchmod", "close",
    "eeprom_autofocus_calibration", "eeprom_whitebalance_calibration", "eeprom_lensshading_calibration",
};

bool has_stem(std::string_view soname, std::string_view stem) { return soname.starts_with(stem); }

template <std::size_t N>
bool matches_any(std::string_view soname, const std::string_view (&stems)[N]) {
    return std::any_of(std::begin(stems), std::end(stems), [&](std::string_view s) { return has_stem(soname, s); });
}

// The library under test: the one the harness loads, or the one the build
// names (the device variant).
const char* contract_library() {
#if defined(TAVIK_CONTRACT_LIBRARY)
    return TAVIK_CONTRACT_LIBRARY;
#else
    return driver_path();
#endif
}

class BinaryContract : public testing::Test {
protected:
    static void SetUpTestSuite() { view_ = elf::read_dynamic(contract_library()); }
    static const elf::dynamic_view& view() { return view_; }

private:
    static inline elf::dynamic_view view_;
};

TEST_F(BinaryContract, FileClassIsTheBuildsPointerWidth) {
    EXPECT_EQ(view().elf_class, sizeof(void*) == 4 ? unsigned{ELFCLASS32} : unsigned{ELFCLASS64});
}

TEST_F(BinaryContract, ExportsExactlyTheFourFunctionsAndNoData) {
    std::set<std::string> exported;
    for (const elf::dynamic_symbol& s : view().symbols) {
        if (!s.defined || s.binding == STB_LOCAL) continue;
        EXPECT_EQ(s.type, unsigned{STT_FUNC}) << s.name << " is exported but is not a function";
        EXPECT_EQ(s.binding, unsigned{STB_GLOBAL}) << s.name;
        exported.insert(s.name);
    }
    EXPECT_EQ(exported, kExports);
}

TEST_F(BinaryContract, PlatformCallsAreUndefinedImports) {
    for (const char* name : kImports) {
        SCOPED_TRACE(name);
        const elf::dynamic_symbol* s = elf::find_symbol(view(), name);
        ASSERT_NE(s, nullptr) << "not imported";
        EXPECT_FALSE(s->defined) << "defined by the library itself";
        EXPECT_EQ(s->binding, unsigned{STB_GLOBAL});
    }
}

TEST_F(BinaryContract, NeedsOnlyThePlatformLibraries) {
    const std::vector<std::string>& needed = view().needed;
    for (std::string_view stem : kNeededStems) {
        const auto entries =
            std::count_if(needed.begin(), needed.end(), [&](const std::string& n) { return has_stem(n, stem); });
        EXPECT_EQ(entries, 1) << "NEEDED entry " << stem << "*";
    }

    const std::string sanitizers = TAVIK_TEST_SANITIZE;
    const bool has_sanitizer_runtime =
        std::any_of(needed.begin(), needed.end(), [](const std::string& n) { return matches_any(n, kSanitizerStems); });
    if (!sanitizers.empty() && has_sanitizer_runtime)
        GTEST_SKIP() << "built with -fsanitize=" << sanitizers
                     << ": the sanitizer runtime (and what it pulls in) is among the NEEDED entries, so the "
                        "no-other-runtime check only holds for plain builds";
    for (const std::string& n : needed)
        EXPECT_TRUE(matches_any(n, kNeededStems)) << "unexpected NEEDED entry " << n
                                                  << " (no C++ runtime, libgcc_s or libm may be needed)";
}

TEST_F(BinaryContract, LensShadingIsCalledThroughItsJumpSlot) {
    const std::optional<unsigned> jump_slot = elf::jump_slot_type(view().machine);
    ASSERT_TRUE(jump_slot.has_value()) << "no jump-slot type known for ELF machine " << view().machine;
    const auto slot = std::find_if(view().plt.begin(), view().plt.end(), [](const elf::plt_relocation& r) {
        return r.symbol == kLensShading;
    });
    ASSERT_NE(slot, view().plt.end()) << "the decode operation binds " << kLensShading << " directly";
    EXPECT_EQ(slot->type, *jump_slot);
}

}  // namespace
}  // namespace tavik::test
