// Writes the agent's sounds into FOLDER/sound: the wizard's test melody and
// one short signal per event, 16-bit mono WAVE files at 16 kHz.
//   make_sounds FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/agent/sounds/test_melody.h"

namespace {

constexpr uint32_t kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

struct Note {
  double hz;  // 0: a rest
  uint32_t ms;
};

// Each note rises and falls over 10 ms, so it starts and ends without a click.
std::vector<int16_t> render(const std::vector<Note>& notes, double amplitude) {
  std::vector<int16_t> out;
  for (const Note& n : notes) {
    // A 90 ms note gives 16000 * 90 / 1000 = 1440 samples, with ramps of 160. The product is taken
    // in 32 bits, so a note must stay under about 268 seconds.
    const uint32_t count = kRate * n.ms / 1000, ramp = kRate / 100;
    for (uint32_t i = 0; i < count; ++i) {
      double env = 1.0;
      if (i < ramp) env = double(i) / ramp;
      // Counted from the end, so the last sample has 1/160 of the amplitude. In a note shorter
      // than two ramps the fall replaces the rise where they overlap.
      if (count - i < ramp) env = double(count - i) / ramp;
      // A rest still yields samples, all zero, so it keeps its length in the file.
      const double v = n.hz > 0 ? amplitude * env * std::sin(2 * kPi * n.hz * i / kRate) : 0.0;
      // The amplitude must not exceed 1, or the value leaves the 16-bit range; 0.5 peaks near
      // 16384.
      out.push_back(int16_t(std::lround(v * 32767)));
    }
  }
  return out;
}

// Least significant byte first, as WAVE requires, whatever the host's byte order.
void put32(std::FILE* f, uint32_t v) {
  const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, uint16_t v) {
  const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

bool write(const std::string& path, const std::vector<int16_t>& samples) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t bytes = uint32_t(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The bytes after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data chunk's
  // head, then the samples. test.wav lasts 1200 ms: 19200 samples, 38400 bytes, so 38436 here.
  put32(f, 36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, 1);  // mono
  put32(f, kRate);
  put32(f, kRate * 2);
  put16(f, 2);
  put16(f, 16);
  std::fwrite("data", 1, 4, f);
  put32(f, bytes);
  for (int16_t s : samples) put16(f, uint16_t(s));
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here.
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sounds FOLDER\n");
    return 2;
  }
  // The folder must exist already: fopen creates files, not folders.
  const std::string folder = std::string(argv[1]) + "/sound/";
  std::vector<Note> melody;
  for (double hz : kTestMelodyHz) melody.push_back({hz, kTestMelodyNoteMs});
  melody.push_back({0, kTestMelodyRestMs});
  struct Sound {
    const char* name;
    std::vector<Note> notes;
  };
  const Sound sounds[] = {
      {"test.wav", melody},
      {"chat1.wav", {{880, 90}, {0, 40}, {1175, 120}}},
      {"chat2.wav", {{1175, 90}, {0, 40}, {880, 120}}},
      {"online.wav", {{659, 100}, {988, 160}}},
      {"offline.wav", {{988, 100}, {659, 160}}},
      {"send.wav", {{1319, 70}}},
      {"ft-incoming.wav", {{784, 100}, {0, 50}, {784, 100}}},
      {"ft-complete.wav", {{784, 90}, {988, 90}, {1175, 150}}},
      {"cellph.wav", {{1047, 200}, {1319, 200}, {1047, 200}, {1319, 200}, {0, 400}}},
  };
  for (const Sound& s : sounds) {
    if (!write(folder + s.name, render(s.notes, 0.5))) {
      std::fprintf(stderr, "make_sounds: cannot write %s%s\n", folder.c_str(), s.name);
      return 1;
    }
  }
  return 0;
}
