// SPDX-License-Identifier: Apache-2.0
#include "elf_dynamic.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavik::test::elf {

namespace {

using bytes = std::vector<unsigned char>;

// Reads an ELF shared object from disk and reduces it to its dynamic symbols, needed libraries and
// PLT relocations. read_dynamic checks the identification bytes and picks class32 or class64,
// which supply the structure types and bit-field accessors to the one reader template. The reader
// loads the section headers once, finds the dynamic tables through them and copies the results
// into a dynamic_view, so the view does not refer to the file's bytes. Malformed input is mostly
// reported by exceptions.
struct class32 {
    using ehdr = Elf32_Ehdr;
    using shdr = Elf32_Shdr;
    using sym = Elf32_Sym;
    using dyn = Elf32_Dyn;
    using rel = Elf32_Rel;
    using rela = Elf32_Rela;
    static unsigned r_type(Elf32_Word info) { return ELF32_R_TYPE(info); }
    static unsigned r_sym(Elf32_Word info) { return ELF32_R_SYM(info); }
    static unsigned st_type(unsigned char info) { return ELF32_ST_TYPE(info); }
    static unsigned st_bind(unsigned char info) { return ELF32_ST_BIND(info); }
};

struct class64 {
    using ehdr = Elf64_Ehdr;
    using shdr = Elf64_Shdr;
    using sym = Elf64_Sym;
    using dyn = Elf64_Dyn;
    using rel = Elf64_Rel;
    using rela = Elf64_Rela;
    // The 64-bit r_info keeps the symbol index in the upper 32 bits and the type in the lower 32,
    // while the 32-bit form splits at bit 8. Symbol 5 with type 7 is 0x500000007 here and 0x507 in
    // class32.
    static unsigned r_type(Elf64_Xword info) { return ELF64_R_TYPE(info); }
    static unsigned r_sym(Elf64_Xword info) { return ELF64_R_SYM(info); }
    static unsigned st_type(unsigned char info) { return ELF64_ST_TYPE(info); }
    static unsigned st_bind(unsigned char info) { return ELF64_ST_BIND(info); }
};

// A record of type T at a file offset, copied out so that alignment never matters.
template <typename T>
T record_at(const bytes& file, std::uint64_t offset) {
    // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids a sum
    // that could overflow. In a 100-byte file a 64-byte record at offset 50 is refused, as just 50
    // bytes remain.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        throw std::runtime_error("ELF table runs past the file");
    T out;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return out;
}

std::string string_at(const bytes& file, std::uint64_t table_offset, std::uint64_t table_size, std::uint64_t index) {
    if (index >= table_size || table_offset + table_size > file.size())
        throw std::runtime_error("ELF string outside its table");
    const char* start = reinterpret_cast<const char*>(file.data() + table_offset + index);
    // The length is capped at the end of the table, so a string without a terminator stops there:
    // index 7 in a 10-byte table gives at most 3 characters.
    return std::string(start, strnlen(start, table_size - index));
}

template <typename C>
class reader {
public:
    // Keeps a reference to the file's bytes, which must outlive the reader. All section headers
    // are loaded here and not changed afterwards, so references into sections_ stay valid during
    // read().
    explicit reader(const bytes& file) : file_(file), header_(record_at<typename C::ehdr>(file, 0)) {
        for (unsigned i = 0; i < header_.e_shnum; ++i) sections_.push_back(section(i));
    }

    dynamic_view read() const {
        dynamic_view view{
            .elf_class = file_[EI_CLASS], .machine = header_.e_machine, .symbols = {}, .needed = {}, .plt = {}};
        const typename C::shdr& dynsym = only_section(SHT_DYNSYM);
        const typename C::shdr& dynamic = only_section(SHT_DYNAMIC);
        const std::vector<typename C::sym> symbols = table<typename C::sym>(dynsym);
        // Entry 0 of an ELF symbol table is reserved, so it is left out of the view. The local
        // vector keeps it, because relocations index symbols by their original position.
        for (std::size_t i = 1; i < symbols.size(); ++i) view.symbols.push_back(symbol(dynsym, symbols[i]));

        std::uint64_t jmprel = 0, pltrelsz = 0, pltrel = 0;
        for (const typename C::dyn& d : table<typename C::dyn>(dynamic)) {
            // The value is an offset into the string table named by the dynamic section's sh_link,
            // not an address.
            if (d.d_tag == DT_NEEDED) view.needed.push_back(text(sections_.at(dynamic.sh_link), d.d_un.d_val));
            if (d.d_tag == DT_JMPREL) jmprel = d.d_un.d_ptr;
            if (d.d_tag == DT_PLTRELSZ) pltrelsz = d.d_un.d_val;
            if (d.d_tag == DT_PLTREL) pltrel = d.d_un.d_val;
        }
        // With no PLT relocations view.plt stays empty. The test also matters because table()
        // takes a size of 0 to mean the whole section.
        if (pltrelsz != 0) {
            const typename C::shdr& plt = section_at_address(jmprel);
            // DT_PLTREL tells which record form is used. The sizes differ, 24 bytes for Elf64_Rela
            // against 16 for Elf64_Rel, so the wrong choice would misread the entries after the
            // first.
            if (pltrel == DT_RELA)
                view.plt = relocations<typename C::rela>(plt, pltrelsz, symbols, dynsym);
            else
                view.plt = relocations<typename C::rel>(plt, pltrelsz, symbols, dynsym);
        }
        return view;
    }

private:
    typename C::shdr section(unsigned i) const {
        // Steps by the file's own e_shentsize instead of sizeof; the widening to 64 bits keeps the
        // product from overflowing.
        return record_at<typename C::shdr>(file_, header_.e_shoff + std::uint64_t{i} * header_.e_shentsize);
    }

    // Throws on a duplicate as well as on a missing section, so callers can use the reference
    // without a check.
    const typename C::shdr& only_section(unsigned type) const {
        const typename C::shdr* found = nullptr;
        for (const auto& s : sections_) {
            if (s.sh_type != type) continue;
            if (found != nullptr) throw std::runtime_error("more than one section of a dynamic type");
            found = &s;
        }
        if (found == nullptr) throw std::runtime_error("no dynamic section of the wanted type");
        return *found;
    }

    // DT_JMPREL holds a load address, while reading needs a file offset. The section that starts
    // exactly at that address supplies it through sh_offset; null sections are skipped so that
    // their address field cannot match.
    const typename C::shdr& section_at_address(std::uint64_t address) const {
        for (const auto& s : sections_)
            if (s.sh_addr == address && s.sh_type != SHT_NULL) return s;
        throw std::runtime_error("no section at the PLT relocations' address");
    }

    // Reads consecutive records of type T from a section, limited to the given size or, when that
    // is 0, to sh_size. A trailing partial record is ignored: 50 bytes of 24-byte records give
    // two. record_at still checks each one against the file's end.
    template <typename T>
    std::vector<T> table(const typename C::shdr& s, std::uint64_t size = 0) const {
        std::vector<T> out;
        const std::uint64_t bytes_in_table = size != 0 ? size : s.sh_size;
        for (std::uint64_t at = 0; at + sizeof(T) <= bytes_in_table; at += sizeof(T))
            out.push_back(record_at<T>(file_, s.sh_offset + at));
        return out;
    }

    std::string text(const typename C::shdr& strtab, std::uint64_t index) const {
        return string_at(file_, strtab.sh_offset, strtab.sh_size, index);
    }

    dynamic_symbol symbol(const typename C::shdr& dynsym, const typename C::sym& s) const {
        return {.name = text(sections_.at(dynsym.sh_link), s.st_name),
                .defined = s.st_shndx != SHN_UNDEF,
                .type = C::st_type(s.st_info),
                .binding = C::st_bind(s.st_info)};
    }

    template <typename R>
    std::vector<plt_relocation> relocations(const typename C::shdr& s, std::uint64_t size,
                                            const std::vector<typename C::sym>& symbols,
                                            const typename C::shdr& dynsym) const {
        std::vector<plt_relocation> out;
        for (const R& r : table<R>(s, size)) {
            const unsigned index = C::r_sym(r.r_info);
            // An index outside the symbol table yields an empty name instead of an exception, so
            // the relocation is still listed.
            out.push_back({C::r_type(r.r_info), index < symbols.size() ? symbol(dynsym, symbols[index]).name : ""});
        }
        return out;
    }

    const bytes& file_;
    typename C::ehdr header_;
    std::vector<typename C::shdr> sections_;
};

bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

dynamic_view read_dynamic(const std::filesystem::path& path) {
    const bytes file = read_file(path);
    // The size test comes first because the comparison and the later EI_DATA and EI_CLASS accesses
    // all index into these identification bytes.
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        throw std::runtime_error(path.string() + " is not an ELF file");
    // Fields are copied out with memcpy and no byte swapping, so big-endian files are refused.
    if (file[EI_DATA] != ELFDATA2LSB) throw std::runtime_error(path.string() + " is not little-endian");
    switch (file[EI_CLASS]) {
    case ELFCLASS32: return reader<class32>(file).read();
    case ELFCLASS64: return reader<class64>(file).read();
    default: throw std::runtime_error(path.string() + " has an unknown ELF class");
    }
}

// Relocation numbers are specific to each machine. An unlisted machine gives nullopt, which the
// caller must tell apart from a type mismatch.
std::optional<unsigned> jump_slot_type(unsigned machine) {
    switch (machine) {
    case EM_ARM: return R_ARM_JUMP_SLOT;
    case EM_386: return R_386_JMP_SLOT;
    case EM_X86_64: return R_X86_64_JUMP_SLOT;
    case EM_AARCH64: return R_AARCH64_JUMP_SLOT;
    default: return std::nullopt;
    }
}

// Returns the first match or null. The pointer refers into view.symbols, so it is valid only while
// the view exists and that vector is unchanged.
const dynamic_symbol* find_symbol(const dynamic_view& view, const std::string& name) {
    for (const dynamic_symbol& s : view.symbols)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace tavik::test::elf
