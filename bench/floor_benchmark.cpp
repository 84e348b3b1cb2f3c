// SPDX-License-Identifier: Apache-2.0
// Case 4, the floor: one pass that reads and sums all 4954 image bytes, and
// one that writes as many floats and 16-bit words as a good run stores.
#include <benchmark/benchmark.h>

#include "bench_context.h"
#include "floor_passes.h"
#include "good_run_stores.h"

namespace tavik::bench {

namespace {

void floor_sum_and_store(benchmark::State& state) {
    bench_context& c = context();
    const uint8_t* image = c.image.data();
    const auto size = static_cast<uint32_t>(c.image.size());
    store_counts counts{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(image);
        counts = store_like_a_good_run(*c.record, sum_image(image, size));
        benchmark::ClobberMemory();
    }
    if (size != otp::kImageSize || counts.floats != kStoredFloats || counts.words != kStoredWords)
        state.SkipWithError("the floor did not do a good run's reads and stores");
    state.counters["floats"] = static_cast<double>(counts.floats);
    state.counters["words"] = static_cast<double>(counts.words);
}
BENCHMARK(floor_sum_and_store);

}  // namespace

}  // namespace tavik::bench
