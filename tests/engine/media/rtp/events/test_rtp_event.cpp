/*
 * Checks the sending and receiving halves of RTP telephone events, first apart and then joined.
 * The sender queues events through Push, and each Process call advances by one frame and hands
 * payloads to its owner. The receiver turns payloads into start and end reports, using the RTP
 * timestamp to tell events apart and a separate millisecond clock for timeouts. The owners here
 * only record these calls, so the tests compare whole sequences.
 */
#include "engine/media/rtp/events/rtp_event.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One payload taken apart. The top bit of flags marks the end of the event and the low bits carry
// the volume; duration was sent high byte first.
struct Sent {
    uint32_t ts;
    uint8_t code, flags;
    uint16_t duration;
    bool marker, repeat;
};

struct SenderOwner : tiRtpEventSenderOwner {
    std::vector<Sent> sent;
    std::vector<int> states;
    int done = 0;
    void OnEventState(int active, void*) override { states.push_back(active); }
    void SendEventPayload(uint32_t ts, const uint8_t* p, uint32_t n, bool marker, bool repeat, void*) override {
        EXPECT_EQ(n, 4u);
        sent.push_back({ts, p[0], p[1], static_cast<uint16_t>((p[2] << 8) | p[3]), marker, repeat});
    }
    void OnEventSent(uint32_t, const uint8_t*, uint32_t, void*) override { ++done; }
};

struct Received {
    int code;
    uint32_t duration;
    int kind;
};

struct ReceiverOwner : tiRtpEventReceiverOwner {
    std::vector<Received> got;
    void OnEventReceived(int event, uint32_t duration, int kind, void*) override { got.push_back({event, duration, kind}); }
};

TEST(RtpEventSender, LimitedEventGrowsAndEndsThreeTimes) {
    SenderOwner o;
    tRtpEventSender s(&o);
    ASSERT_TRUE(s.Push(9, 800, 10));  // 100 ms at 8000 Hz
    uint32_t ts = 16000;
    while (s.Process(ts, 160, nullptr)) ts += 160;
    // Five frames of 160 reach 800, then three end packets.
    ASSERT_EQ(o.sent.size(), 8u);
    for (int i = 0; i < 5; ++i) {
        // The timestamp stays at the event's start in every packet although ts advances. Only the
        // duration grows: 160, 320, up to 800.
        EXPECT_EQ(o.sent[i].ts, 16000u);
        EXPECT_EQ(o.sent[i].duration, 160u * (i + 1));
        EXPECT_EQ(o.sent[i].marker, i == 0);
        EXPECT_EQ(o.sent[i].flags, 10);
    }
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(o.sent[i].flags, 0x80 | 10);
        EXPECT_EQ(o.sent[i].duration, 800u);
        EXPECT_FALSE(o.sent[i].marker);
        // The first end packet counts as new and the other two as repeats of it.
        EXPECT_EQ(o.sent[i].repeat, i > 5);
    }
    EXPECT_EQ(o.done, 1);
    EXPECT_EQ(o.states, (std::vector<int>{1, 0}));
    EXPECT_EQ(s.GetState(), tRtpEventSender::kIdle);
}

TEST(RtpEventSender, OpenEndedGivesWayAfterTwoThousandAndStopAllSendsNoEnd) {
    SenderOwner o;
    tRtpEventSender s(&o);
    // A duration of 0 makes the event open-ended. With another event waiting, it is closed once it
    // reaches 2000 units: 13 frames of 160 give 2080, hence the range checked below.
    s.Push(1, 0, 10);
    s.Push(2, 320, 10);
    uint32_t ts = 0;
    // The limit of 40 calls keeps the test from hanging if the open-ended event never gives way.
    for (int i = 0; i < 40 && s.Process(ts, 160, nullptr); ++i) ts += 160;
    // The first event ended at 2000 or just above it, the second started anew.
    size_t firstEnd = 0;
    while (firstEnd < o.sent.size() && !(o.sent[firstEnd].flags & 0x80)) ++firstEnd;
    ASSERT_LT(firstEnd, o.sent.size());
    EXPECT_EQ(o.sent[firstEnd].code, 1);
    EXPECT_GE(o.sent[firstEnd].duration, 2000u);
    EXPECT_LT(o.sent[firstEnd].duration, 2160u);
    // Skips the three end packets of the first event.
    const Sent& second = o.sent[firstEnd + 3];
    EXPECT_EQ(second.code, 2);
    EXPECT_TRUE(second.marker);
    EXPECT_GT(second.ts, o.sent[0].ts);
    EXPECT_EQ(o.done, 2);

    SenderOwner o2;
    tRtpEventSender s2(&o2);
    s2.Push(5, 0, 10);
    s2.Process(0, 160, nullptr);
    s2.Process(160, 160, nullptr);
    // Stopping everything ends the event at once: the state goes to 0, but there is neither an end
    // packet nor a sent report.
    s2.Stop(true, 0);
    EXPECT_FALSE(s2.Process(320, 160, nullptr));
    EXPECT_EQ(o2.sent.size(), 2u);  // no end packets
    EXPECT_EQ(o2.done, 0);
    EXPECT_EQ(o2.states.back(), 0);

    // The ring holds 64 events; a start stopped with 0 is cancelled.
    SenderOwner o3;
    tRtpEventSender s3(&o3);
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(s3.Push(i % 16, 160, 10));
    EXPECT_FALSE(s3.Push(1, 160, 10));
    // Process has not run yet, so nothing was sent and no end is owed. The sender goes idle and
    // the queued events do not start.
    s3.Stop(false, 0);
    EXPECT_EQ(s3.GetState(), tRtpEventSender::kIdle);
    EXPECT_FALSE(s3.Process(0, 160, nullptr));
}

// Builds the 4-byte event payload. Callers pass data() of the temporary straight to Receive, which
// works because the vector lives until that full expression ends.
std::vector<uint8_t> Payload(uint8_t code, bool end, uint16_t duration, uint8_t volume = 10) {
    return {code, static_cast<uint8_t>((end ? 0x80 : 0) | volume), static_cast<uint8_t>(duration >> 8),
            static_cast<uint8_t>(duration)};
}

TEST(RtpEventReceiver, StartEndRepeatsLateAndLostEnds) {
    ReceiverOwner o;
    tRtpEventReceiver r(&o);
    // A digit sent as 400, 800, 1200 and three ends of 1600 (50 ms packets).
    uint32_t time = 1000;
    for (uint16_t d : {400, 800, 1200}) EXPECT_TRUE(r.Receive(Payload(7, false, d).data(), 4, 8000, time += 50, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.Receive(Payload(7, true, 1600).data(), 4, 8000, time += 5, nullptr));
    // Six packets give two reports: updates in between and repeated ends are accepted silently.
    ASSERT_EQ(o.got.size(), 2u);
    EXPECT_EQ(o.got[0].kind, tiRtpEventReceiverOwner::kStart);
    EXPECT_EQ(o.got[0].duration, 400u);
    EXPECT_EQ(o.got[1].kind, tiRtpEventReceiverOwner::kEnd);
    EXPECT_EQ(o.got[1].duration, 1600u);

    // A packet of the older event after a newer one is ignored.
    EXPECT_TRUE(r.Receive(Payload(8, true, 160).data(), 4, 9000, time += 50, nullptr));
    EXPECT_EQ(o.got.back().kind, tiRtpEventReceiverOwner::kStartAndEnd);
    size_t n = o.got.size();
    // Receive returns true for repeats and older events as well, so true means a readable payload
    // and not a new report. The 3-byte payload below is the one that returns false.
    EXPECT_TRUE(r.Receive(Payload(8, true, 160).data(), 4, 9000, time, nullptr));  // repeat
    EXPECT_TRUE(r.Receive(Payload(7, false, 400).data(), 4, 8000, time, nullptr));  // older
    EXPECT_EQ(o.got.size(), n);
    EXPECT_FALSE(r.Receive(Payload(7, false, 400).data(), 3, 9500, time, nullptr));

    // The end packets are lost: the event closes 1000 ms + duration after it began.
    uint32_t start = time += 100;
    r.Receive(Payload(3, false, 800).data(), 4, 10000, start, nullptr);
    // 800 units at 8000 Hz are 100 ms, so the limit is 1000 + 100 = 1100 ms after the start, and
    // one millisecond less must change nothing.
    r.CheckTimeout(start + 1099, nullptr);
    EXPECT_EQ(o.got.back().kind, tiRtpEventReceiverOwner::kStart);
    r.CheckTimeout(start + 1100, nullptr);
    EXPECT_EQ(o.got.back().kind, tiRtpEventReceiverOwner::kEnd);
    EXPECT_EQ(o.got.back().duration, 800u);

    // A new event before the old one's end reports that end first.
    r.Receive(Payload(4, false, 160).data(), 4, 11000, time += 2000, nullptr);
    r.Receive(Payload(5, false, 160).data(), 4, 11800, time += 100, nullptr);
    ASSERT_GE(o.got.size(), 2u);
    EXPECT_EQ(o.got[o.got.size() - 2].code, 4);
    EXPECT_EQ(o.got[o.got.size() - 2].kind, tiRtpEventReceiverOwner::kEnd);
    EXPECT_EQ(o.got.back().code, 5);
    EXPECT_EQ(o.got.back().kind, tiRtpEventReceiverOwner::kStart);
}

// The 16-bit duration field wraps at 65536: after 82 packets the true value is 65600 but 64 is
// sent. The receiver must take such a drop under an unchanged timestamp as a carry and report
// 96000, not the 30464 in the last packet.
TEST(RtpEventReceiver, LongEventsKeepGrowingPastSixteenBits) {
    ReceiverOwner o;
    tRtpEventReceiver r(&o);
    uint32_t d = 0;
    for (int i = 0; i < 120; ++i) {
        d += 800;
        r.Receive(Payload(0, false, static_cast<uint16_t>(d)).data(), 4, 5000, 100u + i * 100, nullptr);
    }
    r.Receive(Payload(0, true, static_cast<uint16_t>(d)).data(), 4, 5000, 20000, nullptr);
    EXPECT_EQ(o.got.back().duration, 96000u);
}

// Our sender's payloads through the receiver: what went out comes back.
TEST(RtpEvent, SenderToReceiverRoundTrip) {
    // Feeds each payload straight into the receiver after the base class has checked and recorded
    // it. The clock moves 20 ms per packet, matching 160 units at 8000 Hz. rx must be set before
    // the first Process call.
    struct Wire : SenderOwner {
        tRtpEventReceiver* rx = nullptr;
        uint32_t time = 0;
        void SendEventPayload(uint32_t ts, const uint8_t* p, uint32_t n, bool m, bool rep, void* c) override {
            SenderOwner::SendEventPayload(ts, p, n, m, rep, c);
            rx->Receive(p, n, ts, time += 20, nullptr);
        }
    } wire;
    ReceiverOwner o;
    tRtpEventReceiver rx(&o);
    wire.rx = &rx;
    tRtpEventSender s(&wire);
    const uint32_t digits[] = {1, 2, 3, 11};  // "123#"
    for (uint32_t d : digits) s.Push(d, 640, 10);
    uint32_t ts = 0;
    while (s.Process(ts, 160, nullptr)) ts += 160;
    std::vector<int> ended;
    for (auto& g : o.got)
        if (g.kind == tiRtpEventReceiverOwner::kEnd) {
            ended.push_back(g.code);
            EXPECT_EQ(g.duration, 640u);
        }
    EXPECT_EQ(ended, (std::vector<int>{1, 2, 3, 11}));
}

}  // namespace
