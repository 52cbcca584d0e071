#pragma once

// The baseline both voice-processing benchmarks measure in the same run: a
// plain 64-tap FIR over every sample of 10 ms blocks, in multiples of real
// time at the given rate.

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>

#include <chrono>
#include <vector>

inline double BaselineFirRealtime(int rate) {
  const size_t block = size_t(rate / 100);
  std::vector<float> taps(64), line(64 + block, 0.0f);
  for (size_t i = 0; i < taps.size(); ++i) taps[i] = float(0.54 - 0.46 * cos(2 * M_PI * double(i) / 63)) / 32.0f;
  std::vector<int16_t> in(block), out(block);
  for (size_t i = 0; i < block; ++i) in[i] = int16_t(8000 * sin(0.05 * double(i)));
  const auto t0 = std::chrono::steady_clock::now();
  int blocks = 0;
  double s = 0;
  do {
    for (int b = 0; b < 100; ++b, ++blocks) {
      for (size_t i = 0; i < 64; ++i) line[i] = line[block + i];
      for (size_t i = 0; i < block; ++i) line[64 + i] = in[i];
      for (size_t i = 0; i < block; ++i) {
        float y = 0;
        for (size_t k = 0; k < 64; ++k) y += taps[k] * line[i + 64 - k];
        out[i] = int16_t(y);
      }
      benchmark::DoNotOptimize(out.data());
    }
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (s < 0.2);
  return blocks * 0.01 / s;
}
