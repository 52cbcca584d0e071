// The AVI container of recording conversions: frames of real encoders
// (taken from ffmpeg's files by our reader, with ffprobe's key flags) and
// G.711 or PCM audio written through it; ffprobe and ffmpeg read the result.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/media/record/avi_container.h"
#include "tests/engine/media/video/avi/avi_test_media.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One value of ffprobe's -show_entries for a stream, as text.
std::string Probe(const std::string& path, const std::string& stream, const std::string& entry) {
  std::string out = ShellOutput("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                                " -of default=nw=1:nk=1 '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class AviContainer : public TempFolderFixture {};

TEST_F(AviContainer, PlayersReadWhatItWrites) {
  struct Case {
    const char* name;
    const char* video;  // ffmpeg's encoder of the source frames
    uint32_t videoCodec;
    const char* codecName;
    const char* audio;  // "" for a file without audio
    uint32_t audioCodec;
    const char* audioName;
    uint32_t bytesPerSample;
  };
  const std::vector<Case> cases = {
      {"H.263 and PCM", "-c:v h263 -g 10", kContainerVideoH263, "h263", "-c:a pcm_s16le", 0, "pcm_s16le", 2},
      {"H.263 key interval 1, A-law", "-c:v h263 -g 1", kContainerVideoH263, "h263", "-c:a pcm_alaw", 1, "pcm_alaw", 1},
      {"H.263 key interval 30, µ-law", "-c:v h263 -g 30", kContainerVideoH263, "h263", "-c:a pcm_mulaw", 2, "pcm_mulaw", 1},
      {"H.264 and PCM", "-c:v libx264 -g 10 -bf 0", kContainerVideoH264, "h264", "-c:a pcm_s16le", 0, "pcm_s16le", 2},
      {"VP8 and A-law", "-c:v libvpx -g 10", kContainerVideoVP8, "vp8", "-c:a pcm_alaw", 1, "pcm_alaw", 1},
      {"I420 and PCM", "-c:v rawvideo -pix_fmt yuv420p", kContainerVideoI420, "rawvideo", "-c:a pcm_s16le", 0, "pcm_s16le", 2},
      {"H.263 alone", "-c:v h263 -g 10", kContainerVideoH263, "h263", "", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Path("source.avi"), out = Path("out.avi");
    ASSERT_TRUE(avi_test::MakeFfmpegAvi(source, c.video, *c.audio ? c.audio : "-c:a pcm_s16le"));
    const std::vector<avi_test::tPacket> packets = avi_test::ProbePackets(source, "v:0");
    const std::vector<Bytes> frames = avi_test::ReadFrames(source, true);
    Bytes sound;
    for (const Bytes& chunk : avi_test::ReadFrames(source, false)) sound.insert(sound.end(), chunk.begin(), chunk.end());
    ASSERT_EQ(30u, frames.size());
    ASSERT_EQ(frames.size(), packets.size());

    tContainerSettings s = {};
    s.videoCodec = c.videoCodec;
    s.audioCodec = c.audioCodec;
    s.frameRate = 100000;
    s.frameRateBase = 10000;
    s.width = 176;
    s.height = 144;
    s.samplingRate = *c.audio ? 8000 : 0;
    s.channels = 1;
    s.keyFrameInterval = 10;
    std::unique_ptr<tFileOutputStream> stream(tFileOutputStream::Create(out.c_str()));
    ASSERT_TRUE(stream);
    tAviContainer avi;
    ASSERT_EQ(0, avi.Init(stream.get(), s));
    // 100 ms of sound after each frame.
    const size_t piece = 800 * c.bytesPerSample;
    size_t keys = 0, odd = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(0, avi.PutVideoFrame(frames[i].data(), uint32_t(frames[i].size()), 0.1, packets[i].key));
      keys += packets[i].key;
      odd += frames[i].size() & 1;
      if (*c.audio && (i + 1) * piece <= sound.size()) {
        ASSERT_EQ(0, avi.PutAudioFrame(sound.data() + i * piece, uint32_t(piece), 0.1));
      }
    }
    avi.Close();
    stream.reset();

    EXPECT_EQ(c.codecName, Probe(out, "v:0", "codec_name"));
    EXPECT_EQ("176", Probe(out, "v:0", "width"));
    EXPECT_EQ("144", Probe(out, "v:0", "height"));
    EXPECT_EQ("10/1", Probe(out, "v:0", "r_frame_rate"));
    EXPECT_EQ("30", Probe(out, "v:0", "nb_frames"));
    const double videoSeconds = atof(Probe(out, "v:0", "duration").c_str());
    EXPECT_NEAR(3.0, videoSeconds, 0.001);
    // Flags exactly on the key frames written, and the sizes as given.
    const std::vector<avi_test::tPacket> written = avi_test::ProbePackets(out, "v:0");
    ASSERT_EQ(packets.size(), written.size());
    size_t writtenKeys = 0;
    for (size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(packets[i].key, written[i].key) << i;
      EXPECT_EQ(frames[i].size(), written[i].size) << i;
      writtenKeys += written[i].key;
    }
    EXPECT_EQ(keys, writtenKeys);
    if (*c.audio) {
      EXPECT_EQ(c.audioName, Probe(out, "a:0", "codec_name"));
      EXPECT_EQ("8000", Probe(out, "a:0", "sample_rate"));
      EXPECT_EQ("1", Probe(out, "a:0", "channels"));
      // ffprobe gives no duration for PCM in AVI: the stream's length in
      // samples, and where its last packet ends.
      EXPECT_NEAR(videoSeconds, atof(Probe(out, "a:0", "nb_frames").c_str()) / 8000, 0.1);  // within one frame
      const std::string last = ShellOutput("ffprobe -v error -select_streams a:0 -show_entries packet=pts,duration "
                                           "-of csv=p=0 '" + out + "' | tail -1");
      const double end = (atof(last.c_str()) + atof(last.substr(last.find(',') + 1).c_str())) / 8000;
      EXPECT_NEAR(videoSeconds, end, 0.1);
    } else {
      EXPECT_EQ("", Probe(out, "a", "codec_name"));
    }
    // Decoded whole without a complaint.
    int status = -1;
    EXPECT_EQ("", ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status));
    EXPECT_EQ(0, status);
    if (c.videoCodec == kContainerVideoH263) {
      EXPECT_GT(odd, 0u) << "no odd-sized frame in the table";
    }
  }
}

TEST_F(AviContainer, SettingsWithoutAnAviHandlerAreRefused) {
  tContainerSettings s = {};
  s.frameRate = 150000;
  s.frameRateBase = 10000;
  s.width = 176;
  s.height = 144;
  std::unique_ptr<tFileOutputStream> stream(tFileOutputStream::Create(Path("x.avi").c_str()));
  for (uint32_t codec : {2u, 5u, 99u}) {
    s.videoCodec = codec;
    tAviContainer avi;
    EXPECT_EQ(-1, avi.Init(stream.get(), s)) << codec;
    EXPECT_EQ(-1, avi.PutVideoFrame("x", 1, 0.1, true));
  }
  // The headers of the codecs: G.711 is 8 bits a sample, one byte a block.
  tAviStreamHeader v, a;
  tBitmapInfoHeader b;
  tWaveFormatEx f;
  s.videoCodec = kContainerVideoVP8;
  s.audioCodec = kContainerAudioUlaw;
  s.samplingRate = 8000;
  ASSERT_TRUE(tAviContainer::MakeHeaders(s, &v, &b, &a, &f));
  EXPECT_EQ(0, memcmp(v.fccHandler, "VP80", 4));
  EXPECT_EQ(150000u, v.rate);
  EXPECT_EQ(10000u, v.scale);
  EXPECT_EQ(0x0007, f.formatTag);
  EXPECT_EQ(8, f.bitsPerSample);
  EXPECT_EQ(1, f.blockAlign);
  EXPECT_EQ(8000u, f.avgBytesPerSec);
  EXPECT_EQ(1u, a.sampleSize);
  s.audioCodec = kContainerAudioPcm;
  ASSERT_TRUE(tAviContainer::MakeHeaders(s, &v, &b, &a, &f));
  EXPECT_EQ(0x0001, f.formatTag);
  EXPECT_EQ(16, f.bitsPerSample);
  EXPECT_EQ(2, f.blockAlign);
  EXPECT_EQ(16000u, f.avgBytesPerSec);
}

}  // namespace
