// The AVI container of recording conversions: frames of real encoders
// (taken from ffmpeg's files by our reader, with ffprobe's key flags or INTRA pictures) and
// G.711 or PCM audio written through it; ffprobe and ffmpeg read the result.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media/record/avi_container.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/vcodec/codec_harness.h"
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

// The key flags of the video chunks ("00dc", "00db") in the file's idx1 list.
std::vector<bool> IndexKeys(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<bool> keys;
  const size_t list = file.rfind("idx1");
  if (list == std::string::npos || list + 8 > file.size()) return keys;
  uint32_t size;
  memcpy(&size, file.data() + list + 4, 4);
  for (size_t at = list + 8; at + 16 <= file.size() && at + 16 <= list + 8 + size; at += 16) {
    uint32_t flags;
    memcpy(&flags, file.data() + at + 4, 4);
    if (file.compare(at, 4, "00dc") == 0 || file.compare(at, 4, "00db") == 0) keys.push_back(flags & 0x10);
  }
  return keys;
}

// Which pictures ffprobe decodes as INTRA, in order. ffprobe marks every
// H.263 packet of an AVI file a key frame whatever its index says, so for
// H.263 the picture types stand for its packet flags.
std::vector<bool> IntraPictures(const std::string& path) {
  const std::string out = ShellOutput("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" +
                                      path + "'");
  std::vector<bool> intra;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) intra.push_back(line[0] == 'I');
  return intra;
}

struct tStreamCase {
  const char* name;
  uint32_t videoCodec;
  const char* codecName;
  bool audio;
  uint32_t audioCodec;
  const char* audioName;
  uint32_t bytesPerSample;
};

// Writes 30 frames at 10 frames/s (each followed by 100 ms of sound when the
// case has audio) and checks what ffprobe and ffmpeg make of the file.
void WriteAndProbe(const std::string& out, const tStreamCase& c, const std::vector<Bytes>& frames,
                   const std::vector<bool>& keys, const Bytes& sound) {
  ASSERT_EQ(30u, frames.size());
  ASSERT_EQ(frames.size(), keys.size());
  tContainerSettings s = {};
  s.videoCodec = c.videoCodec;
  s.audioCodec = c.audioCodec;
  s.frameRate = 100000;
  s.frameRateBase = 10000;
  s.width = 176;
  s.height = 144;
  s.samplingRate = c.audio ? 8000 : 0;
  s.channels = 1;
  s.keyFrameInterval = 10;
  std::unique_ptr<tFileOutputStream> stream(tFileOutputStream::Create(out.c_str()));
  ASSERT_TRUE(stream);
  tAviContainer avi;
  ASSERT_EQ(0, avi.Init(stream.get(), s));
  const size_t piece = 800 * c.bytesPerSample;
  size_t keyCount = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(0, avi.PutVideoFrame(frames[i].data(), uint32_t(frames[i].size()), 0.1, keys[i]));
    keyCount += keys[i];
    if (c.audio && (i + 1) * piece <= sound.size()) {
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
  ASSERT_EQ(frames.size(), written.size());
  size_t writtenKeys = 0;
  const bool h263 = c.videoCodec == kContainerVideoH263;
  if (h263) EXPECT_EQ(keys, IntraPictures(out));
  EXPECT_EQ(keys, IndexKeys(out));
  for (size_t i = 0; i < written.size(); ++i) {
    if (!h263) EXPECT_EQ(keys[i], written[i].key) << i;
    EXPECT_EQ(frames[i].size(), written[i].size) << i;
    writtenKeys += written[i].key;
  }
  if (!h263) EXPECT_EQ(keyCount, writtenKeys);
  if (c.audio) {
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
  // mediainfo, a reader of its own, finds the same codec, size, frame count
  // and rate.
  const char* const formats[][2] = {{"h263", "H.263"}, {"h264", "AVC"}, {"vp8", "VP8"}, {"rawvideo", "YUV"}};
  std::string format;
  for (const auto& f : formats)
    if (Probe(out, "v:0", "codec_name") == f[0]) format = f[1];
  ASSERT_FALSE(format.empty()) << c.codecName;
  const std::string rate = Probe(out, "v:0", "r_frame_rate");
  char mediaRate[32];
  snprintf(mediaRate, sizeof mediaRate, "%.3f", atof(rate.c_str()) / atof(rate.substr(rate.find('/') + 1).c_str()));
  std::string info = ShellOutput("mediainfo --Inform='Video;%Format%|%Width%|%Height%|%FrameCount%|%FrameRate%' '" +
                                 out + "'");
  while (!info.empty() && info.back() == '\n') info.pop_back();
  EXPECT_EQ(format + "|" + Probe(out, "v:0", "width") + "|" + Probe(out, "v:0", "height") + "|" +
                Probe(out, "v:0", "nb_frames") + "|" + mediaRate,
            info);
  // Decoded whole without a complaint.
  int status = -1;
  EXPECT_EQ("", ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status));
  EXPECT_EQ(0, status);
}

class AviContainer : public TempFolderFixture {};

// Frames of ffmpeg's encoders, read from its files by our reader, with its
// key flags; the sound of the same files.
TEST_F(AviContainer, PlayersReadWhatItWrites) {
  struct Case {
    tStreamCase stream;
    const char* video;  // ffmpeg's encoder of the source frames
    const char* audio;
  };
  const std::vector<Case> cases = {
      {{"H.263 and PCM", kContainerVideoH263, "h263", true, 0, "pcm_s16le", 2}, "-c:v h263 -g 10", "-c:a pcm_s16le"},
      {{"H.263 key interval 1, A-law", kContainerVideoH263, "h263", true, 1, "pcm_alaw", 1}, "-c:v h263 -g 1",
       "-c:a pcm_alaw"},
      {{"H.263 key interval 30, µ-law", kContainerVideoH263, "h263", true, 2, "pcm_mulaw", 1}, "-c:v h263 -g 30",
       "-c:a pcm_mulaw"},
      {{"H.264 and PCM", kContainerVideoH264, "h264", true, 0, "pcm_s16le", 2}, "-c:v libx264 -g 10 -bf 0",
       "-c:a pcm_s16le"},
      {{"VP8 and A-law", kContainerVideoVP8, "vp8", true, 1, "pcm_alaw", 1}, "-c:v libvpx -g 10", "-c:a pcm_alaw"},
      {{"I420 and PCM", kContainerVideoI420, "rawvideo", true, 0, "pcm_s16le", 2}, "-c:v rawvideo -pix_fmt yuv420p",
       "-c:a pcm_s16le"},
      {{"H.263 alone", kContainerVideoH263, "h263", false, 0, "", 0}, "-c:v h263 -g 10", "-c:a pcm_s16le"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream.name);
    const std::string source = Path("source.avi");
    ASSERT_TRUE(avi_test::MakeFfmpegAvi(source, c.video, c.audio));
    std::vector<bool> keys;
    for (const avi_test::tPacket& p : avi_test::ProbePackets(source, "v:0")) keys.push_back(p.key);
    if (c.stream.videoCodec == kContainerVideoH263) keys = IntraPictures(source);
    const std::vector<Bytes> frames = avi_test::ReadFrames(source, true);
    size_t odd = 0;
    for (const Bytes& f : frames) odd += f.size() & 1;
    Bytes sound;
    for (const Bytes& chunk : avi_test::ReadFrames(source, false)) sound.insert(sound.end(), chunk.begin(), chunk.end());
    WriteAndProbe(Path("out.avi"), c.stream, frames, keys, sound);
    if (c.stream.videoCodec == kContainerVideoH263) {
      EXPECT_GT(odd, 0u) << "no odd-sized frame in the table";
    }
  }
}

// Frames of the framework's own encoders on its test pattern, with the key
// flags they report; a tone as PCM.
TEST_F(AviContainer, FrameworkEncodersOnATestPattern) {
  struct Case {
    tStreamCase stream;
    const NORVAN_VC_SCodecDescriptor* encoder;  // null: uncompressed I420
    uint32_t gop;
  };
  const std::vector<Case> cases = {
      {{"H.263 key interval 10", kContainerVideoH263, "h263", true, 0, "pcm_s16le", 2},
       NORVAN_VC_GetH263Rfc2190EncoderDescriptor(), 10},
      {{"H.263 key interval 1", kContainerVideoH263, "h263", true, 0, "pcm_s16le", 2},
       NORVAN_VC_GetH263Rfc2190EncoderDescriptor(), 1},
      {{"H.264 key interval 30", kContainerVideoH264, "h264", true, 0, "pcm_s16le", 2}, NORVAN_VC_GetH264EncoderDescriptor(),
       30},
      {{"VP8", kContainerVideoVP8, "vp8", true, 0, "pcm_s16le", 2}, NORVAN_VC_GetVP8EncoderDescriptor(), 10},
      {{"I420", kContainerVideoI420, "rawvideo", true, 0, "pcm_s16le", 2}, nullptr, 1},
  };
  const std::vector<int16_t> tone = audio_test::SineInt16(440, 8000, 24000, 10000);
  const Bytes sound(reinterpret_cast<const uint8_t*>(tone.data()), reinterpret_cast<const uint8_t*>(tone.data() + tone.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream.name);
    std::vector<Bytes> frames;
    std::vector<bool> keys;
    if (c.encoder) {
      EncoderSetup setup;
      setup.width = 176;
      setup.height = 144;
      setup.frameRate = 10;
      setup.gop = c.gop;
      setup.bitRate = 200000;
      TestEncoder encoder(c.encoder, setup);
      ASSERT_EQ(NORVAN_VC_OK, encoder.opened);
      for (int i = 0; i < 30; ++i) {
        I420Frame picture = MakeTestFrame(176, 144, i);
        frames.push_back(encoder.Encode(picture, uint32_t(i * 9000)));
        ASSERT_FALSE(frames.back().empty()) << i;
        keys.push_back(encoder.LastKey());
        // H.263 places its INTRA pictures at the interval alone.
        if (c.stream.videoCodec == kContainerVideoH263) EXPECT_EQ(i % c.gop == 0, keys.back()) << i;
      }
    } else {
      for (int i = 0; i < 30; ++i) {
        I420Frame picture = MakeTestFrame(176, 144, i);
        Bytes f(picture.y.begin(), picture.y.end());
        f.insert(f.end(), picture.u.begin(), picture.u.end());
        f.insert(f.end(), picture.v.begin(), picture.v.end());
        frames.push_back(f);
        keys.push_back(true);
      }
    }
    WriteAndProbe(Path("out.avi"), c.stream, frames, keys, sound);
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
