// Calls one of the three utility-library addresses the descriptor carries
// (argument: 0x0008, 0x000C or 0x0010). The stand-in must abort before this
// program can say that the call returned.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include "tavik_s5k2l9_ostrel_eeprom.h"

// The abort is the expected outcome: report it and end normally, so that the
// test runner judges the output rather than the signal.
extern "C" void on_abort(int) {
    static const char text[] = "stand-in aborted\n";
    static_cast<void>(write(STDOUT_FILENO, text, sizeof text - 1));
    _exit(0);
}

int main(int argc, char** argv) {
    std::signal(SIGABRT, on_abort);
    void* handle = dlopen(TAVIK_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr || argc != 2) return 2;
    auto open_lib = reinterpret_cast<driver_descriptor* (*)()>(dlsym(handle, "tavik_s5k2l9_ostrel_eeprom_open_lib"));
    const driver_descriptor* d = open_lib();
    tavik_eeprom_util_fn fn = nullptr;
    if (std::strcmp(argv[1], "0x0008") == 0) fn = d->autofocus_calibration;
    if (std::strcmp(argv[1], "0x000C") == 0) fn = d->whitebalance_calibration;
    if (std::strcmp(argv[1], "0x0010") == 0) fn = d->lensshading_calibration;
    if (fn == nullptr) return 2;
    fn(nullptr);
    std::puts("the utility call returned");
    return 0;
}
