/*
 * Checks the feedback path at three levels: the bytes of a report, the reporter that decides when
 * to send one, and the tracker that matches reports with sent packets. Reports travel as plain
 * byte copies, so a test can hold them back, repeat them or deliver them late. Time comes only
 * from the arguments, and the tracker settles open packets when it is ticked, so the tests call
 * OnTick after a delivery or a time-out before they look at the outcome. The larger cases compare
 * the tracker's totals with what the simulated link did.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/media/core/ars/ars_reporter.h"
#include "engine/media/core/ars/ars_tracker.h"
#include "engine/media/core/ars/ars_wire.h"
#include "tests/engine/media/core/ars/ars_link_sim.h"

namespace {

// Fills only what identifies an RTP packet: time, SN and flags. The other fields keep their
// defaults.
tsArsPacketId RtpId(uint32_t time, uint16_t sn, uint32_t flags = ARS_KIND_RTP << ARS_KIND_SHIFT) {
  tsArsPacketId id;
  id.time = time;
  id.sn = sn;
  id.flags = flags;
  return id;
}

TEST(ArsWire, ConsecutivePacketsFillOneBlockOfSingleBytes) {
  std::deque<tsArsPacketId> entries;
  for (int i = 0; i < 30; ++i) entries.push_back(RtpId(5000 + 20 * i, uint16_t(700 + i)));
  uint8_t buf[1280];
  size_t used = 0;
  const size_t n = Ars_EncodePacketReport(1, 96, 0xA1B2C3D4, entries, &used, buf, sizeof buf);
  ASSERT_EQ(used, 30u);
  // 43 bytes: a 4-byte header, the 4-byte SSRC, 5 bytes that open the block (count, base time,
  // base SN) and one byte for each packet.
  ASSERT_EQ(n, 4u + 4 + 5 + 30);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 1);
  EXPECT_EQ(buf[2], 96);
  EXPECT_EQ(buf[3], 0x80 | 1);
  EXPECT_EQ(buf[8], 30);                                 // count
  EXPECT_EQ((buf[9] << 8) | buf[10], 5000);              // base time
  // The base is one below the first SN, so the first packet is also a step of 1 and fits the
  // single-byte form with a time difference of 0.
  EXPECT_EQ((buf[11] << 8) | buf[12], 699);              // base SN - 1
  EXPECT_EQ(buf[13], 0);
  // A byte by itself means the next SN, and its value is the time since the packet before.
  for (int i = 1; i < 30; ++i) EXPECT_EQ(buf[13 + i], 20);
  tsArsReportHeader h;
  std::vector<tsArsReportEntry> out;
  ASSERT_TRUE(Ars_DecodePacketReport(buf, n, &h, &out));
  ASSERT_EQ(out.size(), 30u);
  EXPECT_EQ(h.ssrc, 0xA1B2C3D4u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(out[i].sn, 700 + i);
    EXPECT_EQ(out[i].time, 5000 + 20 * i);
  }
}

TEST(ArsWire, EntryFormsForGapsLateAndFlaggedPackets) {
  // The expected bytes show the long form. Bit 0x80 marks it and the low five bits hold the SN
  // step in two's complement, so -5 becomes 0x1B. A step of 100 does not fit: 0x20 is set and a
  // second byte follows. A time of 300 is 0x012C and takes two bytes, the first with its top bit
  // set. Bit 0x40 announces an info byte at the end.
  struct {
    int ds, dt;
    uint32_t flags;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {2, 25, 0, {0x82, 0x19}},                         // one packet missing
      {-5, 0, 0, {0x80 | 0x1B, 0x00}},                  // late packet
      {100, 300, 0, {0xA0, 100, 0x81, 0x2C}},           // two-byte SN and time
      {1, 10, 0x2, {0xC1, 10, 0x02}},                   // info byte
      {1, 10, ARS_FLAG_ERROR | 5, {0xC1, 10, 0x45}},    // error code
  };
  for (auto& c : cases) {
    std::deque<tsArsPacketId> entries = {RtpId(1000, 10), RtpId(uint32_t(1000 + c.dt), uint16_t(10 + c.ds))};
    entries[1].flags |= c.flags;
    uint8_t buf[256];
    size_t used;
    size_t n = Ars_EncodePacketReport(7, 0, 1, entries, &used, buf, sizeof buf);
    ASSERT_EQ(used, 2u);
    // The first 14 bytes are the header, the SSRC, the block's opening and the first packet's
    // single byte, so the tail is just the second packet.
    std::vector<uint8_t> tail(buf + 14, buf + n);
    EXPECT_EQ(tail, c.bytes) << c.ds << "/" << c.dt;
    tsArsReportHeader h;
    std::vector<tsArsReportEntry> out;
    ASSERT_TRUE(Ars_DecodePacketReport(buf, n, &h, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].sn, uint16_t(10 + c.ds));
    EXPECT_EQ(out[1].time, 1000 + c.dt);
    // The info byte has to give back exactly the flags added for the case, with the packet kind
    // left out.
    EXPECT_EQ(Ars_FlagsFromInfo(out[1].info), c.flags);
  }
}

// RTCP packets have no SN, so the payload's hash and size identify them. The type is the packet's
// second byte, 201, and the SSRC is read from bytes 4 to 7.
TEST(ArsWire, RtcpStreamCarriesSsrcZeroByteHashAndSize) {
  uint8_t rr[32] = {0x81, 201, 0, 7, 0x11, 0x22, 0x33, 0x44};
  tsArsPacketEvent ev;
  ev.time = 4000;
  ev.flags = ARS_KIND_RTCP << ARS_KIND_SHIFT;
  ev.packet = rr;
  ev.packetLength = sizeof rr;
  ev.payload = rr;
  ev.payloadLength = sizeof rr;
  tsArsPacketId id;
  uint32_t ssrc, type;
  ASSERT_TRUE(Ars_ExtractId(ev, &id, &ssrc, &type));
  EXPECT_EQ(type, 201u);
  EXPECT_EQ(ssrc, 0x11223344u);
  EXPECT_EQ(id.hash, Ars_PayloadHash(rr, sizeof rr));
  std::deque<tsArsPacketId> entries = {id};
  uint8_t buf[128];
  size_t used;
  size_t n = Ars_EncodePacketReport(3, type, ssrc, entries, &used, buf, sizeof buf);
  EXPECT_EQ(buf[3], 0x80 | 0x40 | 1);
  EXPECT_EQ(buf[8], 0);  // the zero byte
  tsArsReportHeader h;
  std::vector<tsArsReportEntry> out;
  ASSERT_TRUE(Ars_DecodePacketReport(buf, n, &h, &out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].hash, id.hash);
  EXPECT_EQ(out[0].size, 32);
  // A broken RTCP packet becomes an unparsed one with error 4.
  rr[1] = 10;
  ASSERT_TRUE(Ars_ExtractId(ev, &id, &ssrc, &type));
  EXPECT_EQ(type, 130u);
  EXPECT_EQ(id.flags, (ARS_KIND_UNPARSED << ARS_KIND_SHIFT) | ARS_FLAG_ERROR | 4);
  // Payloads over 32767 bytes fail.
  ev.payloadLength = 40000;
  EXPECT_FALSE(Ars_ExtractId(ev, &id, &ssrc, &type));
}

TEST(ArsWire, InfoReportRoundTripAndTraceText) {
  tsArsInfo info;
  info.time = 123456;
  info.mask = ARS_INFO_SSRC | ARS_INFO_SYS_JITTER | ARS_INFO_PROC | ARS_INFO_LOSS;
  info.ssrc = 99;
  info.sysJitter[0] = 4;
  info.sysJitter[1] = 9;
  info.procType = 96;
  info.procSn = 700;
  info.procTc = 5555;
  info.loss = 3;
  uint8_t buf[64];
  size_t n = Ars_EncodeInfo(info, info.mask, buf, sizeof buf);
  // The fixed part takes 8 bytes, the SSRC 4, the two jitter values 4, the processed packet 7
  // (type 1, SN 2, time 4) and the loss 2.
  EXPECT_EQ(n, 8u + 4 + 4 + 7 + 2);
  tsArsInfo back;
  ASSERT_TRUE(Ars_DecodeInfo(buf, n, &back));
  EXPECT_EQ(back.mask, info.mask);
  EXPECT_EQ(back.procTc, 5555u);
  EXPECT_EQ(back.loss, 3);
  char text[256];
  Ars_InfoText(back, 0, text, sizeof text);
  EXPECT_STREQ(text, "ssrc=99; sys.jt=4/9; jb.proc_pt={pt=96; sn=700; tc=5555}; jb.loss=3; ");
  // 12 bytes would hold the fixed part and the SSRC, yet the result is 0 and not a shortened
  // report.
  EXPECT_EQ(Ars_EncodeInfo(info, info.mask, buf, 12), 0u);  // too small: nothing
  // One byte short cuts into the last field, and the decoder then refuses the whole report.
  EXPECT_FALSE(Ars_DecodeInfo(buf, n - 1, &back));
  tsArsInfo empty;
  // An empty mask is still a valid report that consists of the fixed part alone.
  EXPECT_EQ(Ars_EncodeInfo(empty, 0, buf, sizeof buf), 8u);
}

// Reports reach the tracker through a list; the test decides which arrive.
struct tCapture : tiArsSender {
  // A limit of 0 does not stop the reporter; the tests below still receive its reports.
  uint32_t GetMaxArsPayload() override { return 0; }
  bool SendArs(void*, uint32_t tc, uint32_t type, const uint8_t* d, size_t n) override {
    sent.push_back({tc, type, std::vector<uint8_t>(d, d + n)});
    return true;
  }
  struct tItem {
    uint32_t tc, type;
    std::vector<uint8_t> data;
  };
  std::vector<tItem> sent;
};

// Packet-milliseconds add up how long each pending packet has waited, so a busy stream reports
// sooner than a quiet one.
TEST(ArsReporter, ReportsWaitForEnoughPacketMilliseconds) {
  tCapture cap;
  tArsReporter reporter(&cap);
  uint8_t p[20] = {0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5};
  tsArsPacketEvent ev;
  ev.flags = ARS_KIND_RTP << ARS_KIND_SHIFT;
  ev.packet = p;
  ev.packetLength = sizeof p;
  ev.payloadLength = 8;
  ev.time = 100000;
  reporter.OnPacketReceived(100000, ev);
  EXPECT_TRUE(reporter.OnTick(nullptr, 100000));  // the first report is long overdue
  ASSERT_EQ(cap.sent.size(), 1u);
  // One packet 1000 ms later: 1000 packet-ms < 2501 and the last report is recent.
  ev.time = 101000;
  reporter.OnPacketReceived(101000, ev);
  EXPECT_FALSE(reporter.OnTick(nullptr, 101000));
  EXPECT_FALSE(reporter.OnTick(nullptr, 101600));
  EXPECT_EQ(cap.sent.size(), 1u);
  // Two more pending: 3 x 900 ms >= 2501.
  reporter.OnPacketReceived(101900, ev);
  reporter.OnPacketReceived(101900, ev);
  EXPECT_TRUE(reporter.OnTick(nullptr, 101900));
  EXPECT_EQ(cap.sent.size(), 2u);
}

// Reports are numbered in 16 bits. The tracker takes each number once, accepts those a little
// behind the newest, and starts afresh after a large jump.
TEST(ArsTracker, ReportSequenceWindow) {
  tArsTracker tracker(nullptr);
  uint8_t p[20] = {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5};
  tsArsPacketEvent ev;
  ev.flags = ARS_KIND_RTP << ARS_KIND_SHIFT;
  ev.packet = p;
  ev.packetLength = sizeof p;
  ev.payloadLength = 8;
  tracker.OnPacketSent(1000, 1, ev);
  // Every report names the same sent packet, so the result depends on the report number alone.
  auto report = [&](uint16_t sn) {
    std::deque<tsArsPacketId> e = {RtpId(1000, 1)};
    uint8_t buf[64];
    size_t used;
    size_t n = Ars_EncodePacketReport(sn, 96, 5, e, &used, buf, sizeof buf);
    return tracker.OnArsPacket(1100, 4, buf, n, 77, 1100, 0);
  };
  EXPECT_EQ(report(10), 1);   // first: starts the window
  EXPECT_EQ(report(10), 0);   // duplicate
  EXPECT_EQ(report(12), 1);   // ahead
  EXPECT_EQ(report(11), 1);   // behind, not seen yet
  EXPECT_EQ(report(11), 0);   // behind, seen
  // 12 - 70 wraps to 65478, which the window has to read as 70 behind and not as far ahead.
  EXPECT_EQ(report(12 - 70), 0);  // behind by 70: refused
  EXPECT_EQ(report(12 + 71), 1);  // after 70 lost reports: restarts
  EXPECT_EQ(report(12 + 70), 1);  // just behind the restart, not seen
  // Unknown stream and malformed header.
  uint8_t bad[8] = {0, 1, 97, 0x81, 0, 0, 0, 5};
  EXPECT_EQ(tracker.OnArsPacket(1100, 4, bad, sizeof bad, 77, 1100, 0), 0);
  EXPECT_EQ(tracker.OnArsPacket(1100, 9, bad, sizeof bad, 77, 1100, 0), 0);
}

// Every packet sent ends as confirmed, lost or unconfirmed, and the counts
// match what the link itself did.
TEST(ArsTracker, AccountingOverGapsReorderingAndDuplicates) {
  // The phase values follow the field order of tLinkPhase: bottleneck, delay, random loss, burst
  // spacing and length, reordering, duplicates. So the burst case loses 4 packets after every 49
  // that pass.
  struct {
    const char* name;
    tLinkPhase phase;
  } cases[] = {
      {"clean", {}},
      {"random loss", {0, 40, 0.05, 0, 0, 0, 0}},
      {"bursts", {0, 40, 0, 50, 4, 0, 0}},
      {"reordering", {0, 40, 0, 0, 0, 7, 0}},
      {"duplicates", {0, 40, 0.02, 0, 0, 0, 9}},
  };
  for (auto& c : cases) {
    tFakeTarget target(48000, 48000);
    tLinkSim link(&target);
    link.rateSource = &target.rate;
    link.phase = c.phase;
    link.Run(20000);
    // A default phase has the same 40 ms delay and no faults, which leaves 8 s for packets from
    // the faulty phase to be reported or timed out.
    link.phase = tLinkPhase();
    link.Run(8000);  // no new loss; everything resolves
    // Stop sending: the rest resolves too.
    link.rateSource = nullptr;
    const auto& counts = link.tracker.GetCounts();
    const uint64_t resolved = counts.confirmed + counts.lost + counts.unconfirmed;
    // The newest packets may still wait for their report.
    EXPECT_LE(resolved, link.sentPackets) << c.name;
    // 60 packets are 1200 ms of sending, the allowance for those whose report is still on its way.
    EXPECT_GE(resolved + 60, link.sentPackets) << c.name;
    // Lost and unconfirmed are added because a dropped packet may end as either. Reordered and
    // duplicated packets must add nothing to the sum.
    EXPECT_EQ(counts.lost + counts.unconfirmed, link.droppedPackets) << c.name;
    EXPECT_EQ(counts.fromReport, 0u) << c.name;
    EXPECT_GT(counts.confirmed, 0u);
  }
}

// The time-out is the peak plus 20 ms, with a peak of at least 40: 60 before any sample and 100
// after a run of 80 ms samples. A single large sample raises the peak at once.
TEST(ArsTracker, ResponseEstimatorPeak) {
  tArsResponseEstimator e;
  EXPECT_EQ(e.GetTimeout(), 60u);  // max(M, 40) + 20 before any peak
  uint32_t now = 1000;
  for (int i = 0; i < 300; ++i, now += 20) e.Add(now, 80);
  EXPECT_EQ(e.GetPeak(), 80u);
  EXPECT_EQ(e.GetTimeout(), 100u);
  e.Add(now, 9000);  // samples are capped at 4000
  EXPECT_EQ(e.GetPeak(), 4000u);
}

}  // namespace

namespace {

// A tracker and a reporter joined by hand: the test decides when reports go.
struct tPair : tiArsClient, tiArsSender {
  // Both members get a pointer to an object that is still being built, as each needs one of its
  // two interfaces for later calls.
  tPair() : tracker(this), reporter(this) {}
  uint32_t GetMaxArsPayload() override { return 0; }
  bool SendArs(void*, uint32_t tc, uint32_t type, const uint8_t* d, size_t n) override {
    held.push_back({tc, type, std::vector<uint8_t>(d, d + n)});
    return true;
  }
  void OnArsSent(uint32_t, uint32_t, const tsArsRecord* const*) override {}
  void OnArsReport(uint32_t, uint32_t, uint32_t count, const tsArsRecord* const* r) override {
    // The records are copied, because the tracker can change a record and hand it on again; the
    // copies keep each pass as it was.
    for (uint32_t i = 0; i < count; ++i) handed.push_back(*r[i]);
  }
  void OnArsInfo(uint32_t, uint32_t, uint32_t, uint32_t, const tsArsInfo& info) override { infos.push_back(info); }

  // A packet that does not arrive is known to the tracker alone. For one that does, the reporter
  // is called at once with a time 30 ms later and without the sender's flags, so main or FEC is
  // known only on the sending side.
  void Send(uint32_t tc, uint32_t id, uint16_t sn, uint32_t flags, uint16_t groupSn, bool arrives) {
    uint8_t p[20] = {0x80, 96, uint8_t(sn >> 8), uint8_t(sn), 0, 0, 0, 0, 0, 0, 0, 9};
    tsArsPacketEvent ev;
    ev.time = tc;
    ev.flags = (ARS_KIND_RTP << ARS_KIND_SHIFT) | flags;
    ev.packet = p;
    ev.packetLength = sizeof p;
    ev.payload = p + 12;
    ev.payloadLength = 8;
    ev.groupSn = groupSn;
    tracker.OnPacketSent(tc, id, ev);
    if (!arrives) return;
    ev.flags = ARS_KIND_RTP << ARS_KIND_SHIFT;
    ev.time = tc + 30;
    reporter.OnPacketReceived(tc + 30, ev);
  }
  void Deliver(uint32_t tc) {
    // The tracker gets the time each report was made along with the delivery time, so a delay
    // between the two stays visible.
    for (auto& h : held) tracker.OnArsPacket(tc, h.type, h.data.data(), h.data.size(), 0x77, h.tc, 0);
    held.clear();
  }
  // Searches from the end, so a record handed on twice is returned in its latest form; null if the
  // id was never handed on. The pointer goes into the vector and must not be kept across further
  // ticks.
  const tsArsRecord* Last(uint32_t id) const {
    for (size_t i = handed.size(); i-- > 0;)
      if (handed[i].id == id) return &handed[i];
    return nullptr;
  }

  tArsTracker tracker;
  tArsReporter reporter;
  std::vector<tCapture::tItem> held;
  std::vector<tsArsRecord> handed;
  std::vector<tsArsInfo> infos;
};

TEST(ArsTracker, LateReportConfirmsAPacketResolvedAsUnknown) {
  tPair pair;
  for (uint32_t i = 0; i < 5; ++i) pair.Send(1000 + 20 * i, i + 1, uint16_t(100 + i), ARS_FLAG_MAIN, 0, true);
  pair.reporter.OnTick(nullptr, 1200);
  ASSERT_FALSE(pair.held.empty());
  // No report before the time-out: every packet is handed on as unknown.
  for (uint32_t t = 1500; t <= 3000; t += 500) pair.tracker.OnTick(t);
  EXPECT_EQ(pair.tracker.GetCounts().unconfirmed, 5u);
  ASSERT_NE(pair.Last(3), nullptr);
  EXPECT_FALSE(pair.Last(3)->reported);
  EXPECT_EQ(pair.Last(3)->pass, 1u);
  // The report arrives late: each record is handed on again, now confirmed.
  pair.Deliver(3100);
  pair.tracker.OnTick(3500);
  EXPECT_EQ(pair.tracker.GetCounts().lateConfirmed, 5u);
  EXPECT_EQ(pair.tracker.GetCounts().unconfirmed, 5u);  // the first hand-on counts
  ASSERT_NE(pair.Last(3), nullptr);
  EXPECT_TRUE(pair.Last(3)->reported);
  EXPECT_EQ(pair.Last(3)->pass, 2u);
  // Packet 3 went out at 1040 and was received 30 ms later. The late report keeps that time, not
  // the time of its own delivery.
  EXPECT_EQ(pair.Last(3)->recvTime, 1070u);
}

TEST(ArsTracker, FecGroupRingKeepsARepairedLossFromBeingFinal) {
  tPair pair;
  uint32_t tc = 1000;
  // Main packet SN 10 is lost but its FEC packet (protecting SN 10) arrives;
  // main packet SN 12 is lost without protection.
  pair.Send(tc, 1, 10, ARS_FLAG_MAIN, 0, false);
  // The FEC packet has an SN of its own, 11, and names the packet it protects through its group
  // SN, 10.
  pair.Send(tc + 5, 2, 11, ARS_FLAG_FEC, 10, true);
  pair.Send(tc + 20, 3, 12, ARS_FLAG_MAIN, 0, false);
  // This arrival gives the report an SN beyond 12, which makes 12 a gap inside the reported range.
  pair.Send(tc + 40, 4, 13, ARS_FLAG_MAIN, 0, true);
  // Two packets are too few for an early report: it goes after 2000 ms.
  EXPECT_FALSE(pair.reporter.OnTick(nullptr, tc + 100));
  EXPECT_TRUE(pair.reporter.OnTick(nullptr, tc + 2100));
  pair.Deliver(tc + 2150);
  for (uint32_t t = 3500; t <= 5000; t += 500) pair.tracker.OnTick(t);
  const tsArsRecord* repaired = pair.Last(1);
  const tsArsRecord* lost = pair.Last(3);
  ASSERT_NE(repaired, nullptr);
  ASSERT_NE(lost, nullptr);
  EXPECT_TRUE(repaired->pid.flags & ARS_FLAG_LOST);
  // The packet itself is still marked lost, but its arrived FEC packet can restore it, so the loss
  // is not final. Packet 12 has no such cover.
  EXPECT_FALSE(repaired->pid.flags & ARS_FLAG_FINAL);
  EXPECT_TRUE(lost->pid.flags & ARS_FLAG_LOST);
  EXPECT_TRUE(lost->pid.flags & ARS_FLAG_FINAL);
  // The counter takes both losses, repaired or not; the two confirmed packets are the FEC packet
  // and SN 13.
  EXPECT_EQ(pair.tracker.GetCounts().lost, 2u);
  EXPECT_EQ(pair.tracker.GetCounts().confirmed, 2u);
}

// The reporter compares each info with what it had before and queues it only when a value differs.
TEST(ArsTracker, InfoReportsReachTheSearchOnceChanged) {
  tPair pair;
  tsArsInfo info;
  info.time = 2500;
  info.mask = ARS_INFO_SSRC | ARS_INFO_JB_RESET;
  info.ssrc = 5;
  info.resetSn = 44;
  pair.reporter.OnInfo(2500, info);
  EXPECT_EQ(pair.reporter.GetPendingInfos(), 1u);
  EXPECT_TRUE(pair.reporter.OnTick(nullptr, 2500));
  EXPECT_EQ(pair.reporter.GetPendingInfos(), 0u);
  pair.Deliver(2550);
  pair.tracker.OnTick(3000);
  pair.tracker.OnTick(3500);
  // Two ticks have passed since the delivery, yet the info is handed on just once.
  ASSERT_EQ(pair.infos.size(), 1u);
  EXPECT_EQ(pair.infos[0].resetSn, 44);
  // The same values again change nothing and send nothing.
  pair.reporter.OnInfo(2600, info);
  EXPECT_EQ(pair.reporter.GetPendingInfos(), 0u);
  // One changed field is enough to queue the info again.
  info.resetSn = 45;
  info.time = 4000;
  pair.reporter.OnInfo(4000, info);
  EXPECT_EQ(pair.reporter.GetPendingInfos(), 1u);
}

}  // namespace
