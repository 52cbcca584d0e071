// AVI files: our reader takes ffmpeg's files frame for frame; the writer's
// layout byte by byte; damaged headers refused without a read outside the
// file; files cut short played to their cut; looping, the end of the data
// and frames too large for the caller.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/media/video/avi/avi_file.h"
#include "tests/engine/media/video/avi/avi_test_media.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Set32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}
std::string Id(const Bytes& b, size_t at) { return std::string(reinterpret_cast<const char*>(b.data() + at), 4); }

struct tMemoryWriter : tiByteWriter {
  Bytes bytes;
  uint64_t at = 0;
  int Write(const void* data, uint32_t n, uint32_t* written) override {
    if (bytes.size() < at + n) bytes.resize(at + n);
    memcpy(bytes.data() + at, data, n);
    at += n;
    *written = n;
    return 0;
  }
  int Seek(uint64_t position) override {
    at = position;
    return 0;
  }
  uint64_t Tell() override { return at; }
};

tAviStreamHeader VideoHeader(const char* handler, uint32_t w, uint32_t h) {
  tAviStreamHeader s = {};
  memcpy(s.fccType, "vids", 4);
  memcpy(s.fccHandler, handler, 4);
  s.scale = 10000;
  s.rate = 150000;
  s.suggestedBufferSize = w * h * 3;
  s.quality = 0xFFFFFFFFu;
  s.right = int16_t(w);
  s.bottom = int16_t(h);
  return s;
}
tBitmapInfoHeader Picture(const char* handler, uint32_t w, uint32_t h) {
  tBitmapInfoHeader b = {};
  b.size = 40;
  b.width = int32_t(w);
  b.height = int32_t(h);
  b.planes = 1;
  b.bitCount = 24;
  memcpy(&b.compression, handler, 4);
  b.sizeImage = w * h * 3;
  return b;
}
tAviStreamHeader AudioHeader() {
  tAviStreamHeader s = {};
  memcpy(s.fccType, "auds", 4);
  s.scale = 1;
  s.rate = 8000;
  s.suggestedBufferSize = 160;
  s.quality = 0xFFFFFFFFu;
  s.sampleSize = 2;
  return s;
}
tWaveFormatEx Pcm() { return tWaveFormatEx{1, 1, 8000, 16000, 2, 16, 0}; }

// A file of both streams: 7 video frames of sizes 10, 11, ... with the
// audio chunk of 320 bytes after each; key frames by an interval of 3.
Bytes WriteSample(bool audio = true, uint32_t interval = 3) {
  tMemoryWriter w;
  tAviFile f;
  EXPECT_EQ(0, f.AddVideoStream(VideoHeader("H263", 176, 144), Picture("H263", 176, 144), nullptr, 0));
  if (audio) {
    EXPECT_EQ(0, f.AddAudioStream(AudioHeader(), Pcm()));
  }
  EXPECT_EQ(0, f.BeginWrite(&w));
  f.SetKeyFrameInterval(interval);
  for (uint32_t i = 0; i < 7; ++i) {
    const Bytes frame(10 + i, uint8_t(i + 1));
    EXPECT_EQ(0, f.WriteVideoFrame(frame.data(), uint32_t(frame.size())));
    if (audio) {
      const Bytes pcm(320, uint8_t(0x80 + i));
      EXPECT_EQ(0, f.WriteAudioFrame(pcm.data(), uint32_t(pcm.size())));
    }
  }
  EXPECT_EQ(0, f.Close());
  return w.bytes;
}

class AviFile : public TempFolderFixture {
 protected:
  std::string Save(const Bytes& b, const std::string& name = "t.avi") {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    return path;
  }
};

// Files ffmpeg writes, one a codec; `cut`: also cut short in the cut test.
struct tFfmpegFile {
  const char* name;
  const char* video;
  const char* audio;
  bool cut;
};
const tFfmpegFile kFfmpegFiles[] = {
    {"mjpeg", "-c:v mjpeg -pix_fmt yuvj420p", "-c:a pcm_s16le", true},
    {"yuy2", "-c:v rawvideo -pix_fmt yuyv422", "-c:a pcm_s16le", false},
    {"i420", "-c:v rawvideo -pix_fmt yuv420p", "-c:a pcm_alaw", true},
    {"rgb24", "-c:v rawvideo -pix_fmt bgr24", "", true},
    {"h264", "-c:v libx264 -g 10 -bf 0", "-c:a pcm_mulaw", true},
    {"h263", "-c:v h263 -g 5", "-c:a pcm_s16le", true},
    {"vp8", "-c:v libvpx -g 10", "-c:a pcm_s16le", true},
    {"h264 with metadata", "-c:v libx264 -g 10", "-c:a pcm_s16le -metadata title=Parlavo -metadata artist=Test",
     false},
};

TEST_F(AviFile, FfmpegFilesAreReadFrameForFrame) {
  for (const tFfmpegFile& c : kFfmpegFiles) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".avi");
    ASSERT_TRUE(avi_test::MakeFfmpegAvi(path, c.video, c.audio));
    const std::vector<avi_test::tPacket> probed = avi_test::ProbePackets(path, "v:0");
    const std::vector<Bytes> frames = avi_test::ReadFrames(path, true);
    ASSERT_EQ(30u, probed.size());
    ASSERT_EQ(probed.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(probed[i].size, frames[i].size()) << i;
    if (*c.audio) {
      const std::vector<avi_test::tPacket> audio = avi_test::ProbePackets(path, "a:0");
      const std::vector<Bytes> chunks = avi_test::ReadFrames(path, false);
      ASSERT_EQ(audio.size(), chunks.size());
      for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(audio[i].size, chunks[i].size()) << i;
    }
    tAviFile f;
    ASSERT_EQ(0, f.OpenRead(1, path.c_str(), false));
    tAviStreamHeader s;
    tBitmapInfoHeader b;
    uint8_t config[64];
    uint32_t length = 0;
    ASSERT_EQ(0, f.GetVideoFormat(&s, &b, config, &length));
    EXPECT_EQ(176, b.width);
    EXPECT_EQ(144, abs(b.height));  // RGB rows may run top-down
    EXPECT_EQ(30u, s.length);
    tWaveFormatEx w;
    EXPECT_EQ(*c.audio ? 0 : -1, f.GetAudioFormat(&w));
    if (*c.audio) {
      EXPECT_EQ(8000u, w.samplesPerSec);
    }
  }
}

// ffmpeg writes OpenDML only past 1 GB: a "LIST" "odml" in the header list and
// the frames past the first RIFF in a "RIFF" "AVIX". One such file, in the
// test's folder, which goes with it on every path.
TEST_F(AviFile, FfmpegOpenDmlFileIsReadPastTheFirstRiff) {
  const std::string path = Path("big.avi");
  int status = -1;
  const std::string made = ShellOutput("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 "
                                       "-frames:v 800 -c:v rawvideo -pix_fmt yuv420p '" + path + "' 2>&1",
                                       &status);
  ASSERT_EQ(0, status) << made;
  std::ifstream in(path, std::ios::binary);
  auto chunk = [&in](uint64_t at) {
    Bytes b(12, 0);
    in.seekg(std::streamoff(at));
    in.read(reinterpret_cast<char*>(b.data()), 12);
    return b;
  };
  // The odml list inside hdrl; the AVIX RIFF with its movi right after the first RIFF.
  const Bytes riff = chunk(0);
  ASSERT_EQ("RIFF", Id(riff, 0));
  bool odml = false;
  for (uint64_t at = 24, end = 20 + Le32(chunk(12), 4); at + 12 <= end && !odml;) {
    const Bytes c = chunk(at);
    odml = Id(c, 0) == "LIST" && Id(c, 8) == "odml";
    at += 8 + Le32(c, 4) + (Le32(c, 4) & 1);
  }
  EXPECT_TRUE(odml);
  const uint64_t riffEnd = 8 + uint64_t(Le32(riff, 4));
  const Bytes avix = chunk(riffEnd + (riffEnd & 1));
  ASSERT_EQ("RIFF", Id(avix, 0));
  ASSERT_EQ("AVIX", Id(avix, 8));
  ASSERT_EQ("movi", Id(chunk(riffEnd + (riffEnd & 1) + 12), 8));

  // ffprobe's packets with where their data lies; ours in order, byte for byte.
  const std::string out = ShellOutput("ffprobe -v error -select_streams v:0 -show_entries packet=size,pos "
                                      "-of csv=p=0 '" + path + "'");
  std::vector<std::pair<uint32_t, uint64_t>> probed;  // size, position
  for (size_t at = 0; at < out.size();) {
    const size_t comma = out.find(',', at), line = out.find('\n', at);
    if (comma == std::string::npos) break;
    probed.emplace_back(uint32_t(strtoul(out.c_str() + at, nullptr, 10)), strtoull(out.c_str() + comma + 1, nullptr, 10));
    at = line == std::string::npos ? out.size() : line + 1;
  }
  ASSERT_EQ(800u, probed.size());
  ASSERT_GT(probed.back().second, riffEnd);  // the last frames lie in the AVIX part
  tAviFile f;
  ASSERT_EQ(0, f.OpenRead(1, path.c_str(), false));
  Bytes frame(4 << 20), expected;
  size_t count = 0, afterFirstRiff = 0;
  for (;; ++count) {
    uint32_t size = uint32_t(frame.size());
    const int r = f.ReadVideoFrame(frame.data(), &size);
    if (r != 0) {
      EXPECT_EQ(-2, r);
      break;
    }
    if (count >= probed.size()) continue;
    SCOPED_TRACE(count);
    ASSERT_EQ(probed[count].first, size);
    expected.resize(size);
    in.seekg(std::streamoff(probed[count].second));
    in.read(reinterpret_cast<char*>(expected.data()), size);
    // ffprobe's position is the chunk's or its data's.
    if (memcmp(expected.data(), "00dc", 4) == 0 || memcmp(expected.data(), "00db", 4) == 0) {
      in.seekg(std::streamoff(probed[count].second + 8));
      in.read(reinterpret_cast<char*>(expected.data()), size);
    }
    ASSERT_TRUE(in.good());
    ASSERT_EQ(0, memcmp(expected.data(), frame.data(), size));
    afterFirstRiff += probed[count].second > riffEnd;
  }
  EXPECT_EQ(probed.size(), count);
  EXPECT_GT(afterFirstRiff, 0u);
  // With loop on the first frame follows the last AVIX frame.
  f.SetLoop(true);
  uint32_t size = uint32_t(frame.size());
  ASSERT_EQ(0, f.ReadVideoFrame(frame.data(), &size));
  EXPECT_EQ(probed[0].first, size);
  EXPECT_EQ(1u, f.GetFramesRead());
  f.Close();
  in.close();
  EXPECT_EQ(0, unlink(path.c_str()));
}

// Our file with RIFF parts appended after it: AVIX movi lists are read in
// order, a cut-short last part as far as it goes, other RIFFs not at all.
TEST_F(AviFile, AvixPartsAfterTheFirstRiff) {
  auto part = [](const char* kind, const std::vector<uint32_t>& sizes, bool movi = true) {
    Bytes list = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'm', 'o', 'v', 'i'};
    if (!movi) memcpy(list.data() + 8, "junk", 4);
    for (uint32_t size : sizes) {
      Bytes c = {'0', '0', 'd', 'c', 0, 0, 0, 0};
      Set32(&c, 4, size);
      c.resize(8 + size + (size & 1), uint8_t(size));
      list.insert(list.end(), c.begin(), c.end());
    }
    Set32(&list, 4, uint32_t(list.size() - 8));
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(riff.data() + 8, kind, 4);
    riff.insert(riff.end(), list.begin(), list.end());
    Set32(&riff, 4, uint32_t(riff.size() - 8));
    return riff;
  };
  struct Case {
    const char* name;
    std::vector<Bytes> parts;
    size_t cut;  // bytes taken off the end
    std::vector<uint32_t> after;  // sizes of the frames after our 7
  };
  const std::vector<Case> cases = {
      {"two AVIX parts", {part("AVIX", {21, 22}), part("AVIX", {23})}, 0, {21, 22, 23}},
      {"an AVIX without movi is passed over", {part("AVIX", {21}, false), part("AVIX", {24})}, 0, {24}},
      {"another RIFF ends the data", {part("AVIY", {21}), part("AVIX", {22})}, 0, {}},
      {"the last part cut short in its second frame", {part("AVIX", {21, 40})}, 20, {21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = WriteSample(false);
    for (const Bytes& p : c.parts) b.insert(b.end(), p.begin(), p.end());
    b.resize(b.size() - c.cut);
    const std::string path = Save(b);
    const std::vector<Bytes> frames = avi_test::ReadFrames(path, true);
    ASSERT_EQ(7 + c.after.size(), frames.size());
    for (size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(Bytes(c.after[i], uint8_t(c.after[i])), frames[7 + i]);
    // Looping goes back to the first RIFF's movi.
    tAviFile f;
    ASSERT_EQ(0, f.OpenRead(1, path.c_str(), true));
    uint8_t buffer[64];
    for (size_t i = 0; i <= frames.size(); ++i) {
      uint32_t size = sizeof buffer;
      ASSERT_EQ(0, f.ReadVideoFrame(buffer, &size));
      EXPECT_EQ(frames[i % frames.size()].size(), size) << i;
    }
  }
}

TEST_F(AviFile, WriterLayout) {
  const Bytes b = WriteSample();
  struct Field {
    size_t at;
    const char* id;
    uint32_t value;  // the word after the id
  };
  const std::vector<Field> layout = {
      {0, "RIFF", uint32_t(b.size() - 8)},
      {12, "LIST", 346},    // the header list from offset 20
      {24, "avih", 56},
      {88, "LIST", 142},    // video strl first
      {100, "strh", 56},
      {164, "strf", 40},
      {212, "strn", 18},
      {238, "LIST", 120},   // then the audio strl
      {314, "strf", 18},
      {340, "strn", 18},
      {366, "JUNK", 1662},
      {2036, "LIST", 0},    // the movi size, checked below
      {2048, "00dc", 10},
      {2066, "01wb", 320},
  };
  for (const Field& f : layout) {
    SCOPED_TRACE(f.id);
    EXPECT_EQ(f.id, Id(b, f.at)) << f.at;
    if (f.value) {
      EXPECT_EQ(f.value, Le32(b, f.at + 4)) << f.at;
    }
  }
  EXPECT_EQ("hdrl", Id(b, 20));
  EXPECT_EQ("strl", Id(b, 96));
  EXPECT_EQ("vids", Id(b, 108));
  EXPECT_EQ("auds", Id(b, 258));
  EXPECT_EQ("movi", Id(b, 2044));
  EXPECT_EQ(0, memcmp(b.data() + 220, "BRTP Video Stream", 18));
  EXPECT_EQ(0x10910u, Le32(b, 32 + 12));  // two streams: interleaved
  EXPECT_EQ(7u, Le32(b, 32 + 16));         // dwTotalFrames
  EXPECT_EQ(2u, Le32(b, 32 + 24));         // dwStreams
  EXPECT_EQ(66666u, Le32(b, 32));          // 15 frames/s
  EXPECT_EQ(7u, Le32(b, 108 + 32));        // video dwLength
  EXPECT_EQ(7u * 160, Le32(b, 258 + 32));  // audio dwLength in blocks of 2 bytes
  // movi from its identifier to the index; the index after it.
  const uint32_t moviSize = Le32(b, 2040);
  const size_t idx = 2044 + moviSize;
  ASSERT_EQ("idx1", Id(b, idx));
  ASSERT_EQ(14u * 16, Le32(b, idx + 4));
  EXPECT_EQ(b.size(), idx + 8 + 14 * 16);
  // Entries: offsets from "movi", sizes without the pad byte, key frames 0, 3, 6.
  size_t chunk = 2048;
  for (uint32_t i = 0; i < 14; ++i) {
    const size_t e = idx + 8 + 16 * i;
    const bool video = i % 2 == 0;
    const uint32_t size = video ? 10 + i / 2 : 320;
    SCOPED_TRACE(i);
    EXPECT_EQ(video ? "00dc" : "01wb", Id(b, e));
    EXPECT_EQ(video && (i / 2) % 3 == 0 ? 0x10u : 0u, Le32(b, e + 4));
    EXPECT_EQ(chunk - 2044, Le32(b, e + 8));
    EXPECT_EQ(size, Le32(b, e + 12));
    EXPECT_EQ(size, Le32(b, chunk + 4));
    if (size & 1) {
      EXPECT_EQ(0, b[chunk + 8 + size]);  // the pad byte
    }
    chunk += 8 + size + (size & 1);
  }
  // Video alone: one strl, "movi" still at 2036, "00dc" chunks; interval 1 marks every frame.
  const Bytes v = WriteSample(false, 1);
  EXPECT_EQ(0x10810u, Le32(v, 32 + 12));
  EXPECT_EQ(1u, Le32(v, 32 + 24));
  EXPECT_EQ("movi", Id(v, 2044));
  const size_t vidx = 2044 + Le32(v, 2040);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(0x10u, Le32(v, vidx + 8 + 16 * i + 4));
}

TEST_F(AviFile, AHeaderListPast2008BytesIsRefused) {
  tMemoryWriter w;
  tAviFile f;
  const Bytes config(1800, 7);
  ASSERT_EQ(0, f.AddVideoStream(VideoHeader("H264", 64, 64), Picture("H264", 64, 64), config.data(), 1800));
  ASSERT_EQ(0, f.AddAudioStream(AudioHeader(), Pcm()));
  EXPECT_EQ(-1, f.BeginWrite(&w));
  EXPECT_TRUE(w.bytes.empty());
  EXPECT_EQ(-1, f.WriteVideoFrame("x", 1));
  f.Close();
  // A smaller one goes into "strd" and still leaves "movi" at 2036.
  ASSERT_EQ(0, f.AddVideoStream(VideoHeader("H264", 64, 64), Picture("H264", 64, 64), config.data(), 100));
  ASSERT_EQ(0, f.BeginWrite(&w));
  ASSERT_EQ(0, f.WriteVideoFrame("x", 1));
  f.Close();
  EXPECT_EQ("strd", Id(w.bytes, 212));
  EXPECT_EQ("movi", Id(w.bytes, 2044));
  const std::string path = Save(w.bytes);
  tAviFile r;
  ASSERT_EQ(0, r.OpenRead(1, path.c_str(), false));
  uint8_t got[64];
  uint32_t length = 0;
  ASSERT_EQ(0, r.GetVideoFormat(nullptr, nullptr, got, &length));
  EXPECT_EQ(64u, length);
  EXPECT_EQ(7, got[63]);
}

TEST_F(AviFile, DamagedFilesAreRefused) {
  const Bytes good = WriteSample();
  struct Case {
    const char* name;
    std::function<void(Bytes*)> damage;
  };
  const std::vector<Case> cases = {
      {"must use index", [](Bytes* b) { Set32(b, 32 + 12, 0x10930); }},
      {"video length 0", [](Bytes* b) { Set32(b, 108 + 32, 0); }},
      {"not AVI", [](Bytes* b) { memcpy(b->data() + 8, "WAVE", 4); }},
      {"no hdrl", [](Bytes* b) { memcpy(b->data() + 20, "hdrm", 4); }},
      {"avih shorter than its header", [](Bytes* b) { Set32(b, 28, 40); }},
      {"avih past the header list", [](Bytes* b) { Set32(b, 28, 100000); }},
      {"strh shorter than its header", [](Bytes* b) { Set32(b, 104, 20); }},
      {"strh past its list", [](Bytes* b) { Set32(b, 104, 0x7FFFFFF0); }},
      {"strf of 30 bytes", [](Bytes* b) { Set32(b, 168, 30); }},
      {"biSize above the chunk", [](Bytes* b) { Set32(b, 172, 41); }},
      {"biSize below 40", [](Bytes* b) { Set32(b, 172, 8); }},
      {"audio strf of 8 bytes", [](Bytes* b) { Set32(b, 318, 8); }},
      {"more streams than lists", [](Bytes* b) { Set32(b, 32 + 24, 5); }},
      {"a strl list past the header list", [](Bytes* b) { Set32(b, 92, 5000); }},
      {"a header list past the file", [](Bytes* b) { Set32(b, 16, 0x7FFFFFF0); }},
      {"a LIST of another kind before movi", [](Bytes* b) { memcpy(b->data() + 366, "LISTxxxxjunk", 4); memcpy(b->data() + 374, "abcd", 4); }},
      {"no movi", [](Bytes* b) { memcpy(b->data() + 2044, "mova", 4); }},
      {"truncated in the headers", [](Bytes* b) { b->resize(300); }},
      {"truncated before movi", [](Bytes* b) { b->resize(2040); }},
      {"empty", [](Bytes* b) { b->clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    c.damage(&b);
    const std::string path = Save(b);
    tAviFile f;
    EXPECT_EQ(-1, f.OpenRead(1, path.c_str(), false));
    // A failed reader is closed before it opens again.
    EXPECT_EQ(-1, f.OpenRead(1, path.c_str(), false));
    f.Close();
  }
  // A third plain chunk before movi: two JUNK chunks are passed over, three refuse.
  Bytes three = good;
  Set32(&three, 370, 1662 - 16);  // JUNK shrinks by 16: room for two more of 0 bytes
  memcpy(three.data() + 2020, "JUNK\0\0\0\0JUNK\0\0\0\0", 16);
  EXPECT_EQ(-1, tAviFile().OpenRead(1, Save(three).c_str(), false));
  Bytes two = good;
  Set32(&two, 370, 1662 - 8);
  memcpy(two.data() + 2028, "JUNK\0\0\0\0", 8);
  tAviFile f;
  EXPECT_EQ(0, f.OpenRead(1, Save(two).c_str(), false));
  // An odml list where the JUNK was is passed over.
  Bytes odml = good;
  memcpy(odml.data() + 366, "LIST", 4);
  memcpy(odml.data() + 374, "odmldmlh", 8);
  Set32(&odml, 382, 1662 - 12);
  EXPECT_EQ(7u, avi_test::ReadFrames(Save(odml), true).size());
  EXPECT_EQ(7u, avi_test::ReadFrames(Save(good), false).size());
}

// A file cut anywhere in its data (a download or a copy cut short): the
// frames wholly before the cut come out as the whole file's, then the end.
// ffprobe's packet positions of the whole file say which frames are whole.
TEST_F(AviFile, CutFilesPlayToTheirCut) {
  for (const tFfmpegFile& c : kFfmpegFiles) {
    if (!c.cut) continue;
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".avi");
    ASSERT_TRUE(avi_test::MakeFfmpegAvi(path, c.video, c.audio));
    std::ifstream in(path, std::ios::binary);
    const Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<Bytes> frames = avi_test::ReadFrames(path, true);
    // Where each video frame's bytes end, by ffprobe.
    std::vector<uint64_t> ends;
    const std::string out = ShellOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of "
                                        "csv=p=0 '" + path + "'");
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(at, end - at);
      at = end + 1;
      const size_t comma = line.find(',');
      if (comma != std::string::npos)
        ends.push_back(strtoull(line.c_str() + comma + 1, nullptr, 10) + strtoull(line.c_str(), nullptr, 10));
    }
    ASSERT_EQ(30u, frames.size());
    ASSERT_EQ(frames.size(), ends.size());
    // 15 cuts from the first chunk to the last frame's last byte: through
    // chunk headers, frame data and the index.
    size_t movi = 0;
    for (size_t i = 12; i + 12 <= whole.size() && !movi; ++i)
      if (Id(whole, i) == "LIST" && Id(whole, i + 8) == "movi") movi = i + 12;
    ASSERT_GT(movi, 0u);
    std::vector<uint64_t> cuts;
    for (int k = 0; k < 13; ++k) cuts.push_back(movi + (ends.back() - movi) * uint64_t(k) / 13 + uint64_t(k % 3) * 5);
    cuts.push_back(ends[29] - 1);  // the last frame short by one byte: 29 of 30
    cuts.push_back(ends[29] + 9);  // into the index
    for (uint64_t cut : cuts) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const std::string cutPath = Save(Bytes(whole.begin(), whole.begin() + long(cut)), "cut.avi");
      size_t expected = 0;
      while (expected < ends.size() && ends[expected] <= cut) ++expected;
      const std::vector<Bytes> got = avi_test::ReadFrames(cutPath, true);
      ASSERT_EQ(expected, got.size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(frames[i], got[i]) << "frame " << i;
      // The end comes at the cut, and with loop on the first frame again.
      tAviFile f;
      ASSERT_EQ(0, f.OpenRead(1, cutPath.c_str(), true));
      Bytes buffer(4 << 20);
      for (size_t i = 0; i <= expected; ++i) {
        uint32_t size = uint32_t(buffer.size());
        ASSERT_EQ(expected ? 0 : -2, f.ReadVideoFrame(buffer.data(), &size)) << i;
        if (expected) ASSERT_EQ(frames[i % expected], Bytes(buffer.begin(), buffer.begin() + size)) << i;
      }
    }
  }
}

// Header chunks longer than their records: the reader follows their size words.
TEST_F(AviFile, LongerHeaderChunksAreFollowed) {
  const Bytes good = WriteSample();
  struct Case {
    const char* name;
    size_t sizeAt;  // the chunk's size word
    std::vector<size_t> lists;  // size words of the lists around it
  };
  const std::vector<Case> cases = {
      {"avih of 64 bytes", 28, {16}},
      {"video strh of 64 bytes", 104, {16, 92}},
      {"audio strh of 64 bytes", 254, {16, 242}},
      {"video strf of 48 bytes", 168, {16, 92}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    const size_t end = c.sizeAt + 4 + Le32(b, c.sizeAt);
    b.insert(b.begin() + long(end), 8, uint8_t(0xEE));
    Set32(&b, c.sizeAt, Le32(b, c.sizeAt) + 8);
    for (size_t list : c.lists) Set32(&b, list, Le32(b, list) + 8);
    Set32(&b, 4, Le32(b, 4) + 8);
    const std::string path = Save(b);
    const std::vector<Bytes> video = avi_test::ReadFrames(path, true), audio = avi_test::ReadFrames(path, false);
    ASSERT_EQ(7u, video.size());
    ASSERT_EQ(7u, audio.size());
    for (uint32_t i = 0; i < 7; ++i) {
      EXPECT_EQ(Bytes(10 + i, uint8_t(i + 1)), video[i]);
      EXPECT_EQ(Bytes(320, uint8_t(0x80 + i)), audio[i]);
    }
    tAviFile f;
    ASSERT_EQ(0, f.OpenRead(1, path.c_str(), false));
    uint8_t config[64];
    uint32_t length = 99;
    ASSERT_EQ(0, f.GetVideoFormat(nullptr, nullptr, config, &length));
    EXPECT_EQ(c.sizeAt == 168 ? 8u : 0u, length);  // the bytes after the picture header
  }
}

TEST_F(AviFile, LoopEndAndFramesTooLarge) {
  const std::string path = Save(WriteSample());
  uint8_t buffer[64];
  tAviFile f;
  ASSERT_EQ(0, f.OpenRead(1, path.c_str(), false));
  uint32_t size = sizeof buffer;
  EXPECT_EQ(-1, f.ReadAudioFrame(buffer, &size));  // the reader reads video
  EXPECT_EQ(0u, size);
  // Frame 0 of 10 bytes; frame 1 (11 bytes) too large for 5: passed over.
  size = sizeof buffer;
  ASSERT_EQ(0, f.ReadVideoFrame(buffer, &size));
  EXPECT_EQ(10u, size);
  EXPECT_EQ(1, buffer[0]);
  size = 5;
  EXPECT_EQ(-1, f.ReadVideoFrame(buffer, &size));
  EXPECT_EQ(0u, size);
  for (uint32_t i = 2; i < 7; ++i) {
    size = sizeof buffer;
    ASSERT_EQ(0, f.ReadVideoFrame(buffer, &size));
    EXPECT_EQ(10 + i, size);
  }
  size = sizeof buffer;
  EXPECT_EQ(-2, f.ReadVideoFrame(buffer, &size));
  EXPECT_EQ(0u, size);
  // With loop on the first frame follows the last.
  f.SetLoop(true);
  size = sizeof buffer;
  ASSERT_EQ(0, f.ReadVideoFrame(buffer, &size));
  EXPECT_EQ(10u, size);
  EXPECT_EQ(1u, f.GetFramesRead());
  f.Close();
  // A movi without a chunk of the wanted stream: a pass that finds nothing ends it.
  Bytes b = WriteSample();
  for (size_t at = 2048; at + 8 <= 2044 + Le32(b, 2040); at += 8 + Le32(b, at + 4) + (Le32(b, at + 4) & 1))
    if (Id(b, at) == "00dc") memcpy(b.data() + at, "02dc", 4);
  const std::string none = Save(b, "none.avi");
  ASSERT_EQ(0, f.OpenRead(1, none.c_str(), true));
  size = sizeof buffer;
  EXPECT_EQ(-2, f.ReadVideoFrame(buffer, &size));
  EXPECT_EQ(0u, size);
}

}  // namespace
