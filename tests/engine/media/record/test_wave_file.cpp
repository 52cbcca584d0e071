// WAVE files: what sox writes is read to the samples sox reports, converted
// and mixed down to mono; what the sink writes sox and ffprobe read back;
// damaged files are refused, files cut short play to their cut.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/media/record/wave_file.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

// Checks the WAVE reader and writer against sox and ffprobe, and against small files assembled
// byte by byte. For reading, sox makes a file and also decodes it to 32-bit samples, from which
// the helpers compute the 16-bit mono result that tWaveSource must deliver. For writing, a
// tWaveSink is filled and deleted, and the tools then report on the finished file. Damaged and
// shortened files are derived from good ones by changing or cutting bytes. A command that fails is
// reported with its text, and the test goes on with whatever it printed.
std::string Shell(const std::string& command) {
  int status = -1;
  std::string out = ShellOutput(command, &status);
  EXPECT_EQ(0, status) << command;
  return out;
}

std::vector<uint8_t> Load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes low byte first, as RIFF stores its sizes; the four bytes must already exist.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Puts a "LIST" chunk of odd size (with its pad byte) and an odd-named one
// before the "data" chunk and mends the RIFF size.
void InsertChunks(std::vector<uint8_t>& b) {
  // Chunks start after the 12 bytes of "RIFF", size and "WAVE". Each step skips the 8-byte chunk
  // header, the body and, for an odd size, one pad byte.
  size_t at = 12;
  while (at + 8 <= b.size() && memcmp(&b[at], "data", 4) != 0) at += 8 + Get32(b, at + 4) + (Get32(b, at + 4) & 1);
  ASSERT_LT(at + 8, b.size());
  // The first chunk states 5 bytes but takes 8 + 5 + 1 = 14 with its pad; a reader that forgets
  // the pad byte looks for the next chunk one byte too early. The second takes 10, so the data
  // moves by 24 bytes.
  const uint8_t extra[] = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0,
                           'q', 'z', '9', ' ', 2, 0, 0, 0, 7, 7};
  b.insert(b.begin() + long(at), extra, extra + sizeof extra);
  // The RIFF size counts everything after its first 8 bytes, so it has to grow with the insertion.
  Put32(b, 4, uint32_t(b.size() - 8));
}

// The 16-bit value of one sample of sox's 32-bit output.
int16_t Expected(int32_t s32) { return int16_t(s32 >> 16); }
// Full scale is 32767 on both sides, so floats never give -32768. Values between are cut toward
// zero: 0.5 gives 16383.5 and so 16383.
int16_t ExpectedFloat(float v) {
  if (v >= 1.0f) return 32767;
  if (v <= -1.0f) return -32767;
  return int16_t(std::trunc(double(v) * 32767.0));
}
// Rounds down, also below zero, where integer division would round toward zero: -3 and 0 have the
// mean -1.5 and give -2, not -1.
int16_t FloorMean(const int16_t* frame, int channels) {
  int sum = 0;
  for (int c = 0; c < channels; ++c) sum += frame[c];
  return int16_t(std::floor(double(sum) / channels));
}

// Reads until a call returns 0, so the source must not be looping. The size is in bytes and may be
// odd; the buffer has one spare sample to cover the odd byte.
std::vector<int16_t> ReadAll(tWaveSource* source, uint32_t pieceBytes) {
  std::vector<int16_t> out;
  std::vector<int16_t> piece(pieceBytes / 2 + 1);
  uint32_t got;
  while ((got = source->Read(piece.data(), pieceBytes)) > 0) out.insert(out.end(), piece.data(), piece.data() + got / 2);
  return out;
}

// One file format for sox to write; encoding is the name that its -e option takes.
struct SoxCase {
  uint32_t rate, channels, bits;
  const char* encoding;
  bool extraChunks;
};

class WaveFromSox : public TempFolderFixture, public testing::WithParamInterface<SoxCase> {};

TEST_P(WaveFromSox, ReadsTheSamplesSoxReportsMixedToMono) {
  const SoxCase& c = GetParam();
  const std::string path = Path("in.wav");
  const bool isFloat = std::string(c.encoding) == "floating-point";
  // -R makes the noise repeatable and -D turns dithering off, so the file is the same on each run.
  // The wavpcm type keeps the plain format header even for 24 bits or many channels, where sox
  // would otherwise write the extensible one.
  Shell("sox -R -D -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
      std::to_string(c.bits) + " -e " + c.encoding + " -t wavpcm " + path +
      " synth 0.05 sine 300 square 510 sawtooth 720 whitenoise triangle 1100 gain -1 2>/dev/null");
  if (c.extraChunks) {
    std::vector<uint8_t> b = Load(path);
    InsertChunks(b);
    Save(path, b);
  }
  // Decoding to 32 bits loses nothing at any of the depths used, so the cut to 16 bits is left to
  // the helpers above.
  const std::string raw = Shell("sox " + path + " -t raw -e " + (isFloat ? "floating-point" : "signed-integer") +
                              " -b 32 -L -");
  ASSERT_EQ(0u, raw.size() % (4 * c.channels));
  // Every channel is cut to 16 bits before the channels are mixed, and the order shows in the
  // result. The 24-bit values 0x0001C0 and 0x000240 become 1 and 2, with the mean 1; mixed first
  // they would be 0x000200 and give 2.
  std::vector<int16_t> converted(raw.size() / 4);
  for (size_t i = 0; i < converted.size(); ++i) {
    if (isFloat) {
      float v;
      memcpy(&v, raw.data() + 4 * i, 4);
      converted[i] = ExpectedFloat(v);
    } else {
      int32_t v;
      memcpy(&v, raw.data() + 4 * i, 4);
      converted[i] = Expected(v);
    }
  }
  std::vector<int16_t> expected;
  for (size_t f = 0; f + c.channels <= converted.size(); f += c.channels)
    expected.push_back(FloorMean(&converted[f], int(c.channels)));

  int error = -1;
  tWaveSource* source = tWaveSource::Open(path.c_str(), 0, &error);
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(0, error);
  EXPECT_EQ(Wave_CodeOfRate(c.rate), source->GetRateCode());
  // Guards the comparison above, which would also hold if the rate were unknown to both sides and
  // each answered 0.
  EXPECT_NE(0u, source->GetRateCode());
  EXPECT_EQ(c.channels, source->GetChannels());
  // The count covers the samples of all channels, not frames: a stereo file has twice as many as
  // Read delivers after mixing.
  EXPECT_EQ(converted.size(), source->GetSampleCount());
  // Odd request sizes cross the conversion pieces at odd places.
  EXPECT_EQ(expected, ReadAll(source, 333));
  delete source;
}

// Test names may contain only letters, digits and underscores, hence no hyphenated encoding names.
// Floating point is told by its first letter, so one of the cases becomes 48000Hz_2ch_32float.
std::string CaseName(const testing::TestParamInfo<SoxCase>& info) {
  const SoxCase& c = info.param;
  return std::to_string(c.rate) + "Hz_" + std::to_string(c.channels) + "ch_" + std::to_string(c.bits) +
         (c.encoding[0] == 'f' ? "float" : "bit") + (c.extraChunks ? "_chunks" : "");
}

// Thirteen different rates, spread over the depths and over channel counts up to 16, the highest
// accepted. The last field of a case adds the extra chunks.
INSTANTIATE_TEST_SUITE_P(Depths, WaveFromSox,
                         testing::Values(SoxCase{8000, 1, 8, "unsigned-integer", false},
                                         SoxCase{11025, 2, 16, "signed-integer", true},
                                         SoxCase{16000, 1, 24, "signed-integer", false},
                                         SoxCase{22050, 6, 32, "signed-integer", true},
                                         SoxCase{48000, 2, 32, "floating-point", false},
                                         SoxCase{44100, 6, 16, "signed-integer", false},
                                         SoxCase{32000, 1, 32, "floating-point", true},
                                         SoxCase{24000, 16, 24, "signed-integer", true},
                                         SoxCase{5512, 1, 16, "signed-integer", false},
                                         SoxCase{96000, 2, 8, "unsigned-integer", true},
                                         SoxCase{192000, 1, 16, "signed-integer", false},
                                         SoxCase{88200, 2, 24, "signed-integer", false},
                                         SoxCase{176400, 1, 32, "floating-point", true}),
                         CaseName);

class WaveFiles : public TempFolderFixture {};

// A file of our own making: 16-bit fields after the RIFF header as given.
std::vector<uint8_t> MakeWave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data) {
  // Byte rate and block size stay zero, so the reader has to work out the frame size from channels
  // and bits.
  std::vector<uint8_t> b(44);
  memcpy(&b[0], "RIFF", 4);
  memcpy(&b[8], "WAVEfmt ", 8);
  Put32(b, 16, 16);
  // Tag, channels and bits go in as their low byte alone, which is enough for values below 256.
  b[20] = uint8_t(tag);
  b[22] = uint8_t(channels);
  Put32(b, 24, rate);
  b[34] = uint8_t(bits);
  memcpy(&b[36], "data", 4);
  Put32(b, 40, uint32_t(data.size()));
  b.resize(44 + data.size());
  // The guard keeps an empty file from addressing a byte past the end of the vector.
  if (!data.empty()) memcpy(&b[44], data.data(), data.size());
  Put32(b, 4, uint32_t(b.size() - 8));
  return b;
}

// Low byte first on any host: -2 becomes 0xFE, 0xFF.
std::vector<uint8_t> Le16s(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b;
  for (int16_t v : s) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(uint16_t(v) >> 8));
  }
  return b;
}

std::vector<uint8_t> Floats(const std::vector<float>& s) {
  std::vector<uint8_t> b(s.size() * 4);
  memcpy(b.data(), s.data(), b.size());
  return b;
}

TEST_F(WaveFiles, ConversionsLoopAndRates) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // Rate code 0 means that the header decides. The request is in bytes, not samples.
    uint32_t rateCode, request;
    bool loop;
    std::vector<int16_t> expected;
    uint32_t expectedRate;
    std::vector<int16_t> rest = {};  // what later reads deliver
  };
  std::vector<uint8_t> ten;
  for (int16_t i = 1; i <= 10; ++i) ten.push_back(uint8_t(i)), ten.push_back(0);
  std::vector<int16_t> looped;
  // A request of 50 bytes is 25 samples: two full passes of ten and the first five of a third.
  for (int pass = 0; pass < 3; ++pass)
    for (int16_t i = 1; i <= (pass == 2 ? 5 : 10); ++i) looped.push_back(i);
  // Integer depths keep their top 16 bits: the 24-bit 0x332211 gives 0x3322 and the 32-bit
  // 0x44332211 gives 0x4433. Eight-bit samples are unsigned around 128, so 0 gives -32768 and 255
  // gives 127 * 256 = 32512. The 5513 Hz case matters because 5512.5 Hz is written either way, and
  // 5512 is accepted too. An odd request of 5 bytes delivers two whole samples, and the third must
  // still come with the next read.
  const std::vector<Case> cases = {
      {"stereo floor mean", MakeWave(1, 2, 16000, 16, Le16s({100, 200, -3, 0})), 0, 100, false, {150, -2}, 4},
      {"8-bit", MakeWave(1, 1, 8000, 8, {0, 128, 255}), 0, 100, false, {-32768, 0, 32512}, 2},
      {"float", MakeWave(3, 1, 8000, 32, Floats({1.5f, -1.0f, 0.5f})), 0, 100, false, {32767, -32767, 16383}, 2},
      {"24-bit", MakeWave(1, 1, 8000, 24, {0x11, 0x22, 0x33, 0x00, 0x00, 0x80}), 0, 100, false,
       {0x3322, -32768}, 2},
      {"32-bit", MakeWave(1, 1, 8000, 32, {0x11, 0x22, 0x33, 0x44, 0, 0, 0xFF, 0xFF}), 0, 100, false,
       {0x4433, -1}, 2},
      {"48 kHz takes code 9", MakeWave(1, 1, 48000, 16, Le16s({5})), 0, 100, false, {5}, 9},
      {"a given code stands", MakeWave(1, 1, 48000, 16, Le16s({5})), 4, 100, false, {5}, 4},
      {"5513 Hz is code 1", MakeWave(1, 1, 5513, 16, Le16s({5})), 0, 100, false, {5}, 1},
      {"odd request", MakeWave(1, 1, 8000, 16, Le16s({1, 2, 3})), 0, 5, false, {1, 2}, 2, {3}},
      {"loop of ten", MakeWave(1, 1, 8000, 16, ten), 0, 50, true, looped, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("case.wav");
    Save(path, c.file);
    int error = -1;
    tWaveSource* source = tWaveSource::Open(path.c_str(), c.rateCode, &error);
    ASSERT_NE(nullptr, source);
    source->SetLoop(c.loop);
    std::vector<int16_t> out(c.request / 2 + 1);
    const uint32_t got = source->Read(out.data(), c.request);
    out.resize(got / 2);
    EXPECT_EQ(c.expected, out);
    EXPECT_EQ(c.expectedRate, source->GetRateCode());
    // A looping source would never return 0, so the rest is read without a loop only. For most
    // cases it is empty, which shows that the end stays the end.
    if (!c.loop) {
      EXPECT_EQ(c.rest, ReadAll(source, 100));
    }
    delete source;
  }
}

TEST_F(WaveFiles, DamagedFilesAreRefused) {
  // 52 bytes in all: 36 up to the data chunk, its 8-byte header and 8 bytes of samples. The
  // offsets in the cases below refer to this layout.
  const std::vector<uint8_t> good = MakeWave(1, 1, 16000, 16, Le16s({1, 2, 3, 4}));
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    Put32(b, at, v);
    return b;
  };
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
  // A chunk that claims 240 bytes stands before the data, with the RIFF size mended, so its own
  // size is the one thing wrong.
  std::vector<uint8_t> listPast = good;
  {
    const uint8_t list[] = {'L', 'I', 'S', 'T', 0xF0, 0, 0, 0};
    listPast.insert(listPast.begin() + 36, list, list + sizeof list);
    Put32(listPast, 4, uint32_t(listPast.size() - 8));
  }
  std::vector<uint8_t> noData = cut(36);
  // 36 - 8 = 28 keeps the RIFF size true to the shortened file, leaving the absent data chunk as
  // the fault.
  Put32(noData, 4, 28);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Each file breaks one rule. A data size of 9 leaves the RIFF size matching the file, so the
  // data runs past the RIFF chunk itself; that differs from a file cut short, whose RIFF size
  // still covers its data and which plays. The 17-channel file has two whole frames, so the
  // channel count is what refuses it, while a lone stereo sample is less than one frame.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"cut in the format chunk", cut(30)},
      {"cut before the data header", cut(40)},
      {"no data chunk", noData},
      {"data size past the file", with(40, 9)},
      {"LIST size past the file", listPast},
      {"RIFF size shorter than the data", with(4, 40)},
      {"not RIFF", std::vector<uint8_t>(44, 'x')},
      {"format chunk of 15 bytes", with(16, 15)},
      {"zero channels", MakeWave(1, 0, 16000, 16, Le16s({1, 2}))},
      {"17 channels", MakeWave(1, 17, 16000, 16, Le16s(std::vector<int16_t>(34, 1)))},
      {"format tag 2", MakeWave(2, 1, 16000, 16, Le16s({1, 2}))},
      {"12 bits", MakeWave(1, 1, 16000, 12, Le16s({1, 2}))},
      {"16-bit float", MakeWave(3, 1, 16000, 16, Le16s({1, 2}))},
      {"rate not in the table", MakeWave(1, 1, 12345, 16, Le16s({1, 2}))},
      {"stereo with one sample", MakeWave(1, 2, 16000, 16, Le16s({1}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("bad.wav");
    Save(path, c.file);
    // Starts at 0 so that the refusal has to set the code.
    int error = 0;
    EXPECT_EQ(nullptr, tWaveSource::Open(path.c_str(), 0, &error));
    EXPECT_EQ(kWaveFileError, error);
  }
  int error = 0;
  EXPECT_EQ(nullptr, tWaveSource::Open(Path("missing.wav").c_str(), 0, &error));
  EXPECT_EQ(kWaveFileError, error);
  EXPECT_EQ(nullptr, tWaveSource::Open("", 0, &error));
  EXPECT_EQ(kWaveFileError, error);
}

// A file cut short anywhere in its data (sox's, with a LIST chunk before
// the data): the whole sample frames before the cut play as the whole
// file's, then the sound ends; a cut inside the headers is refused.
TEST_F(WaveFiles, CutFilesPlayToTheirCut) {
  struct Case {
    const char* name;
    const char* format;  // sox's output options
    uint32_t frameBytes;
  };
  // Frame sizes are channels times bytes per sample: 1 * 2 and 2 * 3.
  const Case cases[] = {{"mono 16-bit", "-b 16 -c 1", 2}, {"stereo 24-bit", "-b 24 -c 2", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("whole.wav");
    Shell("sox -R -D -n -r 16000 -e signed-integer " + std::string(c.format) + " -t wavpcm '" + path +
          "' synth 1 sine 440 2>&1");
    std::vector<uint8_t> whole = Load(path);
    InsertChunks(whole);
    Save(path, whole);
    int error = -1;
    tWaveSource* source = tWaveSource::Open(path.c_str(), 0, &error);
    ASSERT_NE(nullptr, source);
    const std::vector<int16_t> all = ReadAll(source, 1000);
    delete source;
    // One second at 16000 Hz; the stereo file gives the same count, since its channels are mixed
    // into one.
    ASSERT_EQ(16000u, all.size());
    size_t data = 12;
    while (data + 8 <= whole.size() && memcmp(&whole[data], "data", 4) != 0) data += 8 + Get32(whole, data + 4) + (Get32(whole, data + 4) & 1);
    // Steps over the chunk header to the first byte of the samples, the point from which the cuts
    // are measured.
    data += 8;
    ASSERT_LT(data, whole.size());
    // The first cut keeps exactly one frame, and k % 4 shifts later ones off the frame boundaries.
    // For mono with k = 2 that is 2 + 4571 + 2 = 4575 bytes, so 2287 samples play and the odd byte
    // is dropped.
    for (int k = 0; k < 15; ++k) {
      // From the first frame to the last one short by a byte.
      const size_t cut = k == 14 ? whole.size() - 1 : data + c.frameBytes + (whole.size() - data) * size_t(k) / 14 + size_t(k % 4);
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const std::string cutPath = Path("cut.wav");
      Save(cutPath, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
      tWaveSource* part = tWaveSource::Open(cutPath.c_str(), 0, &error);
      ASSERT_NE(nullptr, part);
      const std::vector<int16_t> got = ReadAll(part, 1000);
      delete part;
      // Integer division drops the frame the cut went through; with the last byte gone, 15999
      // frames remain.
      const size_t frames = (cut - data) / c.frameBytes;
      ASSERT_EQ(frames, got.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    }
    // In the format chunk, between the name and the size of the data chunk, and right after that
    // header. The last file has whole headers but not a single frame, and is refused as well.
    for (size_t cut : {size_t(30), data - 4, data}) {
      Save(Path("cut.wav"), std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
      EXPECT_EQ(nullptr, tWaveSource::Open(Path("cut.wav").c_str(), 0, &error)) << cut;
    }
  }
}

TEST_F(WaveFiles, SinkFilesAreReadBySoxAndFfprobe) {
  for (uint32_t code = 1; code <= 13; ++code) {
    SCOPED_TRACE(code);
    const std::string path = Path("out.wav");
    std::vector<int16_t> samples(1500);
    // Steps of 97 run through the 16-bit range more than twice, so both signs and both bytes are
    // covered.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(int(i * 97) % 65536 - 32768);
    int error = -1;
    tWaveSink* sink = tWaveSink::Create(path.c_str(), code, &error);
    ASSERT_NE(nullptr, sink);
    EXPECT_EQ(0, error);
    EXPECT_EQ(1000u, sink->Write(samples.data(), 1000));
    // The second write must continue where the first ended; together they are 1500 samples or 3000
    // bytes.
    EXPECT_EQ(500u, sink->Write(samples.data() + 1000, 500));
    // Deleting the sink completes the file, so the tools are run only after it.
    delete sink;
    const std::string hz = std::to_string(Wave_RateOfCode(code));
    EXPECT_EQ(hz + "\n", Shell("sox --i -r " + path));
    EXPECT_EQ("1\n", Shell("sox --i -c " + path));
    EXPECT_EQ("1500\n", Shell("sox --i -s " + path));
    EXPECT_EQ("codec_name=pcm_s16le\nsample_rate=" + hz + "\nchannels=1\nduration_ts=1500\n",
              Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts -of "
                  "default=nw=1 " + path));
    const std::string raw = Shell("sox " + path + " -t raw -e signed-integer -b 16 -L -");
    ASSERT_EQ(samples.size() * 2, raw.size());
    EXPECT_EQ(0, memcmp(raw.data(), Le16s(samples).data(), raw.size()));
    EXPECT_EQ(44 + 3000u, Load(path).size());
  }
}

TEST_F(WaveFiles, SinkWithoutSamplesLeavesAValidFileOfTheUserOnly) {
  const std::string target = Path("target");
  Save(target, {'k', 'e', 'e', 'p'});
  const std::string path = Path("planted.wav");
  // The path is already taken by a link to another file. Creating the sink has to put a new file
  // there and leave the target's four bytes alone.
  ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
  int error = -1;
  tWaveSink* sink = tWaveSink::Create(path.c_str(), 4, &error);
  ASSERT_NE(nullptr, sink);
  delete sink;
  EXPECT_EQ((std::vector<uint8_t>{'k', 'e', 'e', 'p'}), Load(target));  // the link was not followed
  struct stat st;
  // lstat looks at the path itself; stat would follow a link that was still there and report its
  // target as a regular file.
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // The header alone, which still has to state the rate and a length of zero.
  EXPECT_EQ(44u, Load(path).size());
  EXPECT_EQ("0\n", Shell("sox --i -s " + path));
  EXPECT_EQ("16000\n", Shell("sox --i -r " + path));

  EXPECT_EQ(nullptr, tWaveSink::Create("", 4, &error));
  EXPECT_EQ(kWaveFileError, error);
  EXPECT_EQ(nullptr, tWaveSink::Create(Path("no/such/folder.wav").c_str(), 4, &error));
  EXPECT_EQ(kWaveFileError, error);
}

TEST_F(WaveFiles, SinkOutputPlaysBackThroughTheSource) {
  const std::string path = Path("round.wav");
  const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
  int error = -1;
  tWaveSink* sink = tWaveSink::Create(path.c_str(), 0, &error);  // code 0 writes 0 Hz
  ASSERT_NE(nullptr, sink);
  sink->Write(samples.data(), uint32_t(samples.size()));
  delete sink;
  EXPECT_EQ(nullptr, tWaveSource::Open(path.c_str(), 0, &error));  // 0 Hz is not in the table
  // A code given by the caller replaces the header's rate, so the file refused above opens now.
  tWaveSource* source = tWaveSource::Open(path.c_str(), 3, &error);
  ASSERT_NE(nullptr, source);
  // Four bytes at a time deliver two samples per read, and both ends of the 16-bit range must come
  // back unchanged.
  EXPECT_EQ(samples, ReadAll(source, 4));
  delete source;
}

}  // namespace
