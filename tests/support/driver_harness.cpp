#include "driver_harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace tavik::test {

platform_capture& captured() {
    static platform_capture capture;
    return capture;
}

void platform_capture::clear() {
    log.clear();
    properties.clear();
}

std::vector<std::string> platform_capture::texts() const {
    std::vector<std::string> out;
    out.reserve(log.size());
    for (const log_line& line : log) out.push_back(line.text);
    return out;
}

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

const char* driver_path() { return TAVIK_DRIVER_PATH; }

driver::driver() {
    if (dlopen(driver_path(), RTLD_NOW | RTLD_NOLOAD) != nullptr)
        throw std::runtime_error("driver library is still loaded: its state would not be fresh");
    const std::string dir = export_dir().string() + "/";
    setenv("TAVIK_EXPORT_DIR", dir.c_str(), 1);
    handle_ = dlopen(driver_path(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    captured().clear();
    descriptor_ = open_lib();
}

driver::~driver() {
    dlclose(handle_);
    unsetenv("TAVIK_EXPORT_DIR");
}

void* driver::symbol(const char* name) const { return dlsym(handle_, name); }

driver_descriptor* driver::open_lib() {
    using entry_point = driver_descriptor* (*)();
    auto entry = reinterpret_cast<entry_point>(symbol("tavik_s5k2l9_ostrel_eeprom_open_lib"));
    if (entry == nullptr) throw std::runtime_error("no entry point");
    return entry();
}

void driver::decode(eeprom_ctrl* ctrl) const { descriptor_->format_calibration_data(ctrl); }
void driver::report(eeprom_ctrl* ctrl) const { descriptor_->get_calibration_items(ctrl); }

void driver::lensshading(eeprom_ctrl* ctrl) const {
    auto op = reinterpret_cast<tavik_eeprom_op>(symbol("tavik_s5k2l9_ostrel_eeprom_format_lensshading"));
    op(ctrl);
}

std::unique_ptr<eeprom_ctrl> make_record() { return std::make_unique<eeprom_ctrl>(); }

std::unique_ptr<eeprom_ctrl> make_record(const std::vector<uint8_t>& image) {
    return make_record(image, static_cast<uint32_t>(image.size()));
}

std::unique_ptr<eeprom_ctrl> make_record(const std::vector<uint8_t>& image, uint32_t num_bytes) {
    auto ctrl = make_record();
    ctrl->buffer = image.data();
    ctrl->num_bytes = num_bytes;
    return ctrl;
}

guarded_bytes::guarded_bytes(const std::vector<uint8_t>& bytes) : guarded_bytes(bytes.data(), bytes.size()) {}

guarded_bytes::guarded_bytes(const uint8_t* bytes, std::size_t size) : size_(size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t data_pages = (size + page - 1) / page;
    mapping_size_ = (data_pages + 1) * page;
    mapping_ = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    auto* base = static_cast<uint8_t*>(mapping_);
    uint8_t* guard = base + data_pages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    uint8_t* start = guard - size;
    if (size != 0) std::memcpy(start, bytes, size);
    data_ = start;
}

guarded_bytes::~guarded_bytes() { munmap(mapping_, mapping_size_); }

}  // namespace tavik::test

// The platform, as the loaded library sees it: captured in order.
extern "C" __attribute__((visibility("default"))) int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    tavik::test::captured().log.push_back({prio, tag != nullptr ? tag : "", text});
    return 1;
}

extern "C" __attribute__((visibility("default"))) int property_set(const char* key, const char* value) {
    tavik::test::captured().properties.emplace_back(key, value);
    return 0;
}
