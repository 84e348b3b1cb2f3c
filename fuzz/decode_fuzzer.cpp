// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: any bytes, any length from 0 to 8192, through the real
// library, loaded as the host loads it (the driver host: fresh load, entry
// point, descriptor). Each input is one decode operation or one direct
// lens-shading call (see fuzz_input.h) on a record filled with the host's own
// pattern, followed by an item report, on a driver whose state is put back as
// it was at load before every input, so that each input is decoded as the
// first image of a fresh load. After the calls the target checks that each
// wrote only its own members of the record, and that the properties and the
// item report are those the format module gives for this input alone (see
// checked_call.h). A broken check aborts, which libFuzzer reports as a
// finding. The platform is the host's counting sink: each log line is
// formatted into a stack buffer, the properties go to fixed slots, and nothing
// is allocated for them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "checked_call.h"
#include "fuzz_input.h"
#include "loaded_driver.h"
#include "platform_sink.h"

namespace {

using namespace tavik;
using namespace tavik::fuzz;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "decode_fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

host::counting_sink g_platform;
// Never unloaded: libFuzzer reads the library's coverage counters until the
// process ends.
const host::loaded_driver* g_driver = nullptr;
eeprom_ctrl g_record;
eeprom_ctrl g_scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The export goes under a fresh temporary directory, never /data; both
    // are removed at exit.
    static const host::scratch_dir export_dir("tavik-fuzz");
    static const host::export_dir_setting export_setting(export_dir.path());
    host::use_sink(g_platform);
    try {
        g_driver = new host::loaded_driver();
    } catch (const host::load_error& e) {
        fail("cannot load the driver:", e.what());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInputBytes) return -1;  // longer than any num_bytes the target hands over
    const fuzz_case c = read_case({data, size});
    // A copy of exactly num_bytes on the heap, so that a read past it is caught,
    // including for an empty image.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[c.image.size()]);
    if (!c.image.empty()) std::memcpy(buffer.get(), c.image.data(), c.image.size());

    if (const std::string problem = run_checked(*g_driver, g_platform.properties, c, buffer.get(), g_record, g_scratch);
        !problem.empty())
        fail("check:", problem);
    return 0;
}
