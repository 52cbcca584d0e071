// Sinks of record-sound requests: the request checks and their codes, PCM
// and WAVE files of the user only, callback sinks, and the parameter queries.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/media/record/sound_sink.h"
#include "tests/support/temp_folder.h"

namespace {

using record::tSoundSink;

// Creates sinks from request structs, writes through them and checks what arrives in the file or
// at the callback. Tap is the user object behind the callbacks: TapWrite gathers bytes in it, and
// TapDone counts the finish calls and measures the file at that moment. Load reads a finished file
// back whole, so a sink has to be released before its bytes are compared. The full-disk case runs
// in a child process, which keeps its size limit away from the other tests.
std::vector<uint8_t> Load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Shared by the write and done callbacks through their user pointer. With an empty path TapDone
// leaves sizeAtDone at 0; with a path it records how long the file is when the callback runs.
struct Tap {
  std::vector<uint8_t> bytes;
  int done = 0;
  size_t sizeAtDone = 0;
  std::string path;
};
int32_t TapWrite(void* user, const void* data, uint32_t bytes) {
  Tap* t = static_cast<Tap*>(user);
  t->bytes.insert(t->bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
  // Answers that the whole block was taken, so the sink has no short write to handle.
  return int32_t(bytes);
}
void TapDone(void* user) {
  Tap* t = static_cast<Tap*>(user);
  ++t->done;
  if (!t->path.empty()) t->sizeAtDone = Load(t->path).size();
}

class SoundSinks : public TempFolderFixture {};

TEST_F(SoundSinks, RequestsAreCheckedWithTheirCodes) {
  const std::string file = Path("out.raw");
  Tap tap;
  struct Case {
    const char* name;
    uint32_t flags, kind, rate;
    const char* path;
    bool writer;
    int error;
  };
  // Error 3 marks a request that is malformed in itself, such as a missing flag, callback or valid
  // rate code, while 11 marks a path that cannot be opened. Flags here are 0x1 for the kind, 0x10
  // for the rate code, 0x20 for the path and 0x40 for the callbacks. Rate codes run from 1 to 13,
  // so 0 and 14 test both edges, and the accepted PCM file uses 13.
  const std::vector<Case> cases = {
      {"no kind flag", 0x20, 0, 0, file.c_str(), false, 3},
      {"rate code 0", 0x31, 0, 0, file.c_str(), false, 3},
      {"rate code 14", 0x31, 0, 14, file.c_str(), false, 3},
      {"PCM file without the path flag", 0x1, 0, 0, file.c_str(), false, 3},
      {"WAVE file without the path flag", 0x1, record::kSoundWaveFile, 0, file.c_str(), false, 3},
      {"PCM file with an empty path", 0x21, 0, 0, "", false, 11},
      {"WAVE file with an empty path", 0x21, record::kSoundWaveFile, 0, "", false, 11},
      {"folder that is not there", 0x21, 0, 0, "/nonexistent-folder/x.raw", false, 11},
      {"PCM memory without callbacks", 0x1, 1, 0, nullptr, false, 3},
      {"PCM memory without a writer", 0x41, 1, 0, nullptr, false, 3},
      {"container file without the path flag", 0x1, record::kSoundBinFile, 0, file.c_str(), false, 3},
      {"container file with an empty path", 0x21, record::kSoundBinFile, 0, "", false, 11},
      {"container memory without a writer", 0x41, record::kSoundBinMemory, 0, nullptr, false, 3},
      {"container file", 0x21, record::kSoundBinFile, 0, file.c_str(), false, 0},
      {"container memory", 0x41, record::kSoundBinMemory, 0, nullptr, true, 0},
      {"unknown kind", 0x21, 7, 0, file.c_str(), false, 3},
      {"PCM file", 0x31, 0, 13, file.c_str(), false, 0},
      {"WAVE file", 0x21, record::kSoundWaveFile, 0, file.c_str(), false, 0},
      {"PCM memory", 0x41, 1, 0, nullptr, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsRecordSoundParams p = {};
    p.flags = c.flags;
    p.sinkType = c.kind;
    p.rateCode = c.rate;
    p.path = c.path;
    p.user = &tap;
    p.done = &TapDone;
    p.write = c.writer ? &TapWrite : nullptr;
    // Starts at -1 so that an accepted request must set the code to 0 itself.
    int error = -1;
    tSoundSink* s = tSoundSink::Create(&p, &error);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.error == 0, s != nullptr);
    // A refused request passes null here, so the loop relies on Release accepting it. The false
    // argument asks for no done callback, which the count after the loop confirms.
    tSoundSink::Release(s, false);
  }
  EXPECT_EQ(0, tap.done);
}

TEST_F(SoundSinks, FilesHoldTheSamplesLittleEndianForTheUserOnly) {
  std::vector<int16_t> samples(1200);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 53 - 30000);
  // The expected bytes are built by shifts, low byte first, so the comparison does not depend on
  // the byte order of the host.
  std::vector<uint8_t> le;
  for (int16_t v : samples) le.push_back(uint8_t(v)), le.push_back(uint8_t(uint16_t(v) >> 8));
  for (uint32_t kind : {record::kSoundPcmFile, record::kSoundWaveFile}) {
    SCOPED_TRACE(kind);
    Tap tap;
    tap.path = Path(kind ? "out.wav" : "out.raw");
    tsRecordSoundParams p = {};
    // The callback flag 0x40 is set for a file too: it makes the done callback count although no
    // writer is given.
    p.flags = 0x1 | 0x10 | 0x20 | 0x40;
    p.sinkType = kind;
    p.rateCode = 2;
    p.path = tap.path.c_str();
    p.user = &tap;
    p.done = &TapDone;
    int error = -1;
    tSoundSink* s = tSoundSink::Create(&p, &error);
    ASSERT_NE(nullptr, s);
    // Write counts in samples, while the two calls after it count in bytes: 1000 samples, then 200
    // bytes twice, make 1000 + 100 + 100 = 1200 samples. The three pieces must join in the file
    // without a gap.
    EXPECT_EQ(1000u, s->Write(samples.data(), 1000));
    s->WriteBytes(samples.data() + 1000, 200, false);
    s->WriteRaw(samples.data() + 1100, 200);
    tSoundSink::Release(s, true);
    EXPECT_EQ(1, tap.done);
    const std::vector<uint8_t> bytes = Load(tap.path);
    const size_t header = kind ? 44 : 0;
    EXPECT_EQ(header + le.size(), tap.sizeAtDone);  // finished before the callback
    ASSERT_EQ(header + le.size(), bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data() + header, le.data(), le.size()));
    if (kind) {
      // The size field at offset 40 is little-endian: 0x0960 is 2400, for 1200 samples of two
      // bytes.
      EXPECT_EQ(0, memcmp(bytes.data() + 40, "\x60\x09\0\0", 4));  // 2400 data bytes
    }
    struct stat st;
    ASSERT_EQ(0, stat(tap.path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }
}

// In a child process: 1000 samples into a file limited to 144 bytes.
uint32_t WriteIntoFullFile(uint32_t kind, const std::string& path) {
  // Without this the signal's default action would end the process at the limit; ignored, it lets
  // the write fail with an error that the sink can handle.
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {144, 144};
  setrlimit(RLIMIT_FSIZE, &limit);
  tsRecordSoundParams p = {};
  p.flags = 0x1 | 0x20;
  p.sinkType = kind;
  p.path = path.c_str();
  int error = -1;
  tSoundSink* s = tSoundSink::Create(&p, &error);
  if (!s) return 0;
  const std::vector<int16_t> samples(1000, 7);
  const uint32_t written = s->Write(samples.data(), 1000);
  // Released before the child exits, so that the parent finds a finished file with its header in
  // place.
  tSoundSink::Release(s, false);
  return written;
}

// A file that cannot grow (the size limit stands in for a full disk): the
// write answers the samples that went in, and the WAVE header counts them.
TEST_F(SoundSinks, AWriteThatFailsAnswersTheSamplesWritten) {
  for (uint32_t kind : {record::kSoundPcmFile, record::kSoundWaveFile}) {
    SCOPED_TRACE(kind);
    const std::string path = Path(kind ? "full.wav" : "full.raw");
    // Of the 144 bytes the WAVE header takes 44, which leaves 100 bytes or 50 samples; the raw
    // file has room for 144 / 2 = 72.
    const uint32_t fits = kind ? 50 : 72;
    // The statement runs in a child process, so the limit and the ignored signal end with it. The
    // count comes back as an exit code, 0 for a match and 2 otherwise, and the file stays behind
    // for the checks below.
    EXPECT_EXIT(exit(WriteIntoFullFile(kind, path) == fits ? 0 : 2), testing::ExitedWithCode(0), "");
    const std::vector<uint8_t> bytes = Load(path);
    ASSERT_EQ(144u, bytes.size());
    if (kind) {
      EXPECT_EQ(0, memcmp(bytes.data() + 40, "\x64\0\0\0", 4));  // 100 data bytes
    }
  }
}

TEST_F(SoundSinks, CallbackSinksAndParameterQueries) {
  Tap tap;
  tsRecordSoundParams p = {};
  p.flags = 0x1 | 0x40;
  p.sinkType = record::kSoundPcmMemory;
  p.user = &tap;
  p.done = &TapDone;
  p.write = &TapWrite;
  int error = -1;
  tSoundSink* s = tSoundSink::Create(&p, &error);
  ASSERT_NE(nullptr, s);
  const int16_t samples[3] = {1, -2, 3};
  EXPECT_EQ(3u, s->Write(samples, 3));
  s->WriteBytes("xyz", 3, false);
  s->WriteRaw("ab", 2);
  // Three samples give six bytes, compared as they lie in memory, followed by the five characters:
  // 11 bytes in the order of the calls.
  std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(samples), reinterpret_cast<const uint8_t*>(samples) + 6);
  for (char c : std::string("xyzab")) expected.push_back(uint8_t(c));
  EXPECT_EQ(expected, tap.bytes);

  tsRecordSoundParams got = {};
  // Asks for everything; the answer keeps the flags of what this sink holds. 0x51 is kind, rate
  // code and callbacks, and the path flag 0x20 is gone because there is no file.
  got.flags = 0xFF;
  EXPECT_EQ(0, s->GetParams(&got));
  EXPECT_EQ(0x51u, got.flags);
  EXPECT_EQ(record::kSoundPcmMemory, got.sinkType);
  // The request carried no rate flag, so this is the default code.
  EXPECT_EQ(4u, got.rateCode);
  EXPECT_EQ(&tap, got.user);
  EXPECT_EQ(&TapDone, got.done);
  EXPECT_EQ(&TapWrite, got.write);
  got.flags = 0xFF;
  EXPECT_EQ(0, s->SetParams(&got));
  // Cleared flags mean that the sink took over none of the offered changes.
  EXPECT_EQ(0u, got.flags);
  tSoundSink::Release(s, false);
  EXPECT_EQ(0, tap.done);
}

}  // namespace
