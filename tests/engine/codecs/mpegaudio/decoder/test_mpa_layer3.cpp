// Layer III decoding on the mpeg-layer3 test set: the test writer's tones
// at MPEG-1, MPEG-2 and MPEG-2.5 rates with the bit reservoir, long and
// switched short blocks, middle/side stereo; without the set layer III
// frames are passed over; the layer I all-ones code and big values that
// reach past their part2_3 data.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder_state.h"
#include "tests/engine/codecs/mpegaudio/decoder/layer3_test_writer.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_input.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"
#include "tests/support/codec_test_tables.h"

namespace {

using namespace mpa_test;

struct HookLog {
  int shortGranules = 0;
  int granules = 0;
  int64_t channelEnergy[2] = {0, 0};
};

struct Decoded {
  std::vector<int16_t> pcm;  // interleaved stereo
  MpaDecInfo info{};
  HookLog hook;
};

struct HookedSource {
  ByteSource source;
  HookLog* log;
};

int ReadHooked(uint8_t* destination, int maxBytes, void* user) {
  return ReadByteSource(destination, maxBytes, &static_cast<HookedSource*>(user)->source);
}

void LogSpectrum(int32_t* spectrum, int isShort, int channel, void* user) {
  HookLog* log = static_cast<HookedSource*>(user)->log;
  ++log->granules;
  log->shortGranules += isShort;
  for (int i = 0; i < 576; ++i) log->channelEnergy[channel & 1] += spectrum[i] != 0;
}

Decoded Decode(const std::vector<uint8_t>& stream, const CodecTableSet* layer3) {
  Decoded d;
  std::vector<uint8_t> state(MpaDec_GetStateSize());
  HookedSource source{{&stream, 0}, &d.hook};
  MpaDec_Init(state.data(), ReadHooked, LogSpectrum, &source, nullptr, layer3);
  std::vector<int16_t> buffer(2 * 4096);
  for (int idle = 0; idle < 3;) {
    MpaDecInfo info{};
    const uint32_t n = MpaDec_DecodeFrame(state.data(), buffer.data(), 4096, &info);
    d.pcm.insert(d.pcm.end(), buffer.begin(), buffer.begin() + 2 * n);
    if (info.layer) d.info = info;
    idle = (n == 0 && source.source.at == stream.size()) ? idle + 1 : 0;
  }
  return d;
}

std::vector<int16_t> Tone(int rate, int channels, int n, double f0, double f1) {
  std::vector<int16_t> pcm(static_cast<size_t>(n) * channels);
  for (int i = 0; i < n; ++i)
    for (int ch = 0; ch < channels; ++ch) {
      const double f = ch ? f1 : f0;
      // Silence first, so the reservoir fills before the tone needs it.
      const double a = i < n / 4 ? 0.0 : 0.3;
      pcm[static_cast<size_t>(i) * channels + ch] = static_cast<int16_t>(std::lround(a * 32767 * std::sin(2 * M_PI * f * i / rate)));
    }
  return pcm;
}

// One channel of an interleaved stereo decode.
std::vector<int16_t> Channel(const std::vector<int16_t>& stereo, int ch) {
  std::vector<int16_t> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + ch];
  return out;
}

std::vector<int16_t> Channel(const std::vector<int16_t>& pcm, int channels, int ch) {
  std::vector<int16_t> out(pcm.size() / channels);
  for (size_t i = 0; i < out.size(); ++i) out[i] = pcm[i * channels + ch];
  return out;
}

double ChannelSnr(const std::vector<int16_t>& input, int channels, int ch, const std::vector<int16_t>& decoded, int rate) {
  const std::vector<int16_t> ref = Channel(input, channels, ch), got = Channel(decoded, ch);
  const int lag = BestLag(ref, got, 1, 2400);
  return Measure(ref, got, 1, lag, rate, ref.size() / 4 + 2304).snr;
}

class Layer3Decoder : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = TestCodecTables("mpeg-layer3");
    ASSERT_NE(set_, nullptr) << TestCodecTablesError("mpeg-layer3");
  }
  // The writer's joint stereo stream of pcm at rate (128 kbit/s at the
  // MPEG-1 rates, else 64): middle/side, else intensity.
  std::vector<uint8_t> JointStereo(const std::vector<int16_t>& pcm, int rate, bool midSide) const {
    Layer3Options o;
    o.rate = rate;
    o.channels = 2;
    o.kbps = rate >= 32000 ? 128 : 64;
    o.midSide = midSide;
    o.intensity = !midSide;
    Layer3TestWriter writer(set_, o);
    return writer.Write(pcm);
  }
  const CodecTableSet* set_ = nullptr;
};

struct ToneCase {
  int rate, channels, kbps;
  uint8_t header[3];  // bytes 1..3 of the first header (byte 0 is FF)
  double minSnr;
};

TEST_F(Layer3Decoder, TonesAtEveryVersionAndRateUseTheReservoir) {
  const ToneCase cases[] = {
      {44100, 1, 64, {0xFB, 0x50, 0xC0}, 40}, {48000, 2, 128, {0xFB, 0x94, 0x00}, 40},
      {32000, 1, 48, {0xFB, 0x38, 0xC0}, 40}, {22050, 1, 32, {0xF3, 0x40, 0xC0}, 40},
      {24000, 2, 64, {0xF3, 0x84, 0x00}, 40}, {16000, 1, 24, {0xF3, 0x38, 0xC0}, 40},
      {11025, 1, 16, {0xE3, 0x20, 0xC0}, 40}, {12000, 1, 24, {0xE3, 0x34, 0xC0}, 40},
      {8000, 1, 16, {0xE3, 0x28, 0xC0}, 40},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " + std::to_string(c.kbps) + " kbit/s");
    Layer3Options o;
    o.rate = c.rate;
    o.channels = c.channels;
    o.kbps = c.kbps;
    const int n = 1152 * (c.rate / 1152 + 1);
    const std::vector<int16_t> pcm = Tone(c.rate, c.channels, n, c.rate / 40.0, c.rate / 23.0);
    Layer3TestWriter writer(set_, o);
    const std::vector<uint8_t> stream = writer.Write(pcm);
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], c.header[0]);
    EXPECT_EQ(stream[2] & 0xFC, c.header[1]);
    EXPECT_EQ(stream[3], c.header[2]);
    EXPECT_GT(writer.maxMainDataBegin(), 0) << "the reservoir was drawn on";
    const Decoded d = Decode(stream, set_);
    EXPECT_EQ(d.info.layer, 3);
    EXPECT_EQ(d.info.sample_rate, c.rate);
    EXPECT_EQ(d.info.channels, c.channels);
    EXPECT_EQ(d.info.samples_per_frame, c.rate >= 32000 ? 1152 : 576);
    EXPECT_EQ(d.pcm.size() / 2, pcm.size() / c.channels);
    EXPECT_GT(d.info.nz_left, 0);
    EXPECT_LE(d.info.nz_left, 576);
    EXPECT_EQ(d.info.nz_left % 2, 0);
    for (int ch = 0; ch < c.channels; ++ch) {
      const double snr = ChannelSnr(pcm, c.channels, ch, d.pcm, c.rate);
      std::printf("layer III %5d Hz %d ch %3d kbit/s channel %d: SNR %.1f dB, largest main_data_begin %d\n", c.rate,
                  c.channels, c.kbps, ch, snr, writer.maxMainDataBegin());
      EXPECT_GT(snr, c.minSnr);
    }
  }
}

TEST_F(Layer3Decoder, SwitchedShortBlocksDecodeAsWellAsLongOnes) {
  // Long, start, short, short, stop, long, ...: every switch of the window.
  for (int rate : {44100, 22050, 11025}) {
    SCOPED_TRACE(rate);
    const int n = 1152 * 20;
    const std::vector<int16_t> pcm = Tone(rate, 1, n, rate / 37.0, 0);
    Layer3Options o;
    o.rate = rate;
    o.kbps = rate >= 32000 ? 96 : rate >= 16000 ? 48 : 32;
    o.blockType = [](int g) {
      const int kinds[6] = {0, 1, 2, 2, 3, 0};
      return kinds[g % 6];
    };
    Layer3TestWriter shortWriter(set_, o);
    const Decoded switched = Decode(shortWriter.Write(pcm), set_);
    o.blockType = nullptr;
    Layer3TestWriter longWriter(set_, o);
    const Decoded plain = Decode(longWriter.Write(pcm), set_);
    EXPECT_GT(shortWriter.shortGranules(), 0);
    EXPECT_EQ(switched.hook.shortGranules, shortWriter.shortGranules()) << "the hook saw each short granule";
    EXPECT_EQ(plain.hook.shortGranules, 0);
    const double snrSwitched = ChannelSnr(pcm, 1, 0, switched.pcm, rate), snrLong = ChannelSnr(pcm, 1, 0, plain.pcm, rate);
    std::printf("layer III %d Hz: switched blocks %.1f dB, long only %.1f dB\n", rate, snrSwitched, snrLong);
    EXPECT_GT(snrSwitched, 40);
    EXPECT_GT(snrLong, 40);
  }
}

// Mixed blocks throughout: the lowest subbands long (2, or 4 at 8000 Hz
// where 6 long bands cover 72 lines), the rest short from short band 3.
TEST_F(Layer3Decoder, MixedBlocksKeepTheirLowSubbandsLong) {
  for (int rate : {44100, 22050, 8000}) {
    SCOPED_TRACE(rate);
    const int n = 1152 * 12;
    const std::vector<int16_t> pcm = Tone(rate, 1, n, rate / 61.0, 0);
    Layer3Options o;
    o.rate = rate;
    o.kbps = rate >= 32000 ? 96 : rate >= 16000 ? 48 : 24;
    o.mixed = true;
    o.blockType = [](int) { return 2; };
    Layer3TestWriter writer(set_, o);
    const Decoded d = Decode(writer.Write(pcm), set_);
    EXPECT_EQ(d.hook.shortGranules, writer.shortGranules());
    const double snr = ChannelSnr(pcm, 1, 0, d.pcm, rate);
    std::printf("layer III mixed blocks %d Hz: %.1f dB\n", rate, snr);
    EXPECT_GT(snr, 40);
  }
}

// Scale factors in every form: MPEG-1 slen 4/2 with scfsi reuse in granule
// 1, preflag, scalefac_scale; the lower rates' partitions from the set;
// subblock gains in short and mixed blocks. Each shifts its band's step, so
// a misread one shows as a wrong level.
TEST_F(Layer3Decoder, ScalefactorsOfEveryKindSetTheirBandsSteps) {
  struct Case {
    int rate, kbps;
    bool switched, mixed;
  };
  // Rates with bits to spare, so the levels decide the figure.
  const Case cases[] = {{44100, 320, false, false}, {44100, 320, true, false}, {48000, 320, true, true},
                        {22050, 160, false, false}, {24000, 160, true, false}, {8000, 64, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.switched ? " switched" : "") + (c.mixed ? " mixed" : ""));
    const int n = 1152 * 12;
    std::vector<int16_t> pcm = Tone(c.rate, 1, n, c.rate / 53.0, 0);
    // A second partial high up (mid-subband), so the bands with preflag carry signal.
    for (int i = n / 4; i < n; ++i) pcm[i] = static_cast<int16_t>(pcm[i] + 3000 * std::sin(2 * M_PI * 0.2890625 * i));
    Layer3Options o;
    o.rate = c.rate;
    o.kbps = c.kbps;
    o.scalefactors = true;
    o.mixed = c.mixed;
    // Mixed blocks throughout (a switch would meet long windows with short ones).
    if (c.mixed)
      o.blockType = [](int) { return 2; };
    else if (c.switched)
      o.blockType = [](int g) {
        const int kinds[6] = {0, 1, 2, 2, 3, 0};
        return kinds[g % 6];
      };
    Layer3TestWriter writer(set_, o);
    const Decoded d = Decode(writer.Write(pcm), set_);
    const double snr = ChannelSnr(pcm, 1, 0, d.pcm, c.rate);
    std::printf("layer III scale factors %d Hz%s%s: %.1f dB\n", c.rate, c.switched ? " switched" : "", c.mixed ? " mixed" : "", snr);
    EXPECT_GT(snr, 45);
  }
}

TEST_F(Layer3Decoder, MiddleSideStereoGivesBothChannelsBack) {
  for (int rate : {48000, 24000}) {
    SCOPED_TRACE(rate);
    const int n = 1152 * 16;
    const std::vector<int16_t> pcm = Tone(rate, 2, n, 700, 1900);
    const std::vector<uint8_t> stream = JointStereo(pcm, rate, true);
    EXPECT_EQ((stream[3] >> 4) & 15, 0x6) << "joint stereo, middle/side";
    const Decoded d = Decode(stream, set_);
    for (int ch = 0; ch < 2; ++ch) {
      const double snr = ChannelSnr(pcm, 2, ch, d.pcm, rate);
      std::printf("layer III M/S %d Hz channel %d: %.1f dB\n", rate, ch, snr);
      EXPECT_GT(snr, 30);
    }
  }
}

// Intensity stereo with the right channel all zero: every band above the
// bounds (all -1) takes channel 0 by its position, 0 here (no scale-factor
// bits): MPEG-1 position 0 puts it all right, the lower rates' position 0
// gives both channels in full.
TEST_F(Layer3Decoder, IntensityStereoSpreadsChannelZeroByPosition) {
  for (int rate : {44100, 24000}) {
    SCOPED_TRACE(rate);
    const int n = 1152 * 12;
    const std::vector<int16_t> pcm = Tone(rate, 2, n, 800, 1500);
    const std::vector<uint8_t> stream = JointStereo(pcm, rate, false);
    EXPECT_EQ((stream[3] >> 4) & 15, 0x5) << "joint stereo, intensity";
    const Decoded d = Decode(stream, set_);
    const std::vector<int16_t> left = Channel(d.pcm, 0), right = Channel(d.pcm, 1);
    // Channel 0 carries the left input.
    std::vector<int16_t> input(pcm.size());
    for (size_t i = 0; i < pcm.size() / 2; ++i) input[2 * i] = input[2 * i + 1] = pcm[2 * i];
    const double rightSnr = ChannelSnr(input, 2, 1, d.pcm, rate);
    EXPECT_GT(rightSnr, 30);
    int64_t leftEnergy = 0;
    for (int16_t v : left) leftEnergy += int64_t(v) * v;
    if (rate >= 32000) {
      EXPECT_EQ(leftEnergy, 0) << "position 0: nothing left";
    } else {
      EXPECT_GT(ChannelSnr(input, 2, 0, d.pcm, rate), 30) << "position 0: both in full";
    }
    std::printf("layer III intensity %d Hz: right %.1f dB\n", rate, rightSnr);
  }
}

// MPEG-1 intensity positions from channel 1's scale factors: position p
// splits channel 0 as tan(p pi / 12) between right and left (kL, kR in Q15).
TEST_F(Layer3Decoder, IntensityPositionsSplitChannelZeroByTheirRatio) {
  const int kl[4] = {0, 6925, 11994, 16384}, kr[4] = {32768, 25843, 20774, 16384};
  for (int p : {1, 2, 3}) {
    SCOPED_TRACE(p);
    const int n = 1152 * 12;
    const std::vector<int16_t> pcm = Tone(44100, 2, n, 800, 1500);
    Layer3Options o;
    o.rate = 44100;
    o.channels = 2;
    o.kbps = 192;
    o.intensity = true;
    o.intensityPosition = p;
    Layer3TestWriter writer(set_, o);
    const Decoded d = Decode(writer.Write(pcm), set_);
    std::vector<int16_t> expected(pcm.size());
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      expected[2 * i] = static_cast<int16_t>(std::lround(pcm[2 * i] * kl[p] / 32768.0));
      expected[2 * i + 1] = static_cast<int16_t>(std::lround(pcm[2 * i] * kr[p] / 32768.0));
    }
    for (int ch = 0; ch < 2; ++ch) {
      const double snr = ChannelSnr(expected, 2, ch, d.pcm, 44100);
      std::printf("layer III intensity position %d channel %d: %.1f dB\n", p, ch, snr);
      EXPECT_GT(snr, 30);
    }
  }
}

// Lower-rate intensity: positions from the intensity rows of the set's
// partitions; p even scales the right channel by 2^(-e/4) (e = (p + 1) / 2,
// doubled by intensity_scale), p odd the left one. The tone lies in the
// bands of the first three groups.
TEST_F(Layer3Decoder, LowerRateIntensityPositionsScaleOneSide) {
  struct Case {
    int position, scale, kl, kr;
  };
  const Case cases[] = {{1, 0, 27554, 32768}, {2, 0, 32768, 27554}, {2, 1, 32768, 23170}, {1, 1, 23170, 32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " scale " + std::to_string(c.scale));
    const int n = 1152 * 12;
    const std::vector<int16_t> pcm = Tone(24000, 2, n, 800, 1500);
    Layer3Options o;
    o.rate = 24000;
    o.channels = 2;
    o.kbps = 96;
    o.intensity = true;
    o.intensityPosition = c.position;
    o.intensityScale = c.scale;
    const CodecTableArray* bands = set_->array("sfb_offset_long_4");
    int lastBand = 0;  // groups 0-2 of the intensity row
    for (uint32_t k = 0; k < 3; ++k) lastBand += set_->array("nr_of_sfb_block")->Int(3, 0, k);
    ASSERT_GT(bands->Int(static_cast<uint32_t>(lastBand)) * 12000 / 576, 1000) << "the tone lies below";
    Layer3TestWriter writer(set_, o);
    const Decoded d = Decode(writer.Write(pcm), set_);
    std::vector<int16_t> expected(pcm.size());
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      expected[2 * i] = static_cast<int16_t>(std::lround(pcm[2 * i] * c.kl / 32768.0));
      expected[2 * i + 1] = static_cast<int16_t>(std::lround(pcm[2 * i] * c.kr / 32768.0));
    }
    for (int ch = 0; ch < 2; ++ch) {
      const double snr = ChannelSnr(expected, 2, ch, d.pcm, 24000);
      std::printf("layer III lower-rate intensity position %d scale %d channel %d: %.1f dB\n", c.position, c.scale, ch, snr);
      EXPECT_GT(snr, 30);
    }
  }
}

TEST_F(Layer3Decoder, WithoutTheSetLayerThreeFramesArePassedOver) {
  Layer3Options o;
  o.rate = 22050;
  o.kbps = 32;
  Layer3TestWriter writer(set_, o);
  const std::vector<uint8_t> stream = writer.Write(Tone(22050, 1, 1152 * 8, 500, 0));
  const Decoded without = Decode(stream, nullptr);
  EXPECT_TRUE(without.pcm.empty());
  EXPECT_EQ(without.info.layer, 3) << "headers are still read";
  EXPECT_EQ(without.hook.granules, 0);
  const Decoded with = Decode(stream, set_);
  EXPECT_EQ(with.pcm.size(), 2u * 1152 * 8);
}

// big_values above 288 in one frame: that frame is dropped, the search
// starts again after its first byte and decoding goes on with later frames
// (the first of them without the reservoir it pointed into).
TEST_F(Layer3Decoder, InvalidSideInformationDropsTheFrameAndDecodingGoesOn) {
  Layer3Options o;
  o.rate = 22050;
  o.kbps = 32;
  Layer3TestWriter writer(set_, o);
  std::vector<uint8_t> stream = writer.Write(Tone(22050, 1, 1152 * 10, 500, 0));
  const size_t frameBytes = 72000 * 32 / 22050;  // 104 or 105 with padding
  // Fourth frame: big_values (side bits 21..29, after main_data_begin,
  // the private bit and part2_3_length) set to 300.
  size_t at = 0;
  for (int f = 0; f < 4; ++f) at += frameBytes + ((stream[at + 2] >> 1) & 1);
  ASSERT_EQ(stream[at], 0xFF);
  auto setBit = [&](size_t bit, int v) {
    uint8_t& b = stream[at + 4 + bit / 8];
    b = static_cast<uint8_t>(v ? b | (0x80 >> (bit % 8)) : b & ~(0x80 >> (bit % 8)));
  };
  for (int i = 0; i < 9; ++i) setBit(21 + i, (300 >> (8 - i)) & 1);
  const Decoded d = Decode(stream, set_);
  const size_t frames = d.pcm.size() / 2 / 576;
  EXPECT_LT(frames, 20u) << "the bad frame gives no output";
  EXPECT_GE(frames, 14u) << "decoding goes on after it";
  // The end of the stream is the tone again.
  int64_t energy = 0;
  for (size_t i = d.pcm.size() - 2 * 576; i < d.pcm.size(); i += 2) energy += int64_t(d.pcm[i]) * d.pcm[i];
  EXPECT_GT(energy, int64_t(576) * 1000 * 1000);
}

// A stereo MPEG-2 frame by hand: channel 0 claims 288 big-value pairs in
// table 1 with no part2_3 bits; channel 1's data (all ones) follows.
TEST_F(Layer3Decoder, BigValuesPastTheirPart23DataReadZeroBits) {
  std::vector<uint8_t> frame;
  // 24000 Hz, 64 kbit/s: 72000 * 64 / 24000 = 192 bytes.
  const uint8_t header[4] = {0xFF, 0xF3, 0x84, 0x00};
  frame.assign(header, header + 4);
  std::vector<uint8_t> bits;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
  };
  put(0, 8);  // main_data_begin
  put(0, 2);  // private bits
  for (int ch = 0; ch < 2; ++ch) {
    put(ch == 0 ? 0 : 400, 12);  // part2_3_length
    put(ch == 0 ? 288 : 0, 9);   // big_values
    put(210, 8);                 // global gain
    put(0, 9);                   // scalefac_compress
    put(0, 1);
    put(1, 5), put(1, 5), put(1, 5);
    put(7, 4), put(7, 3);
    put(0, 1), put(0, 1);
  }
  while (bits.size() < 8 * 17) bits.push_back(0);
  for (int i = 0; i < 400; ++i) bits.push_back(1);
  while (bits.size() % 8) bits.push_back(0);
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t b = 0;
    for (int k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | bits[i + k]);
    frame.push_back(b);
  }
  frame.resize(192, 0);
  std::vector<uint8_t> stream;
  for (int f = 0; f < 3; ++f) stream.insert(stream.end(), frame.begin(), frame.end());
  const Decoded d = Decode(stream, set_);
  ASSERT_EQ(d.hook.granules, 6);
  // Zero bits are the code of (0, 0) in every table of the test set (the
  // most frequent pair gets the first canonical code), so channel 0 stays
  // silent; read on into channel 1's ones it would not.
  const CodecHuffmanCodebook* t1 = set_->huffman("hcod_l3_1");
  ASSERT_EQ(t1->entries[0].code, 0u);
  EXPECT_EQ(d.hook.channelEnergy[0], 0);
}

// Requantisation: small values from the table, 15..130 from the large table,
// above that interpolated (8206 is 15 plus the most 13 linbits give); shifts
// out of range give 0 rather than wrapping.
TEST(Layer3Requantisation, MagnitudesFollowTheFourThirdsPowerWithinRounding) {
  for (int gain : {-40, -7, 0, 1, 2, 3, 13, 40}) {
    for (int value : {1, 2, 7, 14, 15, 16, 100, 130, 131, 500, 1023, 1024, 1025, 4000, 8206}) {
      const bool linbits = value >= 15;
      const double exact = std::pow(value, 4.0 / 3.0) * std::exp2(gain / 4.0);
      if (exact >= 2147483647.0) continue;
      const int32_t got = MpaDec_Layer3Magnitude(value, linbits, gain);
      EXPECT_NEAR(got, exact, exact * 2e-4 + 1.0) << "value " << value << " gain " << gain;
    }
  }
  // Table without linbits: 15 from the small table.
  EXPECT_NEAR(MpaDec_Layer3Magnitude(15, false, 0), std::pow(15, 4.0 / 3.0), 1.0);
  // Gain 104 and more: the small path's shift is negative, the value 0.
  EXPECT_GT(MpaDec_Layer3Magnitude(1, false, 103), 0);
  EXPECT_EQ(MpaDec_Layer3Magnitude(1, false, 104), 0);
  EXPECT_EQ(MpaDec_Layer3Magnitude(15, true, 88), 0);
  EXPECT_EQ(MpaDec_Layer3Magnitude(131, true, 72), 0);
  EXPECT_EQ(MpaDec_Layer3Magnitude(1024, true, 56), 0);
  // Very low gains shift everything out.
  EXPECT_EQ(MpaDec_Layer3Magnitude(1, false, -120), 0);
}

// Layer I, subband 0 at 16 bits with scale factor 0: the all-ones code is
// just above full scale and must not wrap to a large negative value.
TEST(Layer1Decoder, TheAllOnesSampleCodeSaturatesRatherThanWraps) {
  auto frameWith = [](uint32_t code) {
    std::vector<uint8_t> bits;
    auto put = [&](uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    put(0xFFFF, 16);  // sync, MPEG-1, layer I, no CRC
    put(0xE, 4);      // 448 kbit/s
    put(1, 2);        // 48000 Hz
    put(0, 2);
    put(3, 2);  // single channel
    put(0, 6);
    put(15, 4);  // subband 0: 16 bits
    for (int sb = 1; sb < 32; ++sb) put(0, 4);
    put(0, 6);  // scale factor index 0
    for (int s = 0; s < 12; ++s) put(code, 16);
    std::vector<uint8_t> frame(448, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) frame[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return frame;
  };
  int64_t level[2] = {0, 0};
  for (uint32_t code : {0xFFFEu, 0xFFFFu}) {
    SCOPED_TRACE(code);
    std::vector<uint8_t> stream;
    for (int f = 0; f < 6; ++f) {
      const std::vector<uint8_t> one = frameWith(code);
      stream.insert(stream.end(), one.begin(), one.end());
    }
    const Decoded d = Decode(stream, nullptr);
    ASSERT_EQ(d.info.layer, 1);
    ASSERT_EQ(d.pcm.size(), 2u * 384 * 6);
    // Subband 0 held at +1: the output settles at a positive level.
    int64_t sum = 0;
    for (size_t i = 2 * 384 * 3; i < d.pcm.size(); i += 2) sum += d.pcm[i];
    level[code & 1] = sum / static_cast<int64_t>(384 * 3);
  }
  // One step of 65535 apart: the same level, not the opposite extreme.
  std::printf("layer I subband 0 held at the top codes: levels %lld and %lld\n", static_cast<long long>(level[0]),
              static_cast<long long>(level[1]));
  EXPECT_GT(std::llabs(level[0]), 10000);
  EXPECT_LE(std::llabs(level[1] - level[0]), std::llabs(level[0]) / 100 + 2);
}

}  // namespace
