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
