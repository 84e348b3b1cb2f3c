// SPDX-License-Identifier: Apache-2.0
// Case 5: the item report and the entry point, each through the path the
// host takes (the descriptor slot, the dlsym'd entry point).
#include <benchmark/benchmark.h>

#include "bench_context.h"

namespace tavik::bench {

namespace {

void item_report(benchmark::State& state) {
    bench_context& c = context();
    host::use_sink(c.quiet_log);
    c.driver.decode(c.record.get());  // the flags the report copies
    for (auto _ : state) {
        c.driver.report(c.record.get());
        benchmark::ClobberMemory();
    }
    if (c.record->items[TAVIK_ITEM_AF] != 1 || c.record->items[TAVIK_ITEM_WB] != 1 ||
        c.record->items[TAVIK_ITEM_LSC] != 1)
        state.SkipWithError("the item report did not report the good module's three items");
}
BENCHMARK(item_report);

void entry_point(benchmark::State& state) {
    bench_context& c = context();
    host::use_sink(c.quiet_log);
    driver_descriptor* d = nullptr;
    for (auto _ : state) {
        d = c.driver.open_lib();
        benchmark::DoNotOptimize(d);
    }
    if (d != c.driver.descriptor()) state.SkipWithError("the entry point returned another descriptor");
}
BENCHMARK(entry_point);

}  // namespace

}  // namespace tavik::bench
