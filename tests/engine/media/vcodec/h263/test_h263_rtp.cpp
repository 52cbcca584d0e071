// H.263 payloads: the RFC 4629 payloader and both depacketizers.
#include <gtest/gtest.h>

#include <vector>

#include "engine/media/vcodec/h263/h263_rtp.h"
#include "tests/engine/media/vcodec/h263/rfc2190_payloads.h"
#include "tests/engine/media/vcodec/rtp_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(H263PlusPayloader, SplitsAPictureBehindItsStartCode) {
  const NORVAN_VC_SPacketizerOps& P = kH263PlusPacketizerOps;
  EXPECT_EQ(P.CodecPacketizes, 1);
  PacketCapture cap;
  EXPECT_EQ(P.Create(PacketCapture::Callback, &cap, 1501, 0), nullptr);
  void* p = P.Create(PacketCapture::Callback, &cap, 1000, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(P.SetMaxSize(p, 31), 0);
  EXPECT_EQ(P.SetMaxSize(p, 1501), 0);
  EXPECT_EQ(P.SetMaxSize(p, 1000), 1);
  Bytes pic(2500);
  pic[0] = 0, pic[1] = 0, pic[2] = 0x80;
  for (size_t i = 3; i < pic.size(); ++i) pic[i] = uint8_t(i * 7 + 1);
  ASSERT_EQ(P.Packetize(p, pic.data(), uint32_t(pic.size()), 77, 0), 1);
  ASSERT_EQ(cap.packets.size(), 3u);
  EXPECT_EQ(cap.packets[0].data.size(), 1000u);
  EXPECT_EQ(cap.packets[1].data.size(), 1000u);
  EXPECT_EQ(cap.packets[2].data.size(), 504u);
  EXPECT_EQ(cap.packets[0].data[0], 0x04);
  EXPECT_EQ(cap.packets[0].data[1], 0x00);
  EXPECT_EQ(Bytes(cap.packets[0].data.begin() + 2, cap.packets[0].data.end()), Bytes(pic.begin() + 2, pic.begin() + 1000));
  EXPECT_EQ(cap.packets[1].data[0], 0);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cap.packets[i].marker, i == 2 ? 1u : 0u);
    EXPECT_EQ(cap.packets[i].sequence, i);
    EXPECT_EQ(cap.packets[i].timestamp, 77u);
  }
  cap.packets.clear();
  EXPECT_EQ(P.Packetize(p, pic.data(), 2, 0, 0), 0);
  EXPECT_EQ(P.Packetize(p, pic.data(), 0, 0, 0), 1);
  EXPECT_TRUE(cap.packets.empty());
  P.Destroy(p);
  EXPECT_EQ(kH263Rfc2190PacketizerOps.Packetize(nullptr, pic.data(), 100, 0, 0), 0);
}

TEST(H263Rfc2190Depacketizer, JoinsPayloadsThatShareAByte) {
  Depack dp(kH263Rfc2190DepacketizerOps);
  Bytes out;
  // Mode A, SBIT 0, EBIT 3, no marker: the last byte is held back.
  EXPECT_EQ(dp.Feed({0x03, 0x40, 0, 0, 0x11, 0x22, 0xAF}, false, &out), 1);
  EXPECT_EQ(out, (Bytes{0x11, 0x22}));
  // SBIT 5: the held byte's top five bits with this byte's low three.
  EXPECT_EQ(dp.Feed({0x28, 0x40, 0, 0, 0x5A, 0x33}, true, &out), 2);
  EXPECT_EQ(out, (Bytes{0x11, 0x22, uint8_t((0xAF & 0xF8) | (0x5A & 0x07)), 0x33}));
}

TEST(H263Rfc2190Depacketizer, HeaderSizesAndEmptyPayloads) {
  const NORVAN_VC_SDepacketizerOps& D = kH263Rfc2190DepacketizerOps;
  struct Case {
    Bytes payload;
    uint32_t marker, size;
  } cases[] = {
      {{0x00, 0, 0, 0}, 1, 0},                       // mode A header only
      {{0x00, 0, 0, 0, 1, 2}, 1, 2},                 // mode A
      {{0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 1, 3},  // mode B
      {{0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, 1, 1},  // mode C
      {{0x01, 0, 0, 0, 1, 2}, 0, 1},                 // EBIT without marker
      {{0x01, 0, 0, 0, 1}, 0, 0},
  };
  void* d = D.Create();
  for (const Case& c : cases)
    EXPECT_EQ(D.GetOutputSize(d, c.payload.data(), uint32_t(c.payload.size()), c.marker), c.size);
  uint32_t w = 10;
  EXPECT_EQ(D.Depacketize(d, nullptr, cases[1].payload.data(), &w, 6, 1), 0);
  D.Destroy(d);
  D.Destroy(nullptr);
}

TEST(H263PlusDepacketizer, RestoresStartCodeZerosAndSkipsExtraHeaders) {
  Depack dp(kH263PlusDepacketizerOps);
  Bytes out;
  EXPECT_EQ(dp.Feed({0x04, 0x00, 0x80, 0x02, 0x1C}, false, &out), 1);
  EXPECT_EQ(out, (Bytes{0, 0, 0x80, 0x02, 0x1C}));
  out.clear();
  EXPECT_EQ(dp.Feed({0x00, 0x00, 0x55, 0x66}, true, &out), 2);
  EXPECT_EQ(out, (Bytes{0x55, 0x66}));
  out.clear();
  // V set (one VRC byte) and PLEN 2: three bytes skipped, start code restored.
  EXPECT_EQ(dp.Feed({0x02, 0x10, 0xEE, 0xA1, 0xA2, 0x77}, true, &out), 2);
  EXPECT_EQ(out, (Bytes{0, 0, 0x77}));
  out.clear();
  EXPECT_EQ(dp.Feed({0x04, 0x00}, true, &out), -1);
  EXPECT_EQ(dp.Feed({0x03, 0xF8, 1, 2}, true, &out), -1);  // PLEN 63 beyond the payload
}

TEST(H263PayloaderRoundTrip, PlusPayloadsRebuildThePicture) {
  PacketCapture cap;
  void* p = kH263PlusPacketizerOps.Create(PacketCapture::Callback, &cap, 500, 0);
  Bytes pic(1800);
  pic[0] = 0, pic[1] = 0, pic[2] = 0x82;
  for (size_t i = 3; i < pic.size(); ++i) pic[i] = uint8_t(i * 13 + 5);
  kH263PlusPacketizerOps.Packetize(p, pic.data(), uint32_t(pic.size()), 0, 0);
  Depack dp(kH263PlusDepacketizerOps);
  Bytes out;
  for (auto& k : cap.packets) dp.Feed(k.data, k.marker, &out);
  EXPECT_EQ(out, pic);
  kH263PlusPacketizerOps.Destroy(p);
}

TEST(H263ModeAHeader, FieldsInPlace) {
  uint8_t h[4];
  vcWriteH263ModeA(h, {5, 3, 3, true, true, true});
  EXPECT_EQ(h[0], (5 << 3) | 3);
  EXPECT_EQ(h[1], (3 << 5) | 0x10 | 0x08 | 0x02);
  EXPECT_EQ(h[2], 0);
  EXPECT_EQ(h[3], 0);
}

TEST(H263ModeBHeader, FieldsInPlace) {
  uint8_t h[8];
  vcWriteH263ModeB(h, {5, 3, 3, 17, 9, 300, true, false, true, -3, 5, -64, 63});
  const uint8_t want[8] = {
      0xAB,  // F 1, P 0, SBIT 5, EBIT 3
      0x71,  // SRC 3, QUANT 17
      0x4C,  // GOBN 9, top three bits of MBA 300 (100)
      0xB0,  // low six bits of MBA (101100), R 0
      0x9F,  // I 1, U 0, S 0, A 1, HMV1 -3 (1111101) begins
      0xA1,  // VMV1 5 (0000101) begins
      0x60,  // HMV2 -64 (1000000) begins
      0x3F,  // VMV2 63
  };
  EXPECT_EQ(Bytes(h, h + 8), Bytes(want, want + 8));
  const ModeBFields f = ReadModeB(h);
  EXPECT_EQ(f.mba, 300u);
  EXPECT_EQ(ModeBFields::Signed(f.mv[0]), -3);
  EXPECT_EQ(ModeBFields::Signed(f.mv[2]), -64);
}

// Feeds a made-up coded picture to the chunk packetizer, one chunk per
// macroblock cut at the given bit positions.
struct ChunkFeed {
  H263ChunkPicture pic;
  Bytes stream;
  std::vector<uint32_t> starts;  // bit where each macroblock's chunk begins
  std::vector<bool> codes;       // chunk begins with a start code
  PacketCapture cap;
  H263PayloadSink sink = {PacketCapture::Callback, &cap, 90, 0};
  H263ChunkPacketizer p = {};

  void Run(uint32_t payloadSize, bool modeB) {
    p.modeB = modeB;
    p.payloadSize = payloadSize;
    const uint32_t count = pic.mbWidth * pic.mbHeight, bits = uint32_t(stream.size() * 8);
    for (uint32_t m = 0; m < count; ++m) {
      const uint32_t end = m + 1 < count ? starts[m + 1] : bits;
      H263Chunk c = {};
      c.data = stream.data() + starts[m] / 8;
      c.size = (end + 7) / 8 - starts[m] / 8;
      c.column = (m + 1) % pic.mbWidth, c.row = (m + 1) / pic.mbWidth;
      if (m + 1 == count) c.column = pic.mbWidth, c.row = pic.mbHeight;
      c.sbit = uint8_t(starts[m] & 7), c.ebit = uint8_t((8 - (end & 7)) & 7);
      c.startCode = codes[m];
      c.quant = uint8_t(m + 1);  // stand-ins that name the macroblock
      c.mv[0] = int8_t(m), c.mv[1] = int8_t(-int(m)), c.mv[2] = 1, c.mv[3] = -1;
      vcH263PacketizeChunk(&p, &sink, pic, c);
    }
  }
};

TEST(H263ChunkPacketizer, ModeAPayloadsEndWhereAGroupOfBlocksBegins) {
  // Three GOBs of two macroblocks of about ten bytes; the second
  // macroblock of each GOB does not fit beside the next GOB, so each GOB
  // travels alone. With GOBs that begin inside a byte, that byte ends one
  // payload (EBIT) and begins the next (SBIT).
  struct Case {
    std::vector<uint32_t> starts;
    std::vector<size_t> sizes;  // payload bytes after the 4-byte header
    std::vector<uint8_t> first;  // SBIT << 3 | EBIT of each payload
  } cases[] = {
      {{0, 80, 160, 240, 320, 400}, {20, 20, 20}, {0x00, 0x00, 0x00}},
      {{0, 80, 164, 240, 326, 400}, {21, 21, 20}, {0x04, 4 << 3 | 2, 6 << 3}},
  };
  for (const Case& c : cases) {
    ChunkFeed f;
    f.pic = {2, 3, 1, 3, false, false, false};
    for (int i = 0; i < 60; ++i) f.stream.push_back(uint8_t(i + 1));
    f.starts = c.starts;
    f.codes = {true, false, true, false, true, false};
    f.Run(40, false);
    ASSERT_EQ(f.cap.packets.size(), 3u);
    Depack dp(kH263Rfc2190DepacketizerOps);
    Bytes out;
    for (size_t k = 0; k < 3; ++k) {
      const Bytes& d = f.cap.packets[k].data;
      const size_t from = c.starts[2 * k] / 8;
      ASSERT_EQ(d.size(), 4 + c.sizes[k]) << k;
      EXPECT_EQ(d[0], c.first[k]) << k;  // mode A
      EXPECT_EQ(d[1], 3 << 5 | 0x10);    // CIF, inter
      EXPECT_EQ(Bytes(d.begin() + 4, d.end()), Bytes(f.stream.begin() + ptrdiff_t(from), f.stream.begin() + ptrdiff_t(from + c.sizes[k])));
      EXPECT_EQ(f.cap.packets[k].marker, k == 2 ? 1u : 0u);
      EXPECT_EQ(f.cap.packets[k].timestamp, 90u);
      dp.Feed(d, f.cap.packets[k].marker, &out);
    }
    EXPECT_EQ(out, f.stream);
    EXPECT_EQ(f.cap.packets[2].sequence, 2u);
  }
}

TEST(H263ChunkPacketizer, ModeBCutsBetweenMacroblocksThatShareBytes) {
  // Two rows of four macroblocks (one GOB each) cut at odd bit positions;
  // the second GOB has a byte-aligned header.
  ChunkFeed f;
  f.pic = {4, 2, 1, 3, true, false, true};
  for (int i = 0; i < 100; ++i) f.stream.push_back(uint8_t(i * 37 + 11));
  f.starts = {0, 85, 170, 301, 400, 487, 590, 700};
  f.codes = {true, false, false, false, true, false, false, false};
  for (uint32_t size : {32u, 40u, 48u}) {
    SCOPED_TRACE(size);
    f.cap.packets.clear();
    f.Run(size, true);
    EXPECT_EQ(f.p.failed, 0u);
    Depack dp(kH263Rfc2190DepacketizerOps);
    Bytes out;
    int modeB = 0;
    for (const auto& k : f.cap.packets) {
      const uint32_t at = uint32_t(out.size());
      EXPECT_LE(k.data.size(), size);
      if (k.data[0] & 0x80) {
        ++modeB;
        const ModeBFields b = ReadModeB(k.data.data());
        const uint32_t m = b.gobn * 4 + b.mba;
        ASSERT_LT(m, 8u);
        EXPECT_EQ(f.starts[m], at * 8 + b.sbit);  // begins at its first macroblock
        EXPECT_FALSE(f.codes[m]);
        EXPECT_EQ(b.quant, m + 1);
        EXPECT_EQ(ModeBFields::Signed(b.mv[0]), int(m));
        EXPECT_EQ(ModeBFields::Signed(b.mv[1]), -int(m));
        EXPECT_EQ(ModeBFields::Signed(b.mv[3]), -1);
        EXPECT_FALSE(b.inter);
        EXPECT_TRUE(b.ap);
        EXPECT_EQ(b.src, 3u);
      } else {
        EXPECT_TRUE(at == 0 || at * 8 == f.starts[4]);  // the picture or the second GOB
        EXPECT_EQ(k.data[0] >> 3 & 7, 0);
      }
      dp.Feed(k.data, k.marker, &out);
    }
    EXPECT_EQ(out, f.stream);
    EXPECT_GT(modeB, 0);
    EXPECT_EQ(f.cap.packets.back().marker, 1u);
  }
}

TEST(H263ChunkPacketizer, AChunkLargerThanTheBufferFails) {
  ChunkFeed f;
  f.pic = {2, 1, 1, 3, true, false, false};
  f.stream.assign(4200, 0x55);
  f.starts = {0, 8 * 10};  // the second macroblock holds 4190 bytes
  f.codes = {true, false};
  f.Run(8000, true);  // a size that never flushes before the check
  EXPECT_EQ(f.p.failed, 1u);
  EXPECT_TRUE(f.cap.packets.empty());
  EXPECT_EQ(f.p.length, 10u);  // the buffered macroblock stays
}

}  // namespace
