#pragma once

// Signals for the echo canceller tests: speech-like talkers (voiced pulse
// trains and noise through moving formants, with syllables and pauses),
// speech rendered by espeak-ng, noise made by sox, room impulse responses
// and level measures.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/media/audio/voice_processing/echo/zeq.h"
#include "engine/media/audio/voice_processing/echo/zeq_types.h"

namespace zeq_test {

// The process heap as the canceller's allocator.
inline void* HeapAlloc(size_t n, int32_t) { return calloc(1, n); }
inline void HeapFree(void* p) { free(p); }
const ZEQ_tAllocator kAlloc = {HeapAlloc, HeapFree};
constexpr double kRate = 16000;
constexpr size_t kSecond = 16000;

constexpr double kPi = 3.14159265358979323846;

// Sanitizer builds check memory and threads, not long-run behaviour: their
// long runs are cut to a tenth (the plain build runs them in full).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kLongRunScale = 0.1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr double kLongRunScale = 0.1;
#else
constexpr double kLongRunScale = 1.0;
#endif
#else
constexpr double kLongRunScale = 1.0;
#endif

struct Resonator {
  double b1 = 0, b2 = 0, y1 = 0, y2 = 0, g = 0;
  void Set(double freq, double bw, double rate) {
    const double r = exp(-kPi * bw / rate);
    b1 = 2 * r * cos(2 * kPi * freq / rate);
    b2 = -r * r;
    g = 1 - r;
  }
  double Run(double x) {
    const double y = g * x + b1 * y1 + b2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// A talker at roughly `level` RMS during speech; seed picks the voice.
inline std::vector<float> Talker(size_t n, double rate, double level, unsigned seed, double pitch = 140) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0, 1);
  std::uniform_real_distribution<double> uni(0, 1);
  std::vector<float> out(n);
  Resonator f1, f2, f3;
  double phase = 0, env = 0;
  size_t syllableLeft = 0;
  double target = 0, formant1 = 500, formant2 = 1500;
  bool voiced = true;
  double pitchNow = pitch, pitchTarget = pitch, f1Now = 500, f2Now = 1500;
  std::vector<double> raw(n);
  for (size_t i = 0; i < n; ++i) {
    if (syllableLeft == 0) {
      // Syllables of 120-300 ms; one in five is a pause.
      syllableLeft = size_t((0.12 + 0.18 * uni(gen)) * rate);
      target = uni(gen) < 0.2 ? 0.0 : 0.5 + 0.5 * uni(gen);
      formant1 = 300 + 500 * uni(gen);
      formant2 = 900 + 1500 * uni(gen);
      voiced = uni(gen) < 0.8;
      pitchTarget = pitch * (0.8 + 0.4 * uni(gen));
    }
    --syllableLeft;
    // Pitch and formants glide toward the syllable's targets.
    pitchNow += (pitchTarget - pitchNow) * (8.0 / rate);
    f1Now += (formant1 - f1Now) * (20.0 / rate);
    f2Now += (formant2 - f2Now) * (20.0 / rate);
    if ((i & 31) == 0) {
      f1.Set(f1Now, 90, rate);
      f2.Set(f2Now, 120, rate);
      f3.Set(2700, 200, rate);
    }
    env += (target - env) * (30.0 / rate);
    double src;
    if (voiced) {
      phase += pitchNow / rate;
      src = phase >= 1 ? 1.0 : 0.0;
      if (phase >= 1) phase -= 1;
      src = src * 8 + 0.05 * noise(gen);
    } else {
      src = 0.6 * noise(gen);
    }
    raw[i] = env * (f1.Run(src) * 1.0 + f2.Run(src) * 0.6 + f3.Run(src) * 0.3);
  }
  double e = 0, cnt = 0;
  for (size_t i = 0; i < n; ++i)
    if (fabs(raw[i]) > 1e-6) {
      e += raw[i] * raw[i];
      cnt += 1;
    }
  const double scale = cnt > 0 ? level / sqrt(e / cnt) : 0;
  for (size_t i = 0; i < n; ++i) out[i] = float(raw[i] * scale);
  return out;
}

// A measured-style room: a direct path, then exponentially decaying noise
// (reflections) `lengthMs` long, 60 dB down at its end, after `delaySamples`
// of bulk delay; `gain` is its energy gain.
inline std::vector<float> RoomResponse(double rate, double lengthMs, size_t delaySamples, double gain, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0, 1);
  const size_t len = size_t(lengthMs * rate / 1000);
  std::vector<float> h(delaySamples + len, 0.0f);
  double e = 0;
  for (size_t i = 0; i < len; ++i) {
    double v = noise(gen) * pow(10.0, -3.0 * double(i) / double(len));
    if (i == 0) v = 6.0;
    h[delaySamples + i] = float(v);
    e += v * v;
  }
  for (size_t i = 0; i < len; ++i) h[delaySamples + i] = float(h[delaySamples + i] * sqrt(gain / e));
  return h;
}

inline std::vector<float> Convolve(const std::vector<float>& x, const std::vector<float>& h) {
  std::vector<float> y(x.size(), 0.0f);
  size_t first = 0;
  while (first < h.size() && h[first] == 0.0f) ++first;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0f) continue;
    const size_t end = std::min(h.size(), x.size() - i);
    for (size_t j = first; j < end; ++j) y[i + j] += x[i] * h[j];
  }
  return y;
}

inline std::vector<int16_t> ToInt16(const std::vector<float>& x) {
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = x[i] > 32767 ? 32767 : (x[i] < -32767 ? -32767 : x[i]);
    out[i] = int16_t(lrint(v));
  }
  return out;
}

inline double Energy(const std::vector<int16_t>& x, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) e += double(x[i]) * x[i];
  return e;
}

inline double Energy(const std::vector<float>& x, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) e += double(x[i]) * x[i];
  return e;
}

inline double Db(double ratio) { return 10 * log10(ratio + 1e-30); }

// x as a loudspeaker whose clock runs `ppm` fast plays it, sampled at the
// nominal rate: windowed-sinc interpolation at i x (1 + ppm / 1e6).
inline std::vector<float> Drift(const std::vector<float>& x, double ppm) {
  if (ppm == 0) return x;
  const int half = 16;
  std::vector<float> y(x.size(), 0.0f);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) * (1.0 + ppm * 1e-6);
    const long k = long(t);
    const double f = t - double(k);
    double acc = 0;
    for (int j = -half + 1; j <= half; ++j) {
      const long idx = k + j;
      if (idx < 0 || idx >= long(x.size())) continue;
      const double d = double(j) - f;
      const double sinc = fabs(d) < 1e-9 ? 1.0 : sin(kPi * d) / (kPi * d);
      const double w = 0.42 + 0.5 * cos(kPi * d / half) + 0.08 * cos(2 * kPi * d / half);
      acc += x[size_t(idx)] * sinc * w;
    }
    y[i] = float(acc);
  }
  return y;
}

// A loudspeaker whose clock runs `ppm` fast, fed in 160-sample blocks so
// that its queue stays topped up to 40 ms. Before each 10 ms capture block
// it names the far-end blocks to push, the delay to report (the queue and
// the sound path's bulk delay, less the 10 ms the synchroniser adds) and,
// when asked, the skew (48 kHz samples per block, as whole samples that
// average to it).
struct DriftingLoudspeaker {
  double ppm, bulkMs;
  bool reportSkew;
  size_t pushed = 0, blocks = 0;
  struct Report {
    int32_t delayMs, skew;
  };
  // push(offset) for each far-end block due before the capture block that
  // starts at sample `at`; far-end blocks end at farSize.
  template <class Push>
  Report Before(size_t at, size_t farSize, Push push) {
    const double played = double(at + 160) * (1 + ppm * 1e-6);
    while (double(pushed) < played + 640 && pushed + 160 <= farSize) {
      push(pushed);
      pushed += 160;
    }
    const double perBlock = reportSkew ? ppm * 1e-6 * 480 : 0;
    const int32_t skew = int32_t(floor(double(blocks + 1) * perBlock) - floor(double(blocks) * perBlock));
    ++blocks;
    return {int32_t(bulkMs) - 10 + int32_t((double(pushed) - played) / 16), skew};
  }
};

// The creation record of a canceller at 16 kHz on a microphone whose gain
// never changes, all reinit switches on.
struct CancellerSetup {
  static uint16_t GetGain(void*) { return 30000; }
  static uint16_t SetGain(void*, uint16_t g) { return g; }
  static int32_t Available(void*) { return 1; }
  ZEQ_tAllocator alloc = kAlloc;
  ZEQ_tFormat format = {16000, 16000, 0, 0};
  ZEQ_tGainAccess access = {this, GetGain, SetGain, Available, Available, GetGain, SetGain};
  ZEQ_tReinitSwitches switches = {{1, 1, 1, 1, 1, 1}};
  ZEQ_tCreateParams params = {&alloc, &format, &access, nullptr, nullptr, nullptr, &switches, nullptr};
  CancellerSetup() = default;
  CancellerSetup(const CancellerSetup&) = delete;
  CancellerSetup& operator=(const CancellerSetup&) = delete;
};

inline std::vector<float> WhiteNoise(size_t n, double rms, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0, rms);
  std::vector<float> out(n);
  for (auto& v : out) v = float(noise(gen));
  return out;
}

// Reads 16-bit mono samples from a raw file; empty when it cannot be read.
inline std::vector<float> ReadRaw(const std::string& path) {
  std::vector<float> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  int16_t buf[4096];
  size_t got;
  while ((got = fread(buf, 2, 4096, f)) > 0)
    for (size_t i = 0; i < got; ++i) out.push_back(buf[i]);
  fclose(f);
  return out;
}

// Scales x to `level` RMS over the samples above `active`; false when none is.
inline bool ScaleTo(std::vector<float>* x, double level, double active) {
  double e = 0, cnt = 0;
  for (float v : *x)
    if (fabs(v) > active) e += double(v) * v, cnt += 1;
  if (cnt == 0) return false;
  const double scale = level / sqrt(e / cnt);
  for (float& v : *x) v = float(v * scale);
  return true;
}

// Renders text with an espeak-ng voice into dir and returns it at 16 kHz,
// scaled to `level` RMS over its active samples; empty on failure.
inline std::vector<float> Speak(const std::string& dir, const char* name, const char* voice, const char* text,
                                double level) {
  const std::string wav = dir + "/" + name + ".wav", raw = dir + "/" + name + ".raw";
  const std::string speak = std::string("espeak-ng -v ") + voice + " -s 150 -w " + wav + " \"" + text + "\"";
  const std::string convert = "sox " + wav + " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw;
  if (system(speak.c_str()) != 0 || system(convert.c_str()) != 0) return {};
  std::vector<float> out = ReadRaw(raw);
  if (!ScaleTo(&out, level, 100)) return {};
  return out;
}

// Noise of a sox colour ("whitenoise", "pinknoise", "brownnoise"), `seconds`
// long at 16 kHz, scaled to `level` RMS; empty on failure.
inline std::vector<float> SoxNoise(const std::string& dir, const char* colour, double seconds, double level) {
  const std::string raw = dir + "/" + colour + ".raw";
  const std::string make = "sox -R -n -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw + " synth " +
                           std::to_string(seconds) + " " + colour + " vol 0.5 2>/dev/null";
  if (system(make.c_str()) != 0) return {};
  std::vector<float> out = ReadRaw(raw);
  if (!ScaleTo(&out, level, 0)) return {};
  return out;
}

}  // namespace zeq_test
