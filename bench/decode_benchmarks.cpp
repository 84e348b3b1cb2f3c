// SPDX-License-Identifier: Apache-2.0
// Cases 1 to 3: a full decoding run of the good module through the
// descriptor, with the log sink returning at once, with every line
// formatted, and with the export's file calls stubbed out.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include "bench_context.h"
#include "file_call_stubs.h"

namespace tavik::bench {

namespace {

void decode_repeatedly(benchmark::State& state) {
    const bench_context& c = context();
    for (auto _ : state) {
        c.driver.decode(c.record.get());
        benchmark::ClobberMemory();
    }
}

// A case whose runs did not decode clean measured something else. The
// driver's otp_status gathers the bits of every run of the load, so one more
// run that publishes "ok" shows that none of the timed runs failed.
bool decoded_clean(benchmark::State& state, host::property_slots& properties) {
    properties.clear();
    context().driver.decode(context().record.get());
    if (main_status(properties) == "ok") return true;
    state.SkipWithError("the good module did not decode clean");
    return false;
}

double per_run(double total, const benchmark::State& state) {
    return total / static_cast<double>(state.iterations());
}

void decode_quiet_log(benchmark::State& state) {
    bench_context& c = context();
    host::use_sink(c.quiet_log);
    decode_repeatedly(state);
    if (!decoded_clean(state, c.quiet_log.properties)) return;
    struct stat st {};
    if (stat(c.export_dir.export_file().c_str(), &st) != 0 || st.st_size != 2048)
        state.SkipWithError("no 2048-byte export on tmpfs");
}
BENCHMARK(decode_quiet_log);

void decode_formatted_log(benchmark::State& state) {
    bench_context& c = context();
    c.formatted_log.clear();
    host::use_sink(c.formatted_log);
    decode_repeatedly(state);
    const std::size_t lines = c.formatted_log.lines, bytes = c.formatted_log.bytes;
    const bool clean = decoded_clean(state, c.formatted_log.properties);
    host::use_sink(c.quiet_log);
    if (!clean) return;
    state.counters["log_lines"] = per_run(static_cast<double>(lines), state);
    state.counters["log_bytes"] = per_run(static_cast<double>(bytes), state);
}
BENCHMARK(decode_formatted_log);

void decode_stubbed_files(benchmark::State& state) {
    bench_context& c = context();
    host::use_sink(c.quiet_log);
    const unsigned long before = tavik_bench_stubbed_file_calls();
    tavik_bench_stub_file_calls(1);
    decode_repeatedly(state);
    tavik_bench_stub_file_calls(0);
    const double calls = per_run(static_cast<double>(tavik_bench_stubbed_file_calls() - before), state);
    if (!decoded_clean(state, c.quiet_log.properties)) return;
    state.counters["file_calls"] = calls;
    if (calls != 5.0) state.SkipWithError("the export did not make exactly its five file calls through the stubs");
}
BENCHMARK(decode_stubbed_files);

}  // namespace

}  // namespace tavik::bench
