// SPDX-License-Identifier: Apache-2.0
// Calls one of the three utility-library addresses the descriptor carries
// (argument: 0x0008, 0x000C or 0x0010). The stand-in must abort before this
// program can say that the call returned.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

#include "loaded_driver.h"
#include "tavik_s5k2l9_ostrel_eeprom.h"

// The abort is the expected outcome: report it and end normally, so that the
// test runner judges the output rather than the signal.
extern "C" void on_abort(int) {
    static const char text[] = "stand-in aborted\n";
    static_cast<void>(write(STDOUT_FILENO, text, sizeof text - 1));
    _exit(0);
}

// Calls the utility address in `slot` of the descriptor.
static int call_slot(const driver_descriptor& d, const char* slot) {
    tavik_eeprom_util_fn fn = nullptr;
    if (std::strcmp(slot, "0x0008") == 0) fn = d.autofocus_calibration;
    if (std::strcmp(slot, "0x000C") == 0) fn = d.whitebalance_calibration;
    if (std::strcmp(slot, "0x0010") == 0) fn = d.lensshading_calibration;
    if (fn == nullptr) return 2;
    fn(nullptr);
    std::puts("the utility call returned");
    return 0;
}

int main(int argc, char** argv) {
    std::signal(SIGABRT, on_abort);
    if (argc != 2) return 2;
    try {
        const tavik::host::loaded_driver lib;
        return call_slot(*lib.descriptor(), argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
