// Ten seconds of speech through every built codec: our decoder against the
// input, and ffmpeg's decoder of the same stream against ours.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/voice/format/media_format.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/codecs/speech_oracle.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace voice_test;
using namespace speech_test;

// Measures codecs twice on the same synthesized speech. The suite set-up renders the text once and
// resamples it to three rates; the test then walks kCases, encoding and decoding packet by packet
// while it keeps the encoded payloads. The decoded PCM is compared with the input, and the kept
// payloads are wrapped in a form ffmpeg can open, so that its decoding can be set against both
// ours and the input. It needs espeak-ng, sox and ffmpeg on the machine: a command that fails ends
// the test.
const char kText[] =
    "The quick brown fox jumps over the lazy dog. A journey of a thousand miles begins with a single step. "
    "Please call me back at seven thirty, and bring the blue folder with the meeting notes. "
    "She sells sea shells by the sea shore, while the wind blows over the hills.";

class SpeechCodecs : public testing::Test {
 protected:
  // Runs once for the suite, so the folder and the speech are static. A decoder at a rate other
  // than these three would find an empty vector in s_speech, which the test catches before it
  // encodes anything.
  static void SetUpTestSuite() {
    s_folder = new TempFolder("lc_voice_speech");
    ASSERT_FALSE(s_folder->path().empty());
    std::string wav = s_folder->Path("speech.wav");
    ASSERT_EQ(RunCommand("espeak-ng -v en -s 150 -w " + wav + " \"" + std::string(kText) + "\""), 0) << "espeak-ng";
    for (uint32_t rate : {8000u, 16000u, 48000u}) {
      std::string raw = s_folder->Path("speech_" + std::to_string(rate) + ".raw");
      // -D turns dither off, so the conversion adds no noise of its own, and the gain brings the
      // peak to -3 dB. Padding with 10 s of silence and then cutting at 10 s gives the same length
      // however long the speech is: 80000 samples at 8000 Hz.
      ASSERT_EQ(RunCommand("sox " + wav + " -D" + " -r " + std::to_string(rate) + " -c 1 -b 16 -e signed-integer -t raw " + raw +
                    " gain -n -3 pad 0 10 trim 0 10"),
                0)
          << "sox";
      s_speech[rate] = ReadPcm(raw);
      ASSERT_EQ(s_speech[rate].size(), size_t(rate) * 10);
    }
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  static TempFolder* s_folder;
  static std::map<uint32_t, std::vector<int16_t>> s_speech;
};
TempFolder* SpeechCodecs::s_folder = nullptr;
std::map<uint32_t, std::vector<int16_t>> SpeechCodecs::s_speech;

enum Container { kRawAlaw, kRawUlaw, kRawG722, kRawG726, kRawG729, kAmr, kOggOpus, kOggSpeex };

struct Case {
  uint64_t type;
  uint32_t framesPerPacket;
  Container container;
  double minSegSnr;          // ours against the input (dB); -99: not a waveform coder
  double minCorrelation;     // ours against the input
  // -99 skips this check too, as for CT_G726_40, where ffmpeg's output is held only to a
  // correlation of 0.7 with the input.
  double minOracleSnr;       // ffmpeg against ours (dB)
  double minOracleCorrelation;  // ffmpeg against the input
};

// Figures measured on this speech, less a margin. The decoders ffmpeg has
// for G.729, AMR, Speex and Opus are its own, not bit-exact with the
// libraries we drive, hence their lower agreement. At 40 kbit/s spandsp's
// G.726 and ffmpeg's read some codewords differently (each round-trips its
// own stream, at 29 and 27 dB); only the framing is checked there.
const Case kCases[] = {
    {CT_G711_ALAW, 2, kRawAlaw, 32, 0.999, 60, 0.999}, {CT_G711_ULAW, 2, kRawUlaw, 32, 0.999, 60, 0.999},
    {CT_G722_64, 2, kRawG722, 26, 0.998, 60, 0.998},   {CT_G722_56, 2, kRawG722, 24, 0.997, 60, 0.997},
    {CT_G722_48, 2, kRawG722, 20, 0.995, 60, 0.995},   {CT_G726_40, 2, kRawG726, 27, 0.998, -99, 0.7},
    {CT_G726_32, 2, kRawG726, 21, 0.994, 30, 0.994},   {CT_G726_24, 2, kRawG726, 16, 0.98, 30, 0.98},
    {CT_G726_16, 2, kRawG726, 11, 0.96, 30, 0.96},     {CT_G729, 2, kRawG729, -99, 0.8, 18, 0.8},
    {CT_AMR_NB, 2, kAmr, -99, 0.95, 28, 0.95},         {CT_AMR_NB_BE, 2, kAmr, -99, 0.95, 28, 0.95},
    {CT_AMR_WB, 2, kAmr, -99, 0.95, 20, 0.95},         {CT_AMR_WB_BE, 2, kAmr, -99, 0.95, 20, 0.95},
    {CT_SPEEX_NB, 1, kOggSpeex, -99, 0.84, 50, 0.84},  {CT_SPEEX_WB, 2, kOggSpeex, -99, 0.92, 11, 0.85},
    {CT_OPUS, 1, kOggOpus, -99, 0.94, 16, 0.94},
};

uint32_t RateOf(tiAudioDecoder* d) { return RateCode_Hz(d->GetSampleRateCode()); }

TEST_F(SpeechCodecs, EveryBuiltCodecRoundTripsAndFfmpegReadsOurStream) {
  for (const Case& c : kCases) {
    Encoder enc = MakeEncoder(c.type);
    Decoder dec = MakeDecoder(c.type);
    ASSERT_TRUE(enc && dec) << CodecType_GetName(uint32_t(c.type));
    const char* name = dec->GetClass()->GetName();
    uint32_t rate = RateOf(dec.get());
    const std::vector<int16_t>& input = s_speech[rate];
    ASSERT_FALSE(input.empty()) << name;

    uint32_t packetPcm = enc->GetPcmSize(c.framesPerPacket);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int16_t> ours;
    // GetPcmSize answers in bytes, so half of it is the sample count; the extra sample keeps the
    // buffer a little larger than one packet needs. Decode is told the room in bytes again.
    std::vector<int16_t> block(dec->GetPcmSize(c.framesPerPacket) / 2 + 1);
    // Steps by whole packets and drops an incomplete one at the end, so `ours` may be slightly
    // shorter than the input.
    for (size_t at = 0; (at + packetPcm / 2) <= input.size(); at += packetPcm / 2) {
      std::vector<uint8_t> payload(enc->GetPayloadSize(c.framesPerPacket) + 16);
      uint32_t len = enc->Encode(payload.data(), input.data() + at, packetPcm, c.framesPerPacket);
      ASSERT_GT(len, 0u) << name;
      payload.resize(len);
      uint32_t bytes = dec->Decode(block.data(), uint32_t(block.size() * 2), payload.data(), len, false);
      ASSERT_EQ(bytes, dec->GetPcmSize(c.framesPerPacket)) << name << " at " << at;
      ours.insert(ours.end(), block.begin(), block.begin() + bytes / 2);
      packets.push_back(std::move(payload));
    }
    // The decoder can only lag the input, so delays from 0 to 40 ms are tried: 0 to 320 samples at
    // 8000 Hz.
    Quality q = Compare(input, ours, rate, 0, int(rate / 25));
    printf("%-16s ours: segSNR %6.2f dB, correlation %.4f, delay %d\n", name, q.segSnr, q.correlation, q.lag);
    if (c.minSegSnr > -99) EXPECT_GE(q.segSnr, c.minSegSnr) << name;
    EXPECT_GE(q.correlation, c.minCorrelation) << name;

    // The same stream in a container that ffmpeg reads.
    std::vector<uint8_t> file;
    std::string args;
    uint32_t width = 0;
    bool wide = CodecType_Kind(uint32_t(c.type)) == CT_KIND_AUDIO && rate == 16000;
    switch (c.container) {
      case kRawAlaw: args = "-f alaw -ar 8000 -ac 1"; break;
      case kRawUlaw: args = "-f mulaw -ar 8000 -ac 1"; break;
      case kRawG722:
        width = c.type == CT_G722_64 ? 8 : c.type == CT_G722_56 ? 7 : 6;
        args = "-f g722 -bits_per_codeword " + std::to_string(width);
        break;
      case kRawG726:
        // Asks for one bitrate into width and divides it by the 8000 samples of a second, which
        // leaves the bits per codeword: 32000 / 8000 = 4.
        enc->GetClass()->GetBitrates(&width, 1, 0);
        width /= 8000;
        args = "-f g726le -code_size " + std::to_string(width) + " -sample_rate 8000";
        break;
      case kRawG729: args = "-f g729"; break;
      case kAmr: args = "-f amr"; break;
      case kOggOpus: args = "-c:a opus"; break;
      case kOggSpeex: args = "-c:a speex"; break;
    }
    if (c.container == kAmr) {
      bool octet = c.type == CT_AMR_NB || c.type == CT_AMR_WB;
      file = AmrFile(packets, wide, octet);
    } else if (c.container == kOggOpus) {
      // Ogg Opus counts time at 48 kHz, where a 20 ms frame is 960 samples.
      file = OggOpus(packets, 960 * c.framesPerPacket);
    } else if (c.container == kOggSpeex) {
      file = OggSpeex(packets, wide, c.framesPerPacket);
    } else if (c.container == kRawG722 && width < 8) {
      // ffmpeg reads one codeword a byte, its bits at the top of the byte.
      for (const auto& p : packets) {
        // Codewords are packed from the low bit up. With width 7 and the bytes 0x81, 0x01, the
        // first codeword is 0x01, written as 0x02; one bit stays pending, joins the second byte
        // and gives 0x03, written as 0x06. The state starts afresh for each packet, so bits left
        // over at its end are dropped and never shift the next one.
        uint32_t pending = 0, bits = 0;
        for (uint8_t byte : p) {
          pending |= uint32_t(byte) << bits;
          bits += 8;
          for (; bits >= width; bits -= width, pending >>= width)
            file.push_back(uint8_t((pending & ((1u << width) - 1)) << (8 - width)));
        }
      }
    } else {
      for (const auto& p : packets) file.insert(file.end(), p.begin(), p.end());
    }
    std::string in = s_folder->Path("stream.bin"), out = s_folder->Path("ffmpeg.raw");
    ASSERT_TRUE(WriteFile(in, file));
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y " + args + " -i " + in + " -f s16le -ac 1 -ar " +
                  std::to_string(rate) + " " + out),
              0)
        << name << ": ffmpeg could not read the stream";
    std::vector<int16_t> theirs = ReadPcm(out);
    ASSERT_GT(theirs.size(), input.size() * 9 / 10) << name;
    int span = int(rate / 100);
    // Either decoder may be the later one, so this search runs 10 ms both ways.
    Quality o = Compare(ours, theirs, rate, -span, span);
    double sig = 0, err = 0;
    // Sample i of ours is held against sample i + lag of theirs; pairs that fall outside their
    // stream are left out of both sums. Without the shift, a delay of one sample would count as
    // noise.
    for (size_t i = 0; i < ours.size(); ++i) {
      long j = long(i) + o.lag;
      if (j < 0 || size_t(j) >= theirs.size()) continue;
      sig += double(ours[i]) * ours[i];
      err += (double(ours[i]) - theirs[size_t(j)]) * (double(ours[i]) - theirs[size_t(j)]);
    }
    // Identical output has no error to divide by and counts as 99 dB, above the highest minimum in
    // the table.
    double snr = err > 0 ? 10 * log10(sig / err) : 99;
    Quality f = Compare(input, theirs, rate, 0, int(rate / 25));
    printf("%-16s ffmpeg: SNR against ours %6.2f dB, correlation %.4f, offset %d; against the input: segSNR %6.2f dB, "
           "correlation %.4f\n",
           name, snr, o.correlation, o.lag, f.segSnr, f.correlation);
    if (c.minOracleSnr > -99) EXPECT_GE(snr, c.minOracleSnr) << name;
    EXPECT_GE(f.correlation, c.minOracleCorrelation) << name;
  }
}

}  // namespace
