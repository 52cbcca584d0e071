// The encoded-audio container: the writer's records, the reader's stages
// and headers, its end on damaged streams, and the container sinks and
// sources that carry it.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/record/bin_audio_format.h"
#include "engine/media/record/bin_audio_reader.h"
#include "engine/media/record/bin_audio_writer.h"
#include "engine/media/record/sound_sink.h"
#include "engine/media/record/sound_source.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct tTap : tiBinAudioOutput {
  Bytes bytes;
  uint32_t writes = 0;
  void WriteRaw(const void* data, uint32_t n) override {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    ++writes;
  }
};

// A container-memory source over bytes, from the start again with loop.
struct tFeed {
  Bytes bytes;
  size_t at = 0;
  bool loop = false;
  uint32_t piece = 1000;  // most bytes handed per call
  static int32_t Read(void* user, void* buffer, uint32_t n) {
    tFeed* f = static_cast<tFeed*>(user);
    if (f->at == f->bytes.size() && f->loop) f->at = 0;
    size_t take = std::min<size_t>({n, f->piece, f->bytes.size() - f->at});
    memcpy(buffer, f->bytes.data() + f->at, take);
    f->at += take;
    return int32_t(take);
  }
};

record::tSoundSource* FeedSource(tFeed* feed) {
  tsPlaySoundParams p = {};
  p.flags = 0x40 | 0x200;
  p.sourceType = record::kSoundBinMemory;
  p.user = feed;
  p.read = &tFeed::Read;
  int error = -1;
  record::tSoundSource* s = record::tSoundSource::Create(&p, &error);
  EXPECT_EQ(0, error);
  return s;
}

// A speech file played as 16 kHz PCM.
record::tSoundSource* FileSource(const std::string& path) {
  tsPlaySoundParams p = {};
  p.flags = 0x40 | 0x80 | 0x1;
  p.sourceType = record::kSoundBinFile;
  p.path = path.c_str();
  p.freq = 2;
  int error = -1;
  return record::tSoundSource::Create(&p, &error);
}

// Everything the reader gives for the bytes, in reads of `request` bytes,
// stopping at the first empty read (or after `most` bytes).
Bytes Decode(const Bytes& stream, bool loop = false, size_t most = 1 << 24, uint32_t request = 1000) {
  tFeed feed;
  feed.bytes = stream;
  feed.loop = loop;
  record::tSoundSource* source = FeedSource(&feed);
  std::unique_ptr<tBinAudioReader> reader(tBinAudioReader::Create(source));
  Bytes out;
  std::vector<uint8_t> buffer(request);
  while (out.size() < most) {
    const uint32_t got = reader->Read(buffer.data(), request);
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    if (got == 0) break;
  }
  reader.reset();
  record::tSoundSource::Release(source, false);
  return out;
}

std::vector<int16_t> Tone(size_t samples, double hz = 440) { return audio_test::SineInt16(hz, 16000, samples, 12000); }

// A writer's whole output for the PCM, written in pieces of `piece` bytes.
Bytes Encode(const std::vector<int16_t>& pcm, uint32_t mode, uint32_t piece = 640) {
  tTap tap;
  std::unique_ptr<tBinAudioWriter> w(tBinAudioWriter::Create(&tap, mode));
  EXPECT_TRUE(w);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  for (size_t at = 0; at < pcm.size() * 2; at += piece)
    w->Write(bytes + at, uint32_t(std::min<size_t>(piece, pcm.size() * 2 - at)));
  return tap.bytes;
}

// The records of a stream behind the writer's 8-byte header.
std::vector<Bytes> Records(const Bytes& s) {
  std::vector<Bytes> out;
  for (size_t at = kBinWriterHeaderBytes; at < s.size();) {
    size_t n = s[at++];
    if (n & 0x80) n = (n & 0x7F) << 8 | s[at++];
    out.emplace_back(s.begin() + long(at), s.begin() + long(at + n));
    at += n;
  }
  return out;
}

TEST(BinAudioWriter, HeaderAndOneRecordPerFrameWhateverThePieces) {
  const std::vector<int16_t> pcm = Tone(320 * 12);  // 12 frames
  tTap tap;
  std::unique_ptr<tBinAudioWriter> w(tBinAudioWriter::Create(&tap, 0));
  ASSERT_TRUE(w);
  EXPECT_EQ(Bytes({0xFF, 0xAC, 0x01, 0x00, 0x02, 0x10, 0x78, 0x00}), tap.bytes);
  ASSERT_EQ(640u, w->GetFrameBytes());
  const uint8_t* b = reinterpret_cast<const uint8_t*>(pcm.data());
  // Half a frame, then the rest of it.
  EXPECT_EQ(0u, w->Write(b, 320));
  EXPECT_EQ(8u, tap.bytes.size());
  EXPECT_GT(w->Write(b + 320, 320), 0u);
  // The record thread's 2048 bytes: three frames and 128 bytes kept.
  const uint32_t writesBefore = tap.writes;
  EXPECT_GT(w->Write(b + 640, 2048), 0u);
  EXPECT_EQ(writesBefore + 3, tap.writes);
  // 512 more complete the fifth frame; 5 × 640 = 3200 bytes.
  EXPECT_GT(w->Write(b + 2688, 512), 0u);
  EXPECT_EQ(writesBefore + 4, tap.writes);
  // A piece of many frames at once, and what is left short of a frame is dropped.
  EXPECT_GT(w->Write(b + 3200, uint32_t(pcm.size() * 2 - 3200 - 100)), 0u);
  w.reset();
  const std::vector<Bytes> records = Records(tap.bytes);
  EXPECT_EQ(11u, records.size());
  for (const Bytes& r : records) EXPECT_GT(r.size(), 0u);
  // The same PCM in whole frames gives the same stream.
  EXPECT_EQ(Encode(std::vector<int16_t>(pcm.begin(), pcm.begin() + 320 * 11), 0), tap.bytes);
}

TEST(BinAudioReader, DecodesWhatTheWriterWrote) {
  const std::vector<int16_t> pcm = Tone(320 * 50, 500);
  const Bytes stream = Encode(pcm, 5, 2048);
  const Bytes out = Decode(stream);
  ASSERT_EQ(Records(stream).size() * 640, out.size());
  EXPECT_EQ(50u * 640, out.size());  // 15 pieces of 2048 bytes and one of 1280: nothing left over
  const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
  const size_t n = out.size() / 2;
  const double tone = audio_test::GoertzelAmplitude(s + n / 2, n / 2, 500, 16000);
  const double other = audio_test::GoertzelAmplitude(s + n / 2, n / 2, 1300, 16000);
  EXPECT_GT(tone, 2000);
  EXPECT_GT(tone, 10 * other);
  // Small reads give the same samples.
  EXPECT_EQ(out, Decode(stream, false, 1 << 24, 98));
}

TEST(BinAudioReader, EdgeCasesOfTheStream) {
  const Bytes frames0 = Encode(Tone(320 * 4), 0);
  const Bytes frames3 = Encode(Tone(320 * 4, 700), 3);
  const size_t decoded0 = Decode(frames0).size();
  ASSERT_EQ(4u * 640, decoded0);
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes firstRecord(frames0.begin() + 8, frames0.begin() + 8 + 1 + frames0[8]);
  Bytes otherTag = frames0;
  otherTag[1] = 0x12;
  struct Case {
    const char* name;
    Bytes stream;
    size_t bytes;  // what one read of 64 KiB delivers
  };
  const std::vector<Case> cases = {
      {"bytes before the first header are skipped", join({{1, 2, 3, 0x7E}, frames0}), decoded0},
      {"a header whose second byte is not 0xAC", otherTag, decoded0},
      {"a PCM record of 6 bytes gives 2 samples", {0xFF, 0xAC, 1, 0, 0, 0x00, 6, 1, 0, 2, 0, 3, 0}, 4},
      {"a two-byte length", join({{0xFF, 0xAC, 1, 0, 0, 0, 0x81, 0x2C}, Bytes(300, 9)}), 300},
      {"no header at all", Bytes(500, 0x11), 0},
      {"a header of another kind", {0xFF, 0xAC, 1, 0, 0, 0x20, 4, 1, 2, 3, 4}, 0},
      {"a header of another version", {0xFF, 0xAC, 2, 0, 2, 0x10, 0x78, 0, 4, 1, 2, 3, 4}, 0},
      {"a header of another codec", {0xFF, 0xAC, 1, 0, 2, 0x10, 0x79, 0, 4, 1, 2, 3, 4}, 0},
      {"a QX-TR header with one extra byte", {0xFF, 0xAC, 1, 0, 1, 0x10, 0x78, 4, 1, 2, 3, 4}, 0},
      {"a PCM header with extra bytes", {0xFF, 0xAC, 1, 0, 1, 0, 0, 4, 1, 2, 3, 4}, 0},
      {"a truncated header", {0xFF, 0xAC, 1}, 0},
      {"a truncated record ends the read", join({frames0, {40, 1, 2, 3}}), decoded0},
      {"a record length of 0 ends the read", join({frames0, {0}, firstRecord}), decoded0},
      {"an unknown header leaves no stage", join({frames0, {0xFF, 0xAC, 1, 0, 0, 0x33}, firstRecord}), decoded0},
      {"a second header with another mode", join({frames0, frames3}), decoded0 + 4 * 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes, Decode(c.stream, false, 1, 1 << 16).size());
  }
  // The read after a zero length goes on with the next record.
  EXPECT_EQ(decoded0 + 640, Decode(join({frames0, {0}, firstRecord})).size());
  // The PCM samples as they were stored.
  const Bytes pcm = Decode({0xFF, 0xAC, 1, 0, 0, 0, 6, 0x34, 0x12, 0xFE, 0xFF, 9, 9});
  ASSERT_EQ(4u, pcm.size());
  int16_t s[2];
  memcpy(s, pcm.data(), 4);
  EXPECT_EQ(0x1234, s[0]);
  EXPECT_EQ(-2, s[1]);
  // The second header starts the decoder afresh: its frames decode as they
  // do on their own.
  const Bytes both = Decode(join({frames0, frames3}));
  const Bytes alone = Decode(frames3);
  ASSERT_EQ(4u * 640, alone.size());
  EXPECT_TRUE(std::equal(alone.begin(), alone.end(), both.end() - long(alone.size())));
}

TEST(BinAudioReader, LoopingStreamsContinueAndDamagedOnesEnd) {
  const Bytes stream = Encode(Tone(320 * 10, 600), 2);
  const Bytes once = Decode(stream);
  ASSERT_EQ(10u * 640, once.size());
  // With loop the stream starts again at its header: no gap, and each pass
  // decodes as the first did.
  const Bytes looped = Decode(stream, true, 25 * 640, 640);
  ASSERT_EQ(25u * 640, looped.size());
  EXPECT_TRUE(std::equal(once.begin(), once.end(), looped.begin() + 10 * 640));
  EXPECT_TRUE(std::equal(once.begin(), once.begin() + 5 * 640, looped.begin() + 20 * 640));
  // Looping streams that never give a sample end instead of spinning.
  const std::vector<Bytes> barren = {
      Bytes(100, 0x42),                                      // no header
      {0xFF, 0xAC, 1, 0, 0, 0, 3, 1, 2, 3},                  // PCM records shorter than a sample pair
      {0xFF, 0xAC, 1, 0, 2, 0x10, 0x78, 0, 3, 0xFF, 0xFF, 0xFF},  // records the decoder refuses
  };
  for (const Bytes& b : barren) EXPECT_EQ(0u, Decode(b, true).size());
}

TEST(BinAudioReader, RecordsOfMoreThanOneFrameAreNotDecoded) {
  // A packet of two frames from the codec class itself, as one record.
  const std::vector<int16_t> pcm = Tone(640);
  tiAudioEncoder* encoder = AudioCodec_GetEncoderClass(uint32_t(CT_QXTR_V2_5))->Create();
  ASSERT_NE(nullptr, encoder);
  Bytes packet(encoder->GetPayloadSize(2));
  packet.resize(encoder->Encode(packet.data(), pcm.data(), 1280, 2));
  encoder->Release();
  ASSERT_GT(packet.size(), 0u);
  ASSERT_LT(packet.size(), 0x7F00u);
  const Bytes one = Encode(pcm, 0);
  Bytes stream(one.begin(), one.begin() + 8);
  uint8_t prefix[2];
  stream.insert(stream.end(), prefix, prefix + BinAudio_PackLength(uint32_t(packet.size()), prefix));
  stream.insert(stream.end(), packet.begin(), packet.end());
  EXPECT_EQ(0u, Decode(stream).size());
  // The one-frame records behind it still play.
  stream.insert(stream.end(), one.begin() + 8, one.end());
  EXPECT_EQ(2u * 640, Decode(stream).size());
}

class BinAudioSinks : public TempFolderFixture {};

TEST_F(BinAudioSinks, ContainerSinksWriteTheStreamThatTheSourcesPlay) {
  const std::vector<int16_t> pcm = Tone(1024 * 20, 800);  // 64 frames
  const std::string path = Path("speech.bin");
  Bytes viaCallback;
  for (uint32_t kind : {record::kSoundBinFile, record::kSoundBinMemory}) {
    SCOPED_TRACE(kind);
    tsRecordSoundParams p = {};
    p.flags = 0x1 | 0x10 | (kind == record::kSoundBinFile ? 0x20 : 0x40);
    p.sinkType = kind;
    p.rateCode = 9;  // QX-TR is 16 kHz whatever is asked
    p.path = path.c_str();
    p.user = &viaCallback;
    p.write = [](void* user, const void* data, uint32_t n) -> int32_t {
      Bytes* b = static_cast<Bytes*>(user);
      b->insert(b->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
      return int32_t(n);
    };
    int error = -1;
    record::tSoundSink* sink = record::tSoundSink::Create(&p, &error);
    ASSERT_NE(nullptr, sink) << error;
    EXPECT_EQ(4u, sink->GetRateCode());
    // The record thread's pieces of 1024 samples.
    for (size_t at = 0; at < pcm.size(); at += 1024) EXPECT_EQ(1024u, sink->Write(pcm.data() + at, 1024));
    record::tSoundSink::Release(sink, false);
  }
  std::ifstream f(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Encode(pcm, 0, 2048), file);
  EXPECT_EQ(file, viaCallback);
  EXPECT_EQ(64u, Records(file).size());

  // Played from the file: 64 frames of 16 kHz PCM.
  record::tSoundSource* source = FileSource(path);
  ASSERT_NE(nullptr, source);
  std::unique_ptr<tBinAudioReader> reader(tBinAudioReader::Create(source));
  EXPECT_EQ(4u, reader->GetRateCode());
  std::vector<int16_t> out(64 * 320 + 10);
  EXPECT_EQ(64u * 640, reader->Read(out.data(), uint32_t(out.size() * 2)));
  EXPECT_EQ(0u, reader->Read(out.data(), 640));
  reader.reset();
  record::tSoundSource::Release(source, false);
}

// A speech file cut short anywhere: the records wholly before the cut play
// as the whole file's, then the sound ends.
TEST_F(BinAudioSinks, CutFilesPlayToTheirCut) {
  const Bytes whole = Encode(Tone(320 * 40, 700), 0, 640);
  const std::vector<Bytes> records = Records(whole);
  ASSERT_EQ(40u, records.size());
  std::vector<size_t> ends;  // where each record's bytes end
  for (size_t at = kBinWriterHeaderBytes, i = 0; i < records.size(); ++i) {
    at += (records[i].size() < 128 ? 1 : 2) + records[i].size();
    ends.push_back(at);
  }
  ASSERT_EQ(whole.size(), ends.back());
  const Bytes all = Decode(whole);
  ASSERT_EQ(40u * 640, all.size());
  const std::string path = Path("cut.bin");
  for (int k = 0; k < 15; ++k) {
    const size_t cut = k == 14 ? whole.size() - 1 : kBinWriterHeaderBytes + (whole.size() - 8) * size_t(k) / 14 + size_t(k % 3);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(whole.data()), long(cut));
    record::tSoundSource* source = FileSource(path);
    ASSERT_NE(nullptr, source);
    std::unique_ptr<tBinAudioReader> reader(tBinAudioReader::Create(source));
    Bytes got, piece(1000);
    for (uint32_t n; (n = reader->Read(piece.data(), uint32_t(piece.size()))) > 0;)
      got.insert(got.end(), piece.begin(), piece.begin() + n);
    reader.reset();
    record::tSoundSource::Release(source, false);
    size_t wholeRecords = 0;
    while (wholeRecords < ends.size() && ends[wholeRecords] <= cut) ++wholeRecords;
    ASSERT_EQ(wholeRecords * 640, got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
  }
}

TEST(BinAudioReader, PcmSourcesPassThrough) {
  std::vector<int16_t> samples = {5, -6, 7};
  struct tPcm {
    std::vector<int16_t>* s;
    bool given = false;
  } state{&samples};
  tsPlaySoundParams p = {};
  p.flags = 0x40 | 0x200 | 0x1;
  p.sourceType = record::kSoundPcmMemory;
  p.freq = 9;
  p.user = &state;
  p.read = [](void* user, void* buffer, uint32_t n) -> int32_t {
    tPcm* t = static_cast<tPcm*>(user);
    if (t->given || n < 6) return 0;
    t->given = true;
    memcpy(buffer, t->s->data(), 6);
    return 6;
  };
  int error = -1;
  record::tSoundSource* source = record::tSoundSource::Create(&p, &error);
  ASSERT_NE(nullptr, source);
  std::unique_ptr<tBinAudioReader> reader(tBinAudioReader::Create(source));
  EXPECT_EQ(9u, reader->GetRateCode());
  int16_t out[8] = {};
  EXPECT_EQ(6u, reader->Read(out, sizeof out));
  EXPECT_EQ(-6, out[1]);
  EXPECT_EQ(0u, reader->Read(out, sizeof out));
  reader.reset();
  record::tSoundSource::Release(source, false);
}

}  // namespace
