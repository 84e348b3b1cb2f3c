// SPDX-License-Identifier: Apache-2.0
// Runs the cases with the ratio report on the console. Google Benchmark's own
// flags apply; for JSON use --benchmark_out=FILE --benchmark_out_format=json
// (the console keeps the ratio report).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

#include "bench_context.h"
#include "ratio_reporter.h"

namespace {

// Colour only on a terminal, and never when the command line turns it off.
benchmark::ConsoleReporter::OutputOptions console_options(int argc, char** argv) {
    bool colour = isatty(STDOUT_FILENO) != 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--benchmark_color=false") == 0 || std::strcmp(a, "--benchmark_color=no") == 0)
            colour = false;
    }
    return colour ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = console_options(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    try {
        tavik::bench::make_context();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver_benchmarks: %s\n", e.what());
        return 2;
    }
    tavik::bench::ratio_reporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
