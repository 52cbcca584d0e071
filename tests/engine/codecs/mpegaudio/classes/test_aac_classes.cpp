// The AAC classes of the voice codec table: absent while no standard
// mpeg4-aac set is installed (the tree's test set in the search folder is
// refused), and through the test hook on the test sets a tone's round trip
// through packets, the frame accumulation, the decoder's refusals and an
// HVXC configuration that needs the mpeg4-hvxc set handed over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/codecs/mpegaudio/classes/aac_classes.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/hvxc_test_writer.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace mpa_test;

// The only search folder holds the tree's test set as "mpeg4-aac.txt"
// before the process loads its sets; the refusal's log line is kept.
class InstalledTestSet : public testing::Environment {
 public:
  // The order matters: the file and both variables must be in place before
  // CodecTables_LoadInstalled looks for sets. The sink is set only around that load, so Log()
  // holds the lines of the load and nothing later.
  void SetUp() override {
    std::filesystem::copy_file(TestCodecTablesPath("mpeg4-aac"), m_folder.Path("mpeg4-aac.txt"));
    setenv("PARLAVO_CODEC_TABLES", m_folder.path().c_str(), 1);
    setenv("XDG_DATA_HOME", m_folder.path().c_str(), 1);
    CodecTables_SetLogSink([](const char* line, void*) { Log() += std::string(line) + "\n"; }, nullptr);
    CodecTables_LoadInstalled();
    CodecTables_SetLogSink(nullptr, nullptr);
  }
  // A function-local static, built on first use, lets both the captureless sink lambda and the
  // test bodies reach the text without an instance.
  static std::string& Log() {
    static std::string log;
    return log;
  }

 private:
  TempFolder m_folder;
};
// This runs during static initialisation, before main. GoogleTest owns the object and calls SetUp
// ahead of the first test, and the temporary folder lives as long as the environment does.
testing::Environment* const kInstalled = testing::AddGlobalTestEnvironment(new InstalledTestSet);

const CodecTableSet* FindTestSet(const char* name) { return TestCodecTables(name); }
// Withholds one set only, so that AAC still finds its own and a failed Create can be put down to
// the HVXC set.
const CodecTableSet* FindTestSetButHvxc(const char* name) {
  return std::string(name) == "mpeg4-hvxc" ? nullptr : TestCodecTables(name);
}

// Installs a hook for the life of the object.
class Hooked {
 public:
  // The hook is passed by address, so it is a member that lives as long as the installation. The
  // destructor sets null instead of bringing back an earlier hook, so two of these must not
  // overlap; the tests use scopes to keep them apart.
  explicit Hooked(const CodecTableSet* (*find)(const char*), const Mpeg4AudioConfig* config = nullptr)
      : m_hook{find, config} {
    AacClasses_SetTestHook(&m_hook);
  }
  ~Hooked() { AacClasses_SetTestHook(nullptr); }

 private:
  AacClassesTestHook m_hook;
};

// Declare this after the Hooked object: Create runs in the constructor, and reverse destruction
// then releases both instances while the hook is still in place. Create may give null, hence the
// checks in the destructor.
struct Instances {
  tiAudioEncoder* encoder = nullptr;
  tiAudioDecoder* decoder = nullptr;
  Instances() {
    encoder = AudioCodec_GetEncoderClass(uint32_t(CT_AAC))->Create();
    decoder = AudioCodec_GetDecoderClass(uint32_t(CT_AAC))->Create();
  }
  ~Instances() {
    if (encoder) encoder->Release();
    if (decoder) decoder->Release();
  }
};

// The phase is tied to 22050 Hz, and the amplitude must stay within the int16_t range because the
// cast does not clamp.
std::vector<int16_t> Tone(double hz, double amplitude, size_t n) {
  std::vector<int16_t> pcm(n);
  for (size_t i = 0; i < n; ++i) pcm[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 22050.0)));
  return pcm;
}

// The strongest frequency of x between 50 Hz and 10 kHz: a 1 Hz DFT scan
// around the coarse peak.
double PeakFrequency(const std::vector<int16_t>& x, size_t from) {
  // Squared magnitude of one DFT bin, not normalised by length, so values compare only for the
  // same x and from.
  auto power = [&](double hz) {
    double re = 0, im = 0;
    for (size_t i = from; i < x.size(); ++i) {
      re += x[i] * std::cos(2 * M_PI * hz * i / 22050.0);
      im += x[i] * std::sin(2 * M_PI * hz * i / 22050.0);
    }
    return re * re + im * im;
  };
  // Starting below zero makes the first candidate win even when its power is 0; silence therefore
  // reports 50 Hz.
  double best = 0, bestPower = -1;
  for (double hz = 50; hz <= 10000; hz += 25)
    if (power(hz) > bestPower) bestPower = power(hz), best = hz;
  // The range reaches one coarse step to each side. For 440 Hz the coarse grid offers 425 and 450,
  // and whichever wins, this pass includes 440.
  for (double hz = best - 25; hz <= best + 25; hz += 1)
    if (power(hz) > bestPower) bestPower = power(hz), best = hz;
  return best;
}

TEST(AacClasses, AbsentWhileNoStandardSetIsInstalled) {
  // Proves that the set was found and refused. Without it, an empty search folder would also
  // satisfy the null lookup that follows.
  EXPECT_NE(InstalledTestSet::Log().find("kind check failed"), std::string::npos) << InstalledTestSet::Log();
  EXPECT_EQ(CodecTables_Find("mpeg4-aac"), nullptr);
  const tiAudioEncoderClass* encoderClass = AudioCodec_GetEncoderClass(uint32_t(CT_AAC));
  const tiAudioDecoderClass* decoderClass = AudioCodec_GetDecoderClass(uint32_t(CT_AAC));
  ASSERT_NE(encoderClass, nullptr);
  ASSERT_NE(decoderClass, nullptr);
  EXPECT_STREQ(encoderClass->GetName(), "AAC");
  // The class entry and its name exist without a set; only making an instance fails.
  EXPECT_EQ(encoderClass->Create(), nullptr);
  EXPECT_EQ(decoderClass->Create(), nullptr);
  {
    Hooked hook(FindTestSet);
    Instances both;
    EXPECT_NE(both.encoder, nullptr);
    EXPECT_NE(both.decoder, nullptr);
  }
  EXPECT_EQ(encoderClass->Create(), nullptr) << "the hook is gone";
}

TEST(AacClasses, ToneComesBackThroughPacketsAtTheClassRates) {
  Hooked hook(FindTestSet);
  const tiAudioEncoderClass* encoderClass = AudioCodec_GetEncoderClass(uint32_t(CT_AAC));
  uint32_t rates[4] = {};
  ASSERT_EQ(encoderClass->GetBitrates(rates, 4, 0), 1u);
  EXPECT_EQ(rates[0], 64000u);
  EXPECT_EQ(encoderClass->GetMaxFramesPerPacket(), 1u);
  EXPECT_FALSE(AudioCodec_GetDecoderClass(uint32_t(CT_AAC))->HasLossConcealment());
  for (double hz : {440.0, 1000.0, 3150.0}) {
    Instances both;
    ASSERT_NE(both.encoder, nullptr);
    ASSERT_NE(both.decoder, nullptr);
    tsAudioCodecParams params = {20, PARAM_BITRATE, 0, 0, 0};
    ASSERT_TRUE(both.encoder->SetParams(&params));
    EXPECT_EQ(both.encoder->GetSampleRateCode(), uint32_t(RATE_CODE_22050));
    EXPECT_EQ(both.decoder->GetSampleRateCode(), uint32_t(RATE_CODE_22050));
    // Sizes are in bytes: 1024 mono samples of 16 bits make 2048.
    EXPECT_EQ(both.encoder->GetPcmSize(1), 2048u);
    EXPECT_EQ(both.encoder->GetPayloadSize(1), 1024u);
    EXPECT_EQ(both.decoder->GetPcmSize(1), 2048u);

    const std::vector<int16_t> tone = Tone(hz, 9000, 22050 * 2);
    std::vector<uint8_t> payload(both.encoder->GetPayloadSize(1));
    std::vector<int16_t> decoded, pcm(4096);
    size_t packets = 0, bytes = 0;
    for (size_t at = 0; at + 441 <= tone.size(); at += 441) {  // 20 ms pieces
      const uint32_t n = both.encoder->Encode(payload.data(), tone.data() + at, 882, 1, 1);
      // Zero means the frame is still filling. The first two pieces hold 441 and then 882 samples;
      // the third reaches 1323, which gives one packet and leaves 299.
      if (n == 0) continue;
      ASSERT_LE(n, payload.size());
      // ADTS, no CRC, LC, 22050 Hz, one channel, its own length.
      ASSERT_GE(n, 7u);
      // The first 28 header bits: fff is the syncword, the low bit of 9 says no CRC, and 5c4 holds
      // profile 1, rate index 7 and channel configuration 1.
      EXPECT_EQ(uint32_t(payload[0] << 20 | payload[1] << 12 | payload[2] << 4 | payload[3] >> 4), 0xfff95c4u);
      // The 13-bit length straddles three bytes and counts the header too. For n = 300, byte 4
      // holds 37 and the top three bits of byte 5 hold 4: 37 * 8 + 4 = 300.
      EXPECT_EQ((payload[3] & 3u) << 11 | payload[4] << 3 | payload[5] >> 5, n);
      const uint32_t out = both.decoder->Decode(pcm.data(), uint32_t(pcm.size() * 2), payload.data(), n, false);
      ASSERT_EQ(out, 2048u) << "packet " << packets;
      decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + out / 2);
      ++packets;
      bytes += n;
    }
    // 44100 samples make 43 whole frames; the last 68 stay in the encoder, as nothing flushes it.
    EXPECT_EQ(packets, tone.size() / 1024);
    // The average over the audio time of the packets, ADTS headers included.
    const double kbits = bytes * 8.0 / (packets * 1024 / 22050.0) / 1000;
    const int lag = BestLag(tone, decoded, 1, 3072);
    const Quality q = Measure(tone, decoded, 1, lag, 22050, 2048);
    // Skips the first four decoded frames, so the start of the stream does not blur the peak.
    const double peak = PeakFrequency(decoded, 4096);
    std::printf("AAC class round trip %.0f Hz: %.1f kbit/s, lag %d, peak %.0f Hz, SNR %.1f dB, segmental %.1f dB\n", hz,
                kbits, lag, peak, q.snr, q.segmental);
    EXPECT_NEAR(peak, hz, 2.0);
    EXPECT_GT(q.snr, 35.0) << hz;
    EXPECT_LT(kbits, 64.0 * 1.05);
  }
}

TEST(AacClasses, EncoderHoldsPartFramesAndDecoderRefusesWhatItCannotTake) {
  Hooked hook(FindTestSet);
  Instances both;
  ASSERT_NE(both.encoder, nullptr);
  ASSERT_NE(both.decoder, nullptr);
  const std::vector<int16_t> tone = Tone(700, 8000, 4096);
  std::vector<uint8_t> payload(2048);
  // 1000 samples hold; 24 more complete the frame; 1100 more give one
  // frame and hold 76.
  EXPECT_EQ(both.encoder->Encode(payload.data(), tone.data(), 2000, 1, 1), 0u);
  // Lengths are passed in bytes, so 48 stands for 24 samples.
  const uint32_t first = both.encoder->Encode(payload.data(), tone.data() + 1000, 48, 1, 1);
  EXPECT_GT(first, 7u);
  const uint32_t second = both.encoder->Encode(payload.data(), tone.data() + 1024, 2200, 1, 1);
  EXPECT_GT(second, 7u);
  EXPECT_EQ(both.encoder->Encode(payload.data(), tone.data() + 2124, 2 * 947, 1, 1), 0u) << "76 + 947 < 1024";
  // The held 1023 samples lack just one, so this single sample must release the frame and leave
  // nothing held.
  EXPECT_GT(both.encoder->Encode(payload.data(), tone.data() + 3071, 2, 1, 1), 7u);

  std::vector<int16_t> pcm(2048);
  EXPECT_EQ(both.decoder->Decode(pcm.data(), 4096, payload.data(), 0, false), 0u);
  // Each refusal returns 0 and is told apart only by its own drop counter.
  EXPECT_EQ(both.decoder->GetDropCount(DROP_EMPTY), 1u);
  const uint8_t junk[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(both.decoder->Decode(pcm.data(), 4096, junk, sizeof junk, false), 0u);
  EXPECT_EQ(both.decoder->GetDropCount(DROP_MALFORMED), 1u);
  // A 1024-sample frame into 1024 bytes (the media format's frame) is refused whole.
  const uint32_t n = both.encoder->Encode(payload.data(), tone.data(), 2048, 1, 1);
  // Nothing was held before this call, so one full frame comes out as a packet at once.
  ASSERT_GT(n, 7u);
  EXPECT_EQ(both.decoder->Decode(pcm.data(), 1024, payload.data(), n, false), 0u);
  EXPECT_EQ(both.decoder->GetDropCount(DROP_OVERLONG), 1u);
  // The same packet decodes once the buffer is large enough, so the refusal did not block the
  // decoder.
  EXPECT_EQ(both.decoder->Decode(pcm.data(), 4096, payload.data(), n, false), 2048u);
}

TEST(AacClasses, DecoderHandsTheHvxcSetOver) {
  Mpeg4AudioConfig c{};
  c.objectType = 9;
  c.sampleRate = 8000;
  c.channelConfig = 1;
  c.maxOutputChannels = 1;
  c.isBaseLayer = 1;
  hvxc_test::Fields f;
  f.lsp1 = 5;
  f.vuv = 3;
  f.pitch = 40 - 20;
  f.shape1 = 3, f.shape2 = 1, f.gain = 16;
  const hvxc_test::BitWriter w = hvxc_test::Fixed(f, false);
  std::vector<uint8_t> unit = w.Frame();
  // Cuts the unit to the bytes its bits occupy, rounding up: 41 bits would need 6 bytes.
  unit.resize((w.bits() + 7) / 8);
  {
    Hooked hook(FindTestSet, &c);
    tiAudioDecoder* decoder = AudioCodec_GetDecoderClass(uint32_t(CT_AAC))->Create();
    ASSERT_NE(decoder, nullptr) << "HVXC on the test sets";
    std::vector<int16_t> pcm(2048);
    double energy = 0;
    for (int i = 0; i < 20; ++i) {
      // 320 bytes are 160 samples, 20 ms at 8000 Hz.
      ASSERT_EQ(decoder->Decode(pcm.data(), 4096, unit.data(), uint32_t(unit.size()), false), 320u) << i;
      for (int k = 0; k < 160; ++k) energy += double(pcm[k]) * pcm[k];
    }
    // Correct sizes alone would also pass with silent output; the energy sum rules that out.
    EXPECT_GT(energy, 0.0);
    decoder->Release();
  }
  // Without its set the class's log line names the set.
  struct : tLog {
    // vsnprintf cuts a message at 511 characters and still terminates it.
    void VPrint(int, const char* format, va_list args) override {
      char line[512];
      vsnprintf(line, sizeof line, format, args);
      lines += std::string(line) + "\n";
    }
    std::string lines;
  } log;
  VoiceCodec_SetLog(&log);
  Hooked hook(FindTestSetButHvxc, &c);
  EXPECT_EQ(AudioCodec_GetDecoderClass(uint32_t(CT_AAC))->Create(), nullptr) << "HVXC without its set";
  // The log is a local object, so it is unregistered before it goes out of scope.
  VoiceCodec_SetLog(nullptr);
  EXPECT_NE(log.lines.find("mpeg4-hvxc"), std::string::npos) << log.lines;
}

}  // namespace
