// VP8 payload descriptor: payloader and depacketizer.
#include <gtest/gtest.h>

#include <vector>

#include "engine/media/vcodec/vp8/vp8_rtp.h"
#include "tests/engine/media/vcodec/rtp_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
const NORVAN_VC_SPacketizerOps& P = kVp8PacketizerOps;
const NORVAN_VC_SDepacketizerOps& D = kVp8DepacketizerOps;

TEST(Vp8Payloader, SplitsFramesAndCountsPictures) {
  PacketCapture cap;
  // Creation yields null for a size above 1500, for one too small to hold the descriptor and data,
  // and for a missing callback.
  EXPECT_EQ(P.Create(PacketCapture::Callback, &cap, 1501, 0), nullptr);
  EXPECT_EQ(P.Create(PacketCapture::Callback, &cap, 1, 0), nullptr);
  EXPECT_EQ(P.Create(nullptr, &cap, 1200, 0), nullptr);
  void* p = P.Create(PacketCapture::Callback, &cap, 1200, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(P.SetMaxSize(p, 1501), 0);
  EXPECT_EQ(P.SetMaxSize(p, 1200), 1);
  Bytes frame(2400, 0x5A);
  ASSERT_EQ(P.Packetize(p, frame.data(), uint32_t(frame.size()), 3000, 1), 1);
  ASSERT_EQ(cap.packets.size(), 3u);
  // Each packet spends 4 bytes on the descriptor, leaving 1196 for data: 1196 + 1196 + 8 = 2400,
  // so the last packet is 8 + 4 = 12 bytes.
  const uint32_t sizes[] = {1200, 1200, 12};
  for (int i = 0; i < 3; ++i) {
    const Bytes& d = cap.packets[i].data;
    EXPECT_EQ(d.size(), sizes[i]);
    // Only the first packet carries the start bit, 0x10; all three share picture identifier 0.
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 4), (Bytes{uint8_t(i ? 0x80 : 0x90), 0x80, 0x80, 0x00}));
    EXPECT_EQ(cap.packets[i].marker, i == 2 ? 1u : 0u);
    EXPECT_EQ(cap.packets[i].sequence, uint32_t(i));
  }
  P.Packetize(p, frame.data(), 10, 6000, 0);
  EXPECT_EQ(Bytes(cap.packets[3].data.begin(), cap.packets[3].data.begin() + 4), (Bytes{0x90, 0x80, 0x80, 0x01}));
  // The identifier keeps 15 bits.
  for (int i = 2; i < 32768; ++i) P.Packetize(p, frame.data(), 1, 0, 0);
  // Identifiers 0 and 1 went to the first two frames and the loop used 2 to 32767, so the next one
  // wraps to 0. The 0x80 in the third byte is the flag of the two-byte form and stays set.
  cap.packets.clear();
  P.Packetize(p, frame.data(), 1, 0, 0);
  EXPECT_EQ(cap.packets[0].data[2], 0x80);
  EXPECT_EQ(cap.packets[0].data[3], 0x00);
  cap.packets.clear();
  // An empty frame succeeds but sends nothing.
  EXPECT_EQ(P.Packetize(p, frame.data(), 0, 0, 0), 1);
  EXPECT_TRUE(cap.packets.empty());
  P.Destroy(p);
}

TEST(Vp8Depacketizer, DescriptorLengths) {
  struct Case {
    Bytes payload;
    uint32_t descriptor;
  } cases[] = {
      {{0x80, 0x80, 0x81, 0x23, 9}, 4},
      {{0x80, 0x80, 0x11, 9}, 3},
      {{0x80, 0x00, 9}, 2},
      {{0x10, 9}, 1},
      {{0x80, 0xE0, 0x81, 0x23, 0x44, 0x55, 9}, 6},
      {{0x80, 0x80}, 0},  // picture identifier missing
  };
  void* d = D.Create();
  for (const Case& c : cases) {
    // A length of 0 means a malformed descriptor. For 80 E0 81 23 it is one byte, one extension
    // byte, two of identifier and one for each of the two other fields: 6.
    EXPECT_EQ(vcVp8DescriptorLength(c.payload.data(), uint32_t(c.payload.size())), c.descriptor);
    uint32_t n = D.GetOutputSize(d, c.payload.data(), uint32_t(c.payload.size()), 0);
    EXPECT_EQ(n, c.descriptor ? uint32_t(c.payload.size()) - c.descriptor : 0u);
    if (!n) continue;
    Bytes out(n);
    uint32_t w = n;
    EXPECT_EQ(D.Depacketize(d, out.data(), c.payload.data(), &w, uint32_t(c.payload.size()), 1), 2);
    // The trailing 9 is the only data byte in the valid cases, so finding it shows that exactly
    // the descriptor was removed.
    EXPECT_EQ(out.back(), 9);
  }
  // A complete descriptor with no data after it yields no output, like a null payload.
  const uint8_t only[] = {0x90, 0x80, 0x80, 0x00};
  EXPECT_EQ(D.GetOutputSize(d, only, 4, 1), 0u);
  uint32_t w = 10;
  uint8_t out[10];
  EXPECT_EQ(D.Depacketize(d, out, only, &w, 4, 1), 0);
  EXPECT_EQ(D.Depacketize(d, out, nullptr, &w, 4, 1), 0);
  D.Destroy(d);
}

}  // namespace
