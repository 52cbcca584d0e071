#pragma once
// Test signals, ffmpeg round trips and quality figures for the MPEG audio
// codec tests.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/shell_output.h"

namespace mpa_test {

inline bool WriteBytes(const std::string& path, const void* data, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  return static_cast<bool>(out);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<int16_t> ReadPcm(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return pcm;
}

// Runs a command; its standard error goes to *err (empty when it printed none).
inline int RunCommand(const std::string& command, std::string* err = nullptr) {
  int status = -1;
  const std::string text = ShellOutput(command + " 2>&1", &status);
  if (err) *err = text;
  return status;
}

// ffmpeg's decode of a stream file to interleaved 16-bit PCM of `channels`.
inline std::vector<int16_t> FfmpegDecode(const std::string& stream, const std::string& pcm, int channels,
                                         std::string* err = nullptr) {
  if (RunCommand("ffmpeg -nostdin -v error -y -i " + stream + " -f s16le -ac " + std::to_string(channels) + " " + pcm, err) != 0)
    return {};
  return ReadPcm(pcm);
}

// Signals: interleaved, `channels` channels of n frames at rate.
enum class Signal { kTones, kSweep, kNoiseBursts };

inline std::vector<int16_t> MakeSignal(Signal kind, int rate, int channels, int n) {
  std::vector<int16_t> pcm(static_cast<size_t>(n) * channels);
  uint32_t seed = 12345;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int ch = 0; ch < channels; ++ch) {
      double v = 0;
      switch (kind) {
        case Signal::kTones:
          v = 0.25 * std::sin(2 * M_PI * (220 + 110 * ch) * t) + 0.15 * std::sin(2 * M_PI * 1250 * t) +
              0.08 * std::sin(2 * M_PI * (0.3 * rate / 2) * t) + 0.04 * std::sin(2 * M_PI * 3100 * t + ch);
          break;
        case Signal::kSweep: {
          const double top = 0.45 * rate, duration = static_cast<double>(n) / rate;
          const double f0 = 50, k = std::log(top / f0) / duration;
          v = 0.5 * std::sin(2 * M_PI * f0 * (std::exp(k * t) - 1) / k + 0.5 * ch);
          break;
        }
        case Signal::kNoiseBursts: {
          seed = seed * 1664525u + 1013904223u;
          const double noise = (static_cast<int32_t>(seed) / 2147483648.0);
          const bool on = (i / (rate / 5)) % 2 == 0;
          v = (on ? 0.4 : 0.01) * noise;
          break;
        }
      }
      pcm[static_cast<size_t>(i) * channels + ch] = static_cast<int16_t>(std::lround(v * 32767));
    }
  }
  return pcm;
}

// espeak-ng speech at rate, mono; empty when espeak-ng or ffmpeg failed.
inline std::vector<int16_t> Speech(const std::string& folder, int rate) {
  const std::string wav = folder + "/speech.wav", raw = folder + "/speech.raw";
  if (RunCommand("espeak-ng -w " + wav +
          " 'The quick brown fox jumps over the lazy dog. Five hundred and sixty six boxes of fresh fruit were sent today.'") != 0)
    return {};
  if (RunCommand("ffmpeg -nostdin -v error -y -i " + wav + " -ar " + std::to_string(rate) + " -ac 1 -f s16le " + raw) != 0) return {};
  return ReadPcm(raw);
}

// Channel ch of interleaved pcm.
inline std::vector<int16_t> Channel(const std::vector<int16_t>& pcm, int channels, int ch) {
  std::vector<int16_t> out;
  for (size_t i = ch; i < pcm.size(); i += channels) out.push_back(pcm[i]);
  return out;
}

// Mono or stereo copy with `channels` channels.
inline std::vector<int16_t> Spread(const std::vector<int16_t>& mono, int channels) {
  std::vector<int16_t> out;
  out.reserve(mono.size() * channels);
  for (int16_t s : mono)
    for (int ch = 0; ch < channels; ++ch) out.push_back(ch ? static_cast<int16_t>(s * 0.7) : s);
  return out;
}

// The lag (in frames, 0..maxLag) at which decoded best matches reference.
inline int BestLag(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels, int maxLag) {
  int best = 0;
  double bestScore = -1e300;
  const size_t frames = reference.size() / channels;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double score = 0;
    for (size_t i = 0; i + lag < decoded.size() / channels && i < frames; i += 3)
      score += static_cast<double>(reference[i * channels]) * decoded[(i + lag) * channels];
    if (score > bestScore) bestScore = score, best = lag;
  }
  return best;
}

struct Quality {
  double snr = 0;
  double segmental = 0;
};

// SNR and segmental SNR (20 ms segments, each clamped to -10..35 dB as the
// voice tests do, silent ones left out) of decoded (shifted by lag frames) against reference.
inline Quality Measure(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels, int lag,
                       int rate, size_t skipFrames = 0) {
  Quality q;
  const size_t frames = std::min(reference.size() / channels, decoded.size() / channels - lag);
  const size_t segment = static_cast<size_t>(rate / 50);
  double signal = 0, noise = 0, segSum = 0;
  int segCount = 0;
  for (size_t start = skipFrames; start + segment <= frames; start += segment) {
    double s = 0, e = 0;
    for (size_t i = start; i < start + segment; ++i)
      for (int ch = 0; ch < channels; ++ch) {
        const double r = reference[i * channels + ch];
        const double d = decoded[(i + lag) * channels + ch];
        s += r * r;
        e += (r - d) * (r - d);
      }
    signal += s;
    noise += e;
    if (s > segment * channels * 1e4) {  // above about -50 dBFS
      double snr = 10 * std::log10(s / std::max(e, 1e-9));
      segSum += std::min(35.0, std::max(-10.0, snr));
      ++segCount;
    }
  }
  q.snr = 10 * std::log10(signal / std::max(noise, 1e-9));
  q.segmental = segCount ? segSum / segCount : 0;
  return q;
}

// Band-weighted noise-to-mask ratio in dB: per 1024-sample Hann frame and
// per critical band (Bark bands up to the Nyquist frequency), the noise
// energy over a mask taken as the signal energy of the band lowered by
// 14.5 + bark dB (tonal masking) plus a floor at -60 dBFS per line; the
// ratio in dB (limited to -40..60) is averaged over the bands and frames
// that are not silent, each band weighted by its width in Bark.
// Lower is better; below 0 dB the noise is masked by this crude model.
double NoiseToMask(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels, int lag, int rate);

}  // namespace mpa_test
