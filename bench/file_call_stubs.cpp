// SPDX-License-Identifier: Apache-2.0
// The stubbing policy of the driver host's file-call interposer: while
// stubbing is on, the export's calls return success at once (fstat: a
// regular file) and are counted; otherwise each goes on to the C library.
#include "file_call_stubs.h"

#include "file_calls.h"

namespace {

constexpr int kStubDescriptor = 1000;  // never a real descriptor of this program

unsigned long stubbed = 0;

class stubs : public tavik::host::file_call_policy {
public:
    int open(const char*, int, mode_t) override { return answered(kStubDescriptor); }
    // The export writes only to a regular file, so the stub answers with one.
    int fstat(int, struct stat* st) override {
        *st = {};
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        return answered(0);
    }
    ssize_t write(int, const void*, size_t size) override {
        ++stubbed;
        return static_cast<ssize_t>(size);
    }
    int fchmod(int, mode_t) override { return answered(0); }
    int close(int) override { return answered(0); }

private:
    static int answered(int result) {
        ++stubbed;
        return result;
    }
};

stubs the_stubs;

}  // namespace

extern "C" void tavik_bench_stub_file_calls(int on) { tavik::host::use_file_call_policy(on ? &the_stubs : nullptr); }

extern "C" unsigned long tavik_bench_stubbed_file_calls(void) { return stubbed; }
