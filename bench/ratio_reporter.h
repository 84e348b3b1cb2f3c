// SPDX-License-Identifier: Apache-2.0
// The console report, followed by each decoding case's time over the floor's,
// from the same run of the binary. Each case counts its fastest repetition,
// the least disturbed by the rest of the machine, or its median when only
// aggregates are reported.
#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace tavik::bench {

inline constexpr double kStubbedRunTarget = 3.0;  // driver's own work over the floor

class ratio_reporter : public benchmark::ConsoleReporter {
public:
    explicit ratio_reporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    const double* figure(const std::string& name) const;
    void print_ratio(const std::string& name, double floor_ns) const;

    std::map<std::string, double> fastest_ns_;
    std::map<std::string, double> median_ns_;
};

}  // namespace tavik::bench
