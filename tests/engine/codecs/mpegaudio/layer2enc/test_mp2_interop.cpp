// Our layer II streams read by ffprobe and decoded by ffmpeg, and their
// quality beside ffmpeg's own layer II encoder at the same settings.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/codecs/mpegaudio/layer2enc/mp2_encoder.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"
#include "tests/engine/media/voice/codecs/speech_oracle.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace mpa_test;

// Our stream of interleaved pcm (padded with silence to whole frames).
std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm, int rate, int kbps, int channels) {
  // The encoder keeps its whole state in this caller-owned block, so each call of Encode starts a
  // fresh stream with silent history.
  std::vector<uint8_t> block(Mp2Enc_GetStateSize());
  std::vector<uint8_t> out;
  // Mp2Enc_Init returns a positive size on success and zero or less on refusal; a refusal comes
  // back as an empty stream, which callers have to check for.
  if (Mp2Enc_Init(block.data(), static_cast<uint16_t>(rate), static_cast<uint16_t>(kbps),
                  static_cast<uint16_t>(channels)) <= 0)
    return out;
  std::vector<int16_t> frame(1152 * channels);
  // Steps one whole frame of interleaved samples at a time. Two seconds of 16 kHz mono are 32000
  // samples: 27 full frames, then a 28th with 896 samples and 256 zeros.
  for (size_t at = 0; at < pcm.size(); at += frame.size()) {
    // The buffer is reused, so without clearing it a short last frame would end in samples of the
    // frame before.
    std::fill(frame.begin(), frame.end(), 0);
    std::copy(pcm.begin() + at, pcm.begin() + std::min(pcm.size(), at + frame.size()), frame.begin());
    int32_t length = 0;
    // Interleaved input: the right channel starts one sample after the left and both advance by
    // the channel count. Mono passes null for the second channel.
    const uint8_t* bytes =
        Mp2Enc_EncodeFrame(block.data(), frame.data(), channels == 2 ? frame.data() + 1 : nullptr,
                           static_cast<uint16_t>(channels), &length);
    // The bytes are copied out before the next encode call, so nothing here relies on the returned
    // pointer staying valid.
    out.insert(out.end(), bytes, bytes + length);
  }
  return out;
}

// Runs ffprobe for key=value lines and returns them as text. A field that was not reported is
// absent from the map; looking it up with [] gives an empty string, so the caller's comparison
// fails rather than crashes.
std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(ShellOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                       "stream=codec_name,sample_rate,channels,bit_rate:format=duration "
                                       "-of default=nw=1 " + path));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

struct StreamCase {
  int rate, channels, kbps;
  int mode;  // header mode: 3 mono, 1 joint stereo, 0 stereo
};

class Mp2InteropTest : public TempFolderFixture {};

TEST_F(Mp2InteropTest, FfprobeReadsAndFfmpegDecodesOurStreamsSilently) {
  // The bit rate is for the whole stream, not per channel. Among the stereo cases from 32 kHz up,
  // those with at most 64 kbit/s per channel expect joint stereo and those with 96 or more plain
  // stereo; at the lower rates 8 and 16 are joint, 48 is plain.
  const StreamCase cases[] = {
      {16000, 1, 64, 3},  {16000, 2, 16, 1},  {22050, 1, 32, 3},  {22050, 2, 32, 1},  {24000, 2, 96, 0},
      {24000, 1, 160, 3}, {32000, 1, 64, 3},  {32000, 2, 96, 1},  {32000, 2, 384, 0}, {44100, 2, 128, 1},
      {44100, 2, 192, 0}, {44100, 1, 48, 3},  {48000, 1, 64, 3},  {48000, 2, 112, 1}, {48000, 2, 192, 0},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch " + std::to_string(c.kbps) +
                 " kbit/s");
    const int frames = 40;
    // Exactly 40 whole frames, so Encode adds no silence and the decoded size can be compared with
    // the input size directly.
    const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, c.rate, c.channels, frames * 1152);
    const std::vector<uint8_t> stream = Encode(pcm, c.rate, c.kbps, c.channels);
    ASSERT_FALSE(stream.empty());
    // The mode is the top two bits of the fourth header byte: 0x70 gives 1, 0xC0 gives 3.
    EXPECT_EQ((stream[3] >> 6) & 3, c.mode);
    const std::string path = Path("our.mp2");
    ASSERT_TRUE(WriteBytes(path, stream.data(), stream.size()));
    std::map<std::string, std::string> probe = Probe(path);
    EXPECT_EQ(probe["codec_name"], "mp2");
    EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate));
    EXPECT_EQ(probe["channels"], std::to_string(c.channels));
    EXPECT_EQ(probe["bit_rate"], std::to_string(c.kbps * 1000));
    // A lost frame lasts 72 ms at 16 kHz and fails here, but only 26 ms at 44.1 kHz, within the
    // tolerance; there the sample count below catches it.
    EXPECT_NEAR(std::atof(probe["duration"].c_str()), frames * 1152.0 / c.rate, 0.03);
    std::string err;
    const std::vector<int16_t> decoded = FfmpegDecode(path, Path("out.raw"), c.channels, &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(decoded.size(), pcm.size());
    // Not just readable: the tones come through.
    const int lag = BestLag(pcm, decoded, c.channels, 1200);
    // The limit is low because the cases go down to 8 kbit/s per channel.
    EXPECT_GT(Measure(pcm, decoded, c.channels, lag, c.rate).snr, 5.0) << "lag " << lag;
  }
}

TEST_F(Mp2InteropTest, JointStereoKeepsEachChannelsOwnLevelAboveTheBound) {
  // 44.1 kHz 128 kbit/s: joint stereo with bound 16 (about 11 kHz); one
  // channel carries tones below and above it, the other is silent.
  const int rate = 44100, n = rate;
  // Each channel takes its turn as the loud one, so swapped channels or a level taken from one
  // fixed side would show.
  for (int loud = 0; loud < 2; ++loud) {
    SCOPED_TRACE(loud ? "right channel loud" : "left channel loud");
    std::vector<int16_t> pcm(2 * n, 0);
    // Subbands are 44100 / 64 = 689 Hz wide, so 1 kHz falls in subband 1 and 13 kHz in subband 18,
    // above the bound, where both channels share sample codes and differ only in scale factors.
    // The peaks add up to at most 14000, so nothing clips.
    for (int i = 0; i < n; ++i)
      pcm[2 * i + loud] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000 * i / rate) +
                                                           6000 * std::sin(2 * M_PI * 13000 * i / rate)));
    const std::vector<uint8_t> stream = Encode(pcm, rate, 128, 2);
    ASSERT_EQ((stream[3] >> 6) & 3, 1);  // joint stereo
    ASSERT_TRUE(WriteBytes(Path("joint.mp2"), stream.data(), stream.size()));
    const std::vector<int16_t> decoded = FfmpegDecode(Path("joint.mp2"), Path("joint.raw"), 2);
    // 88200 interleaved samples round up to 39 frames of 2304, which is 89856.
    ASSERT_EQ(decoded.size(), ((pcm.size() + 2303) / 2304) * 2304);
    const std::vector<int16_t> ref = Channel(pcm, 2, loud), got = Channel(decoded, 2, loud);
    const std::vector<int16_t> quiet = Channel(decoded, 2, 1 - loud);
    const int lag = BestLag(ref, got, 1, 1200);
    // Losing the 13 kHz tone alone would leave about 10 * log10(100 / 36) = 4.4 dB, so this limit
    // needs both tones.
    EXPECT_GT(Measure(ref, got, 1, lag, rate, 2304).snr, 20.0);
    double loudEnergy = 0, quietEnergy = 0;
    // These are single-channel vectors, so the sums skip the first two frames, where the
    // filterbanks start up.
    for (size_t i = 2304; i < quiet.size(); ++i) loudEnergy += double(got[i]) * got[i], quietEnergy += double(quiet[i]) * quiet[i];
    // -40 dB means the silent channel has less than a hundredth of the loud one's amplitude. The
    // added 1 keeps the logarithm finite when it decodes to pure zeros.
    EXPECT_LT(10 * std::log10((quietEnergy + 1) / loudEnergy), -40.0) << "the silent channel took the other's level";
  }
}

struct QualityCase {
  int rate, channels, kbps;
};

// The noise-to-mask ratios are printed beside, not checked: ours is up to
// 12.5 dB worse than ffmpeg's (our bit allocation follows the bands' levels,
// with no masking model).
TEST_F(Mp2InteropTest, SnrAndSegmentalSnrAreWithinOneDecibelOfFfmpegsEncoder) {
  const QualityCase cases[] = {{16000, 1, 64}, {22050, 1, 64}, {32000, 2, 128}, {44100, 2, 192}, {48000, 2, 192}};
  struct Material {
    const char* name;
    Signal signal;
    bool speech;
  };
  // For the speech row the flag decides and the signal value is not read.
  const Material materials[] = {{"tones", Signal::kTones, false},
                                {"sweep", Signal::kSweep, false},
                                {"noise bursts", Signal::kNoiseBursts, false},
                                {"speech", Signal::kTones, true}};
  for (const QualityCase& c : cases) {
    for (const Material& m : materials) {
      SCOPED_TRACE(std::string(m.name) + " " + std::to_string(c.rate) + " Hz " + std::to_string(c.channels) +
                   " ch " + std::to_string(c.kbps) + " kbit/s");
      std::vector<int16_t> pcm;
      if (m.speech) {
        const std::vector<int16_t> speech = Speech(m_dir, c.rate);
        ASSERT_FALSE(speech.empty()) << "espeak-ng or ffmpeg failed";
        pcm = Spread(speech, c.channels);
      } else {
        pcm = MakeSignal(m.signal, c.rate, c.channels, 2 * c.rate);
      }
      const std::vector<uint8_t> ours = Encode(pcm, c.rate, c.kbps, c.channels);
      ASSERT_TRUE(WriteBytes(Path("ours.mp2"), ours.data(), ours.size()));
      ASSERT_TRUE(WriteBytes(Path("in.raw"), pcm.data(), pcm.size() * 2));
      std::string err;
      // ffmpeg encodes the same samples from a raw file. File names repeat from case to case, so
      // -y is needed to overwrite the previous output.
      ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f s16le -ar " + std::to_string(c.rate) + " -ac " +
                        std::to_string(c.channels) + " -i " + Path("in.raw") + " -c:a mp2 -b:a " +
                        std::to_string(c.kbps) + "k " + Path("theirs.mp2"),
                    &err),
                0)
          << err;
      // One decoder reads both streams, so the differences measured come from the encoders.
      const std::vector<int16_t> a = FfmpegDecode(Path("ours.mp2"), Path("a.raw"), c.channels);
      const std::vector<int16_t> b = FfmpegDecode(Path("theirs.mp2"), Path("b.raw"), c.channels);
      ASSERT_FALSE(a.empty());
      ASSERT_FALSE(b.empty());
      // Each stream gets its own lag, since the two encoders need not delay alike and a misaligned
      // signal would count as noise.
      const int lagA = BestLag(pcm, a, c.channels, 1500), lagB = BestLag(pcm, b, c.channels, 1500);
      const Quality qa = Measure(pcm, a, c.channels, lagA, c.rate), qb = Measure(pcm, b, c.channels, lagB, c.rate);
      const double nmrA = NoiseToMask(pcm, a, c.channels, lagA, c.rate);
      const double nmrB = NoiseToMask(pcm, b, c.channels, lagB, c.rate);
      std::printf("%-12s %5d Hz %d ch %3d kbit/s: ours SNR %6.2f seg %6.2f NMR %6.2f dB | ffmpeg SNR %6.2f seg %6.2f NMR %6.2f dB\n",
                  m.name, c.rate, c.channels, c.kbps, qa.snr, qa.segmental, nmrA, qb.snr, qb.segmental, nmrB);
      // The bound is one-sided: if ffmpeg reaches 20 dB, ours needs 19 and may be better by any
      // amount.
      EXPECT_GE(qa.snr, qb.snr - 1.0);
      EXPECT_GE(qa.segmental, qb.segmental - 1.0);
      if (m.speech) {
        // The voice tests' speech measure, on the first channel.
        const std::vector<int16_t> ref = Channel(pcm, c.channels, 0);
        const speech_test::Quality oa = speech_test::Compare(ref, Channel(a, c.channels, 0), c.rate, 0, 1500);
        const speech_test::Quality ob = speech_test::Compare(ref, Channel(b, c.channels, 0), c.rate, 0, 1500);
        std::printf("%-12s speech measure: ours seg %6.2f corr %.4f | ffmpeg seg %6.2f corr %.4f\n", "", oa.segSnr,
                    oa.correlation, ob.segSnr, ob.correlation);
        // Only the segmental figure is checked; the correlation is just printed.
        EXPECT_GE(oa.segSnr, ob.segSnr - 1.0);
      }
    }
  }
}

}  // namespace
