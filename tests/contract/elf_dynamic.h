// SPDX-License-Identifier: Apache-2.0
// What the dynamic loader sees of an ELF shared object: its dynamic symbols,
// its NEEDED entries and its PLT relocations. Reads 32-bit and 64-bit
// little-endian files alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavik::test::elf {

struct dynamic_symbol {
    std::string name;
    bool defined;       // st_shndx is not SHN_UNDEF
    unsigned type;      // STT_*
    unsigned binding;   // STB_*
};

struct plt_relocation {
    unsigned type;      // R_<machine>_* as the file's class encodes it
    std::string symbol;
};

struct dynamic_view {
    unsigned elf_class;  // ELFCLASS32 or ELFCLASS64
    unsigned machine;    // EM_*
    std::vector<dynamic_symbol> symbols;      // .dynsym without its null entry
    std::vector<std::string> needed;          // DT_NEEDED, in file order
    std::vector<plt_relocation> plt;          // the DT_JMPREL table
};

// Throws std::runtime_error for a file that is not a little-endian ELF object
// with a dynamic section, or whose tables run past its end.
dynamic_view read_dynamic(const std::filesystem::path& file);

// The relocation type that binds a PLT slot lazily to a function, for the
// machines the project builds for; nothing for another machine.
std::optional<unsigned> jump_slot_type(unsigned machine);

const dynamic_symbol* find_symbol(const dynamic_view& view, const std::string& name);

}  // namespace tavik::test::elf
