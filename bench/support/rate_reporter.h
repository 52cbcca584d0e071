// Console reporter that also keeps each run's rate (items or bytes per
// second), so a benchmark's main can print ratios against its baselines.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            for (const char* key : {"items_per_second", "bytes_per_second"}) {
                auto it = r.counters.find(key);
                if (it != r.counters.end()) rates[r.benchmark_name()] = it->second;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

// A benchmark main: runs the benchmarks through a RateReporter, then hands
// the rates to print (which prints the ratios to the baselines).
template <typename Print>
int RunWithRates(int argc, char** argv, Print print) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print(reporter.rates);
    benchmark::Shutdown();
    return 0;
}
