#pragma once
// Sound files for the device tests on the virtual sound devices: a
// microphone source that alternates a tone with silence, the speaker's
// recording read back, and the test melody looked for in it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/agent/sounds/test_melody.h"
#include "tests/engine/media/audio/signal_analysis.h"

namespace sound_files {

constexpr uint32_t kRate = 48000;

// 16-bit mono WAVE: `toneMs` of `hz` at `amplitude`, then `silenceMs` of
// silence (the virtual microphone repeats it).
inline bool writeToneThenSilence(const std::string& path, double hz, double amplitude, uint32_t toneMs,
                                 uint32_t silenceMs) {
  std::vector<int16_t> s = audio_test::SineInt16(hz, kRate, kRate * toneMs / 1000, amplitude * 32767);
  s.resize(s.size() + kRate * silenceMs / 1000, 0);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto put = [f](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xff), f);
  };
  const uint32_t bytes = uint32_t(s.size() * 2);
  std::fputs("RIFF", f);
  put(36 + bytes, 4);
  std::fputs("WAVEfmt ", f);
  put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
  std::fputs("data", f);
  put(bytes, 4);
  for (int16_t v : s) put(uint16_t(v), 2);
  return std::fclose(f) == 0;
}

// The samples of a 16-bit mono WAVE file with a 44-byte header, as the
// virtual speaker writes it; empty when there is none.
inline std::vector<float> readWave(const std::string& path) {
  std::vector<float> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  unsigned char header[44];
  if (std::fread(header, 1, 44, f) == 44) {
    unsigned char b[2];
    while (std::fread(b, 1, 2, f) == 2) out.push_back(float(int16_t(b[0] | (b[1] << 8))) / 32768.f);
  }
  std::fclose(f);
  return out;
}

// How many times the test melody's notes follow one another in `x`: 20 ms
// windows, each named by the note that clearly leads it (or none).
inline int melodiesIn(const std::vector<float>& x, uint32_t rate = kRate) {
  const size_t window = rate / 50;
  const size_t notes = sizeof kTestMelodyHz / sizeof kTestMelodyHz[0];
  int found = 0;
  size_t next = 0;  // the note expected next
  for (size_t at = 0; at + window <= x.size(); at += window) {
    int lead = -1;
    double best = 0, second = 0;
    for (size_t n = 0; n < notes; ++n) {
      const double a = audio_test::GoertzelAmplitude(x.data() + at, window, kTestMelodyHz[n], rate);
      if (a > best) {
        second = best;
        best = a;
        lead = int(n);
      } else if (a > second) {
        second = a;
      }
    }
    if (best < 0.02 || best < 4 * second) continue;
    const size_t previous = (next + notes - 1) % notes;
    if (size_t(lead) == next) {
      if (++next == notes) {
        ++found;
        next = 0;
      }
    } else if (size_t(lead) != previous) {
      next = lead == 0 ? 1 : 0;  // out of order: start again
    }
  }
  return found;
}

}  // namespace sound_files
