// Layer II encoder: Init results, frame sizes and headers, padding, the
// stride of interleaved input.
#include <gtest/gtest.h>

#include <vector>

#include "engine/codecs/mpegaudio/layer2enc/mp2_encoder.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"

namespace {

struct InitCase {
  int rate, kbps, channels;
  int32_t result;
};

TEST(Mp2EncoderTest, InitChecksChannelsThenRateThenBitRate) {
  const InitCase cases[] = {
      {16000, 64, 1, 577},    // 576-byte frames, never padded
      {44100, 128, 2, 419},   // 417 bytes, padded ones 418
      {22050, 144, 1, 942},   // 940.4 bytes: 940, padded ones 941
      {11025, 64, 1, -2},
      {44100, 224, 1, -3},    // above the one-channel row
      {44100, 129, 2, -3},    // odd: no per-channel rate
      {44100, 40, 1, -3},
      {48000, 384, 2, 1153},
      {48000, 32, 2, -3},     // 16 per channel
      {11025, 64, 3, -1},     // channel count first
      {16000, 8, 1, 73},
      {16000, 8, 2, -3},      // 4 kbit/s per channel has no table
      {22050, 8, 2, -3},
      {24000, 8, 2, -3},
      {24000, 16, 2, 97},
  };
  std::vector<uint8_t> block(Mp2Enc_GetStateSize());
  for (const InitCase& c : cases) {
    EXPECT_EQ(Mp2Enc_Init(block.data(), c.rate, c.kbps, c.channels), c.result)
        << c.rate << " Hz " << c.kbps << " kbit/s " << c.channels << " channels";
  }
}

struct FrameCase {
  int rate, kbps, channels;
  uint8_t header[4];  // padding bit of the first frame included
  int firstLength;
};

TEST(Mp2EncoderTest, HeadersAndFrameLengthsFollowTheSettings) {
  const FrameCase cases[] = {
      // FFF5: MPEG low rates, layer II, no CRC; 88: 64 kbit/s, 16 kHz; C0: mono
      {16000, 64, 1, {0xFF, 0xF5, 0x88, 0xC0}, 576},
      // FFFD: MPEG-1; 82: 128 kbit/s, 44.1 kHz, padded; 70: joint stereo, bound 16
      {44100, 128, 2, {0xFF, 0xFD, 0x82, 0x70}, 418},
      // A2: 192 kbit/s, 44.1 kHz, padded; 00: plain stereo
      {44100, 192, 2, {0xFF, 0xFD, 0xA2, 0x00}, 627},
      // 48 kHz: never padded; 56 kbit/s per channel: joint, bound 12 (extension 2)
      {48000, 112, 2, {0xFF, 0xFD, 0x74, 0x60}, 336},
      // 32 kHz 96 kbit/s stereo: low-rate table, joint with bound 4
      {32000, 96, 2, {0xFF, 0xFD, 0x68, 0x40}, 432},
  };
  std::vector<uint8_t> block(Mp2Enc_GetStateSize());
  const std::vector<int16_t> pcm = mpa_test::MakeSignal(mpa_test::Signal::kTones, 44100, 2, 1152);
  for (const FrameCase& c : cases) {
    ASSERT_GT(Mp2Enc_Init(block.data(), c.rate, c.kbps, c.channels), 0);
    int32_t length = 0;
    const uint8_t* frame = Mp2Enc_EncodeFrame(block.data(), pcm.data(), pcm.data() + 1, 2, &length);
    EXPECT_EQ(length, c.firstLength) << c.rate << " " << c.kbps;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame[i], c.header[i]) << c.rate << " " << c.kbps << " byte " << i;
  }
}

TEST(Mp2EncoderTest, PaddingFollowsTheAccumulatorAndAveragesTheRate) {
  // 44.1 kHz 128 kbit/s: 417 + 42300/44100 bytes a frame.
  std::vector<uint8_t> block(Mp2Enc_GetStateSize());
  ASSERT_EQ(Mp2Enc_Init(block.data(), 44100, 128, 2), 419);
  const std::vector<int16_t> pcm(2304, 0);
  int64_t total = 0;
  int32_t expectedAccumulator = 42300;
  for (int f = 0; f < 441; ++f) {
    int32_t length = 0;
    Mp2Enc_EncodeFrame(block.data(), pcm.data(), pcm.data() + 1, 2, &length);
    const bool padded = expectedAccumulator >= 44100 - 42300;
    expectedAccumulator += padded ? 42300 - 44100 : 42300;
    ASSERT_EQ(length, padded ? 418 : 417) << "frame " << f;
    total += length;
  }
  EXPECT_EQ(total, 441 * 417 + 423);  // exactly 144000 * 128 * 441 / 44100 bytes
}

TEST(Mp2EncoderTest, InterleavedAndSeparateChannelsGiveTheSameFrames) {
  const std::vector<int16_t> pcm = mpa_test::MakeSignal(mpa_test::Signal::kSweep, 48000, 2, 3 * 1152);
  std::vector<int16_t> left, right;
  for (size_t i = 0; i < pcm.size(); i += 2) left.push_back(pcm[i]), right.push_back(pcm[i + 1]);
  std::vector<uint8_t> a(Mp2Enc_GetStateSize()), b(Mp2Enc_GetStateSize());
  ASSERT_GT(Mp2Enc_Init(a.data(), 48000, 192, 2), 0);
  ASSERT_GT(Mp2Enc_Init(b.data(), 48000, 192, 2), 0);
  for (int f = 0; f < 3; ++f) {
    int32_t la = 0, lb = 0;
    const uint8_t* fa = Mp2Enc_EncodeFrame(a.data(), pcm.data() + 2304 * f, pcm.data() + 2304 * f + 1, 2, &la);
    const std::vector<uint8_t> copy(fa, fa + la);
    const uint8_t* fb = Mp2Enc_EncodeFrame(b.data(), left.data() + 1152 * f, right.data() + 1152 * f, 1, &lb);
    ASSERT_EQ(la, lb);
    EXPECT_EQ(copy, std::vector<uint8_t>(fb, fb + lb)) << "frame " << f;
  }
}

TEST(Mp2EncoderTest, TheSameInputTwiceGivesDifferentFramesThroughTheHistory) {
  std::vector<uint8_t> block(Mp2Enc_GetStateSize());
  ASSERT_EQ(Mp2Enc_Init(block.data(), 16000, 64, 1), 577);
  const std::vector<int16_t> tone = mpa_test::MakeSignal(mpa_test::Signal::kTones, 16000, 1, 1152);
  int32_t length = 0;
  const uint8_t* frame = Mp2Enc_EncodeFrame(block.data(), tone.data(), nullptr, 1, &length);
  const std::vector<uint8_t> first(frame, frame + length);
  frame = Mp2Enc_EncodeFrame(block.data(), tone.data(), nullptr, 1, &length);
  EXPECT_NE(first, std::vector<uint8_t>(frame, frame + length));
  // Init again restarts from silence: the first frame comes back.
  ASSERT_EQ(Mp2Enc_Init(block.data(), 16000, 64, 1), 577);
  frame = Mp2Enc_EncodeFrame(block.data(), tone.data(), nullptr, 1, &length);
  EXPECT_EQ(first, std::vector<uint8_t>(frame, frame + length));
}

}  // namespace
