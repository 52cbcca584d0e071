#pragma once

// Counters of a benchmark over 10 ms blocks: multiples of real time for the
// measured loop and for its baseline, and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>

inline void SetRealtimeCounters(benchmark::State& state, std::chrono::steady_clock::time_point start, double base) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rt = double(state.iterations()) * 0.01 / s;
  state.counters["x_realtime"] = rt;
  state.counters["baseline_x_realtime"] = base;
  state.counters["vs_baseline"] = rt / base;
}
