// The MP3 classes of the voice codec table: absent while no standard
// mpeg-layer3 set is installed (the tree's test set in the search folder is
// refused), and through the test hook a tone's round trip from the encoder
// class to the decoder class, packet by packet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codecs/mpegaudio/classes/aac_classes.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace mpa_test;

// The environment puts a copy of the test table file where installed sets are looked for and loads
// the installed sets before the first test, so the first test can show that the classes still
// create nothing. Hooked then supplies the same set by another way for as long as it lives, and
// Instances creates a codec pair under it and releases it. Order matters: Hooked has to be
// declared before Instances, so that the pair is created with the hook in place and released
// before the hook is removed. Power and PeakFrequency check the pitch of the decoded tone
// independently of its delay.
class InstalledTestSet : public testing::Environment {
 public:
  void SetUp() override {
    // The copy and both variables have to be in place before CodecTables_LoadInstalled, which is
    // called last.
    std::filesystem::copy_file(TestCodecTablesPath("mpeg-layer3"), m_folder.Path("mpeg-layer3.txt"));
    setenv("PARLAVO_CODEC_TABLES", m_folder.path().c_str(), 1);
    setenv("XDG_DATA_HOME", m_folder.path().c_str(), 1);
    CodecTables_LoadInstalled();
  }

 private:
  TempFolder m_folder;
};
// Registered during static initialisation, ahead of the test run; googletest owns the object and
// deletes it, so it is not freed here.
testing::Environment* const kInstalled = testing::AddGlobalTestEnvironment(new InstalledTestSet);

const CodecTableSet* FindTestSet(const char* name) { return TestCodecTables(name); }

// Scope guard for the hook. The hook is registered by address, so the struct is a member that
// lives as long as the registration.
class Hooked {
 public:
  Hooked() : m_hook{FindTestSet, nullptr} { AacClasses_SetTestHook(&m_hook); }
  ~Hooked() { AacClasses_SetTestHook(nullptr); }

 private:
  AacClassesTestHook m_hook;
};

// The members are created by their initialisers, so the hook in force at the declaration decides
// whether they are null. The destructor accepts either pointer being null.
struct Instances {
  tiAudioEncoder* encoder = AudioCodec_GetEncoderClass(uint32_t(CT_MP3))->Create();
  tiAudioDecoder* decoder = AudioCodec_GetDecoderClass(uint32_t(CT_MP3))->Create();
  ~Instances() {
    if (encoder) encoder->Release();
    if (decoder) decoder->Release();
  }
};

// Power of x at hz (one DFT bin) from sample `from` on.
double Power(const std::vector<int16_t>& x, size_t from, double hz) {
  // The sums are not divided by the length, so results compare only for the same samples and the
  // same start.
  double re = 0, im = 0;
  for (size_t i = from; i < x.size(); ++i) {
    re += x[i] * std::cos(2 * M_PI * hz * i / 22050.0);
    im += x[i] * std::sin(2 * M_PI * hz * i / 22050.0);
  }
  return re * re + im * im;
}

double PeakFrequency(const std::vector<int16_t>& x, size_t from) {
  double best = 0, bestPower = -1;
  // Coarse pass on a 25 Hz grid from 50 Hz: 1000 and 3150 lie on it, while 440 falls between 425
  // and 450.
  for (double hz = 50; hz <= 10000; hz += 25)
    if (Power(x, from, hz) > bestPower) bestPower = Power(x, from, hz), best = hz;
  // Fine pass in 1 Hz steps around the coarse peak. The upper bound reads best again on each step,
  // so it moves when a better frequency is found.
  for (double hz = best - 25; hz <= best + 25; hz += 1)
    if (Power(x, from, hz) > bestPower) bestPower = Power(x, from, hz), best = hz;
  return best;
}

TEST(Mp3Classes, AbsentWhileNoStandardSetIsInstalled) {
  EXPECT_EQ(CodecTables_Find("mpeg-layer3"), nullptr) << "the test set is refused as installed";
  const tiAudioEncoderClass* encoderClass = AudioCodec_GetEncoderClass(uint32_t(CT_MP3));
  const tiAudioDecoderClass* decoderClass = AudioCodec_GetDecoderClass(uint32_t(CT_MP3));
  // The class objects exist and have their name even without a set; what fails is Create.
  ASSERT_NE(encoderClass, nullptr);
  ASSERT_NE(decoderClass, nullptr);
  EXPECT_STREQ(encoderClass->GetName(), "MP3");
  EXPECT_EQ(encoderClass->Create(), nullptr);
  EXPECT_EQ(decoderClass->Create(), nullptr);
  {
    Hooked hook;
    Instances both;
    EXPECT_NE(both.encoder, nullptr);
    EXPECT_NE(both.decoder, nullptr);
  }
  // Create gives null again on the same class object, so a set found earlier is not remembered by
  // the class.
  EXPECT_EQ(encoderClass->Create(), nullptr) << "the hook is gone";
  EXPECT_EQ(decoderClass->Create(), nullptr) << "the hook is gone";
}

TEST(Mp3Classes, ToneComesBackThroughPacketsAtTheClassRates) {
  Hooked hook;
  const tiAudioEncoderClass* encoderClass = AudioCodec_GetEncoderClass(uint32_t(CT_MP3));
  uint32_t rates[4] = {};
  ASSERT_EQ(encoderClass->GetBitrates(rates, 4, 0), 1u);
  EXPECT_EQ(rates[0], 64000u);
  EXPECT_EQ(encoderClass->GetMaxFramesPerPacket(), 1u);
  for (double hz : {440.0, 1000.0, 3150.0}) {
    Instances both;
    ASSERT_NE(both.encoder, nullptr);
    ASSERT_NE(both.decoder, nullptr);
    EXPECT_EQ(both.encoder->GetSampleRateCode(), uint32_t(RATE_CODE_22050));
    EXPECT_EQ(both.decoder->GetSampleRateCode(), uint32_t(RATE_CODE_22050));
    // One frame is 576 samples at this rate, or 1152 bytes, half the length of the MP2 class's
    // frame.
    EXPECT_EQ(both.encoder->GetPcmSize(1), 1152u);
    EXPECT_EQ(both.encoder->GetPayloadSize(1), 576u);
    EXPECT_EQ(both.decoder->GetPcmSize(1), 1152u);

    std::vector<int16_t> tone(22050 * 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(9000 * std::sin(2 * M_PI * hz * i / 22050.0)));
    std::vector<uint8_t> payload(4 * both.encoder->GetPayloadSize(1));
    std::vector<int16_t> decoded, pcm(4096);
    size_t packets = 0, bytes = 0, largest = 0;
    // 441 samples are 882 bytes. A frame needs 576 samples, so some calls return nothing and are
    // skipped.
    for (size_t at = 0; at + 441 <= tone.size(); at += 441) {  // 20 ms pieces
      const uint32_t n = both.encoder->Encode(payload.data(), tone.data() + at, 882, 1, 1);
      if (n == 0) continue;
      largest = std::max<size_t>(largest, n);
      const uint32_t out = both.decoder->Decode(pcm.data(), uint32_t(pcm.size() * 2), payload.data(), n, false);
      decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + out / 2);
      ++packets;
      bytes += n;
    }
    // The end of the stream: no PCM gives the frames the encoder holds.
    const uint32_t held = both.encoder->Encode(payload.data(), nullptr, 0, 1, 1);
    const uint32_t tail = both.decoder->Decode(pcm.data(), uint32_t(pcm.size() * 2), payload.data(), held, false);
    decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + tail / 2);
    // 44100 samples hold 76 granules, so 43776 samples are expected, and the flush above is needed
    // to reach that number.
    EXPECT_EQ(decoded.size(), tone.size() / 576 * 576) << "every whole granule comes back";
    const double seconds = decoded.size() / 22050.0;
    // The flushed bytes are not in `bytes` although their samples are in `decoded`, so the figure
    // comes out a little low; the 8 % tolerance below, 58.9 to 69.1, leaves room for it.
    const double kbits = bytes * 8.0 / seconds / 1000;
    const int lag = BestLag(tone, decoded, 1, 4 * 1152);
    const Quality q = Measure(tone, decoded, 1, lag, 22050, 1152);
    // The first 4096 samples are left out, so the codec's delay and start-up do not blur the peak.
    const double peak = PeakFrequency(decoded, 4096);
    std::printf("MP3 class round trip %.0f Hz: %zu packets, largest %zu bytes, %.1f kbit/s, %zu samples, lag %d, "
                "peak %.0f Hz, SNR %.1f dB, segmental %.1f dB\n",
                hz, packets, largest, kbits, decoded.size(), lag, peak, q.snr, q.segmental);
    EXPECT_NEAR(peak, hz, 2.0);
    EXPECT_GT(q.snr, 30.0) << hz;
    EXPECT_NEAR(kbits, 64.0, 64.0 * 0.08);
  }
}

}  // namespace
