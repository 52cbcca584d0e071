// The buffered byte writer's stream calls, and the MP4 writer against
// ffprobe and ffmpeg: H.263 with AMR-NB or AMR-WB, AAC access units from
// ffmpeg's encoder over ten minutes, our LC and LD units lasting their own
// samples, and a 5 GiB file of sparse samples.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <opencore-amrnb/interf_enc.h>
#include <vo-amrwbenc/enc_if.h>

#include "engine/codecs/mpegaudio/aacenc/aac_encoder.h"
#include "engine/media/record/byte_writer.h"
#include "engine/media/record/mp4_container.h"
#include "tests/engine/codecs/mpegaudio/aacenc/aac_encoder_fixture.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/video/avi/avi_test_media.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stream in memory that notes its calls.
struct tMemoryStream : tiOutputStream {
  Bytes bytes;
  uint64_t at = 0;
  std::vector<uint32_t> writes;
  uint32_t seeks = 0;
  int Write(const void* data, uint32_t n, uint32_t* written) override {
    if (bytes.size() < at + n) bytes.resize(at + n);
    memcpy(bytes.data() + at, data, n);
    at += n;
    writes.push_back(n);
    *written = n;
    return 0;
  }
  int Seek(int64_t offset, int, uint64_t* position) override {
    at = uint64_t(offset);
    *position = at;
    ++seeks;
    return 0;
  }
  uint64_t Tell() override { return at; }
};

TEST(ByteWriter, BuffersSeeksAndFlushes) {
  tMemoryStream s;
  std::unique_ptr<tByteWriter> w(new tByteWriter);
  w->Open(&s);
  // 65535 bytes: one write when the buffer fills; one more byte stays.
  Bytes block(65535);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  w->PutBuffer(block.data(), block.size());
  EXPECT_EQ(std::vector<uint32_t>({65535}), s.writes);
  w->PutByte(0xAB);
  EXPECT_EQ(1u, s.writes.size());
  EXPECT_EQ(65536u, w->Tell());
  // Back into the buffer, 4 bytes over, forward to the end: nothing moved in
  // the stream until the second seek, which flushes to the furthest byte.
  w->PutBE32(0x01020304);
  w->Seek(65536);
  EXPECT_EQ(65536u, w->Tell());
  EXPECT_EQ(0u, s.seeks);
  w->PutBE32(0xA1B2C3D4);
  w->Seek(65540);
  EXPECT_EQ(1u, s.seeks);
  EXPECT_EQ(std::vector<uint32_t>({65535, 5}), s.writes);
  EXPECT_EQ(65540u, w->Tell());
  EXPECT_EQ(Bytes({0xAB, 0xA1, 0xB2, 0xC3, 0xD4}), Bytes(s.bytes.begin() + 65535, s.bytes.end()));
  // After a stream seek every seek goes to the stream, until FlushAndReset.
  w->PutBE16(0x5566);
  w->Seek(65541);
  EXPECT_EQ(2u, s.seeks);
  w->FlushAndReset();
  w->PutBE64(0x1122334455667788ull);
  w->Seek(65541);
  EXPECT_EQ(2u, s.seeks);
  w->Seek(65549);
  w->Flush();
  EXPECT_EQ(65549u, s.bytes.size());
  EXPECT_EQ(0x11, s.bytes[65541]);
  EXPECT_EQ(0x88, s.bytes[65548]);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), s.bytes.begin()));
  EXPECT_FALSE(w->Failed());
}

std::string Probe(const std::string& path, const std::string& stream, const std::string& entry) {
  std::string out = ShellOutput("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                                " -of default=nw=1:nk=1 '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

tContainerSettings H263Settings(uint32_t audioCodec) {
  tContainerSettings s = {};
  s.videoCodec = kContainerVideoH263;
  s.audioCodec = audioCodec;
  s.frameRate = 100000;
  s.frameRateBase = 10000;
  s.width = 176;
  s.height = 144;
  s.channels = 1;
  s.keyFrameInterval = 10;
  return s;
}

// AMR frames in storage format (table-of-contents byte first) of a tone.
std::vector<Bytes> AmrFrames(bool wide, size_t count, const std::vector<int>& modes) {
  const uint32_t n = wide ? 320 : 160;
  const std::vector<int16_t> pcm = audio_test::SineInt16(440, wide ? 16000 : 8000, n * count, 8000);
  void* state = wide ? E_IF_init() : Encoder_Interface_init(0);
  std::vector<Bytes> frames;
  for (size_t i = 0; i < count; ++i) {
    uint8_t out[64];
    const int mode = modes[i % modes.size()];
    const int bytes = wide ? E_IF_encode(state, mode, pcm.data() + i * n, out, 0)
                           : Encoder_Interface_Encode(state, Mode(mode), pcm.data() + i * n, out, 0);
    frames.emplace_back(out, out + (bytes > 0 ? bytes : 0));
  }
  if (wide) E_IF_exit(state);
  else Encoder_Interface_exit(state);
  return frames;
}

class Mp4Container : public TempFolderFixture {};

TEST_F(Mp4Container, H263WithAmrIsReadAndDecoded) {
  const std::string source = Path("source.avi");
  ASSERT_TRUE(avi_test::MakeFfmpegAvi(source, "-c:v h263 -g 7", ""));
  const std::vector<avi_test::tPacket> packets = avi_test::ProbePackets(source, "v:0");
  const std::vector<Bytes> pictures = avi_test::ReadFrames(source, true);
  ASSERT_EQ(30u, pictures.size());
  ASSERT_EQ(30u, packets.size());
  struct Case {
    const char* name;
    bool wide;
    std::vector<int> modes;
    size_t framesPerPut;
    const char* codec;
    const char* rate;
  };
  const std::vector<Case> cases = {
      {"AMR-NB 12.2", false, {7}, 1, "amr_nb", "8000"},
      {"AMR-NB mixed modes, three frames a put", false, {0, 3, 7, 5, 1}, 3, "amr_nb", "8000"},
      {"AMR-WB 23.85", true, {8}, 1, "amr_wb", "16000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Path("out.3gp");
    const std::vector<Bytes> amr = AmrFrames(c.wide, 150, c.modes);
    std::unique_ptr<tFileOutputStream> stream(tFileOutputStream::Create(out.c_str()));
    ASSERT_TRUE(stream);
    tMp4Container mp4;
    ASSERT_EQ(0, mp4.Init(stream.get(), H263Settings(c.wide ? kContainerAudioAmrWb : kContainerAudioAmrNb)));
    size_t next = 0, keys = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
      ASSERT_EQ(0, mp4.PutVideoFrame(pictures[i].data(), uint32_t(pictures[i].size()), 0.1, packets[i].key));
      keys += packets[i].key;
      // 100 ms of sound: five frames, in puts of framesPerPut (AMR-WB one a put).
      for (size_t f = 0; f < 5;) {
        const size_t take = c.wide ? 1 : std::min<size_t>(c.framesPerPut, 5 - f);
        Bytes put;
        for (size_t k = 0; k < take; ++k) put.insert(put.end(), amr[next + k].begin(), amr[next + k].end());
        ASSERT_EQ(0, mp4.PutAudioFrame(put.data(), uint32_t(put.size()), take * 0.02));
        next += take;
        f += take;
      }
    }
    mp4.Close();
    stream.reset();

    EXPECT_EQ("h263", Probe(out, "v:0", "codec_name"));
    EXPECT_EQ("176", Probe(out, "v:0", "width"));
    EXPECT_EQ("144", Probe(out, "v:0", "height"));
    EXPECT_EQ("30", Probe(out, "v:0", "nb_frames"));
    EXPECT_EQ(c.codec, Probe(out, "a:0", "codec_name"));
    EXPECT_EQ(c.rate, Probe(out, "a:0", "sample_rate"));
    EXPECT_EQ("1", Probe(out, "a:0", "channels"));
    EXPECT_NEAR(3.0, atof(Probe(out, "v:0", "duration").c_str()), 0.1);
    EXPECT_NEAR(3.0, atof(Probe(out, "a:0", "duration").c_str()), 0.1);
    // Sync samples: the key frames written, and only those.
    const std::vector<avi_test::tPacket> video = avi_test::ProbePackets(out, "v:0");
    ASSERT_EQ(30u, video.size());
    for (size_t i = 0; i < video.size(); ++i) {
      EXPECT_EQ(packets[i].key, video[i].key) << i;
      EXPECT_EQ(pictures[i].size(), video[i].size) << i;
    }
    EXPECT_GT(keys, 1u);
    // Each AMR frame its own sample of its own size.
    const std::vector<avi_test::tPacket> audio = avi_test::ProbePackets(out, "a:0");
    ASSERT_EQ(150u, audio.size());
    for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(amr[i].size(), audio[i].size) << i;
    int status = -1;
    EXPECT_EQ("", ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status));
    EXPECT_EQ(0, status);
  }
}

// MPEG-4 Visual frames of ffmpeg's encoder (the stream's configuration
// in the esds): an "mp4v" track that ffmpeg reads and decodes silently.
TEST_F(Mp4Container, Mpeg4VisualIsAnMp4vTrackPlayersDecode) {
  const std::string source = Path("source.avi");
  ASSERT_TRUE(avi_test::MakeFfmpegAvi(source, "-c:v mpeg4 -g 7 -flags +global_header", ""));
  const std::vector<avi_test::tPacket> packets = avi_test::ProbePackets(source, "v:0");
  const std::vector<Bytes> pictures = avi_test::ReadFrames(source, true);
  ASSERT_EQ(30u, pictures.size());
  ASSERT_EQ(30u, packets.size());
  tAviFile avi;
  ASSERT_EQ(0, avi.OpenRead(1, source.c_str(), false));
  tContainerSettings s = H263Settings(0);
  s.videoCodec = kContainerVideoMpeg4;
  // ffmpeg counts its configuration in biSize: the bytes after the header.
  tBitmapInfoHeader picture;
  ASSERT_EQ(0, avi.GetVideoFormat(nullptr, &picture, nullptr, nullptr));
  const Bytes codec = avi.GetVideoCodecBytes();
  avi.Close();
  const size_t length = picture.size - 40;
  ASSERT_GT(length, 0u);
  ASSERT_LE(length, codec.size());
  memcpy(s.videoConfig, codec.data(), length);
  s.videoConfigLength = uint32_t(length);
  const std::string out = Path("out.mp4");
  std::unique_ptr<tFileOutputStream> stream(tFileOutputStream::Create(out.c_str()));
  tMp4Container mp4;
  ASSERT_EQ(0, mp4.Init(stream.get(), s));
  for (size_t i = 0; i < pictures.size(); ++i)
    ASSERT_EQ(0, mp4.PutVideoFrame(pictures[i].data(), uint32_t(pictures[i].size()), 0.1, packets[i].key));
  mp4.Close();
  stream.reset();
  EXPECT_EQ("mpeg4", Probe(out, "v:0", "codec_name"));
  EXPECT_EQ("mp4v", Probe(out, "v:0", "codec_tag_string"));
  EXPECT_EQ("176", Probe(out, "v:0", "width"));
  EXPECT_EQ("30", Probe(out, "v:0", "nb_frames"));
  EXPECT_NEAR(3.0, atof(Probe(out, "v:0", "duration").c_str()), 0.1);
  int status = -1;
  EXPECT_EQ("", ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status));
  EXPECT_EQ(0, status);
  // The same pictures as ffmpeg decodes from the source.
  const std::string a = Path("a.yuv"), b = Path("b.yuv");
  ShellOutput("ffmpeg -nostdin -v error -i '" + source + "' -f rawvideo -pix_fmt yuv420p '" + a + "' 2>&1");
  ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f rawvideo -pix_fmt yuv420p '" + b + "' 2>&1");
  EXPECT_EQ(ShellOutput("cmp '" + a + "' '" + b + "' && echo same"), "same\n");
}

TEST_F(Mp4Container, CodecsWithoutASampleEntryAndPutsWithoutATrack) {
  tMemoryStream s;
  for (uint32_t video : {3u, 4u, 7u}) {
    tContainerSettings settings = H263Settings(0);
    settings.videoCodec = video;
    tMp4Container mp4;
    EXPECT_EQ(-2, mp4.Init(&s, settings)) << video;
  }
  for (uint32_t audio : {1u, 13u, 15u}) {
    tMp4Container mp4;
    EXPECT_EQ(-2, mp4.Init(&s, H263Settings(audio))) << audio;
  }
  // Uncompressed sound has no track: refused, not dropped.
  tContainerSettings pcm = H263Settings(0);
  pcm.samplingRate = 16000;
  EXPECT_EQ(-2, tMp4Container().Init(&s, pcm));
  EXPECT_TRUE(s.bytes.empty());
  tMp4Container mp4;
  ASSERT_EQ(0, mp4.Init(&s, H263Settings(0)));
  EXPECT_EQ(-4, mp4.PutAudioFrame("x", 1, 0.02));
  EXPECT_EQ(0, mp4.PutVideoFrame("x", 1, 0.1, true));
  mp4.Close();
  EXPECT_EQ(-4, mp4.PutVideoFrame("x", 1, 0.1, true));
  // A file closed without a sample: no "mdat", a movie box of "mvhd" alone.
  tMemoryStream empty;
  tMp4Container none;
  ASSERT_EQ(0, none.Init(&empty, H263Settings(kContainerAudioAmrNb)));
  none.Close();
  ASSERT_EQ(20u + 8 + 108, empty.bytes.size());
  EXPECT_EQ(0, memcmp(empty.bytes.data() + 24, "moov", 4));
  EXPECT_EQ(0, memcmp(empty.bytes.data() + 32, "mvhd", 4));
  EXPECT_EQ(2, empty.bytes[28 + 107]);  // next track ID
}

// The boxes of a file: type -> offset of the first of that type, searched
// through the containers.
struct tBoxes {
  const Bytes& b;
  uint32_t Be32(size_t at) const {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  }
  // Offsets of every box of the type, in file order.
  std::vector<size_t> Find(const std::string& type, size_t at = 0, size_t end = 0) const {
    std::vector<size_t> found;
    if (!end) end = b.size();
    while (at + 8 <= end) {
      const size_t size = Be32(at);
      const std::string t(reinterpret_cast<const char*>(b.data() + at + 4), 4);
      if (size < 8 || at + size > end) break;
      if (t == type) found.push_back(at);
      if (t == "moov" || t == "trak" || t == "mdia" || t == "minf" || t == "stbl") {
        for (size_t f : Find(type, at + 8, at + size)) found.push_back(f);
      }
      at += size;
    }
    return found;
  }
};

TEST_F(Mp4Container, SampleTablesOfThePartsEdgeCases) {
  tMemoryStream s;
  tMp4Container mp4;
  ASSERT_EQ(0, mp4.Init(&s, H263Settings(kContainerAudioAmrNb)));
  // Video: durations alternating; frames of one size; key frames 1 and 3.
  const Bytes picture(100, 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(0, mp4.PutVideoFrame(picture.data(), 100, i % 2 ? 0.2 : 0.1, i % 2 == 0));
  // Audio: three type-7 frames of 32 bytes in one put; a type-12 byte counts
  // as a frame of 1 byte; duration 0 counts 20 ms a frame.
  Bytes three(96, 0);
  for (int f = 0; f < 3; ++f) three[32 * f] = 7 << 3 | 4;
  ASSERT_EQ(0, mp4.PutAudioFrame(three.data(), 96, 0.06));
  const uint8_t odd[2] = {12 << 3 | 4, 15 << 3};
  ASSERT_EQ(0, mp4.PutAudioFrame(odd, 2, 0.0));
  mp4.Close();
  const tBoxes boxes{s.bytes};
  // The AMR sample entry's channel count is the fixed 2; the sample size 16.
  const std::string bytes(s.bytes.begin(), s.bytes.end());
  const size_t samr = bytes.find("samr");
  ASSERT_NE(std::string::npos, samr);
  EXPECT_EQ(2, s.bytes[samr + 20] << 8 | s.bytes[samr + 21]);
  EXPECT_EQ(16, s.bytes[samr + 22] << 8 | s.bytes[samr + 23]);
  const std::vector<size_t> stsz = boxes.Find("stsz"), stts = boxes.Find("stts"), stss = boxes.Find("stss"),
                            stsc = boxes.Find("stsc"), tkhd = boxes.Find("tkhd");
  ASSERT_EQ(2u, stsz.size());
  ASSERT_EQ(2u, stts.size());
  ASSERT_EQ(1u, stss.size());
  // Video: one sample size for all (20 bytes), deltas 10000 in one run per change.
  EXPECT_EQ(20u, boxes.Be32(stsz[0]));
  EXPECT_EQ(100u, boxes.Be32(stsz[0] + 12));
  EXPECT_EQ(4u, boxes.Be32(stsz[0] + 16));
  EXPECT_EQ(4u, boxes.Be32(stts[0] + 12));
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(1u, boxes.Be32(stts[0] + 16 + 8 * r));
    EXPECT_EQ(10000u, boxes.Be32(stts[0] + 20 + 8 * r));
  }
  EXPECT_EQ(2u, boxes.Be32(stss[0] + 12));
  EXPECT_EQ(1u, boxes.Be32(stss[0] + 16));
  EXPECT_EQ(3u, boxes.Be32(stss[0] + 20));
  EXPECT_EQ(176u << 16, boxes.Be32(tkhd[0] + 84));
  EXPECT_EQ(144u << 16, boxes.Be32(tkhd[0] + 88));
  // Audio: 5 samples of 32, 32, 32, 1, 1 bytes in 2 chunks; one run of 160 ticks.
  EXPECT_EQ(0u, boxes.Be32(stsz[1] + 12));
  EXPECT_EQ(5u, boxes.Be32(stsz[1] + 16));
  const uint32_t sizes[5] = {32, 32, 32, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sizes[i], boxes.Be32(stsz[1] + 20 + 4 * i));
  EXPECT_EQ(1u, boxes.Be32(stts[1] + 12));
  EXPECT_EQ(5u, boxes.Be32(stts[1] + 16));
  EXPECT_EQ(160u, boxes.Be32(stts[1] + 20));
  EXPECT_EQ(2u, boxes.Be32(stsc[1] + 12));
  EXPECT_EQ(3u, boxes.Be32(stsc[1] + 20));
  EXPECT_EQ(2u, boxes.Be32(stsc[1] + 32));
  // The first sample right after "free" and the "mdat" header.
  const std::vector<size_t> stco = boxes.Find("stco");
  ASSERT_EQ(2u, stco.size());
  EXPECT_EQ(20u + 16, boxes.Be32(stco[0] + 16));
  EXPECT_EQ(8u + 4 * 100 + 98, boxes.Be32(20 + 8));

  // A video track that never had a frame is left out: the audio keeps ID 2.
  tMemoryStream a;
  tMp4Container audioOnly;
  ASSERT_EQ(0, audioOnly.Init(&a, H263Settings(kContainerAudioAmrWb)));
  const Bytes wb(61, 8 << 3 | 4);
  ASSERT_EQ(0, audioOnly.PutAudioFrame(wb.data(), 61, 0.02));
  audioOnly.Close();
  const tBoxes only{a.bytes};
  ASSERT_EQ(1u, only.Find("trak").size());
  const size_t mvhd = only.Find("mvhd")[0], track = only.Find("tkhd")[0];
  EXPECT_EQ(3u, only.Be32(mvhd + 104));
  EXPECT_EQ(2u, only.Be32(track + 20));
}

// ADTS frames from ffmpeg's AAC encoder: the raw access units and the
// AudioSpecificConfig their headers give.
std::vector<Bytes> AdtsUnits(const Bytes& adts, uint8_t config[2]) {
  std::vector<Bytes> units;
  for (size_t at = 0; at + 7 <= adts.size();) {
    const uint8_t* h = adts.data() + at;
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) break;
    const size_t length = size_t(h[3] & 3) << 11 | size_t(h[4]) << 3 | h[5] >> 5;
    const size_t header = (h[1] & 1) ? 7 : 9;
    if (length < header || at + length > adts.size()) break;
    const uint32_t object = uint32_t(h[2] >> 6) + 1, rate = (h[2] >> 2) & 15, channels = (h[2] & 1) << 2 | h[3] >> 6;
    config[0] = uint8_t(object << 3 | rate >> 1);
    config[1] = uint8_t((rate & 1) << 7 | channels << 3);
    units.emplace_back(h + header, h + length);
    at += length;
  }
  return units;
}

TEST_F(Mp4Container, TenMinutesOfAacLastToOneAccessUnit) {
  const std::string adts = Path("tone.aac"), out = Path("aac.mp4");
  int status = -1;
  ShellOutput("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=700:sample_rate=44100:duration=600 -ac 1 "
              "-c:a aac -b:a 48k -f adts '" + adts + "' 2>&1", &status);
  ASSERT_EQ(0, status);
  std::ifstream f(adts, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  tContainerSettings s = {};
  s.audioCodec = kContainerAudioAac;
  s.samplingRate = 44100;
  s.channels = 1;
  s.audioConfigLength = 2;
  const std::vector<Bytes> units = AdtsUnits(bytes, s.audioConfig);
  ASSERT_GT(units.size(), 25000u);
  std::unique_ptr<tFileOutputStream> stream(tFileOutputStream::Create(out.c_str()));
  tMp4Container mp4;
  ASSERT_EQ(0, mp4.Init(stream.get(), s));
  for (const Bytes& u : units) ASSERT_EQ(0, mp4.PutAudioFrame(u.data(), uint32_t(u.size()), 1024.0 / 44100));
  mp4.Close();
  stream.reset();
  EXPECT_EQ("aac", Probe(out, "a:0", "codec_name"));
  EXPECT_EQ("44100", Probe(out, "a:0", "sample_rate"));
  EXPECT_EQ("1", Probe(out, "a:0", "channels"));
  EXPECT_EQ(std::to_string(units.size() * 1024), Probe(out, "a:0", "duration_ts"));
  EXPECT_NEAR(units.size() * 1024 / 44100.0, atof(Probe(out, "a:0", "duration").c_str()), 1024 / 44100.0);
  EXPECT_EQ("", ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status));
  EXPECT_EQ(0, status);
}

// Our AAC encoder's raw units on the tree's test set: each lasts its own
// samples, which the AudioSpecificConfig gives (LD 512 or 480, LC 1024),
// else the settings' frame, else 1024; ffprobe reads the duration back.
TEST_F(Mp4Container, AacUnitsLastTheSamplesTheirConfigGives) {
  struct Case {
    int objectType;
    uint32_t frameLengthFlag;
    int channels;
    uint32_t rate, bitRate;
    const char* profile;
    int32_t samples;
  };
  const Case cases[] = {{23, 0, 2, 48000, 128000, "LD", 512}, {23, 1, 1, 48000, 64000, "LD", 480},
                        {2, 0, 1, 22050, 64000, "LC", 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.samples));
    AacEncConfig config = aacenc_test::Config(c.objectType, c.channels, c.rate, c.bitRate, 0);
    config.frameLengthFlag = c.frameLengthFlag;
    aacenc_test::Encoder enc(config);
    ASSERT_EQ(c.samples, enc.frameLength);
    const std::vector<int16_t> pcm = aacenc_test::Music(c.rate, c.channels, 2.0);
    const std::vector<Bytes> units = enc.EncodeAll(pcm, kAacEncFlagTns | kAacEncFlagMidSide);
    ASSERT_GT(units.size(), 40u);
    tContainerSettings s = {};
    s.audioCodec = kContainerAudioAac;
    s.samplingRate = c.rate;
    s.channels = uint32_t(c.channels);
    const int32_t configBytes = AacEnc_AudioSpecificConfig(enc.block(), s.audioConfig, sizeof s.audioConfig);
    ASSERT_GT(configBytes, 0);
    s.audioConfigLength = uint32_t(configBytes);
    const std::string out = Path("units.mp4");
    std::unique_ptr<tFileOutputStream> stream(tFileOutputStream::Create(out.c_str()));
    ASSERT_TRUE(stream);
    tMp4Container mp4;
    ASSERT_EQ(0, mp4.Init(stream.get(), s));
    for (const Bytes& u : units) ASSERT_EQ(0, mp4.PutAudioFrame(u.data(), uint32_t(u.size()), double(c.samples) / c.rate));
    mp4.Close();
    stream.reset();
    EXPECT_EQ(c.profile, Probe(out, "a:0", "profile"));
    EXPECT_EQ(std::to_string(units.size() * size_t(c.samples)), Probe(out, "a:0", "duration_ts"));
    const double encoded = double(pcm.size() / size_t(c.channels)) / c.rate;
    EXPECT_NEAR(encoded, atof(Probe(out, "a:0", "duration").c_str()), double(c.samples) / c.rate);
  }
  // No config: the settings' frame, else 1024 ticks a unit.
  for (uint32_t frame : {512u, 0u}) {
    tMemoryStream m;
    tContainerSettings s = {};
    s.audioCodec = kContainerAudioAac;
    s.samplingRate = 48000;
    s.channels = 1;
    s.audioFrameSamples = frame;
    tMp4Container mp4;
    ASSERT_EQ(0, mp4.Init(&m, s));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, mp4.PutAudioFrame("unit", 4, 0.0));
    mp4.Close();
    const tBoxes boxes{m.bytes};
    const std::vector<size_t> stts = boxes.Find("stts");
    ASSERT_EQ(1u, stts.size());
    EXPECT_EQ(1u, boxes.Be32(stts[0] + 12));
    EXPECT_EQ(3u, boxes.Be32(stts[0] + 16));
    EXPECT_EQ(frame ? frame : 1024u, boxes.Be32(stts[0] + 20)) << frame;
  }
}

// A file stream whose sample bytes become holes: it seeks over writes while
// told to.
struct tSparseStream : tiOutputStream {
  int fd;
  uint64_t at = 0;
  bool holes = false;
  explicit tSparseStream(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)) {}
  ~tSparseStream() override { close(fd); }
  int Write(const void* data, uint32_t n, uint32_t* written) override {
    if (!holes && pwrite(fd, data, n, off_t(at)) != ssize_t(n)) return -1;
    at += n;
    *written = n;
    return 0;
  }
  int Seek(int64_t offset, int, uint64_t* position) override {
    *position = at = uint64_t(offset);
    return 0;
  }
  uint64_t Tell() override { return at; }
};

TEST_F(Mp4Container, FilesPast4GiBTakeWideOffsetsAndSize) {
  const std::string out = Path("big.3gp");
  tSparseStream stream(out);
  ASSERT_GE(stream.fd, 0);
  tMp4Container mp4;
  ASSERT_EQ(0, mp4.Init(&stream, H263Settings(kContainerAudioAmrNb)));
  const Bytes picture(1 << 20, 0);
  const uint32_t pictures = 5 * 1024 + 7;  // a little over 5 GiB
  const Bytes amr = AmrFrames(false, 1, {7})[0];
  for (uint32_t i = 0; i < pictures; ++i) {
    ASSERT_EQ(0, mp4.PutVideoFrame(picture.data(), uint32_t(picture.size()), 0.1, i % 10 == 0));
    ASSERT_EQ(0, mp4.PutAudioFrame(amr.data(), uint32_t(amr.size()), 0.02));
    stream.holes = i > 0;
  }
  stream.holes = false;
  mp4.Close();
  // "mdat" with a 64-bit size at 20, covering every sample.
  uint8_t head[16];
  ASSERT_EQ(16, pread(stream.fd, head, 16, 20));
  EXPECT_EQ(0, memcmp(head, "\0\0\0\x01mdat", 8));
  uint64_t size = 0;
  for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
  EXPECT_EQ(uint64_t(pictures) * ((1 << 20) + amr.size()) + 16, size);
  EXPECT_EQ(2u, strtoul(ShellOutput("ffprobe -v trace '" + out + "' 2>&1 | grep -c \"type:'co64'\"").c_str(), nullptr, 10));
  EXPECT_EQ(std::to_string(pictures), Probe(out, "v:0", "nb_frames"));
  EXPECT_EQ(std::to_string(pictures), Probe(out, "a:0", "nb_frames"));
  // Every sample found where it is: ffprobe's last packet lies where it was written.
  const std::string last = ShellOutput("ffprobe -v error -select_streams a:0 -show_entries packet=pos -of csv=p=0 '" +
                                       out + "' | tail -1");
  EXPECT_EQ(20 + size - amr.size(), strtoull(last.c_str(), nullptr, 10));
  const std::string count = ShellOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 '" +
                                        out + "' | wc -l");
  EXPECT_EQ(pictures, strtoul(count.c_str(), nullptr, 10));
}

}  // namespace
