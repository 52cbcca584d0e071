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

}  // namespace
