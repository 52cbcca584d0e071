// The layer plan for frame sizes and bit rates, the packing of layer
// payloads into sub-packets and the reading back of what was packed.

#include <gtest/gtest.h>

#include <vector>

#include "engine/media/vcodec/layered/svc_payload.h"

namespace {

// One row of the plan table: the first line of fields is the input, the second the expected plan.
// sizes lists only the layers in use, so its last three values describe the highest one.
struct tPlanCase {
  uint32_t width, height, bitRate, base, storedMask;
  uint32_t sizeLayers, layers, mask, storedAfter, total;
  std::vector<uint32_t> sizes;  // width, height, rate per layer in use, layer 0 first
};

TEST(SvcPlan, LayerCountsSizesAndRatesFollowSizeAndRate) {
  // Each layer halves the size of the one above and gets three times the rate of the one below.
  // Four layers share the rate as 1 + 3 + 9 + 27 = 40 parts, so 1300000 gives 32500 to layer 0;
  // three share 13 parts and two share 4. At 640x360 and 100000 the size allows three layers but
  // the rate only one, which then takes it all.
  const tPlanCase cases[] = {
      {640, 360, 100000, 0, 0xF, 3, 1, 0x1, 0xF, 100000, {160, 90, 100000}},
      {640, 360, 300000, 0, 0xF, 3, 2, 0x3, 0xF, 300000, {160, 90, 75000, 320, 180, 225000}},
      {1280, 720, 1300000, 0, 0xF, 4, 4, 0xF, 0xF, 1300000,
       {160, 90, 32500, 320, 180, 97500, 640, 360, 292500, 1280, 720, 877500}},
      {352, 288, 300000, 0, 0xF, 2, 2, 0x3, 0xF, 300000, {176, 144, 75000, 352, 288, 225000}},
      // base layer 50000: 50000 * (1 + 3 + 9 + 27) caps the rate
      {1280, 720, 3000000, 50000, 0xF, 4, 4, 0xF, 0xF, 2000000,
       {160, 90, 50000, 320, 180, 150000, 640, 360, 450000, 1280, 720, 1350000}},
      // a mask with nothing in common with the usable layers takes them all
      {352, 288, 300000, 0, 0x8, 2, 2, 0x3, 0xB, 300000, {176, 144, 75000, 352, 288, 225000}},
      // odd quotients round up to even
      {1000, 580, 2000000, 0, 0xF, 3, 3, 0x7, 0xF, 2000000,
       {250, 146, 153846, 500, 290, 461538, 1000, 580, 1384615}},
  };
  for (const tPlanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.bitRate);
    tSvcLayerPlan p;
    SvcPlanLayers(4, c.width, c.height, c.bitRate, c.base, c.storedMask, &p);
    EXPECT_EQ(p.sizeLayers, c.sizeLayers);
    EXPECT_EQ(p.layers, c.layers);
    EXPECT_EQ(p.mask, c.mask);
    EXPECT_EQ(p.storedMask, c.storedAfter);
    EXPECT_EQ(p.total, c.total);
    std::vector<uint32_t> got;
    // A width of 0 marks a layer that is not in use.
    for (uint32_t i = 0; i < 4; ++i)
      if (p.width[i]) got.insert(got.end(), {p.width[i], p.height[i], p.bitRate[i]});
    EXPECT_EQ(got, c.sizes);
    // Start of the last triple. The output size is that of the highest layer in use, not of the
    // source: 640x360 at 100000 comes out as 160x90.
    const uint32_t top = c.sizes.size() - 3;
    EXPECT_EQ(p.outWidth, c.sizes[top]);
    EXPECT_EQ(p.outHeight, c.sizes[top + 1]);
  }
  // With one layer allowed nothing is scaled down, and layer 0 has the full source size.
  tSvcLayerPlan one;
  SvcPlanLayers(1, 1280, 720, 1300000, 0, 0x1, &one);
  EXPECT_EQ(one.sizeLayers, 1u);
  EXPECT_EQ(one.width[0], 1280u);
}

// Copies each packet as it is handed over, along with its last flag, so the tests can look at them
// after SvcPack returns.
struct tPackets : tiSvcPacketOutput {
  void OnSvcPacket(const uint8_t* data, uint32_t length, bool last) override {
    packets.emplace_back(data, data + length);
    lasts.push_back(last);
  }
  std::vector<std::vector<uint8_t>> packets;
  std::vector<bool> lasts;
};

// The payload repeats only every 256 bytes and starts at a value taken from head, so pieces that
// are swapped, shifted or joined to the wrong layer packet show up in a comparison.
tSvcLayerPacket LayerPacket(uint8_t head, uint16_t sequence, uint32_t size) {
  tSvcLayerPacket p{head, sequence, std::vector<uint8_t>(size)};
  for (uint32_t i = 0; i < size; ++i) p.payload[i] = uint8_t(i * 7 + head);
  return p;
}

// Joins the pieces of each layer packet as the reader finds them.
std::vector<tSvcLayerPacket> Unpack(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<tSvcLayerPacket> out;
  for (const auto& pk : packets) {
    tSvcSubPacketReader r(pk.data(), pk.size());
    tSvcSubPacket s;
    while (r.Next(&s)) {
      if (s.head == kSvcPadding) continue;
      // Piece 0 opens a new entry and later pieces go to the newest one. This relies on the pieces
      // of a layer packet coming in order and unmixed, and on the first one read being piece 0.
      if (s.piece == 0) out.push_back({s.head, s.sequence, {}});
      out.back().payload.insert(out.back().payload.end(), s.data, s.data + s.pieceLength);
    }
  }
  return out;
}

// Each packet spends 4 bytes on its head and 9 on the sub-packet head, leaving 1187 of 1200 for
// data. Two full pieces take 2374 of the 3000 bytes; the last 626 plus 13 make 639, which is
// filled up to 640, a multiple of four.
TEST(SvcPack, LongLayerPacketSplitsIntoPiecesThatFillPackets) {
  tSvcPictureHead h = {1, 0x1, kSvcOther, 0, false, 0, 0};
  tPackets out;
  ASSERT_TRUE(SvcPack(h, {LayerPacket(0x80, 77, 3000)}, 1200, &out));
  ASSERT_EQ(out.packets.size(), 3u);
  EXPECT_EQ(out.packets[0].size(), 1200u);
  EXPECT_EQ(out.packets[1].size(), 1200u);
  EXPECT_EQ(out.packets[2].size(), 640u);
  EXPECT_EQ(out.lasts, (std::vector<bool>{false, false, true}));
  // The first-packet flag is set on the opening packet alone, while the other flags repeat in each
  // one.
  EXPECT_EQ(out.packets[0][2], kSvcOther | kSvcFirst);
  EXPECT_EQ(out.packets[1][2], kSvcOther);
  // The fill byte is zero.
  EXPECT_EQ(out.packets[2][639], 0);
  const uint32_t pieces[] = {1187, 1187, 626};
  for (int i = 0; i < 3; ++i) {
    tSvcSubPacketReader r(out.packets[i].data(), out.packets[i].size());
    tSvcSubPacket s;
    ASSERT_TRUE(r.Next(&s));
    EXPECT_EQ(s.pieceLength, pieces[i]);
    EXPECT_EQ(s.piece, i);
    EXPECT_EQ(s.lastPiece, 2);
    EXPECT_EQ(s.length, 3000);
    EXPECT_EQ(s.sequence, 77);
  }
  const auto back = Unpack(out.packets);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].payload, LayerPacket(0x80, 77, 3000).payload);
}

TEST(SvcPack, SmallLayerPacketsShareAPacketAfterTheDescription) {
  tSvcPictureHead h = {3, 0x7, kSvcKey | kSvcPreviousDroppable | (5 << 5), 1, true, 640, 360};
  std::vector<tSvcLayerPacket> in = {LayerPacket(0x40 | 0x80, 1, 30), LayerPacket(0x41, 9, 500),
                                     LayerPacket(0xC1, 10, 700), LayerPacket(0xC2, 4, 2000)};
  tPackets out;
  ASSERT_TRUE(SvcPack(h, in, 1000, &out));
  ASSERT_GE(out.packets.size(), 4u);
  for (const auto& p : out.packets) {
    EXPECT_LE(p.size(), 1000u);
    EXPECT_EQ(p.size() % 4, 0u);
    // The picture head is repeated in every packet, so each can be placed without the others.
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 0x7);
    EXPECT_EQ(p[3], 1);
  }
  // The description is a sub-packet of its own behind the 4-byte head: 9 head bytes, then width
  // and height with the high byte first, 0x0280 = 640 and 0x0168 = 360. It is read back under the
  // padding head, so Unpack passes over it.
  const std::vector<uint8_t> description = {0x20, 0, 1, 0, 4, 0, 4, 4, 0, 0x02, 0x80, 0x01, 0x68};
  EXPECT_EQ(std::vector<uint8_t>(out.packets[0].begin() + 4, out.packets[0].begin() + 17), description);
  EXPECT_TRUE(SvcIsKeyPacket(out.packets[0].data(), out.packets[0].size()) == false)
      << "three layers in the mask";
  const auto back = Unpack(out.packets);
  ASSERT_EQ(back.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(back[i].head, in[i].head);
    EXPECT_EQ(back[i].sequence, in[i].sequence);
    EXPECT_EQ(back[i].payload, in[i].payload);
  }
  // the first two layer packets share the first packet
  tSvcSubPacketReader r(out.packets[0].data(), out.packets[0].size());
  tSvcSubPacket s;
  int whole = 0;
  while (r.Next(&s)) whole += s.head != kSvcPadding && s.pieceLength == s.length;
  // Head and description use 17 bytes, and the first two layer packets add 39 and 509, reaching
  // 565. The third needs 709 more, which the 1000 bytes do not hold, so it cannot be whole here.
  EXPECT_EQ(whole, 2);
}

// The packet size must lie in 64 to 1200; outside that SvcPack returns false and calls the output
// not once. At 64 a piece holds at most 64 - 13 = 51 bytes, so 4096 bytes need at least 81 pieces.
TEST(SvcPack, PayloadSizesOutsideTheBoundsAreRefused) {
  tSvcPictureHead h = {1, 1, kSvcOther, 0, false, 0, 0};
  tPackets out;
  EXPECT_FALSE(SvcPack(h, {LayerPacket(0, 0, 100)}, 22, &out));
  EXPECT_FALSE(SvcPack(h, {LayerPacket(0, 0, 100)}, 63, &out));
  EXPECT_FALSE(SvcPack(h, {LayerPacket(0, 0, 100)}, 1201, &out));
  EXPECT_TRUE(out.packets.empty());
  ASSERT_TRUE(SvcPack(h, {LayerPacket(0, 0, 4096)}, 64, &out));
  EXPECT_EQ(Unpack(out.packets)[0].payload.size(), 4096u);
}

TEST(SvcRead, HeadsPiecesAndKeyPackets) {
  tSvcPacketHead h;
  // Twelve bytes are one short of a packet head and a sub-packet head together, and are refused
  // although the flags are in order.
  const uint8_t twelve[12] = {1, 1, kSvcKey | kSvcFirst, 0};
  EXPECT_FALSE(SvcReadHead(twelve, sizeof twelve, &h));
  // one key piece for layer 0 after the description
  tSvcPictureHead ph = {1, 0x1, kSvcKey, 0, true, 160, 90};
  tPackets out;
  ASSERT_TRUE(SvcPack(ph, {LayerPacket(0x40, 3, 20)}, 1200, &out));
  std::vector<uint8_t> p = out.packets[0];
  EXPECT_TRUE(SvcIsKeyPacket(p.data(), p.size()));
  // Each variation starts from a fresh copy of the good packet, so a changed answer has a single
  // cause.
  std::vector<uint8_t> q = p;
  q[2] &= uint8_t(~kSvcFirst);
  EXPECT_FALSE(SvcIsKeyPacket(q.data(), q.size()));
  q = p;
  q[0] = 0;
  EXPECT_FALSE(SvcIsKeyPacket(q.data(), q.size()));
  q = p;
  q[1] = 0x2;  // no bit among the announced layers
  EXPECT_FALSE(SvcIsKeyPacket(q.data(), q.size()));
  q = p;
  // The mask 0x11 has bits 0 and 4. Bit 4 lies beyond the four usable layers and is ignored, which
  // leaves layer 0 alone, as in the good packet.
  q[0] = 6, q[1] = 0x11;  // six layers announced, four usable
  EXPECT_TRUE(SvcIsKeyPacket(q.data(), q.size()));
  q = p;
  // The description ends at 17, where the layer's sub-packet starts; its byte 5 is the high byte
  // of the piece length. The 20 bytes now claim to be 0x0F14 = 3860.
  q[17 + 5] = 0x0F;  // the piece runs past the end
  EXPECT_FALSE(SvcIsKeyPacket(q.data(), q.size()));
  // The reader still returns the intact description, stops at the broken sub-packet and stays
  // stopped when asked again.
  tSvcSubPacketReader r(q.data(), q.size());
  tSvcSubPacket s;
  EXPECT_TRUE(r.Next(&s));
  EXPECT_EQ(s.head, kSvcPadding);
  EXPECT_FALSE(r.Next(&s));
  EXPECT_FALSE(r.Next(&s));
}

}  // namespace
