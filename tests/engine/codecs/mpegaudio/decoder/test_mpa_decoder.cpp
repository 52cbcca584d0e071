// Our decoder against ffmpeg's decode of the same streams: ffmpeg's two
// layer II encoders, our encoder, and the test writer's layer I and II
// frames (free format, CRC, padding); input in pieces of any size; loss of
// synchronisation. The mpeg-filterbank test set codes and decodes exactly as
// our prototype; with a standard set installed the decode comes within
// 70 dB of ffmpeg's.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_encoder.h"
#include "tests/engine/codecs/mpegaudio/decoder/mpa_test_writer.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace mpa_test;

struct Source {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  size_t piece = 0;  // largest hand-over per call; 0: as much as asked
};

int ReadSource(uint8_t* destination, int maxBytes, void* user) {
  auto* s = static_cast<Source*>(user);
  size_t n = std::min<size_t>(static_cast<size_t>(maxBytes), s->bytes->size() - s->at);
  if (s->piece) n = std::min(n, s->piece);
  std::memcpy(destination, s->bytes->data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

// Our decode of a whole stream as interleaved stereo; the pieces the input
// comes in and the output count per call are the caller's.
std::vector<int16_t> Decode(const std::vector<uint8_t>& stream, size_t piece = 0, uint32_t count = 4096,
                            MpaDecInfo* lastInfo = nullptr, std::vector<int>* continuity = nullptr,
                            const CodecTableSet* layer3 = nullptr, const CodecTableSet* filterbank = nullptr) {
  std::vector<uint8_t> state(MpaDec_GetStateSize());
  Source source{&stream, 0, piece};
  MpaDec_Init(state.data(), ReadSource, nullptr, &source, filterbank, layer3);
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(2 * count);
  for (int idle = 0; idle < 3;) {
    MpaDecInfo info{};
    const uint32_t n = MpaDec_DecodeFrame(state.data(), buffer.data(), count, &info);
    out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
    if (lastInfo && info.layer) *lastInfo = info;
    if (continuity && n) continuity->push_back(info.continuity);
    idle = (n == 0 && source.at == stream.size()) ? idle + 1 : 0;
  }
  return out;
}

std::vector<uint8_t> OurLayer2(const std::vector<int16_t>& pcm, int rate, int kbps, int channels,
                               const CodecTableSet* filterbank = nullptr) {
  std::vector<uint8_t> block(Mp2Enc_GetStateSize()), out;
  EXPECT_GT(Mp2Enc_Init(block.data(), static_cast<uint16_t>(rate), static_cast<uint16_t>(kbps),
                        static_cast<uint16_t>(channels), filterbank),
            0);
  for (size_t at = 0; at + 1152 * channels <= pcm.size(); at += 1152 * channels) {
    int32_t length = 0;
    const uint8_t* f = Mp2Enc_EncodeFrame(block.data(), pcm.data() + at, pcm.data() + at + 1, static_cast<uint16_t>(channels), &length);
    out.insert(out.end(), f, f + length);
  }
  return out;
}

// SNR of ours against ffmpeg's decode, with the better of the two
// alignments within 1200 samples.
double SnrAgainst(const std::vector<int16_t>& ffmpeg, const std::vector<int16_t>& ours, int channels, int rate) {
  const int a = BestLag(ffmpeg, ours, channels, 1200), b = BestLag(ours, ffmpeg, channels, 1200);
  const double forward = Measure(ffmpeg, ours, channels, a, rate).snr;
  const double backward = Measure(ours, ffmpeg, channels, b, rate).snr;
  return std::max(forward, backward);
}

class MpaDecoderTest : public TempFolderFixture {
 protected:
  // ffmpeg's decode of a stream file to stereo, compared with ours; also
  // ours fed one byte per callback with odd output counts.
  void CheckAgainstFfmpeg(const std::vector<uint8_t>& stream, int rate, const std::string& what, double minSnr = 35,
                          const std::vector<uint8_t>* forFfmpeg = nullptr) {
    SCOPED_TRACE(what);
    const int channels = ((stream[3] >> 6) & 3) == 3 ? 1 : 2;
    const std::vector<uint8_t>& theirInput = forFfmpeg ? *forFfmpeg : stream;
    ASSERT_TRUE(WriteBytes(Path("s.mpa"), theirInput.data(), theirInput.size()));
    std::string err;
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f mp3 -i " + Path("s.mpa") + " -f s16le " + Path("f.raw"), &err), 0) << err;
    const std::vector<int16_t> theirs = ReadPcm(Path("f.raw"));
    std::vector<int16_t> ours = Decode(stream, 0, 4096, nullptr, nullptr, layer3_, filterbank_);
    ASSERT_GT(ours.size(), 0u);
    const std::vector<int16_t> ourChannels = channels == 2 ? ours : Channel(ours, 2, 0);
    EXPECT_NEAR(static_cast<double>(ourChannels.size()), static_cast<double>(theirs.size()), 2 * 1152 * channels);
    const double snr = SnrAgainst(theirs, ourChannels, channels, rate);
    std::printf("%-52s ours against ffmpeg: %6.2f dB\n", what.c_str(), snr);
    EXPECT_GE(snr, minSnr);
    EXPECT_EQ(Decode(stream, 1, 333, nullptr, nullptr, layer3_, filterbank_), ours) << "one byte per callback";
  }
  // ffmpeg's `encoder` on a one-second sweep, muxed as `muxing` into `file`
  // (ffmpeg's options after the bit rate), checked with CheckAgainstFfmpeg.
  void CheckFfmpegEncoder(const char* encoder, int rate, int channels, int kbps, const std::string& muxing,
                          const std::string& file, double minSnr = 35) {
    const std::vector<int16_t> pcm = MakeSignal(Signal::kSweep, rate, channels, rate);
    ASSERT_TRUE(WriteBytes(Path("in.raw"), pcm.data(), pcm.size() * 2));
    std::string err;
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f s16le -ar " + std::to_string(rate) + " -ac " +
                             std::to_string(channels) + " -i " + Path("in.raw") + " -c:a " + encoder + " -b:a " +
                             std::to_string(kbps) + "k " + muxing + " " + Path(file),
                         &err),
              0)
        << err;
    CheckAgainstFfmpeg(ReadBytes(Path(file)), rate,
                       std::string(encoder) + " " + std::to_string(rate) + " Hz " + std::to_string(channels) + " ch " +
                           std::to_string(kbps) + " kbit/s",
                       minSnr);
  }
  // ffmpeg's two layer II encoders at several rates and modes.
  void CheckFfmpegLayer2Encoders(double minSnr) {
    struct Case {
      const char* encoder;
      int rate, channels, kbps;
    };
    const Case cases[] = {{"mp2", 16000, 1, 64},      {"mp2", 22050, 2, 96},  {"mp2", 24000, 1, 48},
                          {"mp2", 32000, 2, 128},     {"mp2", 44100, 2, 192}, {"mp2", 48000, 2, 256},
                          {"mp2", 48000, 1, 64},      {"mp2fixed", 44100, 2, 128}, {"mp2fixed", 16000, 1, 64},
                          {"mp2fixed", 48000, 2, 384}};
    for (const Case& c : cases) {
      CheckFfmpegEncoder(c.encoder, c.rate, c.channels, c.kbps, "-f mp2", "e.mp2", minSnr);
    }
  }
  // The test writer's layer I and II frames: free format, CRC, padding.
  void CheckWritersFrames(double minSnr) {
    struct Case {
      const char* what;
      WriterOptions options;
      int sameAsKbps;  // free format: the bit rate of frames of that length
    };
    const Case cases[] = {
        {"layer I 44.1 kHz stereo 192, padding", {1, 44100, 2, 192, 0, false}, 0},
        {"layer I 48 kHz mono 128, CRC", {1, 48000, 1, 128, 0, true}, 0},
        {"layer I 32 kHz stereo free format (576 bytes)", {1, 32000, 2, 0, 576, false}, 384},
        {"layer II 44.1 kHz stereo 256, padding, CRC", {2, 44100, 2, 256, 0, true}, 0},
        {"layer II 48 kHz stereo free format (1152 bytes)", {2, 48000, 2, 0, 1152, false}, 384},
        {"layer II 32 kHz stereo free format (1440 bytes), CRC", {2, 32000, 2, 0, 1440, true}, 320},
        {"layer II 22.05 kHz mono 64, padding, CRC", {2, 22050, 1, 64, 0, true}, 0},
        {"layer II 32 kHz stereo 64 (low-rate table)", {2, 32000, 2, 64, 0, false}, 0},
    };
    for (const Case& c : cases) {
      const WriterOptions& o = c.options;
      MpaTestWriter writer(o);
      const std::vector<int16_t> pcm = MakeSignal(Signal::kSweep, o.rate, o.channels, 40 * 1152);
      std::vector<uint8_t> stream;
      for (size_t at = 0; at < pcm.size(); at += 1152 * o.channels) writer.Encode(pcm.data() + at, &stream);
      if (o.kbps && o.rate == 44100) {
        EXPECT_GT(writer.padded(), 0) << c.what;
      }
      if (o.kbps == 0) {
        // ffmpeg reads no free format: it gets the same frames with the bit
        // rate whose frames have that length.
        std::vector<uint8_t> fixed = stream;
        const int index = MpaTable_BitrateIndex(1, o.layer, c.sameAsKbps);
        for (size_t at = 0; at + 4 <= fixed.size(); at += static_cast<size_t>(o.freeBytes)) {
          ASSERT_EQ(fixed[at], 0xFF);
          fixed[at + 2] = static_cast<uint8_t>((fixed[at + 2] & 0x0F) | index << 4);
        }
        CheckAgainstFfmpeg(stream, o.rate, c.what, minSnr, &fixed);
      } else {
        CheckAgainstFfmpeg(stream, o.rate, c.what, minSnr);
      }
    }
  }
  const CodecTableSet* layer3_ = nullptr;  // layer III streams: the installed set
  const CodecTableSet* filterbank_ = nullptr;  // the decoder's windows: ours when null
};

// Needs the standard layer III tables (the tree's set is a generated test
// set, which ffmpeg's streams do not follow) and the standard's window (our
// prototype keeps us about 54 dB from ffmpeg's decode).
TEST_F(MpaDecoderTest, FfmpegsLayer3EncodersDecodeLikeFfmpeg) {
  layer3_ = CodecTables_Find("mpeg-layer3");
  filterbank_ = CodecTables_Find("mpeg-filterbank");
  if (!layer3_ || !filterbank_) {
    GTEST_SKIP() << "no standard " << (layer3_ ? "mpeg-filterbank" : "mpeg-layer3")
                 << " set installed (the tree's sets are generated test sets)";
  }
  struct Case {
    const char* encoder;
    int rate, channels, kbps;
  };
  const Case cases[] = {{"libmp3lame", 22050, 1, 64}, {"libmp3lame", 44100, 2, 128}, {"libmp3lame", 8000, 1, 16},
                        {"libshine", 44100, 2, 128},  {"libshine", 22050, 1, 64},   {"libshine", 16000, 1, 32}};
  for (const Case& c : cases) {
    CheckFfmpegEncoder(c.encoder, c.rate, c.channels, c.kbps, "-write_xing 0 -id3v2_version 0 -f mp3", "e.mp3", 60);
  }
}

TEST_F(MpaDecoderTest, FfmpegsLayer2EncodersDecodeLikeFfmpeg) { CheckFfmpegLayer2Encoders(35); }

TEST_F(MpaDecoderTest, OurLayer2StreamsIncludingJointStereoDecodeLikeFfmpeg) {
  struct Case {
    int rate, channels, kbps;
  };
  const Case cases[] = {{16000, 1, 64}, {16000, 2, 16}, {44100, 2, 128}, {48000, 2, 112}, {32000, 2, 96}, {24000, 2, 96}};
  for (const Case& c : cases) {
    const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, c.rate, c.channels, c.rate);
    CheckAgainstFfmpeg(OurLayer2(pcm, c.rate, c.kbps, c.channels), c.rate,
                       "ours " + std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch " +
                           std::to_string(c.kbps) + " kbit/s");
  }
}

TEST_F(MpaDecoderTest, WritersLayer1And2FramesWithFreeFormatCrcAndPaddingDecodeLikeFfmpeg) { CheckWritersFrames(35); }

// Needs the standard's windows: the tree's mpeg-filterbank set is our own
// prototype, from which ffmpeg's decode stays about 54 dB away.
TEST_F(MpaDecoderTest, Layer1And2DecodeWithinSeventyDbOfFfmpegWithTheStandardWindow) {
  filterbank_ = CodecTables_Find("mpeg-filterbank");
  if (!filterbank_) {
    GTEST_SKIP() << "no standard mpeg-filterbank set installed (the tree's set is a generated test set)";
  }
  CheckFfmpegLayer2Encoders(70);
  CheckWritersFrames(70);
  const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, 48000, 2, 48000);
  CheckAgainstFfmpeg(OurLayer2(pcm, 48000, 192, 2, filterbank_), 48000, "ours 48000 Hz 2 ch 192 kbit/s, standard C", 70);
}

// The tree's mpeg-filterbank set holds our prototype: encoder and decoder
// given it produce what they produce without a set, byte for byte.
TEST_F(MpaDecoderTest, TheFilterbankTestSetCodesAndDecodesAsOurPrototype) {
  const CodecTableSet* set = TestCodecTables("mpeg-filterbank");
  ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg-filterbank");
  struct Case {
    int rate, channels, kbps;
  };
  for (const Case& c : {Case{16000, 1, 64}, Case{48000, 2, 192}, Case{44100, 2, 128}}) {
    SCOPED_TRACE(c.rate);
    const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, c.rate, c.channels, c.rate);
    const std::vector<uint8_t> stream = OurLayer2(pcm, c.rate, c.kbps, c.channels);
    ASSERT_GT(stream.size(), 1000u);
    EXPECT_EQ(OurLayer2(pcm, c.rate, c.kbps, c.channels, set), stream);
    const std::vector<int16_t> decoded = Decode(stream);
    ASSERT_GT(decoded.size(), 0u);
    EXPECT_EQ(Decode(stream, 0, 4096, nullptr, nullptr, nullptr, set), decoded);
  }
}

TEST_F(MpaDecoderTest, MonoComesOutOnBothSidesAndOutputCountsCarryOver) {
  const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, 16000, 1, 10 * 1152);
  const std::vector<uint8_t> stream = OurLayer2(pcm, 16000, 64, 1);
  MpaDecInfo info{};
  const std::vector<int16_t> whole = Decode(stream, 0, 4096, &info);
  ASSERT_EQ(whole.size(), 2u * 10 * 1152);
  for (size_t i = 0; i < whole.size(); i += 2) ASSERT_EQ(whole[i], whole[i + 1]) << i;
  EXPECT_EQ(info.layer, 2);
  EXPECT_EQ(info.sample_rate, 16000);
  EXPECT_EQ(info.bitrate, 64);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.samples_per_frame, 1152);
  // 100 frames per call: the rest of each frame waits for the next call.
  EXPECT_EQ(Decode(stream, 7, 100), whole);
}

TEST_F(MpaDecoderTest, GarbageBetweenFramesSilencesTheNextFrameOnly) {
  const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, 48000, 2, 8 * 1152);
  const std::vector<uint8_t> clean = OurLayer2(pcm, 48000, 192, 2);  // 576-byte frames
  std::vector<uint8_t> broken(clean.begin(), clean.begin() + 3 * 576);
  const uint8_t garbage[] = {0x12, 0xFF, 0xE0, 0x00, 0x55, 0xFF, 0xFF, 0x01, 0x02};
  broken.insert(broken.end(), std::begin(garbage), std::end(garbage));
  broken.insert(broken.end(), clean.begin() + 3 * 576, clean.end());
  std::vector<int> continuity;
  const std::vector<int16_t> a = Decode(clean);
  const std::vector<int16_t> b = Decode(broken, 0, 1152, nullptr, &continuity);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(continuity, (std::vector<int>{1, 1, 1, 0, 1, 1, 1, 1}));
  // Frames 0-2 as before; frame 3 fades from the history into silence; from
  // frame 5 on (the history refilled) as before.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 3 * 2304, b.begin()));
  double energy = 0;
  for (size_t i = 3 * 2304 + 2 * 600; i < 4 * 2304; ++i) energy += std::fabs(b[i]);
  EXPECT_EQ(energy, 0.0);
  EXPECT_TRUE(std::equal(a.begin() + 5 * 2304, a.end(), b.begin() + 5 * 2304));
}

TEST_F(MpaDecoderTest, FramesWithHeadersThatAreNotValidArePassedOver) {
  const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, 48000, 2, 5 * 1152);
  const std::vector<uint8_t> clean = OurLayer2(pcm, 48000, 192, 2);  // 576-byte frames, FF FD A4 ..
  ASSERT_EQ(clean.size(), 5u * 576);
  struct Case {
    const char* what;
    uint8_t byte1, byte2;  // replaced header bytes 1 and 2
  };
  const Case cases[] = {
      {"bit-rate index 15", 0xFD, 0xF4},        {"sampling index 3", 0xFD, 0xAC},
      {"MPEG-2.5 layer II", 0xE5, 0xA4},        {"reserved version", 0xED, 0xA4},
      {"reserved layer", 0xF9, 0xA4},
  };
  const std::vector<int16_t> whole = Decode(clean);
  ASSERT_EQ(whole.size(), 2u * 5 * 1152);
  for (const Case& c : cases) {
    std::vector<uint8_t> stream = clean;
    ASSERT_EQ(stream[1], 0xFD);
    ASSERT_EQ(stream[2], 0xA4);
    stream[1] = c.byte1;
    stream[2] = c.byte2;
    MpaDecInfo info{};
    const std::vector<int16_t> out = Decode(stream, 0, 4096, &info);
    // The first frame is skipped byte by byte; the next header is taken
    // without muting (there was none before it).
    ASSERT_EQ(out.size(), 2u * 4 * 1152) << c.what;
    EXPECT_EQ(info.bitrate, 192) << c.what;
  }
}

TEST_F(MpaDecoderTest, BeforeAnyHeaderInfoSaysLayerZero) {
  const std::vector<uint8_t> junk(3000, 0x00);
  std::vector<uint8_t> state(MpaDec_GetStateSize());
  Source source{&junk};
  MpaDec_Init(state.data(), ReadSource, nullptr, &source);
  MpaDecInfo info{};
  info.sample_rate = 77;
  int16_t out[64];
  EXPECT_EQ(MpaDec_DecodeFrame(state.data(), out, 32, &info), 0u);
  EXPECT_EQ(info.layer, 0);
  EXPECT_EQ(info.sample_rate, 77);
}

}  // namespace
