// The audio channel decoder: packets sorted into parts, refused input
// counted, part parameters, the codec registry, and whole streams from the
// sending pieces (speech codec, packet FEC, telephone events, silence
// descriptions) decoded as PCM.

#include "engine/media/voice/decoder/audio_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/media/rtp/fec_encoder.h"
#include "engine/media/rtp/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/comfort/comfort_noise.h"
#include "engine/media/voice/decoder/decoder_part.h"
#include "engine/media/voice/dtmf/dtmf_sender.h"
#include "tests/engine/media/rtp/fec_test_util.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/jitter/jb_fixture.h"

namespace {

RTP_Handle const kA = reinterpret_cast<RTP_Handle>(0x11), kB = reinterpret_cast<RTP_Handle>(0x22);

using Clock = jbtest::SimClock;

struct Pkt {
    RTP_PacketDesc d;
    std::vector<uint8_t> bytes;
    Pkt(RTP_Handle source, uint64_t ct, std::vector<uint8_t> payload, uint16_t seq = 0, uint8_t pt = 0)
        : bytes(std::move(payload)) {
        std::memset(&d, 0, sizeof(d));
        d.source = source;
        d.codecType = ct;
        d.payloadType = pt;
        d.sequenceNumber = seq;
        d.clockRate = 8000;
        d.rtpTimestamp = d.mediaTimestamp = 160ull * seq;
        d.payload = bytes.empty() ? nullptr : bytes.data();
        d.payloadSize = static_cast<uint32_t>(bytes.size());
    }
};

double Db(const int16_t* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return 10 * std::log10(e / double(n) + 1e-9);
}

struct Rig {
    Clock clock;
    tAudioDecoder dec{&clock, nullptr};
    std::vector<int16_t> out = std::vector<int16_t>(160);
    uint32_t rate = 0;
    Rig() {
        EXPECT_EQ(dec.AddPart(kA, nullptr, nullptr, 0), DEC_OK);
    }
    // 20 ms of 8 kHz audio from source a.
    uint32_t Pull(RTP_Handle s = kA) {
        uint32_t n = dec.GetSamples(s, out.data(), 160, &rate);
        clock.ms += 20;
        return n;
    }
};

TEST(AudioDecoder, PacketsFindTheirPartOrAreRefusedAndCounted) {
    Rig r;
    std::vector<uint8_t> speech(160, 0xd5);
    Pkt good(kA, CT_G711_ALAW, speech, 1, 8), stranger(kB, CT_G711_ALAW, speech, 1, 8),
        conference(kA, NRV_STAT, speech), video(kA, CT_VIDEO_VP8, speech, 2, 96),
        unmapped(kA, 0, speech, 3, 77),  // a payload type the session's map does not know
        huge(kA, CT_G711_ALAW, std::vector<uint8_t>(5000, 0xd5), 4, 8), badEvent(kA, CT_DTMF, {1, 2, 3}, 5, 101),
        badRed(kA, CT_REDUNDANT, {0x80}, 6, 103);
    EXPECT_EQ(r.dec.OnPacket(&good.d), DEC_OK);
    EXPECT_EQ(r.dec.OnPacket(&stranger.d), DEC_NO_PART);
    EXPECT_EQ(r.dec.OnPacket(&conference.d), DEC_CONFERENCE);
    EXPECT_EQ(r.dec.OnPacket(&video.d), DEC_REFUSED);
    EXPECT_EQ(r.dec.OnPacket(&unmapped.d), DEC_REFUSED);
    EXPECT_EQ(r.dec.OnPacket(&huge.d), DEC_NO_BUFFER);
    EXPECT_EQ(r.dec.OnPacket(&badEvent.d), DEC_REFUSED);
    EXPECT_EQ(r.dec.OnPacket(&badRed.d), DEC_REFUSED);
    EXPECT_EQ(r.dec.OnPacket(nullptr), DEC_BAD_ARGUMENT);
    EXPECT_EQ(r.dec.Dropped(DEC_DROP_NO_PART), 1u);
    EXPECT_EQ(r.dec.Dropped(DEC_DROP_NOT_AUDIO), 2u);
    EXPECT_EQ(r.dec.Dropped(DEC_DROP_NO_BUFFER), 1u);
    EXPECT_EQ(r.dec.Dropped(DEC_DROP_EVENTS), 2u);
    // A duplicate is the jitter buffer's to refuse; the copy goes back to the pool.
    EXPECT_EQ(r.dec.OnPacket(&good.d), DEC_REFUSED);
    EXPECT_EQ(r.dec.Dropped(DEC_DROP_REFUSED), 1u);
    // The caller's buffer may go: the part holds its own copy.
    std::fill(good.bytes.begin(), good.bytes.end(), 0);
    // A part that has nothing plays silence, count samples.
    ASSERT_EQ(r.dec.AddPart(kB, nullptr, nullptr, 0), DEC_OK);
    std::fill(r.out.begin(), r.out.end(), 7);
    EXPECT_EQ(r.Pull(kB), 160u);
    for (int16_t s : r.out) ASSERT_EQ(s, 0);
    EXPECT_EQ(r.dec.GetSamples(reinterpret_cast<RTP_Handle>(0x99), r.out.data(), 160, &r.rate), 0u);
    RTP_Handle ids[4];
    EXPECT_EQ(r.dec.GetPartIds(nullptr, 0), 2u);
    ASSERT_EQ(r.dec.GetPartIds(ids, 1), 1u);
    EXPECT_EQ(ids[0], kA);
    EXPECT_TRUE(r.dec.RemovePart(kB));
    EXPECT_FALSE(r.dec.HasPart(kB));
    tsDecoderPartStatus st{};
    st.size = 36;
    EXPECT_EQ(r.dec.GetPartStatus(kA, &st), DEC_BAD_ARGUMENT);
    st.size = sizeof(st);
    EXPECT_EQ(r.dec.GetPartStatus(kB, &st), DEC_NO_PART);
    EXPECT_EQ(r.dec.GetPartStatus(kA, &st), DEC_OK);
    EXPECT_EQ(st.marker, 255u);
}

TEST(AudioDecoder, PartParametersForOnePartOrForAllAndLaterOnes) {
    Rig r;
    ASSERT_EQ(r.dec.AddPart(kB, nullptr, nullptr, 0), DEC_OK);
    tsDecoderPartParams p{};
    p.size = 64;
    EXPECT_EQ(r.dec.GetPartParams(&p), DEC_BAD_ARGUMENT);
    EXPECT_EQ(r.dec.SetPartParams(&p), DEC_BAD_ARGUMENT);
    p.size = sizeof(p);
    p.flags = PART_ALL;
    ASSERT_EQ(r.dec.GetPartParams(&p), DEC_OK);
    EXPECT_EQ(p.minSize, 20u);
    EXPECT_EQ(p.maxSize, 3000u);
    EXPECT_EQ(p.keepTimeScale, 1);
    EXPECT_EQ(p.comfortNoise, 1);
    EXPECT_FLOAT_EQ(p.gain[1], 1.0f);

    tsDecoderPartParams s{};
    s.size = sizeof(s);
    s.flags = PART_ADDRESSED | PART_MIN_SIZE;
    s.source = kB;
    s.minSize = 60;
    EXPECT_EQ(r.dec.SetPartParams(&s), DEC_OK);
    s.source = reinterpret_cast<RTP_Handle>(0x99);
    EXPECT_EQ(r.dec.SetPartParams(&s), DEC_NO_PART);
    EXPECT_EQ(r.dec.FindPart(kB)->JitterBuffer().MinSizeMs(), 60u);
    EXPECT_EQ(r.dec.FindPart(kA)->JitterBuffer().MinSizeMs(), 20u);

    s.flags = PART_MAX_SIZE;
    s.maxSize = 500;
    EXPECT_EQ(r.dec.SetPartParams(&s), DEC_OK);
    EXPECT_EQ(r.dec.FindPart(kA)->JitterBuffer().MaxSizeMs(), 500u);
    EXPECT_EQ(r.dec.FindPart(kB)->JitterBuffer().MaxSizeMs(), 500u);
    RTP_Handle const c = reinterpret_cast<RTP_Handle>(0x33);
    ASSERT_EQ(r.dec.AddPart(c, nullptr, nullptr, 0), DEC_OK);
    EXPECT_EQ(r.dec.FindPart(c)->JitterBuffer().MaxSizeMs(), 500u);
    tsDecoderPartParams g{};
    g.size = sizeof(g);
    g.flags = PART_ADDRESSED | PART_MIN_SIZE | PART_MAX_SIZE;
    g.source = kB;
    ASSERT_EQ(r.dec.GetPartParams(&g), DEC_OK);
    EXPECT_EQ(g.minSize, 60u);
    EXPECT_EQ(g.maxSize, 500u);
}

TEST(AudioDecoder, CodecsRegisterOnceAndUnregister) {
    Rig r;
    const tiAudioDecoderClass* ulaw = AudioCodec_GetDecoderClass(CT_G711_ULAW);
    const uint64_t mine = 0x30300;
    EXPECT_TRUE(r.dec.RegisterCodec(ulaw, mine));
    EXPECT_FALSE(r.dec.RegisterCodec(ulaw, mine));
    EXPECT_FALSE(r.dec.RegisterCodec(ulaw, CT_G711_ULAW));  // the table's own
    EXPECT_FALSE(r.dec.RegisterCodec(nullptr, 0x30301));
    EXPECT_FALSE(r.dec.RegisterCodec(ulaw, 0x40300));  // no audio class bits... video is 4
    // A stream of the registered type plays through the registered class.
    voice_test::Encoder e = voice_test::MakeEncoder(CT_G711_ULAW);
    auto pcm = voice_test::Voiced(8000, 160 * 10);
    std::vector<uint8_t> payload(160);
    for (uint16_t i = 0; i < 10; ++i) {
        ASSERT_EQ(e->Encode(payload.data(), pcm.data() + 160 * i, 320, 2), 160u);
        Pkt p(kA, mine, payload, i, 100);
        ASSERT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
    }
    for (int i = 0; i < 6; ++i) r.Pull();
    EXPECT_EQ(r.dec.FindPart(kA)->ReceivePart().CodecType(), mine);
    EXPECT_GT(Db(r.out.data(), 160), 55.0);
    EXPECT_TRUE(r.dec.UnregisterCodec(mine));
    EXPECT_FALSE(r.dec.UnregisterCodec(mine));
    EXPECT_FALSE(r.dec.UnregisterCodec(0x400));
    // The part playing it was flushed.
    EXPECT_EQ(r.dec.FindPart(kA)->JitterBuffer().MainQueued(), 0u);
}

TEST(AudioDecoder, LostPacketIsRecoveredFromPacketFec) {
    Rig r;
    struct Released {
        void operator()(tFECEncoder* e) const { e->Release(); }
    };
    std::unique_ptr<tFECEncoder, Released> fec(CreateFECEncoder());
    ASSERT_TRUE(fec->SetParams({4, 1, 0}));
    fectest::Sink fecOut;
    voice_test::Encoder e = voice_test::MakeEncoder(CT_G711_ULAW);
    auto pcm = voice_test::Voiced(8000, 160 * 12);
    std::vector<fectest::OwnedPacket> media;
    for (uint16_t i = 0; i < 12; ++i) {
        fectest::OwnedPacket m = fectest::Media(uint16_t(40 + i), 160, 0, false, 8000u + 160u * i);
        ASSERT_EQ(e->Encode(m.d.payload, pcm.data() + 160 * i, 320, 2), 160u);
        m.d.codecType = CT_G711_ULAW;
        m.d.source = kA;
        m.d.clockRate = 8000;
        media.push_back(m);
        ASSERT_TRUE(fec->PushPacket(&media.back().d, &fecOut, nullptr));
    }
    ASSERT_EQ(fecOut.packets.size(), 3u);
    const uint16_t lost = 45;
    size_t f = 0;
    for (auto& m : media) {
        if (m.d.sequenceNumber != lost) ASSERT_EQ(r.dec.OnPacket(&m.d), DEC_OK);
        // The group's FEC packet follows its last media packet.
        if ((m.d.sequenceNumber - 40) % 4 == 3) {
            fectest::OwnedPacket& fp = fecOut.packets[f++];
            fp.d.isFec = 1;
            fp.d.source = kA;
            fp.d.codecType = NRV_FEC;
            ASSERT_EQ(r.dec.OnPacket(&fp.d), DEC_OK);
        }
        if (m.d.sequenceNumber >= 42) r.Pull();
    }
    const tAudioJitterBuffer& jb = r.dec.FindPart(kA)->JitterBuffer();
    for (int i = 0; i < 20 && jb.Stats().decoded < 12; ++i) r.Pull();
    EXPECT_EQ(jb.Stats().recoveredAccepted, 1u);
    EXPECT_EQ(jb.Stats().decoded, 12u);
    EXPECT_EQ(jb.Stats().concealed, 0u);  // the lost one was played from its rebuilt copy
}

struct EventSink : tiDtmfEventSink {
    std::vector<std::pair<int, int>> events;
    void OnDtmf(RTP_Handle source, int digit, int state) override {
        EXPECT_EQ(source, kA);
        events.emplace_back(digit, state);
    }
};

struct DtmfWire : tiDtmfSenderOwner {
    tAudioDecoder* dec;
    std::vector<std::vector<uint8_t>> ends;
    void SendDtmfPacket(const RTP_PacketDesc* p) override {
        RTP_PacketDesc d = *p;
        d.source = kA;
        if (p->payloadSize >= 4 && (p->payload[1] & 0x80)) ends.emplace_back(p->payload, p->payload + 4);
        EXPECT_EQ(dec->OnPacket(&d), DEC_OK);
    }
    void OnEventStateChanged(bool) override {}
};

TEST(AudioDecoder, TelephoneEventsReachTheSinkWithDigitsAndDurations) {
    for (bool redundant : {false, true}) {
        Rig r;
        EventSink sink;
        r.dec.SetEventSink(&sink);
        DtmfWire wire;
        wire.dec = &r.dec;
        tDtmfSender tx(nullptr, &r.clock, &wire, kA);
        tx.SetEventPayload(true, 101, 103);
        if (redundant) ASSERT_EQ(tx.SetRedundantEnabled(true), 0);
        const int digits[] = {1, 9, 10, 0};
        const uint32_t ms[] = {100, 200, 60, 140};
        for (int i = 0; i < 4; ++i) ASSERT_EQ(tx.Push(digits[i], ms[i]), tDtmfSender::kOk);
        uint64_t ts = 1000;
        uint16_t seq = 1;
        std::vector<int16_t> block(160);
        for (int i = 0; i < 80; ++i) {
            tx.ProcessBlock(ts, 160, block.data(), 160, 2, &seq);
            ts += 160;
            r.clock.ms += 20;
            r.dec.Poll();
        }
        ASSERT_EQ(sink.events.size(), 8u) << redundant;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sink.events[2 * i].first, digits[i]);
            EXPECT_EQ(sink.events[2 * i].second, tiRtpEventReceiverOwner::kStart);
            EXPECT_EQ(sink.events[2 * i + 1].first, digits[i]);
            EXPECT_EQ(sink.events[2 * i + 1].second, tiRtpEventReceiverOwner::kEnd);
        }
        // The end packets carry each digit's duration in ticks.
        ASSERT_EQ(wire.ends.size(), 12u) << redundant;
        for (size_t i = 0; i < wire.ends.size(); ++i)
            EXPECT_EQ((uint32_t(wire.ends[i][2]) << 8) | wire.ends[i][3], ms[i / 3] * 8) << i;
        EXPECT_EQ(r.dec.Dropped(DEC_DROP_EVENTS), 0u);
    }
}

std::vector<int16_t> Noise(size_t n, double rms, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0, rms);
    std::vector<int16_t> out(n);
    for (auto& s : out) s = int16_t(std::lrint(std::max(-32000.0, std::min(32000.0, gauss(random)))));
    return out;
}

TEST(AudioDecoder, SilenceDescriptionsPlayAsComfortNoiseAtTheSentLevel) {
    for (double rms : {120.0, 500.0}) {
        Rig r;
        voice_test::Encoder e = voice_test::MakeEncoder(CT_G711_ULAW);
        tSidGenerator sid;
        ASSERT_TRUE(sid.Init());
        auto speech = voice_test::Voiced(8000, 160 * 20);
        auto noise = Noise(160 * 200, rms, 9);
        std::vector<uint8_t> payload(160);
        uint16_t seq = 0;
        std::vector<int16_t> played;
        size_t cnPackets = 0;
        // 20 packets of speech, then silence: descriptions only while the
        // sender has stopped sending speech (as during DTX).
        for (int i = 0; i < 220; ++i) {
            const int16_t* block = i < 20 ? speech.data() + 160 * i : noise.data() + 160 * (i - 20);
            const bool send = sid.Process(block, 160);
            tsSilenceDescription d;
            if (send || i < 20) {
                ASSERT_EQ(e->Encode(payload.data(), block, 320, 2), 160u);
                Pkt p(kA, CT_G711_ULAW, payload, seq++, 0);
                EXPECT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
            }
            if (sid.TakeSid(&d)) {
                Pkt p(kA, CT_CN, std::vector<uint8_t>(d.bytes, d.bytes + d.length), seq++, 13);
                p.d.rtpTimestamp = p.d.mediaTimestamp = 160ull * i;
                EXPECT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
                ++cnPackets;
            }
            ASSERT_EQ(r.Pull(), 160u);
            if (i >= 120) played.insert(played.end(), r.out.begin(), r.out.end());
        }
        EXPECT_GE(cnPackets, 2u);
        EXPECT_TRUE(r.dec.FindPart(kA)->ReceivePart().ComfortNoiseActive());
        EXPECT_NEAR(Db(played.data(), played.size()), 20 * std::log10(rms), 3.0) << rms;
    }
}

}  // namespace
