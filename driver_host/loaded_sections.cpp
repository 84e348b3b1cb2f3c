// SPDX-License-Identifier: Apache-2.0
#include "loaded_sections.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::host {

namespace {

// An open file read at offsets, every read checked against its size.
class bounded_file {
public:
    explicit bounded_file(const char* path) : path_(path) {
        fd_ = open(path, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // Only a regular file has an st_size that can serve as the bound for every later read.
        if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) fail("cannot read the file");
        size_ = static_cast<uint64_t>(st.st_size);
    }
    ~bounded_file() {
        if (fd_ >= 0) close(fd_);
    }
    bounded_file(const bounded_file&) = delete;
    bounded_file& operator=(const bounded_file&) = delete;

    // Checked before anything is allocated for the bytes.
    void check_range(uint64_t offset, uint64_t count) const {
        // Subtracting avoids the overflow that offset + count could have. With a size of 100,
        // offset 90 and count 20 fail because 20 > 10; the first test keeps the subtraction from
        // wrapping.
        if (offset > size_ || count > size_ - offset) fail("its headers reach past its end");
    }

    void read(void* to, uint64_t offset, uint64_t count) const {
        check_range(offset, count);
        auto* out = static_cast<char*>(to);
        // pread may return fewer bytes than asked, so the loop advances until all have arrived. A
        // zero means the file ended before the size taken at opening, and is an error.
        while (count > 0) {
            const ssize_t n = pread(fd_, out, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail("cannot read the file");
            out += n;
            offset += static_cast<uint64_t>(n);
            count -= static_cast<uint64_t>(n);
        }
    }

    [[noreturn]] void fail(const char* why) const { throw std::runtime_error(path_ + ": " + why); }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The ElfW types have the layout of this process's pointer width, so a file of the other class
// would be misread.
constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

ElfW(Ehdr) read_elf_header(const bounded_file& file) {
    ElfW(Ehdr) header{};
    file.read(&header, 0, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kNativeClass)
        file.fail("not an ELF object of this machine's class");
    // The section table is read as an array of ElfW(Shdr), which holds only if the entries in the
    // file have that size.
    if (header.e_shnum != 0 && header.e_shentsize != sizeof(ElfW(Shdr))) file.fail("unexpected section header size");
    return header;
}

}  // namespace

// Finds the object's file through its link map, reads the section table and its name strings, and
// turns each match into run-time addresses.
std::vector<address_range> writable_sections_named(void* handle, std::string_view prefix) {
    link_map* object = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &object) != 0 || object == nullptr)
        throw std::runtime_error(std::string("dlinfo: ") + dlerror());
    const bounded_file file(object->l_name);
    const ElfW(Ehdr) header = read_elf_header(file);
    // No section headers (or more than the header can count): no sections to name.
    if (header.e_shnum == 0 || header.e_shstrndx == SHN_UNDEF || header.e_shstrndx >= header.e_shnum) return {};

    // Both sizes come from the file, so each is checked against its length before a buffer is
    // allocated: a damaged header cannot ask for more memory than the file has bytes.
    file.check_range(header.e_shoff, uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)));
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    file.read(sections.data(), header.e_shoff, sections.size() * sizeof(ElfW(Shdr)));
    const ElfW(Shdr)& names = sections[header.e_shstrndx];
    file.check_range(names.sh_offset, names.sh_size);
    std::string strings(names.sh_size, '\0');
    file.read(strings.data(), names.sh_offset, names.sh_size);

    std::vector<address_range> found;
    for (const ElfW(Shdr)& s : sections) {
        // Both flags are needed: the section must occupy memory at run time and be writable there.
        // An offset outside the name table is skipped.
        if ((s.sh_flags & (SHF_ALLOC | SHF_WRITE)) != (SHF_ALLOC | SHF_WRITE) || s.sh_name >= strings.size()) continue;
        const std::string_view name(strings.c_str() + s.sh_name);  // an unterminated last name ends with the table
        if (!name.starts_with(prefix)) continue;
        // l_addr is the difference between linked and loaded addresses. With l_addr
        // 0x7f0000000000, sh_addr 0x5000 and sh_size 0x40, the range is 0x7f0000005000 up to, not
        // including, 0x7f0000005040.
        const uintptr_t start = object->l_addr + s.sh_addr;
        found.push_back({start, start + s.sh_size});
    }
    return found;
}

}  // namespace tavik::host
