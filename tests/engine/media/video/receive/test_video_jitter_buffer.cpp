/*
 * Pushes media and FEC packets into a video jitter buffer at chosen clock times and checks what it
 * releases, asks for by NACK, reports as events and refuses. Short sequences are tables of Op
 * steps run by one interpreter; longer ones are loops over case structs, with a fresh VjbFixture
 * for each case. The tests start no threads, and time moves only where a test sets f.clock.now, so
 * release times can be compared exactly. The FEC tests take their parity packets from the real
 * encoder and withhold chosen media packets from the buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/media/rtp/fec/fec_encoder.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "tests/engine/media/video/receive/vjb_fixture.h"
#include "tests/support/seeded_random.h"

namespace {

// One step of a scripted case.
struct Op {
  enum Kind { kPush, kWait, kPop, kPopped, kNack, kResets, kMax, kMin, kRtx } kind;
  // The meaning depends on the kind. A push has the sequence number, whether it must be stored,
  // and the sender's time in ms; the three setters have the value set and the value that must be
  // read back.
  uint32_t a = 0, b = 0, c = 0;
  std::vector<uint32_t> list = {};
};
Op Push(uint16_t sn, bool stored, uint32_t tsMs) { return {Op::kPush, sn, stored, tsMs}; }
Op Wait(uint32_t ms) { return {Op::kWait, ms}; }
// Collects without checking: what comes out is added to a list that the next Popped step compares
// and clears.
Op PopAll() { return {Op::kPop}; }
Op Popped(std::vector<uint32_t> sns) { return {Op::kPopped, 0, 0, 0, std::move(sns)}; }
// NACK entries as pid, blp pairs.
Op Nack(std::vector<uint32_t> entries) { return {Op::kNack, 0, 0, 0, std::move(entries)}; }
Op Resets(uint32_t events) { return {Op::kResets, events}; }
Op Max(uint32_t v, uint32_t expect) { return {Op::kMax, v, expect}; }
Op Min(uint32_t v, uint32_t expect) { return {Op::kMin, v, expect}; }
Op Rtx(uint32_t v, uint32_t expect) { return {Op::kRtx, v, expect}; }

struct ScriptCase {
  const char* name;
  std::vector<Op> ops;
};

TEST(VideoJitterBuffer, ScriptedCases) {
  // The far-jump cases turn on a distance of 300. With 1301 as the newest, 1002 is 299 behind and
  // stored, while 1001 is 300 behind and refused. From 1001 a jump to 1400 is refused at first;
  // the third such packet in a row resets the buffer, and a stored packet in between starts the
  // count again.
  const ScriptCase cases[] = {
      {"65535 -> 0 ordered",
       {Push(65534, true, 0), Push(0, true, 2), Push(65535, true, 1), Push(1, true, 3), Wait(2), PopAll(),
        Popped({65534, 65535, 0, 1}), Resets(0)}},
      {"299 behind late, 300 a far jump",
       {Push(1000, true, 0), Push(1299, true, 299), Push(1301, true, 301), Push(1002, true, 2),
        Push(1001, false, 1), Resets(0)}},
      {"three far jumps reset and raise event 1",
       {Push(1000, true, 0), Push(1001, true, 1), Push(1400, false, 400), Push(1400, false, 400), Resets(0),
        Push(1400, false, 400), Resets(1), Push(1401, true, 401)}},
      {"far jumps apart do not reset",
       {Push(1000, true, 0), Push(1001, true, 1), Push(1400, false, 400), Push(1400, false, 400),
        Push(1002, true, 2), Push(1400, false, 400), Push(1400, false, 400), Resets(0)}},
      {"a 20-packet gap -> NACK entries of 17 and 3, not asked again within 10 ms",
       {Push(100, true, 0), Push(101, true, 1), Push(122, true, 22), PopAll(), Nack({102, 0xFFFF, 119, 0x3}),
        Wait(5), Push(124, true, 24), PopAll(), Nack({123, 0}), Wait(5), PopAll(), Nack({102, 0xFFFF, 119, 0x3})}},
      {"SetMaxSize(0) -> 2000, SetMinSize(5000) -> 3000",
       {Max(0, 2000), Min(5000, 3000), Max(2500, 2500), Max(9000, 3000), Min(0, 0), Rtx(5000, 3000)}},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    VjbFixture f;
    std::vector<uint16_t> popped;
    for (size_t i = 0; i < c.ops.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Op& op = c.ops[i];
      switch (op.kind) {
        case Op::kPush:
          EXPECT_EQ(f.Push(static_cast<uint16_t>(op.a), op.c), op.b != 0) << "SN " << op.a;
          break;
        case Op::kWait:
          f.clock.now += op.a;
          break;
        case Op::kPop:
          for (uint16_t sn : VjbFixture::Sns(f.PopAll())) popped.push_back(sn);
          break;
        case Op::kPopped:
          EXPECT_EQ(popped, std::vector<uint16_t>(op.list.begin(), op.list.end()));
          popped.clear();
          break;
        // An entry covers pid and the 16 numbers after it, one bit each. With 102 to 121 missing,
        // the first entry takes 102 to 118, and 119 with bits 0x3 takes the remaining three.
        // Number 123 is asked for 5 ms later, so it is not yet due again when the first gap is
        // repeated.
        case Op::kNack: {
          std::vector<uint32_t> got;
          for (const RTCP_NackEntry& e : f.Nacks()) {
            got.push_back(e.pid);
            got.push_back(e.blp);
          }
          EXPECT_EQ(got, op.list);
          break;
        }
        case Op::kResets:
          // Events are counted from the start of the case, so a later Resets step expects the
          // total and not the increase.
          EXPECT_EQ(f.Count(kVJBEventReset), op.a);
          break;
        case Op::kMax:
          f.jb->SetMaxSize(op.a);
          EXPECT_EQ(f.jb->MaxSize(), op.b);
          break;
        case Op::kMin:
          f.jb->SetMinSize(op.a);
          EXPECT_EQ(f.jb->MinSize(), op.b);
          break;
        case Op::kRtx:
          f.jb->SetRtxDelay(op.a);
          EXPECT_EQ(f.jb->RtxDelay(), op.b);
          break;
      }
    }
  }
}

// Frames of five packets, 33 ms apart, starting below the wrap; after the
// first frame packets arrive shuffled within a window of eight, some twice.
TEST(VideoJitterBuffer, FramesAssembledFromShuffledAndDuplicatedPackets) {
  constexpr int kFrames = 60, kPerFrame = 5, kTotal = kFrames * kPerFrame;
  // 136 packets fit before the wrap, so the packet with index 136 gets sequence number 0.
  constexpr uint16_t kFirst = 65400;
  struct Arrival {
    int index;
    uint32_t at;
  };
  SeededRandom rnd(42);
  std::vector<Arrival> wire;
  // The five packets of a frame share an arrival time. The shuffle below swaps just the indices
  // and leaves the times, so a packet can arrive in a slot of a neighbouring frame.
  for (int i = 0; i < kTotal; ++i) wire.push_back({i, 2000u + static_cast<uint32_t>(i / kPerFrame) * 33u});
  // Starts after the first frame, which arrives in order. Windows of eight do not line up with
  // frames of five, so packets of different frames mix.
  for (int start = kPerFrame; start + 8 <= kTotal; start += 8) {
    for (int k = 7; k > 0; --k) std::swap(wire[start + k].index, wire[start + rnd.Below(k + 1)].index);
  }
  // Puts a second copy of a packet a few places after the first. The list grows meanwhile, so i
  // counts positions in the longer list.
  for (int i = kPerFrame; i < kTotal; i += 7) wire.insert(wire.begin() + i + 3, wire[i]);

  VjbFixture f;
  std::vector<VjbFixture::Popped> out;
  f.clock.now = 2000;
  size_t next = 0;
  // Runs 1500 ms past the last frame's time so that the final packets fall due.
  for (uint32_t t = 2000; t < 2000 + kFrames * 33 + 1500; t += 5) {
    f.clock.now = t;
    for (; next < wire.size() && wire[next].at <= t; ++next) {
      const int i = wire[next].index;
      fectest::OwnedPacket p = fectest::Media(static_cast<uint16_t>(kFirst + i), 200, 96, i % kPerFrame == kPerFrame - 1,
                                              1 + static_cast<uint32_t>(i / kPerFrame) * 3000u, 0,
                                              static_cast<uint8_t>(i));
      // The result is not checked, since the duplicates are refused.
      f.jb->Push(&p.d);
    }
    for (auto& p : f.PopAll()) out.push_back(std::move(p));
  }
  // Exactly 300 come out: no copy gets through and none of the reordered packets is missing.
  ASSERT_EQ(out.size(), static_cast<size_t>(kTotal));
  for (int i = 0; i < kTotal; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].sn, static_cast<uint16_t>(kFirst + i));
    EXPECT_EQ(out[i].ts, 1 + static_cast<uint64_t>(i / kPerFrame) * 3000u);
    EXPECT_EQ(out[i].marker, i % kPerFrame == kPerFrame - 1);
    // Builds the same payload again from the same fill value, so content that ended up under the
    // wrong number shows.
    const fectest::OwnedPacket want = fectest::Media(static_cast<uint16_t>(kFirst + i), 200, 96, false, 1, 0,
                                                     static_cast<uint8_t>(i));
    EXPECT_EQ(out[i].payload, std::vector<uint8_t>(want.d.payload, want.d.payload + 200));
    // Frames are shown in order (each frame's time is its last packet's).
    if (i >= 2 * kPerFrame && out[i].marker)
      EXPECT_GT(static_cast<int32_t>(out[i].playout - out[i - kPerFrame].playout), 0);
  }
  EXPECT_EQ(f.Count(kVJBEventLoss), 0u);
  EXPECT_EQ(f.Count(kVJBEventReset), 0u);
  EXPECT_EQ(f.jb->GetQueuedCount(), 0u);
  // All 300 packets were released, yet at most 16 stay behind in the history.
  EXPECT_LE(f.jb->GetHistoryCount(), 16u);
}

// Marks what the session's post-processing would: the codec type. The
// session's own is called outside the buffer (its lock comes first).
struct tMarkingPostProcessor : tiVideoFecPostProcessor {
  explicit tMarkingPostProcessor(bool outside, bool refuse) : outside(outside), refuse(refuse) {}
  bool ProcessAfterFEC(RTP_PacketDesc* p) override {
    ++calls;
    p->codecType = CT_VIDEO_VP8;
    return !refuse;
  }
  // Counts rebuilt packets that got into the buffer, whereas calls counts the checks. The two
  // differ when the check refuses.
  void OnFecPacketStored(RTP_PacketDesc*) override { ++stored; }
  bool ChecksOutsideBuffer() const override { return outside; }
  bool outside, refuse;
  int calls = 0, stored = 0;
};

struct FecCase {
  const char* name;
  std::vector<int> lost;  // media indices never sent
  uint32_t rebuilt;
  uint32_t lossEvents;
  uint64_t tsBase;  // where the extended timestamps start
  bool refused = false;  // the post processor refuses what FEC rebuilt
};

// 4+1 FEC with no retransmission: one loss per group comes back from the
// FEC packet, without a NACK; two in a group stay lost after the FEC wait.
TEST(VideoJitterBuffer, FecRebuildsOneLostPacketPerGroup) {
  // Groups are four consecutive indices, 0 to 3, 4 to 7 and so on. The first case loses one in
  // each of eight groups. 9 and 10 are both in the group from 8 to 11, where a single parity
  // packet can't restore two, and they end as one loss event.
  const FecCase cases[] = {
      {"one per group", {5, 10, 15, 16 + 3, 20, 25, 30, 35}, 8, 0, 0},
      {"two in one group", {9, 10}, 0, 1, 0},
      {"extended timestamps past 32 bits", {6, 13}, 2, 0, (3ull << 32) - 20 * 3000},
      {"refused by the check", {6, 13}, 0, 2, 0, true},  // each a loss
  };
  for (const bool outside : {false, true})
  for (const FecCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (outside ? ", checked outside the buffer" : ""));
    tMarkingPostProcessor post(outside, c.refused);
    VjbFixture f(nullptr, &post);
    // Without a wait for retransmission, anything that fills a gap must come from FEC, and the
    // NACK list has to stay empty.
    f.jb->SetRtxDelay(0);
    tFECEncoder* enc = CreateFECEncoder();
    ASSERT_NE(enc, nullptr);
    fectest::Sink fecOut;
    std::vector<fectest::OwnedPacket> media;
    for (int i = 0; i < 40; ++i) {
      // Payloads run from 60 to 128 bytes, so a rebuilt packet must get back its own length as
      // well as its bytes. Two packets make a frame, with the marker on the odd index.
      media.push_back(fectest::Media(static_cast<uint16_t>(300 + i), 60 + 17 * (i % 5), 96, i % 2 == 1,
                                     1 + static_cast<uint32_t>(i / 2) * 3000u));
      media.back().d.codecType = CT_VIDEO_VP8;
      media.back().d.rtpTimestamp += c.tsBase;
    }
    std::vector<VjbFixture::Popped> out;
    uint32_t t = 2000;
    for (int i = 0; i < 40; ++i) {
      const size_t before = fecOut.packets.size();
      // The encoder is given the lost packets too, because its parity data has to cover them.
      ASSERT_TRUE(enc->PushPacket(&media[i].d, &fecOut, nullptr));
      f.clock.now = t;
      if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end()) EXPECT_TRUE(f.jb->Push(&media[i].d));
      for (size_t k = before; k < fecOut.packets.size(); ++k) EXPECT_TRUE(f.jb->PushFec(&fecOut.packets[k].d));
      for (auto& p : f.PopAll()) out.push_back(std::move(p));
      t += 17;
    }
    // One more second in steps of 10 ms, so that the wait for FEC ends for groups that can't be
    // restored.
    for (int k = 0; k < 100; ++k) {
      f.clock.now = t += 10;
      for (auto& p : f.PopAll()) out.push_back(std::move(p));
    }
    enc->Release();

    // All 40 if FEC restores the losses, otherwise those that were really sent.
    std::vector<uint16_t> want;
    for (int i = 0; i < 40; ++i)
      if ((c.rebuilt && !c.refused) || std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end())
        want.push_back(static_cast<uint16_t>(300 + i));
    EXPECT_EQ(VjbFixture::Sns(out), want);
    EXPECT_EQ(f.jb->GetFecRecoveredCount(), c.rebuilt);
    EXPECT_EQ(post.stored, static_cast<int>(c.rebuilt));
    EXPECT_EQ(f.Count(kVJBEventLoss), c.lossEvents);
    EXPECT_TRUE(f.Nacks().empty());
    // Each rebuilt packet is checked once, even when refused.
    EXPECT_EQ(post.calls, static_cast<int>(c.refused ? c.lost.size() : c.rebuilt));
    for (const auto& p : out) {
      const fectest::OwnedPacket& m = media[p.sn - 300];
      EXPECT_EQ(p.payload, std::vector<uint8_t>(m.d.payload, m.d.payload + m.d.payloadSize)) << p.sn;
      // Compares the full 64-bit time, so a rebuilt packet that lost the upper half fails in the
      // case with a large tsBase.
      EXPECT_EQ(p.ts, m.d.rtpTimestamp) << p.sn;
    }
  }
}

struct WaitCase {
  const char* name;
  uint32_t rtxDelay;
  bool keyFrame;
  uint32_t released;  // ms after the head after the gap arrived
  bool nacked;
};

// The head after a gap waits RtxDelay, or until the key-frame check says it
// starts a key frame (asked once RtxDelay/10 has passed); with RtxDelay 0
// there is no NACK and no wait.
TEST(VideoJitterBuffer, HeadAfterGapWaitsForRetransmission) {
  // Time moves in steps of 10 ms. The key-frame check comes due once 1000 / 10 = 100 ms have
  // passed, so its release is seen at 110.
  const WaitCase cases[] = {
      {"default wait", 1000, false, 1000, true},
      {"key frame ends the wait", 1000, true, 110, true},
      {"no retransmission", 0, false, 0, false},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    VjbFixture f(c.keyFrame ? VjbFixture::KeyFrameYes : VjbFixture::KeyFrameNo);
    f.jb->SetRtxDelay(c.rtxDelay);
    for (uint16_t sn = 10; sn < 14; ++sn) ASSERT_TRUE(f.Push(sn, sn - 10u));
    f.clock.now += 3;
    ASSERT_EQ(f.PopAll().size(), 4u);  // none of them waits
    const uint32_t arrived = f.clock.now;
    // Numbers 14 and 15 are missing, which gives the lost count of 2 at the end.
    ASSERT_TRUE(f.Push(16, 3));
    uint32_t releasedAt = 0;
    bool released = false, nacked = false;
    for (uint32_t ms = 0; ms <= 1200 && !released; ms += 10) {
      f.clock.now = arrived + ms;
      auto got = f.PopAll();
      nacked |= !f.Nacks().empty();
      if (!got.empty()) {
        EXPECT_EQ(got[0].sn, 16);
        releasedAt = ms;
        released = true;
      }
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(releasedAt, c.released);
    EXPECT_EQ(nacked, c.nacked);
    // The check is made once for the waiting head, whatever it answers, and not at all when there
    // is no wait.
    EXPECT_EQ(f.keyAsked, c.rtxDelay ? 1 : 0);
    ASSERT_EQ(f.Count(kVJBEventLoss), 1u);
    EXPECT_EQ(f.events.back().lost, 2u);
  }
}

// A gap asked for by NACK and filled by the retransmission: released in
// order, counted, and the meter told.
TEST(VideoJitterBuffer, RetransmissionFillsTheGap) {
  tStatMeter meter(1000, 1, 2);
  VjbFixture f(nullptr, nullptr, &meter);
  for (uint16_t sn = 0; sn < 3; ++sn) ASSERT_TRUE(f.Push(sn, sn));
  ASSERT_TRUE(f.Push(5, 5));
  EXPECT_EQ(VjbFixture::Sns(f.PopAll()), (std::vector<uint16_t>{0, 1, 2}));
  const auto nacks = f.Nacks();
  ASSERT_EQ(nacks.size(), 1u);
  EXPECT_EQ(nacks[0].pid, 3);
  // Bit 0 stands for pid + 1, so this one entry asks for 3 and 4.
  EXPECT_EQ(nacks[0].blp, 1);
  f.clock.now += 40;
  // The retransmissions come in reverse order, 4 before 3, and must still be released as 3, 4, 5.
  ASSERT_TRUE(f.Push(4, 4));
  ASSERT_TRUE(f.Push(3, 3));
  EXPECT_FALSE(f.Push(3, 3)) << "a duplicate";
  EXPECT_EQ(VjbFixture::Sns(f.PopAll()), (std::vector<uint16_t>{3, 4, 5}));
  EXPECT_EQ(f.jb->GetRetransmittedCount(), 2u);
  EXPECT_EQ(f.Count(kVJBEventLoss), 0u);
  tStatRecord rec{};
  meter.GetStatistics(f.clock.now, &rec, nullptr);
  const uint64_t resent = rec.resent.count;  // a packed record: no reference to it
  EXPECT_EQ(resent, 2u);
  EXPECT_FALSE(f.Push(2, 2)) << "at or below the last released";
}

// After a reset of a running stream, a delayed packet from before it is
// dropped for 8 s; until three consecutive packets are queued nothing is
// returned.
TEST(VideoJitterBuffer, GuardAndPrimingAfterReset) {
  VjbFixture f;
  for (uint16_t sn = 500; sn < 510; ++sn) {
    ASSERT_TRUE(f.Push(sn, sn * 10u));
    f.clock.now += 10;
  }
  EXPECT_EQ(f.PopAll().size(), 10u);
  f.jb->Reset();
  EXPECT_EQ(f.Count(kVJBEventReset), 1u);
  EXPECT_FALSE(f.Push(505, 5050)) << "in the guard range, older";
  // One millisecond past the guard. The same packet that was refused above is now taken.
  f.clock.now += 8001;
  EXPECT_TRUE(f.Push(505, 5050)) << "the guard ends after 8 s";

  VjbFixture g;
  // 11 is missing, so the longest run is 12 and 13, one short of the three packets needed before
  // anything is returned.
  ASSERT_TRUE(g.Push(10, 0));
  ASSERT_TRUE(g.Push(12, 20));
  ASSERT_TRUE(g.Push(13, 30));
  g.jb->SetRtxDelay(0);
  g.clock.now += 100;
  EXPECT_TRUE(g.PopAll().empty());
  EXPECT_EQ(g.jb->GetHistoryCount(), 1u) << "due but not primed: into the history";
}

// A sender clock 1 % slow: the drift follows it and the delay stays bounded.
TEST(VideoJitterBuffer, DelayAndDriftFollowTheSender) {
  VjbFixture f;
  SeededRandom rnd(7);
  uint32_t maxDelay = 0;
  for (int i = 0; i < 600; ++i) {
    // Frames arrive 33.66 ms apart while their timestamps advance by 33, with random jitter on
    // top. The buffer sees the sender fall behind a little more with each frame.
    f.clock.now = 1000 + static_cast<uint32_t>(i * 33.66) + static_cast<uint32_t>(rnd.Below(15));
    ASSERT_TRUE(f.Push(static_cast<uint16_t>(i), static_cast<uint32_t>(i) * 33u));
    f.clock.now += 1;
    auto got = f.PopAll();
    // The signed difference stays right when the 32-bit clock wraps. It says that a packet is not
    // handed out after its playout time.
    for (const auto& p : got) EXPECT_GE(static_cast<int32_t>(p.playout - f.clock.now), 0);
    // The first hundred frames are left out, so the delay can settle before its peak is taken.
    if (i > 100) maxDelay = std::max(maxDelay, f.jb->GetDelay());
  }
  // 0.66 ms a frame over 600 frames, less the tracker's lag of 50 frames.
  EXPECT_GT(f.jb->GetDrift(), 300);
  // 600 frames of 0.66 ms make 396 ms, and 50 frames of lag take off 33, so about 363 is expected.
  EXPECT_LT(f.jb->GetDrift(), 400);
  EXPECT_GE(f.jb->GetCurrentPeak(), 10u);
  EXPECT_LT(f.jb->GetCurrentPeak(), 80u);
  EXPECT_LT(maxDelay, 100u);
  EXPECT_GE(maxDelay, 10u);
}

// An FEC packet as the session parses it: 24 header bytes, then the payload.
fectest::OwnedPacket Fec(uint16_t sn, uint16_t base, uint32_t word) {
  fectest::OwnedPacket p;
  p.bytes.assign(24 + 40, 0x33);
  p.d.header = p.bytes.data();
  p.d.payload = p.bytes.data() + 24;
  p.d.payloadSize = 40;
  p.d.packetSize = 64;
  p.d.isFec = 1;
  p.d.sequenceNumber = sn;
  p.d.fecSnBase = base;
  // The low bits are the mask of the media packets in the group, counted from base, and the parity
  // index starts at bit 19. 0xF means four packets with parity index 0.
  p.d.fecGroupWord = word;
  return p;
}

struct BoundCase {
  const char* name;
  std::function<void(VjbFixture&)> feed;
  // The expected counts in the order packetSize, poolBlocks, fecGroup, nackEntries. All four are
  // compared, so a refusal counted in the wrong place fails too.
  tVJBRefusals refused;
};

// Peer input past a bound is refused, counted and logged once a second.
TEST(VideoJitterBuffer, BoundsRefusedAndCounted) {
  const BoundCase cases[] = {
      {"a packet larger than a pool block", [](VjbFixture& f) { EXPECT_FALSE(f.Push(1, 0, true, 9000)); },
       {1, 0, 0, 0}},
      {"a payload without bytes",
       [](VjbFixture& f) {
         fectest::OwnedPacket p = fectest::Media(1, 100);
         p.d.payload = nullptr;
         EXPECT_FALSE(f.jb->Push(&p.d));
       },
       {1, 0, 0, 0}},
      {"a descriptor naming CSRCs its header lacks",
       [](VjbFixture& f) {
         fectest::OwnedPacket p = fectest::Media(1, 100);
         p.d.csrcCount = 2;  // the payload still starts at byte 12
         EXPECT_FALSE(f.jb->Push(&p.d));
       },
       {1, 0, 0, 0}},
      {"an FEC group that does not decode",
       [](VjbFixture& f) {
         fectest::OwnedPacket p = Fec(1, 1, 0x5);  // mask not a run of ones
         EXPECT_FALSE(f.jb->PushFec(&p.d));
         p.d.fecGroupWord = 0x7FFF | (7u << 19);  // parity index 7 of one
         EXPECT_FALSE(f.jb->PushFec(&p.d));
       },
       {0, 0, 2, 0}},
      {"a queue of more than 2048 packets",
       [](VjbFixture& f) {
         // The packets never end a frame and are not popped, so they pile up: 2100 less the 2048
         // that fit gives the 52 refusals.
         for (uint32_t i = 0; i < 2100; ++i) f.Push(static_cast<uint16_t>(i), 0, false);
         EXPECT_EQ(f.jb->GetQueuedCount(), 2048u);
       },
       {0, 52, 0, 0}},
      {"more than 64 FEC packets",
       [](VjbFixture& f) {
         for (uint16_t i = 0; i < 70; ++i) {
           // The media packets these refer to are never sent, so the FEC packets stay queued; 70
           // less 64 leaves 6 refused.
           fectest::OwnedPacket p = Fec(i, 1, 0xF);
           f.jb->PushFec(&p.d);
         }
         EXPECT_EQ(f.jb->GetFecCount(), 64u);
       },
       {0, 6, 0, 0}},
      {"retransmission requests nobody takes",
       [](VjbFixture& f) {
         f.Push(0, 0);
         f.Push(1, 1);
         // 28 missing, asked again every 20 ms: a block a round, 8 kept.
         for (uint16_t sn = 2; sn < 60; sn += 2) f.Push(sn, sn);
         // f.Nacks() is not called here, so requests stay where they are. Twelve rounds less the
         // eight kept give the four refusals, and 240 ms is short enough for a single log line.
         for (int k = 0; k < 12; ++k) {
           f.PopAll();
           f.clock.now += 20;
         }
       },
       {0, 0, 0, 4}},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    VjbFixture f;
    c.feed(f);
    const tVJBRefusals& r = f.jb->Refusals();
    EXPECT_EQ(r.packetSize, c.refused.packetSize);
    EXPECT_EQ(r.poolBlocks, c.refused.poolBlocks);
    EXPECT_EQ(r.fecGroup, c.refused.fecGroup);
    EXPECT_EQ(r.nackEntries, c.refused.nackEntries);
    EXPECT_EQ(f.log.Count("refused"), 1) << "one line within the second";
  }
}

// The owner gives popped packets back unkept, so FEC rebuilds them while
// they are already behind the last released one: the buffer refuses the
// rebuilt copies, and the packets after them must still come out. With two
// such packets in one group each round rebuilds both.
struct GivenBackCase {
  const char* name;
  tFECParams fec;
  bool keep[3];  // for 300, 301, 302
};

TEST(VideoJitterBuffer, RebuiltPacketTheBufferRefusesDoesNotHoldTheQueue) {
  const GivenBackCase cases[] = {
      {"302 given back, 4+1", {4, 1, 0}, {true, true, false}},
      {"301 and 302 given back, 4+2", {4, 2, 0}, {true, false, false}},
  };
  for (const GivenBackCase& c : cases)
  for (const bool outside : {false, true}) {
    SCOPED_TRACE(std::string(c.name) + (outside ? ", checked outside the buffer" : ", checked in the buffer"));
    tMarkingPostProcessor post(outside, false);
    VjbFixture f(nullptr, &post);
    f.jb->SetRtxDelay(0);
    tFECEncoder* enc = CreateFECEncoder();
    ASSERT_NE(enc, nullptr);
    ASSERT_TRUE(enc->SetParams(c.fec));
    fectest::Sink fecOut;
    std::vector<fectest::OwnedPacket> media;
    for (int i = 0; i < 12; ++i) {
      media.push_back(
          fectest::Media(static_cast<uint16_t>(300 + i), 80, 96, true, 1 + static_cast<uint32_t>(i) * 3000u));
      media.back().d.codecType = CT_VIDEO_VP8;
      // All FEC packets are made beforehand and held in fecOut, to be pushed after the first
      // packets have been released.
      ASSERT_TRUE(enc->PushPacket(&media.back().d, &fecOut, nullptr));
    }
    enc->Release();
    ASSERT_FALSE(fecOut.packets.empty());

    std::vector<uint16_t> out;
    uint32_t playout = 0;
    // One step of the owner's loop: release a packet, or, if none is ready, check and store what
    // FEC rebuilt. Returns false when there was nothing to do, which ends the loops below.
    auto pop = [&](bool keep) {
      RTP_PacketDesc* d = f.jb->Pop(&playout);
      if (!d) {
        std::vector<tVJB::tRebuilt> rebuilt = f.jb->TakeRebuilt();
        // The check runs between TakeRebuilt and StoreRebuilt, outside both calls, and its verdict
        // is passed on to the buffer.
        for (tVJB::tRebuilt& r : rebuilt) f.jb->StoreRebuilt(r, post.ProcessAfterFEC(&r.desc));
        return !rebuilt.empty();
      }
      out.push_back(d->sequenceNumber);
      // With keep false the packet does not stay in the history, so FEC later takes it for a lost
      // one and rebuilds it.
      f.jb->ReleaseFrame(d, keep);
      return true;
    };
    // 300..302 out; those not kept the owner dropped.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.jb->Push(&media[i].d));
    f.clock.now += 40;
    for (size_t i = 0; i < 3; ++i) {
      // Pops until packet i is out, so each of the three is released with its own keep flag, and
      // stops early if nothing more can be done.
      while (out.size() <= i && pop(c.keep[i])) {
      }
    }
    ASSERT_EQ(out, (std::vector<uint16_t>{300, 301, 302}));
    for (int i = 3; i < 12; ++i) ASSERT_TRUE(f.jb->Push(&media[i].d));
    // The last released packet is 302 by now, so what is rebuilt of the first group is already
    // behind it and gets refused.
    for (const auto& p : fecOut.packets) f.jb->PushFec(&p.d);
    for (int k = 0; k < 200; ++k) {
      f.clock.now += 10;
      // Limited to 50 steps, so a buffer that rebuilds the same packet again and again makes the
      // test fail and not hang.
      for (int n = 0; n < 50 && pop(true); ++n) {
      }
    }
    // Packets up to 302 appear once, so no rebuilt copy came out again, and those after them were
    // not held up.
    EXPECT_EQ(out, (std::vector<uint16_t>{300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311}));
    EXPECT_EQ(f.jb->GetQueuedCount(), 0u);
  }
}

}  // namespace
