// The audio channel encoder, and whole links encoder -> decoder: grouping,
// markers and sequence numbers, packet FEC recovering a lost packet,
// telephone events in place of audio, silence descriptions during DTX.

#include "engine/media/voice/encoder/audio_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/media/rtp/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/decoder/audio_decoder.h"
#include "engine/media/voice/decoder/decoder_part.h"
#include "engine/media/voice/format/media_format.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/jitter/jb_fixture.h"

namespace {

RTP_Handle const kSource = reinterpret_cast<RTP_Handle>(0x5);

using Clock = jbtest::SimClock;

struct Sent {
    RTP_PacketDesc d;
    std::vector<uint8_t> payload;
};

// Plays the session between the two ends: payload types from the codec
// types, copies kept, and chosen sequence numbers lost.
struct Wire : tiEncoderPacketSink {
    tAudioDecoder* decoder = nullptr;
    std::vector<Sent> sent;
    std::set<uint16_t> lose;
    void Send(const RTP_PacketDesc* p) override {
        Sent s;
        s.d = *p;
        s.payload.assign(p->payload, p->payload + p->payloadSize);
        s.d.payload = s.payload.data();
        s.d.header = s.d.extData = s.d.paddingData = nullptr;
        uint8_t pt = MediaFormat_GetDefaultPayloadType(static_cast<uint32_t>(p->codecType));
        if (p->codecType == CT_DTMF) pt = 101;
        if (p->codecType == NRV_FEC) pt = 120;
        s.d.payloadType = pt < 128 ? pt : 127;
        s.d.clockRate = 8000;
        sent.push_back(s);
        if (decoder && !(lose.count(p->sequenceNumber) && !p->isFec)) {
            Sent& last = sent.back();
            last.d.payload = last.payload.data();
            decoder->OnPacket(&last.d);
        }
    }
    size_t Count(uint64_t ct) const {
        size_t n = 0;
        for (auto& s : sent) n += s.d.codecType == ct;
        return n;
    }
};

double Db(const int16_t* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return 10 * std::log10(e / double(n) + 1e-9);
}

struct Link {
    Clock clock;
    Wire wire;
    tAudioDecoder dec{&clock, nullptr};
    tAudioEncoder enc{&clock, nullptr, &wire, kSource};
    std::vector<int16_t> played;
    explicit Link(uint64_t ct) {
        wire.decoder = &dec;
        EXPECT_EQ(dec.AddPart(kSource, nullptr, nullptr, 0), DEC_OK);
        EXPECT_TRUE(enc.SetCurrCodec(ct));
        enc.Reset(true, 1000, 500);
    }
    // 20 ms blocks of 8 kHz in, 20 ms out.
    void Run(const int16_t* pcm, size_t blocks) {
        std::vector<int16_t> out(160);
        for (size_t i = 0; i < blocks; ++i) {
            enc.Process(pcm + 160 * i, 320);
            uint32_t rate = 0;
            dec.GetSamples(kSource, out.data(), 160, &rate);
            played.insert(played.end(), out.begin(), out.end());
            clock.ms += 20;
            dec.Poll();
        }
    }
};

TEST(AudioEncoder, GroupingFecTypeAndPacketStamps) {
    Clock clock;
    Wire wire;
    tAudioEncoder enc(&clock, nullptr, &wire, kSource);
    EXPECT_EQ(enc.SetGrouping(40), 12u);  // no encoder yet
    EXPECT_FALSE(enc.SetCurrCodec(0x3ffff));
    ASSERT_TRUE(enc.SetCurrCodec(CT_G711_ULAW));
    EXPECT_TRUE(enc.ExternalDtxNeeded());
    EXPECT_EQ(enc.SetGrouping(0), 1u);
    const uint32_t limit = enc.SetMaxPayload(400);
    EXPECT_EQ(limit, 5u);  // 80-byte frames
    EXPECT_EQ(enc.SetGrouping(40), limit);
    EXPECT_EQ(enc.SetGrouping(2), 2u);
    struct FecCase {
        uint32_t n, m;
        bool on;
    } const cases[] = {{4, 1, true}, {16, 1, false}, {4, 0, false}, {15, 8, true}, {0, 2, false}};
    for (const FecCase& c : cases) {
        EXPECT_TRUE(enc.SetFECType(c.n, c.m, false)) << c.n << "+" << c.m;
        EXPECT_EQ(enc.HasFec(), c.on) << c.n << "+" << c.m;
    }
    enc.SetFECType(0, 0, false);
    enc.Reset(false, 8000, 77);
    auto pcm = voice_test::Voiced(8000, 160 * 3);
    enc.Process(pcm.data(), 100);  // less than a packet: nothing yet
    EXPECT_TRUE(wire.sent.empty());
    enc.Process(pcm.data() + 50, 3 * 320 - 100);
    ASSERT_EQ(wire.sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wire.sent[i].d.sequenceNumber, 77 + i);
        EXPECT_EQ(wire.sent[i].d.rtpTimestamp, 8000 + 160 * i);
        EXPECT_EQ(wire.sent[i].d.marker, i == 0 ? 1 : 0);
        EXPECT_EQ(wire.sent[i].d.payloadSize, 160u);
        EXPECT_EQ(wire.sent[i].d.source, kSource);
    }
    EXPECT_EQ(enc.GetTimestamp(), 8000u + 480u);
    // Muted blocks send nothing; the next packet carries the marker.
    enc.SetMuted(true);
    enc.Process(pcm.data(), 320);
    enc.SetMuted(false);
    enc.Process(pcm.data(), 320);
    ASSERT_EQ(wire.sent.size(), 4u);
    EXPECT_EQ(wire.sent[3].d.marker, 1);
    EXPECT_EQ(wire.sent[3].d.rtpTimestamp, 8000u + 640u);
    // Unregistering the current codec leaves no encoder.
    EXPECT_TRUE(enc.UnregisterCodec(CT_G711_ULAW));
    EXPECT_EQ(enc.CodecType(), 0u);
    enc.Process(pcm.data(), 320);
    EXPECT_EQ(wire.sent.size(), 4u);
}

TEST(AudioEncoder, FecRecoversALostPacketEndToEnd) {
    for (uint64_t ct : {uint64_t(CT_G711_ULAW), uint64_t(CT_G722_64)}) {
        Link l(ct);
        ASSERT_TRUE(l.enc.SetFECType(4, 1, false));
        ASSERT_EQ(l.enc.SetGrouping(2), 2u);  // 20 ms packets
        // The buffer waits long enough for a group's FEC packet.
        tsDecoderPartParams p{};
        p.size = sizeof(p);
        p.flags = PART_MIN_SIZE;
        p.minSize = 80;
        ASSERT_EQ(l.dec.SetPartParams(&p), DEC_OK);
        l.wire.lose = {506};
        const uint32_t hz = ct == CT_G722_64 ? 16000 : 8000, per = hz / 50;
        auto pcm = voice_test::Voiced(hz, per * 24);
        std::vector<int16_t> out(per);
        for (size_t i = 0; i < 24; ++i) {
            l.enc.Process(pcm.data() + per * i, per * 2);
            if (i == 23) break;  // what is still queued would be concealed
            uint32_t rate = 0;
            l.dec.GetSamples(kSource, out.data(), per, &rate);
            l.clock.ms += 20;
        }
        EXPECT_EQ(l.wire.Count(NRV_FEC), 6u);
        const tAudioJitterBuffer& jb = l.dec.FindPart(kSource)->JitterBuffer();
        EXPECT_EQ(jb.Stats().recoveredAccepted, 1u) << std::hex << ct;
        EXPECT_EQ(jb.Stats().concealed, 0u) << std::hex << ct;
    }
}

struct EventSink : tiDtmfEventSink {
    std::vector<std::pair<int, int>> events;
    void OnDtmf(RTP_Handle, int digit, int state) override { events.emplace_back(digit, state); }
};

TEST(AudioEncoder, TelephoneEventsReplaceAudioAndAreDetected) {
    Link l(CT_G711_ULAW);
    EventSink sink;
    l.dec.SetEventSink(&sink);
    l.enc.Dtmf().SetEventPayload(true, 101, 103);
    auto pcm = voice_test::Voiced(8000, 160 * 60);
    l.Run(pcm.data(), 5);
    ASSERT_EQ(l.enc.Dtmf().Push(7, 120), tDtmfSender::kOk);
    ASSERT_EQ(l.enc.Dtmf().Push(11, 80), tDtmfSender::kOk);
    const size_t audioBefore = l.wire.Count(CT_G711_ULAW);
    l.Run(pcm.data() + 160 * 5, 40);
    ASSERT_EQ(sink.events.size(), 4u);
    EXPECT_EQ(sink.events[0], std::make_pair(7, int(tiRtpEventReceiverOwner::kStart)));
    EXPECT_EQ(sink.events[1], std::make_pair(7, int(tiRtpEventReceiverOwner::kEnd)));
    EXPECT_EQ(sink.events[2], std::make_pair(11, int(tiRtpEventReceiverOwner::kStart)));
    EXPECT_EQ(sink.events[3], std::make_pair(11, int(tiRtpEventReceiverOwner::kEnd)));
    // Durations of the end packets, in ticks; no audio between the events'
    // packets, and the first audio after them has the marker.
    std::vector<uint32_t> durations;
    size_t lastEvent = 0;
    for (size_t i = 0; i < l.wire.sent.size(); ++i) {
        const Sent& s = l.wire.sent[i];
        if (s.d.codecType != CT_DTMF) continue;
        lastEvent = i;
        if (s.payload[1] & 0x80) durations.push_back((uint32_t(s.payload[2]) << 8) | s.payload[3]);
    }
    ASSERT_EQ(durations.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(durations[i], i < 3 ? 960u : 640u) << i;
    size_t firstEvent = 0;
    while (l.wire.sent[firstEvent].d.codecType != CT_DTMF) ++firstEvent;
    for (size_t i = firstEvent; i < lastEvent; ++i) EXPECT_NE(l.wire.sent[i].d.codecType, CT_G711_ULAW) << i;
    ASSERT_LT(lastEvent + 1, l.wire.sent.size());
    EXPECT_EQ(l.wire.sent[lastEvent + 1].d.codecType, CT_G711_ULAW);
    EXPECT_EQ(l.wire.sent[lastEvent + 1].d.marker, 1);
    EXPECT_GT(l.wire.Count(CT_G711_ULAW), audioBefore);
    // Sequence numbers run on without gaps across events and audio.
    for (size_t i = 1; i < l.wire.sent.size(); ++i) {
        const uint16_t a = l.wire.sent[i - 1].d.sequenceNumber, b = l.wire.sent[i].d.sequenceNumber;
        EXPECT_TRUE(b == uint16_t(a + 1) || b == a) << i;
    }
}

TEST(AudioEncoder, DtxSendsSilenceDescriptionsPlayedAtTheSentLevel) {
    for (double rms : {150.0, 400.0}) {
        Link l(CT_G711_ULAW);
        l.enc.SetDtx(true);
        auto speech = voice_test::Voiced(8000, 160 * 25);
        std::mt19937 random(4);
        std::normal_distribution<double> gauss(0, rms);
        std::vector<int16_t> noise(160 * 200);
        for (auto& s : noise) s = int16_t(std::lrint(gauss(random)));
        l.Run(speech.data(), 25);
        const size_t speechPackets = l.wire.Count(CT_G711_ULAW);
        EXPECT_GE(speechPackets, 24u);
        l.Run(noise.data(), 200);
        const size_t cn = l.wire.Count(CT_CN);
        EXPECT_GE(cn, 2u) << rms;
        // Far fewer packets than blocks while silent.
        EXPECT_LT(l.wire.Count(CT_G711_ULAW) - speechPackets + cn, 100u) << rms;
        const size_t tail = 160 * 100;
        EXPECT_NEAR(Db(l.played.data() + l.played.size() - tail, tail), 20 * std::log10(rms), 3.0) << rms;
    }
}

}  // namespace
