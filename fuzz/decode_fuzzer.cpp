// libFuzzer target: any bytes, any length from 0 to 8192, through the real
// library, loaded as the host loads it (dlopen, entry point, descriptor). Each
// input is one decode operation or one direct lens-shading call (see
// fuzz_input.h) on a record filled with the host's own pattern, followed by an
// item report. After each call the target checks that the call wrote only its
// own members of the record and that the item words have the report's shape;
// across all inputs of one process it checks that the published status never
// improves, since otp_status only gathers bits. A broken check aborts, which
// libFuzzer reports as a finding.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>

#include "checked_call.h"
#include "fuzz_input.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

namespace {

using namespace tavik::fuzz;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "decode_fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

driver_ops g_driver{};

std::filesystem::path g_export_dir;

void remove_export_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(g_export_dir, ignored);
}

// The export goes under a fresh temporary directory, never /data.
void make_export_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavik-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    g_export_dir = pattern;
    setenv("TAVIK_EXPORT_DIR", (pattern + "/").c_str(), 1);
    std::atexit(remove_export_dir);
}

void load_driver() {
    void* handle = dlopen(TAVIK_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) fail("dlopen:", dlerror());
    using entry_point = driver_descriptor* (*)();
    auto entry = reinterpret_cast<entry_point>(dlsym(handle, "tavik_s5k2l9_ostrel_eeprom_open_lib"));
    auto lens = reinterpret_cast<tavik_eeprom_op>(dlsym(handle, "tavik_s5k2l9_ostrel_eeprom_format_lensshading"));
    if (entry == nullptr || lens == nullptr) fail("missing export");
    const driver_descriptor* d = entry();
    g_driver = {d->format_calibration_data, d->get_calibration_items, lens};
}

// What the status properties have said so far in this process.
struct published_status {
    bool failed = false;
    long bits = 0;
};
published_status g_published;

void check_status(const char* value) {
    if (std::strcmp(value, "fail") == 0) {
        g_published.failed = true;
    } else if (std::strcmp(value, "ok") != 0 || g_published.failed) {
        fail("status property went to", value);
    }
}

void check_status_value(const char* value) {
    char* end = nullptr;
    const long bits = std::strtol(value, &end, 10);
    if (*value == '\0' || *end != '\0' || bits <= 0 || bits > 0xFF) fail("status value", value);
    if ((bits & g_published.bits) != g_published.bits) fail("status value lost bits:", value);
    g_published.bits = bits;
}

eeprom_ctrl g_record;
eeprom_ctrl g_scratch;

}  // namespace

// Properties as the library sees them, checked; the log goes to bounded_log_sink.
extern "C" __attribute__((visibility("default"))) int property_set(const char* key, const char* value) {
    if (std::strcmp(key, "persist.camera.otp.main.status") == 0) {
        check_status(value);
    } else if (std::strcmp(key, "persist.camera.otp.main.status.value") == 0) {
        check_status_value(value);
    } else if (std::strcmp(key, "persist.camera.otp.vendor") != 0 || std::strcmp(value, "Tavik") != 0) {
        fail("unexpected property", std::string(key) + "=" + value);
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_export_dir();
    load_driver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInputBytes) return -1;  // longer than any num_bytes the target hands over
    const fuzz_case c = read_case({data, size});
    // A copy of exactly num_bytes on the heap, so that a read past it is caught,
    // including for an empty image.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[c.image.size()]);
    if (!c.image.empty()) std::memcpy(buffer.get(), c.image.data(), c.image.size());

    if (const std::string problem = run_checked(g_driver, c, buffer.get(), g_record, g_scratch); !problem.empty())
        fail("record check:", problem);
    return 0;
}
