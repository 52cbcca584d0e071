// The layer III encoder through our decoder on the mpeg-layer3 test set: a
// tone and speech-like sound at MPEG-1, MPEG-2 and MPEG-2.5 rates with the
// bit reservoir; Init's refusals; flushing; block switching on a click;
// the analysis window of an mpeg-filterbank set taken at Init;
// the middle/side decision in 64 bits. With the standard mpeg-layer3 and
// mpeg-filterbank sets installed (else skipped): ffmpeg decodes our streams
// within 60 dB of our decoder, quality printed beside libmp3lame's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_enc_state.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_encoder.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_input.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace mpa_test;

// Feeds PCM to the encoder in granules of 576 samples and judges the bytes that come back. The
// quality tests run a chain: Encode makes a stream and gathers statistics from its frame headers,
// DecodeStereo turns the stream into PCM, and Snr aligns that with the input and measures the
// error. The other tests call the encoder directly, to look at return values, frame lengths or its
// internal state. State and scratch memory belong to the caller, and the order is Init, then
// granules, then one call with null input that flushes what is still held back.
std::vector<int16_t> DecodeStereo(const std::vector<uint8_t>& stream, const CodecTableSet* set,
                                  const CodecTableSet* filterbank = nullptr) {
  std::vector<uint8_t> state(MpaDec_GetStateSize());
  ByteSource source{&stream};
  MpaDec_Init(state.data(), ReadByteSource, nullptr, &source, filterbank, set);
  std::vector<int16_t> out, buffer(2 * 4096);
  // Stops after three calls in a row that give no samples while the source is used up. A call that
  // gives samples or leaves bytes unread sets the count back to 0, so an empty call in mid-stream
  // does not cut the output short.
  for (int idle = 0; idle < 3;) {
    const uint32_t n = MpaDec_DecodeFrame(state.data(), buffer.data(), 4096, nullptr);
    // The decoder's count is in frames of two samples, for mono streams too, hence 2 * n here and
    // the fixed factor 2 with which Snr picks a channel.
    out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
    idle = (n == 0 && source.at == stream.size()) ? idle + 1 : 0;
  }
  return out;
}

// What one run of Encode yields: the whole stream, flush included, and figures read back from its
// frame headers rather than from the encoder's state.
struct Encoded {
  std::vector<uint8_t> stream;
  int maxBegin = 0;
  int shortGranules = 0;
  int midSideFrames = 0;
};

// Encodes pcm from a fresh state, so runs do not influence each other and equal arguments can be
// compared byte for byte. Samples beyond the last whole granule are dropped, so callers pass a
// multiple of 576 frames. The bit rate has to be one of the table below: free format has index 0,
// from which the walk could not work out a frame length.
Encoded Encode(const CodecTableSet* set, const std::vector<int16_t>& pcm, int rate, int kbps, int channels,
               const CodecTableSet* filterbank = nullptr) {
  Encoded out;
  std::vector<uint8_t> state(Mp3Enc_GetStateSize()), scratch(Mp3Enc_GetScratchSize());
  EXPECT_EQ(Mp3Enc_Init(state.data(), static_cast<uint32_t>(rate), static_cast<uint32_t>(kbps), channels, 0, set, filterbank), 0);
  const size_t frames = pcm.size() / channels;
  for (size_t at = 0; at + 576 <= frames; at += 576) {
    uint32_t n = 0;
    const int16_t* p = pcm.data() + at * channels;
    // Both channel pointers go into the same interleaved buffer, and the stride (channels) steps
    // over the other channel's samples. A call may succeed with n = 0 while a frame is still
    // incomplete, so only a null pointer counts as failure.
    const uint8_t* bytes = Mp3Enc_EncodeFrame(state.data(), scratch.data(), p, channels == 2 ? p + 1 : nullptr, channels, &n);
    EXPECT_NE(bytes, nullptr);
    out.stream.insert(out.stream.end(), bytes, bytes + n);
  }
  uint32_t n = 0;
  // Null input flushes. Without this call the frames still held for the bit reservoir would be
  // lacking and the last samples could not be decoded.
  const uint8_t* bytes = Mp3Enc_EncodeFrame(state.data(), scratch.data(), nullptr, nullptr, channels, &n);
  out.stream.insert(out.stream.end(), bytes, bytes + n);
  // Walk the frames: main_data_begin, block types, the M/S bit.
  const bool mpeg1 = rate >= 32000;
  for (size_t at = 0; at + 6 < out.stream.size();) {
    const uint8_t* f = out.stream.data() + at;
    if (f[0] != 0xFF) break;
    const int index = (f[2] >> 4) & 15, pad = (f[2] >> 1) & 1;
    // Side information follows the 4-byte header directly, as these frames carry no CRC.
    // main_data_begin takes 9 bits in MPEG-1 and 8 bits at the lower rates: bytes 0x01 0x80 read
    // as 1 << 1 | 1 = 3 in the first case and as 1 in the second.
    const int begin = mpeg1 ? (f[4] << 1 | f[5] >> 7) : f[4];
    out.maxBegin = std::max(out.maxBegin, begin);
    // Of the two mode extension bits the upper one stands for middle/side and the lower one for
    // intensity stereo, so the mask 2 counts the first whatever the second says.
    if (((f[3] >> 4) & 3) & 2) ++out.midSideFrames;
    static const int k1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int k2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    // Length of this frame, rounded down before the padding byte is added: 128 kbit/s at 44100 Hz
    // gives 144000 * 128 / 44100 = 417, or 418 with padding. Below 32000 Hz a frame has one
    // granule instead of two, hence 72000. A wrong length would land the walk off a sync byte and
    // end it early.
    const int bytes = (mpeg1 ? 144000 * k1[index] : 72000 * k2[index]) / rate + pad;
    at += static_cast<size_t>(bytes);
  }
  return out;
}

// Signal-to-noise ratio in dB of one channel. Encoder and decoder delay the sound, so the shift is
// first searched from 0 to 3000 samples; without it even a perfect codec would measure badly. The
// first skip samples of the input are left out of the measurement, but not out of the search.
double Snr(const std::vector<int16_t>& input, int channels, int ch, const std::vector<int16_t>& stereo, int rate, size_t skip) {
  std::vector<int16_t> ref(input.size() / channels), got(stereo.size() / 2);
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = input[i * channels + ch];
  for (size_t i = 0; i < got.size(); ++i) got[i] = stereo[2 * i + ch];
  const int lag = BestLag(ref, got, 1, 3000);
  return Measure(ref, got, 1, lag, rate, skip).snr;
}

// Speech-like: a 120-200 Hz glottal pulse train through two formant
// resonators, in syllables with pauses.
std::vector<int16_t> Speechlike(int rate, int n) {
  std::vector<int16_t> pcm(static_cast<size_t>(n));
  double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double pitch = 120 + 80 * std::sin(2 * M_PI * 0.7 * t);
    phase += pitch / rate;
    // Gives 1 for the single sample at which the phase passes a whole period, and keeps the
    // fraction left over so the pitch does not drift. At 120 Hz and 8000 Hz that is a pulse about
    // every 67 samples.
    const double pulse = phase >= 1 ? (phase -= 1, 1.0) : 0.0;
    // Syllables of 250 ms in every 350 ms. Only the pulses are held back in a pause; the phase
    // runs on and the resonators ring out by themselves.
    const bool voiced = std::fmod(t, 0.35) < 0.25;
    const double f1 = 500 + 200 * std::sin(2 * M_PI * 1.3 * t), f2 = 1500 + 400 * std::sin(2 * M_PI * 0.9 * t);
    // Two-pole resonator at f Hz, with its last two outputs kept in a1 and a2, so each formant
    // needs its own pair. The pole radius of 0.97 lies below 1, which makes the ringing die away
    // even while f moves.
    auto resonate = [&](double x, double f, double& a1, double& a2) {
      const double r = 0.97, c = 2 * r * std::cos(2 * M_PI * f / rate);
      const double v = x + c * a1 - r * r * a2;
      a2 = a1;
      a1 = v;
      return v;
    };
    const double x = voiced ? pulse : 0.0;
    const double v = resonate(x, f1, y1, y2) + 0.5 * resonate(x, f2, z1, z2);
    // Limited before the cast, because converting a double outside the int16_t range is undefined.
    pcm[i] = static_cast<int16_t>(std::max(-32000.0, std::min(32000.0, 900 * v)));
  }
  return pcm;
}

class Mp3Encoder_ : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = TestCodecTables("mpeg-layer3");
    ASSERT_NE(set_, nullptr) << TestCodecTablesError("mpeg-layer3");
  }
  const CodecTableSet* set_ = nullptr;
};

TEST_F(Mp3Encoder_, ToneAndSpeechThroughOurDecoderAtEveryVersion) {
  struct Case {
    int rate, kbps, channels;
    double minTone, minSpeech;
  };
  // The limits in dB are floors for each setting, lower for the cases with fewer bits to spend on
  // a sample or channel.
  const Case cases[] = {{44100, 128, 2, 20, 15}, {48000, 64, 1, 20, 15}, {32000, 48, 1, 20, 15},
                        {22050, 64, 1, 20, 15},  {24000, 48, 2, 15, 10}, {16000, 32, 1, 20, 15},
                        {11025, 24, 1, 15, 10},  {12000, 32, 1, 15, 10}, {8000, 16, 1, 15, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.kbps) + " kbit/s " + std::to_string(c.channels) + " ch");
    // Two seconds cut to whole granules, so that Encode drops nothing and the duration used for
    // the bit rate is right: 88200 samples at 44100 Hz become 153 * 576 = 88128.
    const int n = c.rate * 2 / 576 * 576;
    std::vector<int16_t> tone(static_cast<size_t>(n) * c.channels), speech(tone.size());
    const std::vector<int16_t> voice = Speechlike(c.rate, n);
    for (int i = 0; i < n; ++i)
      for (int ch = 0; ch < c.channels; ++ch) {
        tone[static_cast<size_t>(i) * c.channels + ch] =
            static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * (440.0 + 220 * ch) * i / c.rate)));
        // The second channel runs 37 samples ahead, and the modulo wraps it at the end so the
        // index stays within voice.
        speech[static_cast<size_t>(i) * c.channels + ch] = voice[static_cast<size_t>((i + 37 * ch) % n)];
      }
    for (int kind = 0; kind < 2; ++kind) {
      const std::vector<int16_t>& pcm = kind ? speech : tone;
      const Encoded e = Encode(set_, pcm, c.rate, c.kbps, c.channels);
      ASSERT_GT(e.stream.size(), 4u);
      const std::vector<int16_t> decoded = DecodeStereo(e.stream, set_);
      // Bit rate: the frames' bytes over the duration.
      const double seconds = static_cast<double>(n) / c.rate;
      const double kbps = e.stream.size() * 8 / seconds / 1000;
      // The 8 % leave room for the whole frames that the flush completes and for the rounding of
      // frame lengths.
      EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.08);
      for (int ch = 0; ch < c.channels; ++ch) {
        // Leaves out the first 100 ms, where the codec is still starting up.
        const double snr = Snr(pcm, c.channels, ch, decoded, c.rate, static_cast<size_t>(c.rate / 10));
        std::printf("layer III encoder %5d Hz %3d kbit/s %d ch %-6s channel %d: SNR %5.1f dB, %.1f kbit/s, largest main_data_begin %d\n",
                    c.rate, c.kbps, c.channels, kind ? "speech" : "tone", ch, snr, kbps, e.maxBegin);
        EXPECT_GT(snr, kind ? c.minSpeech : c.minTone);
      }
      EXPECT_GT(e.maxBegin, 0) << "the reservoir was used";
      if (c.channels == 2) {
        std::printf("  middle/side in %d frames\n", e.midSideFrames);
        // The speech-like channels are one signal 37 samples apart: correlated.
        if (kind) {
          EXPECT_GT(e.midSideFrames, 0);
        }
      }
    }
  }
}

TEST_F(Mp3Encoder_, InitRefusesWhatItCannotEncode) {
  std::vector<uint8_t> state(Mp3Enc_GetStateSize()), scratch(Mp3Enc_GetScratchSize());
  const int16_t pcm[576] = {};
  struct Case {
    uint32_t rate, kbps;
    int channels;
    const CodecTableSet* set;
    int result;
  };
  // Each case breaks one condition and expects its own code: channel count 1, sample rate 2, bit
  // rate 3, missing tables 4.
  const Case cases[] = {{44100, 128, 3, set_, 1}, {44000, 128, 1, set_, 2}, {48000, 8, 1, set_, 3}, {22050, 64, 1, nullptr, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(Mp3Enc_Init(state.data(), c.rate, c.kbps, c.channels, 0, c.set), c.result);
    // Starts at a value the encoder would not give, so the check below proves that a refused state
    // sets the count to 0 and does not merely leave it alone.
    uint32_t n = 77;
    EXPECT_EQ(Mp3Enc_EncodeFrame(state.data(), scratch.data(), pcm, nullptr, 1, &n), nullptr);
    EXPECT_EQ(n, 0u);
  }
  // The callers' setting: one granule a frame, header FF F3 80 C0, 208 or 209 bytes.
  ASSERT_EQ(Mp3Enc_Init(state.data(), 22050, 64, 1, 0, set_), 0);
  std::vector<uint8_t> stream;
  for (int g = 0; g < 40; ++g) {
    int16_t tone[576];
    // The sample index runs on across granules, so the tone has no phase jump at their borders.
    for (int i = 0; i < 576; ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 700 * (576 * g + i) / 22050.0));
    uint32_t n = 0;
    const uint8_t* b = Mp3Enc_EncodeFrame(state.data(), scratch.data(), tone, nullptr, 1, &n);
    stream.insert(stream.end(), b, b + n);
  }
  uint32_t n = 0;
  const uint8_t* b = Mp3Enc_EncodeFrame(state.data(), scratch.data(), nullptr, nullptr, 1, &n);
  stream.insert(stream.end(), b, b + n);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(stream[0], 0xFF);
  EXPECT_EQ(stream[1], 0xF3);
  EXPECT_EQ(stream[2], 0x80);
  EXPECT_EQ(stream[3], 0xC0);
  size_t at = 0, frames = 0;
  while (at + 4 <= stream.size()) {
    ASSERT_EQ(stream[at], 0xFF) << "frame " << frames;
    // 72000 * 64 / 22050 is 208.98, so a frame has 208 bytes plus the padding bit of its own
    // header.
    const size_t bytes = 208 + ((stream[at + 2] >> 1) & 1);
    at += bytes;
    ++frames;
  }
  EXPECT_EQ(at, stream.size()) << "a flush leaves whole frames";
  EXPECT_EQ(frames, 40u);
}

// MPEG-1 stereo returns bytes every second call; a bit rate outside the
// table gives free-format frames sized from it; a low-pass limits the lines.
TEST_F(Mp3Encoder_, FramingFollowsTheSettings) {
  std::vector<uint8_t> state(Mp3Enc_GetStateSize()), scratch(Mp3Enc_GetScratchSize());
  std::vector<int16_t> pcm(2 * 576);
  for (int i = 0; i < 576; ++i) pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(5000 * std::sin(0.05 * i));
  ASSERT_EQ(Mp3Enc_Init(state.data(), 44100, 128, 2, 0, set_), 0);
  for (int call = 0; call < 8; ++call) {
    uint32_t n = 0;
    Mp3Enc_EncodeFrame(state.data(), scratch.data(), pcm.data(), pcm.data() + 1, 2, &n);
    // An MPEG-1 frame holds two granules, so the even calls only store theirs and the odd ones
    // complete a frame.
    if (call % 2 == 0) {
      EXPECT_EQ(n, 0u) << call;
    } else {
      EXPECT_GT(n, 0u) << call;
    }
  }
  // 100 kbit/s at 44100 Hz: bitrate_index 0, frames of 326 or 327 bytes.
  ASSERT_EQ(Mp3Enc_Init(state.data(), 44100, 100, 1, 0, set_), 0);
  std::vector<uint8_t> stream;
  for (int call = 0; call < 40; ++call) {
    uint32_t n = 0;
    // Mono input from the interleaved buffer: stride 2 takes the left samples, which shows that
    // the stride is independent of the channel count given to Init.
    const uint8_t* b = Mp3Enc_EncodeFrame(state.data(), scratch.data(), pcm.data(), nullptr, 2, &n);
    stream.insert(stream.end(), b, b + n);
  }
  uint32_t n = 0;
  const uint8_t* b = Mp3Enc_EncodeFrame(state.data(), scratch.data(), nullptr, nullptr, 2, &n);
  stream.insert(stream.end(), b, b + n);
  size_t at = 0;
  int frames = 0;
  while (at + 4 <= stream.size()) {
    ASSERT_EQ(stream[at], 0xFF);
    EXPECT_EQ(stream[at + 2] >> 4, 0) << "free format";
    // With bitrate_index 0 the header does not tell the length; it comes from 144000 * 100 / 44100
    // = 326.5, hence 326 or 327.
    at += 326 + ((stream[at + 2] >> 1) & 1);
    ++frames;
  }
  EXPECT_EQ(at, stream.size());
  EXPECT_EQ(frames, 20);
  // lowpassHz 4000 at 22050 Hz: 11 subbands, 206 lines.
  ASSERT_EQ(Mp3Enc_Init(state.data(), 22050, 64, 1, 4000, set_), 0);
  // The state sits at the first suitably aligned address within the byte buffer, so the same
  // rounding up is needed here to read it: with an alignment of 8, an address ending in 4 moves on
  // to the next multiple of 8.
  const Mp3EncState* e = reinterpret_cast<const Mp3EncState*>((reinterpret_cast<uintptr_t>(state.data()) + alignof(Mp3EncState) - 1) &
                                                           ~(uintptr_t(alignof(Mp3EncState)) - 1));
  // A subband is 22050 / 64 = 344.5 Hz wide, so 11 whole ones fit below 4000 Hz. They hold 11 * 18
  // = 198 lines, and the limit lies 8 lines above that.
  EXPECT_EQ(e->codedLines, 206);
  ASSERT_EQ(Mp3Enc_Init(state.data(), 22050, 64, 1, 0, set_), 0);
  EXPECT_GT(e->codedLines, 206);
}

TEST_F(Mp3Encoder_, AClickSwitchesThroughStartShortStop) {
  std::vector<uint8_t> state(Mp3Enc_GetStateSize()), scratch(Mp3Enc_GetScratchSize());
  ASSERT_EQ(Mp3Enc_Init(state.data(), 22050, 64, 1, 0, set_), 0);
  Mp3EncState* e = reinterpret_cast<Mp3EncState*>((reinterpret_cast<uintptr_t>(state.data()) + alignof(Mp3EncState) - 1) &
                                               ~(uintptr_t(alignof(Mp3EncState)) - 1));
  std::vector<int> types;
  for (int g = 0; g < 8; ++g) {
    int16_t pcm[576] = {};
    for (int i = 0; i < 576; ++i) pcm[i] = static_cast<int16_t>(300 * std::sin(0.1 * (576 * g + i)));
    if (g == 3) pcm[300] = 20000;
    uint32_t n = 0;
    Mp3Enc_EncodeFrame(state.data(), scratch.data(), pcm, nullptr, 1, &n);
    // The type is read after each call, so the list shows one entry per granule: 0 long, 1 start,
    // 2 short, 3 stop.
    types.push_back(e->ch[0].previousType);
  }
  // The first granule after digital silence counts as an attack too.
  const std::vector<int> expected = {1, 2, 3, 1, 2, 3, 0, 0};
  EXPECT_EQ(types, expected);
}

// The tree's mpeg-filterbank set holds our prototype: given it, the encoder
// writes what it writes without a set, byte for byte. A set whose analysis
// window is halved is taken at Init (its log line) and changes the stream.
TEST_F(Mp3Encoder_, TheFilterbankTestSetCodesAsOurPrototypeAndASetsWindowIsTaken) {
  const CodecTableSet* filterbank = TestCodecTables("mpeg-filterbank");
  ASSERT_NE(filterbank, nullptr) << TestCodecTablesError("mpeg-filterbank");
  const std::vector<uint8_t> text = ReadBytes(TestCodecTablesPath("mpeg-filterbank"));
  std::string halved(text.begin(), text.end());
  const std::string head = "array analysis_window float64 512\n";
  const size_t from = halved.find(head), to = halved.find("array synthesis_window");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string values;
  char number[40];
  for (int i = 0; i < 512; ++i) {
    // 17 significant digits bring a double back exactly from text, so the halved window differs
    // from ours by the factor alone.
    std::snprintf(number, sizeof number, "%.17g%c", filterbank->array("analysis_window")->reals[i] / 2, i % 4 == 3 ? '\n' : ' ');
    values += number;
  }
  values += "end\n";
  // The cut reaches up to the heading of the next array and so takes the closing line too, which
  // is why values ends with its own.
  halved.replace(from + head.size(), to - from - head.size(), values);
  // The checksum covers the text before its line, so the old line goes first and the new hash is
  // taken over the edited text. With the old hash the set would not match its contents.
  halved.erase(halved.rfind("sha256 "));
  halved += "sha256 " + CodecTables_Sha256Hex(halved) + "\n";
  CodecTableError error;
  const std::shared_ptr<const CodecTableSet> other = CodecTables_Parse(halved, "halved", kCodecTablesAllowTest, &error);
  ASSERT_NE(other, nullptr) << CodecTables_ErrorLine(error, "halved");
  struct Case {
    int rate, kbps, channels;
  };
  for (const Case& c : {Case{22050, 64, 1}, Case{44100, 128, 2}, Case{8000, 16, 1}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch");
    const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, c.rate, c.channels, c.rate / 576 * 576);
    const std::vector<uint8_t> ours = Encode(set_, pcm, c.rate, c.kbps, c.channels).stream;
    ASSERT_GT(ours.size(), 1000u);
    EXPECT_EQ(Encode(set_, pcm, c.rate, c.kbps, c.channels, filterbank).stream, ours);
    std::vector<std::string> lines;
    // The sink is in place only for the run with the halved set, so lines from the runs before it
    // are not counted.
    MpaWindows_SetLogSink([](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                          &lines);
    const std::vector<uint8_t> fromHalved = Encode(set_, pcm, c.rate, c.kbps, c.channels, other.get()).stream;
    // The sink holds a pointer to lines, which ends with this iteration, so it has to be taken out
    // before then.
    MpaWindows_SetLogSink(nullptr, nullptr);
    EXPECT_NE(fromHalved, ours);
    // This rate comes first in the list, so the halved set is used for the first time here.
    // Reordering the cases would move the log line to another one.
    if (c.rate == 22050) {
      ASSERT_EQ(lines.size(), 1u) << "one line for the first use of the set";
      EXPECT_NE(lines[0].find("test set (not the standard's) from mpeg-filterbank"), std::string::npos) << lines[0];
    }
  }
}

// Spectral values above 2^26: identical channels at 2^27 give products of
// 2^32 after the shift by 11, which wrap to 0 in 32 bits (every block
// undecided, middle/side off); in 64 bits every block is correlated.
TEST(Mp3EncoderMidSide, TheDecisionHoldsForLargeSpectralValues) {
  std::vector<int32_t> left(576, 0), right(576, 0);
  for (int i = 0; i < 64; ++i) left[i] = right[i] = 1 << 27;
  // Identical channels leave nothing in the side signal, the clearest case for middle/side.
  EXPECT_EQ(Mp3Enc_DecideMidSide(left.data(), right.data(), 64), 1);
  // Independent: each channel alone in alternate lines.
  for (int i = 0; i < 64; ++i) {
    // Both channels carry the same energy, 32 lines each, yet in each line one factor is 0. The
    // products across channels therefore vanish, and equal loudness alone must not turn
    // middle/side on.
    left[i] = (i & 1) ? (1 << 27) : 0;
    right[i] = (i & 1) ? 0 : (1 << 27);
  }
  EXPECT_EQ(Mp3Enc_DecideMidSide(left.data(), right.data(), 64), 0);
}

// ffmpeg reads our streams only when they are coded with the standard's
// tables; its decode matches ours to 60 dB only on the standard's window.
TEST(Mp3EncoderFfmpeg, DecodesOurStreamsWithTheStandardSets) {
  const CodecTableSet* set = CodecTables_Find("mpeg-layer3");
  const CodecTableSet* filterbank = CodecTables_Find("mpeg-filterbank");
  if (!set || !filterbank) {
    GTEST_SKIP() << "no standard " << (set ? "mpeg-filterbank" : "mpeg-layer3")
                 << " set installed (the tree's sets are generated test sets)";
  }
  struct Case {
    int rate, kbps, channels;
    uint8_t header[4];
  };
  const Case cases[] = {{22050, 64, 1, {0xFF, 0xF3, 0x80, 0xC0}}, {44100, 128, 2, {0xFF, 0xFB, 0x90, 0x40}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch");
    TempFolder folder;
    const int n = c.rate * 3 / 576 * 576;
    const std::vector<int16_t> pcm = MakeSignal(Signal::kTones, c.rate, c.channels, n);
    const Encoded e = Encode(set, pcm, c.rate, c.kbps, c.channels, filterbank);
    ASSERT_GT(e.stream.size(), 4u);
    EXPECT_EQ(e.stream[0], c.header[0]);
    EXPECT_EQ(e.stream[1], c.header[1]);
    // The mask clears the padding bit, which may differ from frame to frame: 0x92 and 0x90 both
    // pass as 0x90. The next check does the same for the two mode extension bits.
    EXPECT_EQ(e.stream[2] & 0xFD, c.header[2]) << "padding aside";
    EXPECT_EQ(e.stream[3] & 0xCF, c.header[3]) << "mode extension aside";
    const std::string ours = folder.Path("ours.mp3"), input = folder.Path("in.s16");
    ASSERT_TRUE(WriteBytes(ours, e.stream.data(), e.stream.size()));
    ASSERT_TRUE(WriteBytes(input, pcm.data(), pcm.size() * 2));
    std::string err;
    ASSERT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + ours, &err), 0);
    // RunCommand joins standard output and standard error, so ffprobe's answer arrives in err.
    EXPECT_EQ(err, "mp3," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n");
    // Two channels even for a mono stream, to match the layout DecodeStereo gives; the two decodes
    // can then be compared sample by sample.
    const std::vector<int16_t> theirs = FfmpegDecode(ours, folder.Path("theirs.s16"), 2, &err);
    EXPECT_EQ(err, "") << "ffmpeg decodes silently";
    ASSERT_FALSE(theirs.empty());
    const std::vector<int16_t> decoded = DecodeStereo(e.stream, set, filterbank);
    const int lag = BestLag(theirs, decoded, 2, 3000);
    const double agreement = Measure(theirs, decoded, 2, lag, c.rate).snr;
    // libmp3lame at the same settings, decoded by ffmpeg.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -threads 1 -f s16le -ar " + std::to_string(c.rate) + " -ac " +
                             std::to_string(c.channels) + " -i " + input + " -c:a libmp3lame -b:a " + std::to_string(c.kbps) +
                             "k -write_xing 0 -id3v2_version 0 -f mp3 " + folder.Path("lame.mp3"),
                         &err),
              0)
        << err;
    const std::vector<int16_t> lame = FfmpegDecode(folder.Path("lame.mp3"), folder.Path("lame.s16"), 2, &err);
    ASSERT_FALSE(lame.empty()) << err;
    // Measured on ffmpeg's decode, like the libmp3lame figure, so both encoders are judged through
    // the same decoder. Only our own figure has a limit; the other is printed for comparison.
    const double quality = Snr(pcm, c.channels, 0, theirs, c.rate, static_cast<size_t>(c.rate / 10));
    const double lameQuality = Snr(pcm, c.channels, 0, lame, c.rate, static_cast<size_t>(c.rate / 10));
    std::printf("layer III %5d Hz %3d kbit/s %d ch: ffmpeg's decode %.2f dB from ours; SNR to the input %.2f dB "
                "(libmp3lame: %.2f dB)\n",
                c.rate, c.kbps, c.channels, agreement, quality, lameQuality);
    EXPECT_GE(agreement, 60.0);
    EXPECT_GT(quality, 15.0);
  }
}

}  // namespace

// Shift-and-subtract division against the C operators; a zero divisor
// gives all ones and leaves the dividend as remainder.
TEST(Mp3EncDivMod, MatchesTheOperatorsAndDefinesZero) {
  // Edges of the division: a zero dividend, a divisor larger than the dividend, a quotient that
  // uses all 32 bits, and a divisor with its top bit set, where 0xFFFFFFFF / 0xFFFFFFFE gives 1,
  // remainder 1.
  struct {
    uint32_t a, b;
  } cases[] = {{0, 1}, {7, 3}, {4095, 47}, {0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 0xFFFFFFFEu}, {123456789u, 1000u},
               {5, 9}, {0x80000000u, 3}};
  for (const auto& c : cases) {
    uint32_t r = 0;
    EXPECT_EQ(Mp3Enc_DivMod(c.a, c.b, &r), c.a / c.b) << c.a << " / " << c.b;
    EXPECT_EQ(r, c.a % c.b) << c.a << " % " << c.b;
  }
  // Tested apart from the table, since the C operators used there for the expected values are
  // undefined for a zero divisor.
  uint32_t r = 0;
  EXPECT_EQ(Mp3Enc_DivMod(1234, 0, &r), 0xFFFFFFFFu);
  EXPECT_EQ(r, 1234u);
}
