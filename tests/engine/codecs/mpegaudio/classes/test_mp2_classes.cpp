// The MP2 classes of the voice codec table: listed and created, 20 ms
// pieces of 16 kHz speech-band audio gathered into 1152-sample frames, one
// frame per packet, decoded back by the decoder class and by ffmpeg; the
// mpeg-filterbank test set through the test hook changes nothing (it is our
// prototype).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/codecs/mpegaudio/classes/aac_classes.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "engine/media/voice/format/media_format.h"
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace mpa_test;

// Both tests push a synthetic tone through encoder and decoder instances that the codec table's
// class objects create. An encoder call returns 0 bytes until a frame is full, so each loop skips
// empty results and hands any packet straight to the decoder, which keeps the two in step. The
// first test checks the packet bytes, the sizes and the signal quality. The second repeats one run
// with a table hook installed and demands identical bytes and samples, so it relies on a run being
// deterministic.
class Mp2ClassesTest : public TempFolderFixture {};

TEST_F(Mp2ClassesTest, ListedCreatedAndCarryAToneThroughPackets) {
  bool listed = false;
  // The table ends at an entry whose codecType is 0, so the walk needs no separate count.
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e->codecType; ++e) listed |= e->codecType == uint32_t(CT_MP2);
  ASSERT_TRUE(listed);
  const tiAudioEncoderClass* encoderClass = AudioCodec_GetEncoderClass(uint32_t(CT_MP2));
  const tiAudioDecoderClass* decoderClass = AudioCodec_GetDecoderClass(uint32_t(CT_MP2));
  ASSERT_NE(encoderClass, nullptr);
  EXPECT_STREQ(encoderClass->GetName(), "MP2");
  EXPECT_FALSE(decoderClass->HasLossConcealment());
  EXPECT_EQ(encoderClass->GetMaxFramesPerPacket(), 1u);
  tiAudioEncoder* encoder = encoderClass->Create();
  tiAudioDecoder* decoder = decoderClass->Create();
  ASSERT_NE(encoder, nullptr);
  ASSERT_NE(decoder, nullptr);
  // Sizes are in bytes: 1152 samples of 16 bits are 2304.
  EXPECT_EQ(encoder->GetPcmSize(1), 2304u);
  EXPECT_EQ(decoder->GetPcmSize(1), 2304u);

  std::vector<int16_t> tone(16000 * 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(9000 * std::sin(2 * M_PI * 700 * i / 16000.0)));
  std::vector<uint8_t> stream, payload(4096);
  std::vector<int16_t> decoded, pcm(4096);
  int packets = 0;
  // A piece is 320 samples, or 640 bytes. Three pieces hold 960 samples, so the first packet can
  // appear on the fourth call, at 1280 samples, with 128 left over for the next frame.
  for (size_t at = 0; at + 320 <= tone.size(); at += 320) {  // 20 ms pieces
    const uint32_t bytes = encoder->Encode(payload.data(), tone.data() + at, 640, 1, 0);
    if (bytes == 0) continue;
    // 1152 samples at 16 kHz last 72 ms, and 64 kbit/s over 72 ms is 4608 bits, or 576 bytes.
    ASSERT_EQ(bytes, 576u) << "one frame per packet";
    // The four header bytes say MPEG-2 layer II without CRC (FF F5), bitrate index 8 with the 16
    // kHz rate and no padding (88), and mono (C0).
    EXPECT_EQ(payload[0], 0xFF);
    EXPECT_EQ(payload[1], 0xF5);
    EXPECT_EQ(payload[2], 0x88);
    EXPECT_EQ(payload[3], 0xC0);
    stream.insert(stream.end(), payload.begin(), payload.begin() + bytes);
    const uint32_t out = decoder->Decode(pcm.data(), uint32_t(pcm.size() * 2), payload.data(), bytes, false);
    ASSERT_EQ(out, 2304u) << "packet " << packets;
    // The decoder returns bytes, hence out / 2 samples.
    decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + out / 2);
    ++packets;
  }
  // 32000 samples give 27 whole frames; the last 896 samples never fill one and are not flushed.
  EXPECT_EQ(packets, int(tone.size() / 1152));
  // The codec delays the signal, so the lag is found before the comparison; without it the SNR
  // would measure the shift.
  const int lag = BestLag(tone, decoded, 1, 1200);
  EXPECT_GT(Measure(tone, decoded, 1, lag, 16000, 1152).snr, 30.0) << "lag " << lag;
  // ffmpeg reads the packets as one stream.
  ASSERT_TRUE(WriteBytes(Path("mp2.mp2"), stream.data(), stream.size()));
  std::string err;
  const std::vector<int16_t> theirs = FfmpegDecode(Path("mp2.mp2"), Path("f.raw"), 1, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(theirs.size(), decoded.size());
  encoder->Release();
  decoder->Release();
}

// Packets and decoded PCM of the classes on a tone: 16 kHz, 20 ms pieces.
void RunClasses(std::vector<uint8_t>* packets, std::vector<int16_t>* decoded) {
  // Both results are appended to the caller's vectors. A failed ASSERT here leaves this helper
  // alone, so the caller has to check that something arrived.
  tiAudioEncoder* encoder = AudioCodec_GetEncoderClass(uint32_t(CT_MP2))->Create();
  tiAudioDecoder* decoder = AudioCodec_GetDecoderClass(uint32_t(CT_MP2))->Create();
  ASSERT_NE(encoder, nullptr);
  ASSERT_NE(decoder, nullptr);
  std::vector<int16_t> tone(16000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(9000 * std::sin(2 * M_PI * 1100 * i / 16000.0)));
  std::vector<uint8_t> payload(4096);
  std::vector<int16_t> pcm(4096);
  for (size_t at = 0; at + 320 <= tone.size(); at += 320) {
    const uint32_t bytes = encoder->Encode(payload.data(), tone.data() + at, 640, 1, 0);
    if (bytes == 0) continue;
    packets->insert(packets->end(), payload.begin(), payload.begin() + bytes);
    const uint32_t out = decoder->Decode(pcm.data(), uint32_t(pcm.size() * 2), payload.data(), bytes, false);
    decoded->insert(decoded->end(), pcm.begin(), pcm.begin() + out / 2);
  }
  encoder->Release();
  decoder->Release();
}

TEST(Mp2Classes, TheFilterbankTestSetThroughTheHookCodesAsOurPrototype) {
  std::vector<uint8_t> packets, hookedPackets;
  std::vector<int16_t> decoded, hookedDecoded;
  RunClasses(&packets, &decoded);
  // 16000 samples hold 13 frames, which is 7488 bytes and 14976 samples. The bounds keep two empty
  // runs from comparing equal later.
  ASSERT_GT(packets.size(), 5000u);
  ASSERT_GT(decoded.size(), 10000u);
  // Static, because a lambda must capture nothing to convert to the hook's plain function pointer.
  static int asked = 0;
  const AacClassesTestHook hook{[](const char* name) -> const CodecTableSet* {
                                  if (std::string(name) == "mpeg-filterbank") ++asked;
                                  return TestCodecTables(name);
                                },
                                nullptr};
  AacClasses_SetTestHook(&hook);
  RunClasses(&hookedPackets, &hookedDecoded);
  // Removed before the checks, since the hook is a local object and later tests must not see it.
  AacClasses_SetTestHook(nullptr);
  EXPECT_EQ(asked, 2) << "the encoder and the decoder class ask for the set";
  EXPECT_EQ(hookedPackets, packets);
  EXPECT_EQ(hookedDecoded, decoded);
}

}  // namespace
