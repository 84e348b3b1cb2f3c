// SPDX-License-Identifier: Apache-2.0
// Exactly one decoding run of the good module, bracketed by two getpid
// system calls so that a tracer can count what the run itself asks of the
// kernel, with the heap allocations made inside the run counted.
//
//   one_run                 the export goes to a file on tmpfs, the log
//                           sink returns at once
//   one_run --stub-files    the export's file calls return success at once
//   one_run --format-log    the log sink formats every line, as liblog does
//
// Checks afterwards that the run decoded clean and exported the blob, and
// exits 1 when it did not, so that a measurement of a broken run fails.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "file_call_stubs.h"
#include "format/host_contract.h"
#include "heap_counter.h"
#include "loaded_driver.h"
#include "otp_image_builder.h"
#include "platform_sink.h"
#include "tmpfs_export_dir.h"

namespace {

using namespace tavik;

struct run_result {
    unsigned long allocations;
    unsigned long stubbed_calls;
};

run_result decode_once(const host::loaded_driver& driver, eeprom_ctrl& ctrl, bool stub_files) {
    const unsigned long stubbed = tavik_bench_stubbed_file_calls();
    tavik_bench_stub_file_calls(stub_files ? 1 : 0);
    syscall(SYS_getpid);  // marker: the run starts
    tavik_bench_count_allocations(1);
    driver.decode(&ctrl);
    tavik_bench_count_allocations(0);
    syscall(SYS_getpid);  // marker: the run has returned
    tavik_bench_stub_file_calls(0);
    return {tavik_bench_counted_allocations(), tavik_bench_stubbed_file_calls() - stubbed};
}

bool exported_blob(const bench::tmpfs_export_dir& dir, const otpimage::image& image) {
    std::ifstream in(dir.export_file(), std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto blob = image.begin() + otp::field::arcsoft_blob;
    return file.size() == otp::field::arcsoft_blob_size && std::equal(file.begin(), file.end(), blob);
}

bool reports_all_items(const host::loaded_driver& driver, eeprom_ctrl& ctrl) {
    driver.report(&ctrl);
    return ctrl.items[TAVIK_ITEM_AF] == 1 && ctrl.items[TAVIK_ITEM_WB] == 1 && ctrl.items[TAVIK_ITEM_LSC] == 1;
}

int fail(const char* why) {
    std::fprintf(stderr, "one_run: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool stub_files = false, format_log = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stub-files") == 0)
            stub_files = true;
        else if (std::strcmp(argv[i], "--format-log") == 0)
            format_log = true;
        else
            return fail("usage: one_run [--stub-files] [--format-log]");
    }

    host::discarding_sink quiet_log;
    host::counting_sink formatted_log;
    const host::property_slots& properties = format_log ? formatted_log.properties : quiet_log.properties;
    if (format_log)
        host::use_sink(formatted_log);
    else
        host::use_sink(quiet_log);

    const bench::tmpfs_export_dir dir;
    const host::loaded_driver driver;
    const otpimage::image image = otpimage::good_module();
    eeprom_ctrl ctrl{};
    ctrl.buffer = image.data();
    ctrl.num_bytes = static_cast<uint32_t>(image.size());

    const run_result run = decode_once(driver, ctrl, stub_files);

    std::printf("heap allocations in the run: %lu\n", run.allocations);
    if (stub_files) std::printf("file calls answered by the stubs: %lu\n", run.stubbed_calls);
    if (properties.last(otp::kStatusKey) != otp::kStatusOk) return fail("the good module did not decode clean");
    if (!reports_all_items(driver, ctrl)) return fail("the item report lacks an item");
    if (stub_files && run.stubbed_calls != 5) return fail("the export did not make its five file calls");
    if (!stub_files && !exported_blob(dir, image)) return fail("the export file does not hold the blob");
    return 0;
}
