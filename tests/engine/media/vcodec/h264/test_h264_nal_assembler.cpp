// H.264 at a 1200-byte MTU through loss and reordering: every unit whose
// packets all arrive comes out whole and in order; a unit that lost a
// fragment is dropped alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/media/vcodec/h264/h264_nal_assembler.h"
#include "engine/media/vcodec/h264/h264_rtp.h"
#include "tests/engine/media/vcodec/rtp_capture.h"

namespace {

// Ties a packet to a running unit index, so that a lost packet can be turned into the units it
// damages.
struct Sent {
  CapturedPacket packet;
  int unit;  // index of the NAL unit the packet carries (first for STAP-A)
};

// Packetizes a stream of frames and records which unit each packet carries.
std::vector<Sent> PacketizeStream(const std::vector<std::vector<std::vector<uint8_t>>>& frames, uint32_t flags) {
  PacketCapture cap;
  void* p = kH264PacketizerOps.Create(PacketCapture::Callback, &cap, 1200, flags);
  std::vector<Sent> out;
  // Runs on across frames, so it matches positions in the flattened unit list the loss test
  // builds.
  int unit = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    cap.packets.clear();
    auto bytes = AnnexB(frames[f]);
    kH264PacketizerOps.Packetize(p, bytes.data(), uint32_t(bytes.size()), uint32_t(f * 3000), 0);
    for (auto& k : cap.packets) {
      out.push_back({k, unit});
      uint8_t t = k.data[0] & 0x1F;
      // The index moves on only when a packet completes a unit. Type 28 is a fragment (FU-A) and
      // 0x40 in its second byte is the end bit, so three fragments of unit 5 are all recorded as 5
      // and the next packet as 6.
      if (t != 28 || (k.data[1] & 0x40)) {
        if (t == 24) {
          for (size_t off = 1; off + 2 <= k.data.size();) {
            // Each aggregated unit follows a 16-bit big-endian length: a 12-byte unit at offset 1
            // moves off to 15.
            off += 2 + ((k.data[off] << 8) | k.data[off + 1]);
            ++unit;
          }
        } else {
          ++unit;
        }
      }
    }
  }
  kH264PacketizerOps.Destroy(p);
  return out;
}

std::vector<std::vector<std::vector<uint8_t>>> MakeStream(std::mt19937& rng, int frames) {
  std::uniform_int_distribution<int> size(20, 6000);
  std::vector<std::vector<std::vector<uint8_t>>> s;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::vector<uint8_t>> units;
    // Every 30th frame is SPS, PPS and an IDR slice; the others have one to three slices, with
    // sizes drawn up to 2000.
    if (f % 30 == 0) {
      units.push_back(Nal(0x67, 12, uint8_t(f)));
      units.push_back(Nal(0x68, 5, uint8_t(f)));
      units.push_back(Nal(0x65, size_t(size(rng)), uint8_t(f)));
    } else {
      for (int k = 0; k < 1 + f % 3; ++k) units.push_back(Nal(0x41, size_t(size(rng)) / 3, uint8_t(f + k)));
    }
    s.push_back(units);
  }
  return s;
}

TEST(H264NalAssembler, LossAndReorderingDropOnlyTheDamagedUnits) {
  for (uint32_t flags : {0u, 0x40000u}) {
    // A fixed seed for each flags value makes a failing run repeatable.
    std::mt19937 rng(flags + 11);
    auto frames = MakeStream(rng, 300);
    std::vector<std::vector<uint8_t>> units;
    for (auto& f : frames) units.insert(units.end(), f.begin(), f.end());
    auto sent = PacketizeStream(frames, flags);

    // 5 % loss, then neighbours swapped within a few places.
    std::bernoulli_distribution lose(0.05);
    std::vector<Sent> wire;
    std::set<int> damaged;
    for (auto& s : sent) {
      if (lose(rng)) {
        // One lost fragment spoils its whole unit; the set absorbs further losses from the same
        // one.
        damaged.insert(s.unit);
        uint8_t t = s.packet.data[0] & 0x1F;
        if (t == 24)  // every unit of the lost aggregate
          for (size_t off = 1, u = size_t(s.unit); off + 2 <= s.packet.data.size(); ++u) {
            damaged.insert(int(u));
            off += 2 + ((s.packet.data[off] << 8) | s.packet.data[off + 1]);
          }
        continue;
      }
      wire.push_back(s);
    }
    // A swap reaches at most four places ahead, which the loop bound i + 5 keeps inside the
    // vector.
    std::uniform_int_distribution<size_t> jump(0, 4);
    // The receiver syncs on the first packet it sees, so the first few stay in place.
    for (size_t i = 8; i + 5 < wire.size(); i += 3) std::swap(wire[i], wire[i + jump(rng)]);
    ASSERT_GT(damaged.size(), 10u);

    std::vector<std::vector<uint8_t>> got;
    H264NalAssembler a([&](const uint8_t* d, size_t n, uint32_t) { got.emplace_back(d, d + n); });
    uint64_t now = 0;
    for (auto& s : wire) {
      // The offset brings the 16-bit sequence number to its wrap: 536 goes in as 0.
      a.Push(uint16_t(s.packet.sequence + 65000), s.packet.timestamp, s.packet.data.data(), s.packet.data.size(),
             now);
      now += 1;
    }
    // Ends the wait for packets that will never come, so units held behind a gap are settled
    // before the comparison.
    a.Flush(now);

    std::vector<std::vector<uint8_t>> expected;
    for (size_t u = 0; u < units.size(); ++u)
      if (!damaged.count(int(u))) expected.push_back(units[u]);
    // Reports the first differing unit before the count check below can end the test, since one
    // missing unit shifts all later ones.
    for (size_t i = 0, j = 0; i < expected.size() && j < got.size(); ++i, ++j)
      if (expected[i] != got[j]) {
        ADD_FAILURE() << "unit " << i << " size " << expected[i].size() << " got " << got[j].size();
        break;
      }
    ASSERT_EQ(got.size(), expected.size()) << flags;
    EXPECT_TRUE(got == expected) << flags;
    EXPECT_GT(a.DroppedUnits(), 0u);
  }
}

TEST(H264NalAssembler, FragmentWithoutEndTimesOut) {
  std::vector<size_t> got;
  H264NalAssembler::Limits lim;
  lim.fragmentTimeoutMs = 100;
  H264NalAssembler a([&](const uint8_t*, size_t n, uint32_t) { got.push_back(n); }, lim);
  // 0x7C has type 28 in its low five bits. In the second byte 0x80 marks the start, 0x40 the end,
  // and the low bits give the unit type, 5.
  const uint8_t start[] = {0x7C, 0x85, 1, 2, 3};
  const uint8_t middle[] = {0x7C, 0x05, 4, 5};
  const uint8_t end[] = {0x7C, 0x45, 6};
  a.Push(1, 0, start, sizeof(start), 0);
  a.Push(2, 0, middle, sizeof(middle), 50);
  // 200 ms after the start and 150 ms after the middle, so beyond the 100 ms limit by either
  // measure.
  a.Push(3, 0, end, sizeof(end), 200);  // too late: the unit is gone
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(a.DroppedUnits(), 1u);
  a.Push(4, 0, start, sizeof(start), 300);
  a.Push(5, 0, end, sizeof(end), 310);
  ASSERT_EQ(got.size(), 1u);
  // One NAL header byte rebuilt from the two fragment header bytes, three bytes from the start and
  // one from the end.
  EXPECT_EQ(got[0], 1u + 3 + 1);
}

TEST(H264NalAssembler, OversizedFragmentedUnitIsDropped) {
  std::vector<size_t> got;
  H264NalAssembler::Limits lim;
  lim.maxNalBytes = 2000;
  H264NalAssembler a([&](const uint8_t*, size_t n, uint32_t) { got.push_back(n); }, lim);
  // Each fragment carries 1198 bytes after its two header bytes, so the second already takes the
  // unit past 2000.
  std::vector<uint8_t> frag(1200, 0x55);
  frag[0] = 0x7C;
  frag[1] = 0x85;
  a.Push(10, 0, frag.data(), frag.size(), 0);
  frag[1] = 0x05;
  a.Push(11, 0, frag.data(), frag.size(), 0);
  frag[1] = 0x45;
  a.Push(12, 0, frag.data(), frag.size(), 0);
  a.Flush(0);
  EXPECT_TRUE(got.empty());
}

}  // namespace
