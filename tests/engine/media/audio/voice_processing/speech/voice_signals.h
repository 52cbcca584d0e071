/*
 * Builds test signals in double precision, so that callers can join or sum them before the
 * separate conversion to 16 bits. Both generators fill the whole buffer first and then scale it,
 * so the requested RMS holds for the buffer as a whole and not for each stretch of it. Each call
 * seeds its own random engine and shares no state with other calls.
 */
#pragma once

// Synthetic talkers and noises for the voice-processing tests: a glottal
// pulse train at a drifting pitch through three moving formant resonators,
// shaped into syllables; white, pink and brown noise.

#include <math.h>
#include <stdint.h>

#include <random>
#include <vector>

namespace voice_test {

constexpr double kPi = 3.14159265358979323846;

struct tResonator {
  double a1 = 0, a2 = 0, g = 0, y1 = 0, y2 = 0;
  // Recomputes the coefficients only; y1 and y2 stay, so the ringing carries over into the next
  // vowel. A positive bandwidth keeps r below 1 and the filter stable: 80 Hz at a rate of 8000
  // gives r of about 0.969.
  void Set(double freq, double bandwidth, double rate) {
    const double r = exp(-kPi * bandwidth / rate);
    a1 = 2 * r * cos(2 * kPi * freq / rate);
    a2 = -r * r;
    g = 1 - r;
  }
  double Run(double x) {
    const double y = g * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Voiced speech of the given length: syllables of 120-280 ms with vowel
// formants, a pitch around f0, level near rms.
inline std::vector<double> Talker(size_t n, double rate, double f0, double rms, uint32_t seed) {
  static const double vowels[5][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
                                      {530, 1840, 2480}, {570, 840, 2410}};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0, 1);
  std::vector<double> out(n);
  tResonator f[3];
  double phase = 0, syllableLeft = 0, syllableLength = 1, drift = 0;
  int vowel = 0;
  for (size_t i = 0; i < n; ++i) {
    if (syllableLeft <= 0) {
      syllableLength = syllableLeft = (0.12 + 0.16 * uni(rng)) * rate;
      vowel = int(uni(rng) * 5) % 5;
      drift = (uni(rng) - 0.5) * 0.3;
      for (int k = 0; k < 3; ++k) f[k].Set(vowels[vowel][k] * (1 + 0.05 * (uni(rng) - 0.5)), 80 + 40 * k, rate);
    }
    const double pos = 1 - syllableLeft / syllableLength;
    syllableLeft -= 1;
    const double pitch = f0 * (1 + drift * pos + 0.02 * sin(2 * kPi * 5 * double(i) / rate));
    phase += pitch / rate;
    double pulse = 0;
    if (phase >= 1) {
      // Keeps the fraction instead of zeroing it, so the mean period stays exact: a steady 140 Hz
      // at 8000 would space pulses 57 or 58 samples apart.
      phase -= 1;
      pulse = 1;
    }
    double x = pulse + 0.002 * (uni(rng) - 0.5);
    for (int k = 0; k < 3; ++k) x = f[k].Run(x);
    // Runs from 0.35 at the syllable edges to 1 in the middle, so syllables join without a silent
    // gap.
    const double envelope = 0.35 + 0.65 * sin(kPi * pos);
    out[i] = x * envelope;
  }
  double sum = 0;
  for (double v : out) sum += v * v;
  const double scale = sum > 0 ? rms / sqrt(sum / double(n)) : 0;
  for (double& v : out) v *= scale;
  return out;
}

enum class teNoise { White, Pink, Brown };

inline std::vector<double> Noise(size_t n, teNoise kind, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, 1);
  std::vector<double> out(n);
  double b[7] = {0, 0, 0, 0, 0, 0, 0}, brown = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = gauss(rng);
    if (kind == teNoise::White) {
      out[i] = w;
    } else if (kind == teNoise::Pink) {
      b[0] = 0.99886 * b[0] + w * 0.0555179;
      b[1] = 0.99332 * b[1] + w * 0.0750759;
      b[2] = 0.96900 * b[2] + w * 0.1538520;
      b[3] = 0.86650 * b[3] + w * 0.3104856;
      b[4] = 0.55000 * b[4] + w * 0.5329522;
      b[5] = -0.7616 * b[5] - w * 0.0168980;
      out[i] = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
      // Set after the sum, so this term enters one sample late.
      b[6] = w * 0.115926;
    } else {
      brown = 0.995 * brown + w;
      out[i] = brown;
    }
  }
  double sum = 0;
  for (double v : out) sum += v * v;
  const double scale = rms / sqrt(sum / double(n));
  for (double& v : out) v *= scale;
  return out;
}

inline std::vector<int16_t> ToInt16(const std::vector<double>& x) {
  std::vector<int16_t> out(x.size());
  // Clamping before the cast prevents wraparound: 40000 becomes 32767.
  for (size_t i = 0; i < x.size(); ++i) out[i] = int16_t(lrint(fmax(-32767.0, fmin(32767.0, x[i]))));
  return out;
}

}  // namespace voice_test
