/*
 * Exercises the DTMF sender and receiver against each other, mostly over a simulated link with a
 * fake clock, so no real time or network is involved. Link feeds the sender 20 ms blocks, Wire
 * records the packets that come out, and Link rebuilds each one for the receiver, whose reports
 * collect in an event sink. Digits travel either as telephone-event packets or as tones in the
 * audio block, and the tests for both compare the sink's events with what was queued. The event
 * payload types have to be set before a digit is queued, since Push and Start are refused until
 * then. Two tests leave the round trip: one hands malformed payloads straight to the receiver, the
 * other has tshark decode the recorded packets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/dtmf/dtmf_receiver.h"
#include "engine/media/voice/dtmf/dtmf_sender.h"
#include "tests/engine/media/rtp/tshark_util.h"
#include "tests/support/dtmf_event_sink.h"

namespace {

RTP_Handle const kSource = reinterpret_cast<RTP_Handle>(0x77);

struct Wire : tiDtmfSenderOwner {
    struct Sent {
        uint64_t codecType;
        uint8_t pt;
        uint16_t seq;
        uint32_t ts;
        bool marker;
        std::vector<uint8_t> payload;
    };
    std::vector<Sent> packets;
    std::vector<bool> states;
    void SendDtmfPacket(const RTP_PacketDesc* p) override {
        // The payload bytes are copied because tests read them long after this call has returned.
        // The timestamp keeps only its low 32 bits, the width of the RTP header field: 0x100000000
        // + 1000 would be stored as 1000.
        packets.push_back({p->codecType, p->payloadType, p->sequenceNumber, static_cast<uint32_t>(p->rtpTimestamp),
                           p->marker != 0, std::vector<uint8_t>(p->payload, p->payload + p->payloadSize)});
    }
    void OnEventStateChanged(bool active) override { states.push_back(active); }
    size_t Count(uint64_t ct) const {
        size_t n = 0;
        for (auto& p : packets) n += p.codecType == ct;
        return n;
    }
};

// Drives the sender block by block (20 ms at 8 kHz) and hands what it sends
// to the receiver.
struct Link {
    // clock, wire and sink are declared ahead of tx and rx, which are given pointers to them;
    // members are destroyed in reverse order, so the pointers outlive their users.
    tFakeEngineClock clock{5000};
    Wire wire;
    DtmfEventSink sink{kSource};
    tDtmfSender tx{nullptr, &clock, &wire, kSource};
    tDtmfReceiver rx{nullptr, 1, kSource};
    // Starts above 32 bits on purpose of range: OnPlayed gets the full 64-bit value while packets
    // carry only the low half, so the receiver has to cope with both.
    uint64_t ts = 0x100000000ull + 1000;
    uint16_t seq = 10;
    // Index of the first packet not yet handed over. It persists between Run calls, so a test can
    // call Run repeatedly and each packet still reaches the receiver once.
    size_t delivered = 0;
    uint32_t audioBlocks = 0;
    Link() { rx.SetEventSink(&sink); }
    // A caller's pcm buffer must hold at least 160 samples and is reused for every block, so
    // afterwards it holds only the last one; played gathers them all.
    void Run(int blocks, int16_t* pcm = nullptr, std::vector<int16_t>* played = nullptr) {
        std::vector<int16_t> own(160);
        for (int i = 0; i < blocks; ++i) {
            int16_t* block = pcm ? pcm : own.data();
            // The same buffer serves every block, so without clearing it a tone written for one
            // block would still be there in the next.
            std::fill(block, block + 160, 0);
            if (!tx.ProcessBlock(ts, 160, block, 160, 2, &seq)) ++audioBlocks;
            for (; delivered < wire.packets.size(); ++delivered) {
                const Wire::Sent& s = wire.packets[delivered];
                RTP_PacketDesc d;
                std::memset(&d, 0, sizeof(d));
                d.codecType = s.codecType;
                d.rtpTimestamp = s.ts;
                d.payload = const_cast<uint8_t*>(s.payload.data());
                d.payloadSize = static_cast<uint32_t>(s.payload.size());
                rx.OnPacket(&d, clock.ms);
            }
            // The receiver sees the block before it is appended, so played contains whatever
            // OnPlayed changed in it, muting included.
            if (played) {
                rx.OnPlayed(block, 160, 2, static_cast<int64_t>(ts));
                played->insert(played->end(), block, block + 160);
            }
            ts += 160;
            clock.ms += 20;
            rx.Poll(clock.ms);
        }
    }
};

// Bytes 2 and 3 hold the duration in timestamp ticks, high byte first: 0x03 0x20 gives 800. The
// payload must have at least four bytes.
uint32_t Duration(const Wire::Sent& p) { return (static_cast<uint32_t>(p.payload[2]) << 8) | p.payload[3]; }

TEST(DtmfSending, NothingIsSentWithoutATelephoneEventPayload) {
    Link l;
    EXPECT_EQ(l.tx.Push(5, 100), tDtmfSender::kNotEnabled);
    EXPECT_EQ(l.tx.Start(5), tDtmfSender::kNotEnabled);
    l.Run(20);
    EXPECT_TRUE(l.wire.packets.empty());
    EXPECT_EQ(l.audioBlocks, 20u);
}

TEST(DtmfSending, TelephoneEventsArriveWithTheirDigitsAndDurations) {
    Link l;
    l.tx.SetEventPayload(true, 101, 103);
    const int digits[] = {5, 1, 11};
    for (int d : digits) ASSERT_EQ(l.tx.Push(d, 100), tDtmfSender::kOk);
    l.Run(40);
    // Every digit: a start and an end on the other side.
    ASSERT_EQ(l.sink.events.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.sink.events[2 * i].digit, digits[i]);
        EXPECT_EQ(l.sink.events[2 * i].state, tiRtpEventReceiverOwner::kStart);
        EXPECT_EQ(l.sink.events[2 * i + 1].digit, digits[i]);
        EXPECT_EQ(l.sink.events[2 * i + 1].state, tiRtpEventReceiverOwner::kEnd);
    }
    // 100 ms is 800 ticks: the end packets (three each) carry it.
    size_t ends = 0;
    for (auto& p : l.wire.packets) {
        EXPECT_EQ(p.codecType, CT_DTMF);
        EXPECT_EQ(p.pt, 101);
        // The top bit of the second byte marks the end of the event; its low six bits are the
        // volume, as a positive number of dB below zero.
        if (p.payload[1] & 0x80) {
            ++ends;
            EXPECT_EQ(Duration(p), 800u);
            EXPECT_EQ(p.payload[1] & 0x3F, 16);  // -16 dBm0
        }
    }
    EXPECT_EQ(ends, 9u);
    // The state turns active once and inactive once for the whole queue, not once per digit.
    EXPECT_EQ(l.wire.states, (std::vector<bool>{true, false}));
    EXPECT_EQ(l.audioBlocks, 40u - 15u);  // five blocks of each event carry no audio
}

TEST(DtmfSending, StartEndsTheSoundingDigitAndStopEndsTheLast) {
    Link l;
    l.tx.SetEventPayload(true, 101, 103);
    ASSERT_EQ(l.tx.Start(2), 0);
    l.Run(5);
    ASSERT_EQ(l.tx.Start(3), 0);
    l.Run(5);
    ASSERT_EQ(l.tx.Stop(), 0);
    l.Run(5);
    std::vector<int> got;
    // Digit and state are packed into one number, so 21 is digit 2 in state 1. The expected order
    // shows digit 2 ending before digit 3 starts.
    for (auto& e : l.sink.events) got.push_back(e.digit * 10 + e.state);
    EXPECT_EQ(got, (std::vector<int>{21, 22, 31, 32}));
}

TEST(DtmfSending, RingOfSixtyFourEventsThenFull) {
    Link l;
    l.tx.SetEventPayload(true, 101, 103);
    // Run is never called here, so nothing drains the queue and the 65th push finds it full.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(l.tx.Push(i % 16, 50), 0) << i;
    EXPECT_EQ(l.tx.Push(1, 50), tDtmfSender::kQueueFull);
}

TEST(DtmfSending, RedundantPacketsCarryTheEndsAndDoNotRepeatEvents) {
    Link l;
    l.tx.SetEventPayload(true, 101, 103);
    ASSERT_EQ(l.tx.SetRedundantEnabled(true), 0);
    EXPECT_TRUE(l.tx.IsRedundantEnabled());
    l.tx.Push(7, 60);
    l.tx.Push(8, 60);
    l.Run(80);
    EXPECT_GE(l.wire.Count(CT_REDUNDANT), 1u);
    for (auto& p : l.wire.packets)
        if (p.codecType == CT_REDUNDANT) {
            tRedBlock b[4];
            const uint32_t n = Red_Parse(b, 4, p.payload.data(), static_cast<uint32_t>(p.payload.size()));
            ASSERT_GE(n, 1u);
            for (uint32_t i = 0; i < n; ++i) {
                // The outer packet has payload type 103, but each block inside still names 101 and
                // carries one four-byte event.
                EXPECT_EQ(b[i].payloadType, 101);
                EXPECT_EQ(b[i].length, 4u);
            }
            EXPECT_EQ(p.pt, 103);
        }
    // Two digits give two starts and two ends; a repeated copy taken as new would raise the count.
    EXPECT_EQ(l.sink.events.size(), 4u);
    EXPECT_EQ(l.rx.Dropped(), 0u);
}

TEST(DtmfReceiving, BadEventPayloadsAreDroppedAndCounted) {
    tDtmfReceiver rx(nullptr, 1, kSource);
    DtmfEventSink sink(kSource);
    rx.SetEventSink(&sink);
    // The first four bytes are digit 3 without the end bit, lasting 160 ticks. The redundant case
    // starts at offset 4, where 0x80 announces a four-byte block header that a size of 3 cuts
    // short.
    uint8_t bytes[16] = {3, 0x10, 0, 160, 0x80, 0, 0, 9};
    struct Case {
        uint64_t ct;
        uint32_t size;
        bool ok;
        uint32_t at;
    } cases[] = {{CT_DTMF, 0, false, 0},      {CT_DTMF, 3, false, 0}, {CT_DTMF, 6, false, 0},
                 {CT_REDUNDANT, 3, false, 4}, {0x30777, 4, false, 0}, {CT_DTMF, 4, true, 0},
                 {CT_DTMF, 8, true, 0}};
    for (const Case& c : cases) {
        RTP_PacketDesc d;
        std::memset(&d, 0, sizeof(d));
        d.codecType = c.ct;
        d.payload = bytes + c.at;
        d.payloadSize = c.size;
        d.rtpTimestamp = 4000;
        EXPECT_EQ(rx.OnPacket(&d, 100), c.ok) << c.ct << " " << c.size;
    }
    EXPECT_EQ(rx.Dropped(), 5u);
    // Both accepted payloads carry timestamp 4000, so they count as one event and start it once.
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].digit, 3);
    // The last packet came at 100, so this poll is 1021 ms later and the receiver reports the end
    // by itself.
    rx.Poll(100 + 1000 + 21);  // the end never came
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1].state, tiRtpEventReceiverOwner::kEnd);
}

TEST(DtmfInBand, TonesInTheAudioAreDetectedOnceEachWithTheirDurations) {
    Link l;
    l.tx.SetEventPayload(true, 101, 103);
    l.tx.SetInBandSendingEnabled(true);
    EXPECT_TRUE(l.tx.IsInBandSendingEnabled());
    l.rx.SetInBandDetection(true);
    const int digits[] = {4, 0, 10, 15};
    for (int d : digits) l.tx.Push(d, 120);
    std::vector<int16_t> block(160), played;
    l.Run(120, block.data(), &played);
    EXPECT_TRUE(l.wire.packets.empty());
    EXPECT_EQ(l.audioBlocks, 120u);  // encoded as speech
    std::vector<int> starts, ends;
    // Any state other than kInBandStart lands in ends, so an unexpected report would break the
    // comparison below.
    for (auto& e : l.sink.events) (e.state == tDtmfReceiver::kInBandStart ? starts : ends).push_back(e.digit);
    EXPECT_EQ(starts, std::vector<int>(std::begin(digits), std::end(digits)));
    EXPECT_EQ(ends, std::vector<int>(std::begin(digits), std::end(digits)));
}

TEST(DtmfInBand, SuppressionMutesDigitsAndSwitchingOffResets) {
    Link l;
    l.tx.SetEventPayload(true, 101, 103);
    l.tx.SetInBandSendingEnabled(true);
    l.rx.SetInBandDetection(true);
    l.rx.SetInBandSuppress(true);
    l.tx.Push(6, 200);
    std::vector<int16_t> block(160), played;
    l.Run(30, block.data(), &played);
    ASSERT_EQ(l.sink.events.size(), 2u);
    double energy = 0;
    // Samples 800 to 1599 are the second 100 ms of playback, which leaves the detector time to
    // recognise the digit before muting is measured. The limit of 1e4 is a mean square, or an RMS
    // level of 100.
    for (size_t i = 800; i < 1600; ++i) energy += static_cast<double>(played[i]) * played[i];
    EXPECT_LT(energy / 800, 1e4);  // a steady tone of level 16000 would be ~1e7
    // Off in the middle of a digit: nothing more is reported for it.
    l.tx.Push(9, 200);
    l.Run(5, block.data(), &played);
    const size_t seen = l.sink.events.size();
    l.rx.SetInBandDetection(false);
    l.Run(30, block.data(), &played);
    // Equality also rules out a late end event for a digit whose start was already reported.
    EXPECT_EQ(l.sink.events.size(), seen);
}

// The telephone events as the world reads them: RTP packets decoded by tshark.
TEST(DtmfSending, TsharkReadsTheTelephoneEvents) {
    // A missing tshark fails the test rather than skipping it.
    ASSERT_EQ(std::system("command -v tshark >/dev/null 2>&1"), 0) << "tshark is required for this test";
    Link l;
    l.tx.SetEventPayload(true, 101, 103);
    l.tx.Push(9, 100);
    l.tx.Push(12, 60);
    l.Run(30);
    tsharktest::PcapWriter pcap;
    for (auto& p : l.wire.packets) {
        // A bare 12-byte RTP header precedes the payload: version 2, no extension, multi-byte
        // fields high byte first. Bytes 9 and 10 stay zero from the vector, and the fixed source
        // identifier makes all packets one stream.
        std::vector<uint8_t> b(12 + p.payload.size());
        b[0] = 0x80;
        b[1] = static_cast<uint8_t>((p.marker ? 0x80 : 0) | p.pt);
        b[2] = static_cast<uint8_t>(p.seq >> 8), b[3] = static_cast<uint8_t>(p.seq);
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(p.ts >> (24 - 8 * i));
        b[8] = 0xAB, b[11] = 1;
        std::memcpy(&b[12], p.payload.data(), p.payload.size());
        pcap.Add(tsharktest::kRtpPort, b.data(), b.size());
    }
    tsharktest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string file = dir.path + "/dtmf.pcap";
    ASSERT_TRUE(pcap.Write(file));
    int status = 0;
    // Payload type 101 is dynamic and nothing in the capture describes it, so the option tells
    // tshark to decode it as telephone events.
    auto lines = tsharktest::Tshark(dir.path, file, {"rtpevent.event_id", "rtpevent.end_of_event", "rtpevent.duration"},
                                    &status, "-o rtpevent.event_payload_type_value:101");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(lines.size(), l.wire.packets.size());
    std::vector<std::string> ends;
    for (auto& line : lines) {
        auto f = tsharktest::Split(line, '|');
        ASSERT_EQ(f.size(), 3u) << line;
        if (f[1] == "1" || f[1] == "True") ends.push_back(f[0] + ":" + f[2]);
    }
    // At 8 ticks per millisecond, 100 ms is 800 and 60 ms is 480; each end appears three times
    // because it is sent three times.
    EXPECT_EQ(ends, (std::vector<std::string>{"9:800", "9:800", "9:800", "12:480", "12:480", "12:480"}));
}

}  // namespace
