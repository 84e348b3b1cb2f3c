// Cases 1 to 3: a full decoding run of the good module through the
// descriptor, with the log sink returning at once, with every line
// formatted, and with the export's file calls stubbed out.
#include <benchmark/benchmark.h>
#include <cstring>
#include <sys/stat.h>

#include "bench_context.h"
#include "file_call_stubs.h"
#include "platform_sinks.h"

namespace tavik::bench {

namespace {

void decode_repeatedly(benchmark::State& state) {
    const bench_context& c = context();
    for (auto _ : state) {
        c.driver.decode(c.record.get());
        benchmark::ClobberMemory();
    }
}

// A case whose runs did not decode clean measured something else.
bool decoded_clean(benchmark::State& state) {
    if (std::strcmp(otp_main_status(), "ok") == 0) return true;
    state.SkipWithError("the good module did not decode clean");
    return false;
}

double per_run(double total, const benchmark::State& state) {
    return total / static_cast<double>(state.iterations());
}

void decode_quiet_log(benchmark::State& state) {
    set_log_mode(log_mode::discard);
    decode_repeatedly(state);
    if (!decoded_clean(state)) return;
    struct stat st {};
    if (stat(context().export_dir.export_file().c_str(), &st) != 0 || st.st_size != 2048)
        state.SkipWithError("no 2048-byte export on tmpfs");
}
BENCHMARK(decode_quiet_log);

void decode_formatted_log(benchmark::State& state) {
    set_log_mode(log_mode::format);
    const std::size_t lines = formatted_lines(), bytes = formatted_bytes();
    decode_repeatedly(state);
    set_log_mode(log_mode::discard);
    if (!decoded_clean(state)) return;
    state.counters["log_lines"] = per_run(static_cast<double>(formatted_lines() - lines), state);
    state.counters["log_bytes"] = per_run(static_cast<double>(formatted_bytes() - bytes), state);
}
BENCHMARK(decode_formatted_log);

void decode_stubbed_files(benchmark::State& state) {
    set_log_mode(log_mode::discard);
    const unsigned long before = tavik_bench_stubbed_file_calls();
    tavik_bench_stub_file_calls(1);
    decode_repeatedly(state);
    tavik_bench_stub_file_calls(0);
    if (!decoded_clean(state)) return;
    const double calls = per_run(static_cast<double>(tavik_bench_stubbed_file_calls() - before), state);
    state.counters["file_calls"] = calls;
    if (calls != 5.0) state.SkipWithError("the export did not make exactly its five file calls through the stubs");
}
BENCHMARK(decode_stubbed_files);

}  // namespace

}  // namespace tavik::bench
