// Sources of play-sound requests: the request checks and their codes, PCM
// and container files with and without loop, callback sources, and the
// parameter queries.

#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "engine/media/record/sound_source.h"
#include "tests/support/temp_folder.h"

namespace {

using record::tSoundSource;

// Builds play requests over small files or a callback, reads through the source that Create
// returns and checks bytes, codes and parameters. Save and Wave16 make the input files, while Feed
// scripts the answers of the read callback and counts its calls. Request fills in the usual flags
// and keeps each path string in the fixture, because the request struct holds a bare pointer to
// it. Files must be saved before the source is created, and each source goes back through Release.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Builds a mono 16-bit PCM file with the plain 44-byte header. Fields that are not set here, such
// as the byte rate and the block size, stay zero. It needs at least one sample, since the copy
// addresses the first byte after the header.
std::vector<uint8_t> Wave16(uint32_t rate, const std::vector<int16_t>& samples) {
  const uint32_t data = uint32_t(samples.size() * 2);
  std::vector<uint8_t> b(44 + data);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  memcpy(&b[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: two samples make a file of 48 bytes and a size
  // of 40.
  put32(4, 36 + data);
  memcpy(&b[8], "WAVEfmt ", 8);
  put32(16, 16);
  b[20] = 1;
  b[22] = 1;
  put32(24, rate);
  b[34] = 16;
  memcpy(&b[36], "data", 4);
  put32(40, data);
  memcpy(&b[44], samples.data(), data);
  return b;
}

// The answer is what FeedRead returns, whatever it put in the buffer, so a test can make the
// callback claim too much, nothing or an error.
struct Feed {
  int32_t answer = 0;
  int calls = 0;
  int done = 0;
};
int32_t FeedRead(void* user, void* buffer, uint32_t bytes) {
  Feed* f = static_cast<Feed*>(user);
  ++f->calls;
  // Fills the full request even when the answer is smaller; the answer alone says how many bytes
  // count.
  memset(buffer, 0x11, bytes);
  return f->answer;
}
void FeedDone(void* user) { ++static_cast<Feed*>(user)->done; }

class SoundSources : public TempFolderFixture {
 protected:
  tsPlaySoundParams Request(uint32_t kind, const std::string& path) {
    m_paths.push_back(path);
    tsPlaySoundParams p = {};
    // 0x40 announces the kind and 0x80 the path. Tests that need a loop, a rate code or callbacks
    // add their flags afterwards.
    p.flags = 0x40 | 0x80;
    p.sourceType = kind;
    p.path = m_paths.back().c_str();
    return p;
  }
  std::vector<int16_t> ReadSamples(tSoundSource* s, uint32_t samples) {
    std::vector<int16_t> out(samples);
    // Read takes and returns bytes, so the vector is cut to the number of whole samples delivered.
    out.resize(s->Read(out.data(), samples * 2) / 2);
    return out;
  }
  std::deque<std::string> m_paths;  // stays in place as it grows
};

TEST_F(SoundSources, RequestsAreCheckedWithTheirCodes) {
  Save(Path("pcm.raw"), {1, 0, 2, 0});
  Save(Path("ok.wav"), Wave16(48000, {1, 2}));
  Save(Path("bad.wav"), {'R', 'I', 'F', 'F'});
  Feed feed;
  struct Case {
    const char* name;
    tsPlaySoundParams params;
    int error;
  };
  // Replaces the flags outright instead of adding to them, so each case spells out the full set:
  // 0xC1 is kind, path and rate code.
  auto with = [](tsPlaySoundParams p, uint32_t flags, uint32_t freq = 0) {
    p.flags = flags;
    p.freq = freq;
    return p;
  };
  tsPlaySoundParams memory = Request(record::kSoundPcmMemory, "");
  // Drops the path flag that Request set and puts the callback flag 0x200 in its place.
  memory.flags = 0x40 | 0x200;
  memory.user = &feed;
  memory.read = &FeedRead;
  tsPlaySoundParams binMemoryNoReader = memory;
  binMemoryNoReader.sourceType = record::kSoundBinMemory;
  binMemoryNoReader.read = nullptr;
  // As with sinks, 3 stands for a malformed request and 11 for a file that cannot be opened or is
  // refused. An empty WAVE path counts as malformed here and gives 3, while a missing file gives
  // 11. The container file case can reuse the PCM file, because containers are not parsed on
  // opening.
  const std::vector<Case> cases = {
      {"no kind flag", with(Request(0, Path("pcm.raw")), 0x80), 3},
      {"rate code 0", with(Request(0, Path("pcm.raw")), 0xC1, 0), 3},
      {"rate code 14", with(Request(0, Path("pcm.raw")), 0xC1, 14), 3},
      {"container memory without a reader", binMemoryNoReader, 3},
      {"WAVE with an empty path", Request(record::kSoundWaveFile, ""), 3},
      {"PCM file without the path flag", with(Request(0, Path("pcm.raw")), 0x40), 3},
      {"unknown kind", Request(2, Path("pcm.raw")), 3},
      {"missing PCM file", Request(0, Path("missing")), 11},
      {"missing container file", Request(record::kSoundBinFile, Path("missing")), 11},
      {"missing WAVE file", Request(record::kSoundWaveFile, Path("missing")), 11},
      {"refused WAVE file", Request(record::kSoundWaveFile, Path("bad.wav")), 11},
      {"PCM file", Request(0, Path("pcm.raw")), 0},
      {"container file", Request(record::kSoundBinFile, Path("pcm.raw")), 0},
      {"WAVE file", Request(record::kSoundWaveFile, Path("ok.wav")), 0},
      {"PCM memory", memory, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = -1;
    tSoundSource* s = tSoundSource::Create(&c.params, &error);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.error == 0, s != nullptr);
    tSoundSource::Release(s, false);
  }
  EXPECT_EQ(0, feed.done);
}

TEST_F(SoundSources, PcmFilesLoopUntilTheRequestIsFull) {
  // One whole sample, 0x1234, and a stray byte that belongs to no sample.
  Save(Path("three.raw"), {0x34, 0x12, 0x99});
  tsPlaySoundParams p = Request(record::kSoundPcmFile, Path("three.raw"));
  int error = -1;
  tSoundSource* s = tSoundSource::Create(&p, &error);
  ASSERT_NE(nullptr, s);
  EXPECT_TRUE(s->IsPcm());
  // No rate flag was given, so the default code 4 applies.
  EXPECT_EQ(4u, s->GetRateCode());
  EXPECT_EQ(std::vector<int16_t>{0x1234}, ReadSamples(s, 4));
  // Without a loop the end is lasting: a second read finds nothing.
  EXPECT_EQ(std::vector<int16_t>{}, ReadSamples(s, 4));
  tSoundSource::Release(s, false);

  // The loop field counts together with its flag 0x100, so both are set.
  p.flags |= 0x100;
  p.loop = 1;
  s = tSoundSource::Create(&p, &error);
  ASSERT_NE(nullptr, s);
  // The stray byte is dropped at each turn. If it were joined to the next pass, the second sample
  // would be 0x3499 instead of 0x1234.
  EXPECT_EQ(std::vector<int16_t>(5, 0x1234), ReadSamples(s, 5));
  tSoundSource::Release(s, false);

  // More than one piece, little-endian whatever the host; an empty file
  // with loop ends instead of spinning.
  std::vector<uint8_t> bytes;
  std::vector<int16_t> expected;
  for (int i = 0; i < 1300; ++i) {
    expected.push_back(int16_t(i * 37 - 20000));
    bytes.push_back(uint8_t(expected.back()));
    bytes.push_back(uint8_t(uint16_t(expected.back()) >> 8));
  }
  Save(Path("long.raw"), bytes);
  tsPlaySoundParams q = Request(record::kSoundPcmFile, Path("long.raw"));
  s = tSoundSource::Create(&q, &error);
  ASSERT_NE(nullptr, s);
  // Asks for 2000 samples of a file that has 1300, so the read must gather all of them and then
  // stop short.
  EXPECT_EQ(expected, ReadSamples(s, 2000));
  tSoundSource::Release(s, false);
  Save(Path("empty.raw"), {});
  q = Request(record::kSoundPcmFile, Path("empty.raw"));
  q.flags |= 0x100;
  q.loop = 1;
  s = tSoundSource::Create(&q, &error);
  ASSERT_NE(nullptr, s);
  // Starting over in an empty file yields no bytes, and the read has to notice that it made no
  // progress.
  EXPECT_EQ(std::vector<int16_t>{}, ReadSamples(s, 10));
  tSoundSource::Release(s, false);
}

TEST_F(SoundSources, ContainerFilesHandTheirBytesOnAsTheyAre) {
  Save(Path("c.bin"), {1, 2, 3});
  tsPlaySoundParams p = Request(record::kSoundBinFile, Path("c.bin"));
  p.flags |= 0x100;
  p.loop = 1;
  int error = -1;
  tSoundSource* s = tSoundSource::Create(&p, &error);
  ASSERT_NE(nullptr, s);
  EXPECT_FALSE(s->IsPcm());
  uint8_t out[7] = {};
  ASSERT_EQ(7u, s->Read(out, 7));
  // Bytes, not samples, are the unit here: a file of three odd bytes fills a request for seven as
  // two full passes and one byte, with nothing dropped at the turn.
  EXPECT_EQ(0, memcmp(out, "\1\2\3\1\2\3\1", 7));
  tSoundSource::Release(s, false);
  Save(Path("empty.bin"), {});
  p = Request(record::kSoundBinFile, Path("empty.bin"));
  p.flags |= 0x100;
  p.loop = 1;
  s = tSoundSource::Create(&p, &error);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0u, s->Read(out, 7));
  tSoundSource::Release(s, false);
}

TEST_F(SoundSources, CallbackSourcesDeliverWhatTheCallbackSays) {
  Feed feed;
  tsPlaySoundParams p = {};
  p.flags = 0x40 | 0x200 | 0x1;
  p.sourceType = record::kSoundBinMemory;
  p.freq = 9;
  p.user = &feed;
  p.read = &FeedRead;
  p.done = &FeedDone;
  int error = -1;
  tSoundSource* s = tSoundSource::Create(&p, &error);
  ASSERT_NE(nullptr, s);
  EXPECT_FALSE(s->IsPcm());
  EXPECT_EQ(9u, s->GetRateCode());
  uint8_t out[64];
  // Pairs of the callback's answer and the bytes Read must report: a short answer stands, zero and
  // negative ones give 0, and 1000 is held to the 64 bytes of the buffer.
  const std::vector<std::pair<int32_t, uint32_t>> answers = {{40, 40}, {0, 0}, {-5, 0}, {1000, 64}};
  for (const auto& a : answers) {
    feed.answer = a.first;
    EXPECT_EQ(a.second, s->Read(out, sizeof out)) << a.first;
  }
  // One call per Read: a short answer is not topped up, and neither 0 nor -5 keeps the next Read
  // from asking again.
  EXPECT_EQ(4, feed.calls);
  // The true argument asks for the done callback, which must then come exactly once.
  tSoundSource::Release(s, true);
  EXPECT_EQ(1, feed.done);
}

TEST_F(SoundSources, ParameterQueriesAnswerWhatTheKindHolds) {
  Save(Path("pcm.raw"), {1, 0});
  Save(Path("ok.wav"), Wave16(48000, {1, 2}));
  Feed feed;
  int error = -1;
  tsPlaySoundParams mp = {};
  mp.flags = 0x40 | 0x200;
  mp.sourceType = record::kSoundPcmMemory;
  mp.user = &feed;
  mp.read = &FeedRead;
  tSoundSource* memory = tSoundSource::Create(&mp, &error);
  tsPlaySoundParams fp = Request(record::kSoundPcmFile, Path("pcm.raw"));
  tSoundSource* file = tSoundSource::Create(&fp, &error);
  tsPlaySoundParams wp = Request(record::kSoundWaveFile, Path("ok.wav"));
  tSoundSource* wave = tSoundSource::Create(&wp, &error);
  ASSERT_TRUE(memory && file && wave);

  tsPlaySoundParams set = {};
  set.flags = 0x2 | 0x100;
  set.loop = 1;
  // SetParams leaves standing the flags of what it accepted. A callback source cannot loop, so
  // both flags go.
  EXPECT_EQ(0, memory->SetParams(&set));
  EXPECT_EQ(0u, set.flags);
  // The call above cleared the flags, so they are set again. The file accepts the loop and refuses
  // 0x2.
  set.flags = 0x2 | 0x100;
  EXPECT_EQ(0, file->SetParams(&set));
  EXPECT_EQ(0x100u, set.flags);

  tsPlaySoundParams got = {};
  got.flags = 0x1FF | 0x200;
  memory->GetParams(&got);
  // 0x200, 0x40 and 0x1: callbacks, kind and rate code. Loop and path are not reported for this
  // kind.
  EXPECT_EQ(0x241u, got.flags);
  EXPECT_EQ(record::kSoundPcmMemory, got.sourceType);
  EXPECT_EQ(4u, got.freq);
  EXPECT_EQ(&feed, got.user);
  EXPECT_EQ(&FeedRead, got.read);
  got = {};
  got.flags = 0x1FF | 0x200;
  file->GetParams(&got);
  // Adds the loop flag 0x100 to that set. The callback flag stays although this source has no
  // reader, so a caller has to look at the pointer as well; the path flag 0x80 is dropped.
  EXPECT_EQ(0x341u, got.flags);
  EXPECT_EQ(1, got.loop);
  EXPECT_EQ(nullptr, got.read);
  got = {};
  got.flags = 0x1 | 0x100;
  wave->GetParams(&got);
  EXPECT_EQ(0x101u, got.flags);
  EXPECT_EQ(9u, got.freq);  // from the header's 48000 Hz
  EXPECT_EQ(0, got.loop);
  // Codes end at 13, so 14 must be refused without disturbing the code already in use.
  set.flags = 0x1;
  set.freq = 14;
  wave->SetParams(&set);
  EXPECT_EQ(0u, set.flags);  // not a rate code
  EXPECT_EQ(9u, wave->GetRateCode());
  for (tSoundSource* s : {memory, file, wave}) tSoundSource::Release(s, false);
}

}  // namespace
