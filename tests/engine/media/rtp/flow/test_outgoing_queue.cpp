#include "engine/media/rtp/flow/outgoing_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "engine/media/rtp/flow/send_history.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

struct Sender : tiQueuedPacketSender, tiSendHistoryOwner {
    struct Out {
        uint32_t time;
        uint16_t seq;
        uint64_t codecType;
        uint32_t size;
        uint32_t delay;
        bool resend;
    };
    std::vector<Out> out;
    void SendPacket(uint32_t now, void*, RTP_PacketDesc* p, uint32_t delay) override {
        out.push_back({now, p->sequenceNumber, p->codecType, RTP_PacketDesc_HeaderSize(p) + p->payloadSize, delay, false});
    }
    void OnHistoryResend(uint32_t now, void*, tRtpPacketEvent* r, uint32_t) override {
        uint16_t seq = static_cast<uint16_t>((r->clearData[2] << 8) | r->clearData[3]);
        out.push_back({now, seq, 0, r->wireLength, 0, true});
    }
    void OnHistoryRelease(tRtpPacketEvent*) override {}
};

struct Packet {
    uint8_t bytes[4096] = {};
    RTP_PacketDesc d{};
    Packet(uint16_t seq, uint32_t payload, uint64_t codecType = 0x30003) {
        d.payload = bytes + 12;
        d.payloadSize = payload;
        d.sequenceNumber = seq;
        d.codecType = codecType;
    }
};

class QueueTest : public ::testing::Test {
protected:
    tCriticalSection lock;
    Sender sender;
    tOutgoingPacketQueue q{nullptr, &lock, &sender, nullptr, 0};
    uint16_t seq = 0;
    void Push(uint32_t now, uint32_t payload, uint64_t codecType = 0x30003) {
        Packet p(seq++, payload, codecType);
        ASSERT_TRUE(q.PushPacket(now, &p.d));
    }
};

TEST_F(QueueTest, WithoutMaxDelayEveryStepSendsEverything) {
    q.SetMaxDelay(0);
    for (int i = 0; i < 50; ++i) Push(0, 988);
    EXPECT_EQ(q.QueuedBytes(), 50u * 1000);
    EXPECT_EQ(q.Flush(0, nullptr), 50u * 1000);
    EXPECT_EQ(sender.out.size(), 50u);
    EXPECT_EQ(q.QueuedBytes(), 0u);
}

TEST_F(QueueTest, PacedRateStaysAtMaxBitrateOnASimulatedClock) {
    q.SetMaxBitrate(800000);  // 100000 bytes a second
    q.SetMaxDelay(2000);
    // Offer twice the rate for 4 s, step every 10 ms.
    for (uint32_t t = 10; t <= 4000; t += 10) {
        Push(t, 1988);
        q.Flush(t, nullptr);
    }
    uint64_t bytes[4] = {};
    uint32_t worst = 0;
    for (auto& o : sender.out) {
        if (o.time <= 4000) bytes[(o.time - 1) / 1000] += o.size;
        worst = std::max(worst, o.delay);
    }
    // The queue grows until the backlog threatens the delay, then exceeds
    // the bitrate just enough to keep every packet within it.
    EXPECT_LE(bytes[0], 100000u + 2000);
    EXPECT_GE(bytes[0], 90000u);
    EXPECT_LE(worst, 2000u + 10);
    EXPECT_GT(q.OverloadRate(), 0u);
}

TEST_F(QueueTest, TimeSpikeCreditsAtMostFortyMilliseconds) {
    q.SetMaxBitrate(8000000);  // a million bytes a second: 1000 bytes per ms
    q.SetMaxDelay(10000);
    q.Flush(0, nullptr);
    for (int i = 0; i < 100; ++i) Push(0, 988);
    // A step 200 ms after the last one sends at most 40 ms worth at the
    // candidate rate of the backlog over 100 ms.
    uint32_t sent = q.Flush(200, nullptr);
    EXPECT_LE(sent, 40u * 1000);
    EXPECT_GT(sent, 0u);
}

TEST_F(QueueTest, PriorityOrderAndEmptyQueueDropsCredit) {
    q.SetMaxDelay(0);
    Push(0, 100);
    Push(0, 100);
    Push(0, 40, NRV_STAT);  // conference control goes first
    q.Flush(1, nullptr);
    ASSERT_EQ(sender.out.size(), 3u);
    EXPECT_EQ(sender.out[0].codecType, NRV_STAT);
    EXPECT_EQ(sender.out[1].seq, 0);
    EXPECT_EQ(sender.out[2].seq, 1);

    // Paced: an empty queue keeps no credit, so a later burst is spread out.
    sender.out.clear();
    q.SetMaxBitrate(80000);  // 10 bytes per ms
    q.SetMaxDelay(1000);
    for (uint32_t t = 2; t < 1000; t += 10) q.Flush(t, nullptr);
    for (int i = 0; i < 10; ++i) Push(1000, 988);
    q.Flush(1002, nullptr);
    EXPECT_LE(sender.out.size(), 1u);
}

TEST_F(QueueTest, RatesNeedFourHundredMillisecondsOfTraffic) {
    q.SetMaxDelay(0);
    uint32_t payload = 0, overhead = 0;
    for (uint32_t t = 0; t < 390; t += 10) {
        Push(t, 188);
        q.Flush(t, nullptr);
        EXPECT_FALSE(q.GetRates(&payload, &overhead)) << t;
    }
    for (uint32_t t = 390; t <= 800; t += 10) {
        Push(t, 188);
        q.Flush(t, nullptr);
    }
    ASSERT_TRUE(q.GetRates(&payload, &overhead));
    EXPECT_NEAR(payload, 160000u, 8000u);  // 200 bytes every 10 ms
    EXPECT_EQ(overhead, 0u);
    // A pause of 400 ms starts the measurement again.
    Push(1300, 188);
    EXPECT_FALSE(q.GetRates(&payload, &overhead));
}

TEST_F(QueueTest, DelayPhaseRisesAtOnceAndFallsSlowly) {
    q.SetMaxBitrate(80000);  // 10 bytes per ms
    q.SetMaxDelay(1600);     // steps of 100 ms
    for (uint32_t t = 0; t <= 400; t += 10) {
        Push(t, 38);
        q.Flush(t, nullptr);
        q.UpdateAdvice(t, false);
    }
    EXPECT_EQ(q.DelayPhase(), 0u);
    for (int i = 0; i < 12; ++i) Push(400, 988);  // 12000 bytes: 1200 ms of queue
    q.UpdateAdvice(401, false);
    EXPECT_EQ(q.DelayPhase(), 12u);
    // The phase follows the queue's delay at the current bitrate.
    q.SetMaxBitrate(160000);  // 600 ms: a fall of six steps loses only one
    EXPECT_EQ(q.DelayPhase(), 11u);
    q.SetMaxBitrate(88000);  // 1090 ms: within two steps, no change
    EXPECT_EQ(q.DelayPhase(), 11u);
    q.SetMaxBitrate(40000);  // 2400 ms: up at once, at most 15
    EXPECT_EQ(q.DelayPhase(), 15u);
    q.SetMaxBitrate(2000000);  // 48 ms: below one step
    EXPECT_EQ(q.DelayPhase(), 0u);
}

class HistoryTest : public ::testing::Test {
protected:
    Sender owner;
    tSendHistory h{&owner, nullptr};
    std::vector<std::vector<uint8_t>> wires;
    uint32_t Add(uint32_t now, uint16_t seq, uint32_t size = 40) {
        std::vector<uint8_t> p(size, 0);
        p[0] = 0x80;
        p[2] = static_cast<uint8_t>(seq >> 8);
        p[3] = static_cast<uint8_t>(seq);
        wires.push_back(p);
        tRtpPacketEvent e{};
        e.kind = RTP_EVENT_RTP | RTP_EVENT_STORED;
        e.clearData = e.wireData = wires.back().data();
        e.clearLength = e.wireLength = size;
        return h.Add(now, &e);
    }
    uint32_t Nack(uint32_t now, uint16_t pid, uint16_t blp) {
        RTCP_NackEntry n{pid, blp};
        uint32_t missing = 99;
        uint16_t first = 0, firstSeq = 0;
        h.OnNack(now, nullptr, &n, 1, &missing, &first, &firstSeq);
        EXPECT_EQ(first, pid);
        return missing;
    }
};

TEST_F(HistoryTest, NackCoversPidAndBlpBits) {
    for (uint16_t s = 100; s < 120; ++s) Add(0, s);
    EXPECT_EQ(Nack(50, 100, 0x0005), 0u);  // 100, 101, 103
    std::vector<uint16_t> seqs;
    for (auto& o : owner.out) seqs.push_back(o.seq);
    EXPECT_EQ(seqs, (std::vector<uint16_t>{100, 101, 103}));
    owner.out.clear();
    EXPECT_EQ(Nack(60, 117, 0x8000), 1u);  // 117 and 133: 133 was never sent
    ASSERT_EQ(owner.out.size(), 1u);
    EXPECT_EQ(owner.out[0].seq, 117);
}

TEST_F(HistoryTest, ResendsWaitForTheSmoothedNackDelayAndIdsChange) {
    uint32_t id = Add(0, 7);
    EXPECT_NE(id, 0u);
    Nack(80, 7, 0);  // delay 80 / 8 = 10
    EXPECT_EQ(h.NackDelay(), 10u);
    EXPECT_EQ(owner.out.size(), 1u);
    Nack(85, 7, 0);  // 5 ms after the resend: too soon
    EXPECT_EQ(owner.out.size(), 1u);
    Nack(90, 7, 0);
    EXPECT_EQ(owner.out.size(), 2u);
    EXPECT_GT(h.NextId(), id + 2);
}

TEST_F(HistoryTest, ExpiryLengthZeroAndQueuedResends) {
    Add(0, 1);
    Add(1500, 2);
    h.Process(1999, nullptr);
    EXPECT_EQ(h.Count(), 2u);
    h.Process(2000, nullptr);
    EXPECT_EQ(h.Count(), 1u);
    EXPECT_EQ(Nack(2001, 1, 0), 1u);  // gone

    EXPECT_TRUE(h.SetLength(0));
    EXPECT_EQ(h.Count(), 0u);
    EXPECT_EQ(Add(2002, 3), 0u);
    EXPECT_EQ(Nack(2003, 3, 0xFFFF), 17u);
    EXPECT_FALSE(h.SetLength(0));
    EXPECT_TRUE(h.SetLength(50000));
    EXPECT_EQ(h.Length(), 10000u);

    // Through a queue: a resend waiting there is not queued again.
    tCriticalSection lock;
    tOutgoingPacketQueue q(nullptr, &lock, &owner, &h, 0);
    q.SetMaxDelay(0);
    h.SetQueue(&q);
    Add(3000, 9);
    Nack(3010, 9, 0);
    Nack(3011, 9, 0);
    EXPECT_EQ(q.QueuedBytes(), 40u);
    owner.out.clear();
    q.Flush(3012, nullptr);
    ASSERT_EQ(owner.out.size(), 1u);
    EXPECT_TRUE(owner.out[0].resend);
    // A queued resend of an entry that expires leaves the queue with it.
    Nack(3100, 9, 0);
    EXPECT_EQ(q.QueuedBytes(), 40u);
    h.Process(13000, nullptr);
    EXPECT_EQ(q.QueuedBytes(), 0u);
    h.SetQueue(nullptr);
}

// A peer that NACKs the last 119 packets every 5 ms for 9 s, while a
// 200-byte packet goes out every 20 ms through the queue, as a session runs it.
TEST_F(HistoryTest, NackStormKeepsResendsWithinTheirBounds) {
    tCriticalSection lock;
    tOutgoingPacketQueue q(nullptr, &lock, &owner, &h, 0);
    q.SetMaxDelay(0);
    h.SetQueue(&q);
    h.SetRoundTrip(100);
    uint64_t sentBytes = 0;
    uint16_t seq = 0;
    for (uint32_t t = 0; t < 10000; t += 5) {
        if (t % 20 == 0) {
            Add(t, seq++, 200);
            sentBytes += 200;
        }
        if (t >= 1000) {
            RTCP_NackEntry fci[7];
            for (int k = 0; k < 7; ++k) fci[k] = {static_cast<uint16_t>(seq - 119 + 17 * k), 0xFFFF};
            uint32_t missing;
            uint16_t pid, first;
            h.OnNack(t, nullptr, fci, 7, &missing, &pid, &first);
        }
        q.Flush(t, nullptr);
        h.Process(t, nullptr);
    }
    std::map<uint16_t, std::vector<uint32_t>> resends;
    uint64_t resentBytes = 0;
    for (auto& o : owner.out)
        if (o.resend) {
            resends[o.seq].push_back(o.time);
            resentBytes += o.size;
        }
    ASSERT_GT(resentBytes, 0u);
    // Half a byte resent for each byte sent, over the allowance.
    EXPECT_LE(resentBytes, sentBytes / 2 + tSendHistory::kResendAllowance);
    EXPECT_GE(resentBytes, sentBytes / 2 - 200 * 8);  // and the budget is used, not starved
    for (auto& r : resends) {
        EXPECT_LE(r.second.size(), tSendHistory::kMaxResendsPerPacket) << r.first;
        for (size_t i = 1; i < r.second.size(); ++i) EXPECT_GE(r.second[i] - r.second[i - 1], 100u) << r.first;
    }
    tSendHistory::tCounters c = h.Counters();
    EXPECT_EQ(c.resent, owner.out.size());
    EXPECT_GT(c.tooSoon, 0u);
    EXPECT_GT(c.overBudget, 0u);
    h.SetQueue(nullptr);
}

TEST_F(HistoryTest, OneNackResendsAtMostItsLimitAndFindsBySequence) {
    for (uint32_t s = 0; s < 400; ++s) Add(0, static_cast<uint16_t>(65300 + s));  // across the wrap
    std::vector<RTCP_NackEntry> fci;
    for (uint32_t k = 0; k < 24; ++k) fci.push_back({static_cast<uint16_t>(65300 + 17 * k), 0xFFFF});
    fci.push_back(fci[0]);  // a repeated entry finds nothing twice
    uint32_t missing = 0;
    uint16_t pid = 0, first = 0;
    h.OnNack(100, nullptr, fci.data(), static_cast<uint32_t>(fci.size()), &missing, &pid, &first);
    EXPECT_EQ(first, 65300);
    EXPECT_EQ(missing, 25u * 17 - 400);
    EXPECT_EQ(owner.out.size(), tSendHistory::kMaxResendsPerNack);
    EXPECT_EQ(owner.out.front().seq, 65300);
    EXPECT_EQ(h.Counters().overNack, 400 - tSendHistory::kMaxResendsPerNack);
    // The next NACK resends the rest.
    owner.out.clear();
    h.OnNack(101, nullptr, fci.data(), static_cast<uint32_t>(fci.size()), &missing, &pid, &first);
    EXPECT_EQ(owner.out.size(), tSendHistory::kMaxResendsPerNack);
    EXPECT_EQ(owner.out.front().seq, static_cast<uint16_t>(65300 + tSendHistory::kMaxResendsPerNack));
}

// Without a maximum delay (as a session runs its queue) media leaves at the
// next step, resends at their paced rate, the media never waiting for them.
TEST_F(HistoryTest, QueuedResendsArePacedAndMediaGoesOnAtOnce) {
    tCriticalSection lock;
    tOutgoingPacketQueue q(nullptr, &lock, &owner, &h, 0);
    q.SetMaxDelay(0);
    h.SetQueue(&q);
    for (uint16_t s = 0; s < 100; ++s) Add(0, s, 1000);
    std::vector<RTCP_NackEntry> fci;
    for (uint16_t k = 0; k < 6; ++k) fci.push_back({static_cast<uint16_t>(17 * k), 0xFFFF});
    uint32_t missing;
    uint16_t pid, first;
    h.OnNack(10, nullptr, fci.data(), static_cast<uint32_t>(fci.size()), &missing, &pid, &first);
    ASSERT_GT(q.QueuedBytes(), 50000u);
    uint16_t mediaSeq = 1000;
    uint64_t resent = 0;
    const uint64_t bytesPerMs = tOutgoingPacketQueue::kMinResendRate / 8000;
    for (uint32_t t = 20; t <= 3000; t += 10) {
        Packet media(mediaSeq++, 188);
        ASSERT_TRUE(q.PushPacket(t, &media.d));
        size_t before = owner.out.size();
        q.Flush(t, nullptr);
        bool mediaOut = false;
        for (size_t i = before; i < owner.out.size(); ++i) {
            if (owner.out[i].resend)
                resent += owner.out[i].size;
            else
                mediaOut = owner.out[i].seq == media.d.sequenceNumber;
        }
        EXPECT_TRUE(mediaOut) << t;
        // 8 KiB saved up at most, then the rate.
        EXPECT_LE(resent, 8192 + bytesPerMs * (t - 10)) << t;
    }
    EXPECT_EQ(q.QueuedBytes(), 0u);  // all resends went out in the end
    EXPECT_EQ(resent, uint64_t(h.Counters().resent) * 1000);
    h.SetQueue(nullptr);
}

}  // namespace
