// SPDX-License-Identifier: Apache-2.0
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace tavik::bench {

namespace {
constexpr char kFloor[] = "floor_sum_and_store";
constexpr char kStubbed[] = "decode_stubbed_files";
constexpr const char* kDecodeCases[] = {"decode_quiet_log", "decode_formatted_log", kStubbed};

double in_nanoseconds(double time, benchmark::TimeUnit unit) {
    // The multiplier is units per second, 1e3 for milliseconds, so 2.5 ms becomes 2.5 * 1e9 / 1e3
    // = 2500000 ns.
    return time * 1e9 / benchmark::GetTimeUnitMultiplier(unit);
}
}  // namespace

void ratio_reporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // A failed case leaves no figure and so drops out of the ratios, but the base class still
        // prints it below.
        if (run.error_occurred) continue;
        // The function name carries no repetition suffix, so all repetitions of a case share one
        // map entry.
        const std::string& name = run.run_name.function_name;
        const double ns = in_nanoseconds(run.GetAdjustedRealTime(), run.time_unit);
        if (run.run_type == Run::RT_Aggregate) {
            // Medians are kept apart from single runs because they are needed only when the
            // library reports aggregates alone; the other aggregates are ignored.
            if (run.aggregate_name == "median") median_ns_[name] = ns;
            continue;
        }
        auto [it, fresh] = fastest_ns_.try_emplace(name, ns);
        if (!fresh) it->second = std::min(it->second, ns);
    }
    ConsoleReporter::ReportRuns(runs);
}

const double* ratio_reporter::figure(const std::string& name) const {
    // The fastest repetition wins over the median whenever both exist.
    if (const auto it = fastest_ns_.find(name); it != fastest_ns_.end()) return &it->second;
    if (const auto it = median_ns_.find(name); it != median_ns_.end()) return &it->second;
    return nullptr;
}

void ratio_reporter::print_ratio(const std::string& name, double floor_ns) const {
    if (const double* ns = figure(name))
        std::printf("%-22s %10.0f ns  %6.2f x floor\n", name.c_str(), *ns, *ns / floor_ns);
}

void ratio_reporter::Finalize() {
    ConsoleReporter::Finalize();
    const double* floor = figure(kFloor);
    // Without a floor figure, for example when a filter left that case out, there is nothing to
    // divide by and no ratio is printed.
    if (floor == nullptr) return;
    const bool fastest = fastest_ns_.count(kFloor) != 0;
    std::printf("\n%s against the floor (%s, %.0f ns):\n", fastest ? "fastest repetition" : "median",
                kFloor, *floor);
    for (const char* name : kDecodeCases) print_ratio(name, *floor);
    if (const double* stubbed = figure(kStubbed)) {
        // A ratio equal to the target still counts as met.
        const double ratio = *stubbed / *floor;
        std::printf("target: %s within %.0f x floor: %s (%.2f x)\n", kStubbed, kStubbedRunTarget,
                    ratio <= kStubbedRunTarget ? "met" : "MISSED", ratio);
    }
    std::fflush(stdout);
}

}  // namespace tavik::bench
