// The audio channel decoder: packets sorted into parts, refused input
// counted, part parameters, the codec registry, and whole streams from the
// sending pieces (speech codec, packet FEC, telephone events, silence
// descriptions) decoded as PCM.

#include "engine/media/voice/decoder/audio_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "engine/base/system/system_layer.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/rtp/fec/fec_encoder.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/comfort/comfort_noise.h"
#include "engine/media/voice/decoder/decoder_part.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "engine/media/voice/dtmf/dtmf_sender.h"
#include "tests/engine/media/rtp/fec_test_util.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/jitter/jb_fixture.h"
#include "tests/support/dtmf_event_sink.h"
#include "tests/support/temp_folder.h"

namespace {

// Drives one decoder with packets built by hand or by the real encoders, and checks the PCM,
// counters, callbacks and stored settings that come out. Most tests go through Rig, which owns the
// fake clock and a decoder with part kA already added: OnPacket puts a packet in, Pull takes 20 ms
// out and moves the clock on. That clock advances only when a test moves it, so packet arrival,
// playout and polling happen in exactly the order written. The last test covers the codec registry
// by itself.
RTP_Handle const kA = reinterpret_cast<RTP_Handle>(0x11), kB = reinterpret_cast<RTP_Handle>(0x22);

// The descriptor points into this object's own bytes, so it is valid only while the Pkt lives. A
// copy of a Pkt would still point at the bytes of the first one. Both timestamps follow from the
// sequence number at 160 ticks a packet, 20 ms at 8000 Hz; tests with other timing overwrite them.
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

// A silent block gives -90 rather than minus infinity, so it can be compared with a threshold like
// any other.
double Db(const int16_t* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return 10 * std::log10(e / double(n) + 1e-9);
}

// The clock is declared before the decoder because the decoder is constructed with its address,
// and is therefore destroyed after it.
struct Rig {
    tFakeEngineClock clock;
    tAudioDecoder dec;
    std::vector<int16_t> out = std::vector<int16_t>(160);
    uint32_t rate = 0;
    explicit Rig(tiOutputStreamFactory* streams = nullptr, tiDecoderPacketObserver* observer = nullptr)
        : dec(&clock, nullptr, streams, observer) {
        EXPECT_EQ(dec.AddPart(kA, nullptr, nullptr, 0), DEC_OK);
    }
    // 20 ms of 8 kHz audio from source a.
    uint32_t Pull(RTP_Handle s = kA) {
        // The clock moves after the samples are taken, so a packet pushed before Pull arrives at
        // the same instant as that pull.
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
    // The video packet and the unmapped one both count as not audio, and the two malformed event
    // payloads share one counter.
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
    // Filled with 7 first, so the zeros checked below must have been written by the pull and are
    // not left over from the buffer's construction.
    std::fill(r.out.begin(), r.out.end(), 7);
    EXPECT_EQ(r.Pull(kB), 160u);
    for (int16_t s : r.out) ASSERT_EQ(s, 0);
    EXPECT_EQ(r.dec.GetSamples(reinterpret_cast<RTP_Handle>(0x99), r.out.data(), 160, &r.rate), 0u);
    RTP_Handle ids[4];
    // Null with no room asks for the number of parts; with room for one, only the first is written
    // and counted.
    EXPECT_EQ(r.dec.GetPartIds(nullptr, 0), 2u);
    ASSERT_EQ(r.dec.GetPartIds(ids, 1), 1u);
    EXPECT_EQ(ids[0], kA);
    EXPECT_TRUE(r.dec.RemovePart(kB));
    EXPECT_FALSE(r.dec.HasPart(kB));
    tsDecoderPartStatus st{};
    // A size field that does not match the structure is refused, so a caller must set it before
    // each use, as the next call does.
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
    // Reading and writing both check the size before anything else can succeed.
    p.size = 64;
    EXPECT_EQ(r.dec.GetPartParams(&p), DEC_BAD_ARGUMENT);
    EXPECT_EQ(r.dec.SetPartParams(&p), DEC_BAD_ARGUMENT);
    p.size = sizeof(p);
    p.flags = PART_ALL;
    // Without PART_ADDRESSED the call works on the defaults that new parts start from, so these
    // are the values of an untouched decoder.
    ASSERT_EQ(r.dec.GetPartParams(&p), DEC_OK);
    EXPECT_EQ(p.minSize, 20u);
    EXPECT_EQ(p.maxSize, 3000u);
    EXPECT_EQ(p.keepTimeScale, 1);
    EXPECT_EQ(p.comfortNoise, 1);
    EXPECT_FLOAT_EQ(p.gain[1], 1.0f);

    tsDecoderPartParams s{};
    s.size = sizeof(s);
    // PART_ADDRESSED limits the change to the part named in source: kB gets 60 ms while kA keeps
    // its 20.
    s.flags = PART_ADDRESSED | PART_MIN_SIZE;
    s.source = kB;
    s.minSize = 60;
    EXPECT_EQ(r.dec.SetPartParams(&s), DEC_OK);
    s.source = reinterpret_cast<RTP_Handle>(0x99);
    EXPECT_EQ(r.dec.SetPartParams(&s), DEC_NO_PART);
    EXPECT_EQ(r.dec.FindPart(kB)->JitterBuffer().MinSizeMs(), 60u);
    EXPECT_EQ(r.dec.FindPart(kA)->JitterBuffer().MinSizeMs(), 20u);

    // The address flag is gone, so the unknown handle still in source is ignored. The value goes
    // to both existing parts and becomes the default that part c is created with below.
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
    // Both kinds of setting meet in kB: 60 from its own change and 500 from the one for all.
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
        // 320 is the input in bytes: 160 samples in two frames, which mu-law turns into 160 bytes.
        ASSERT_EQ(e->Encode(payload.data(), pcm.data() + 160 * i, 320, 2), 160u);
        Pkt p(kA, mine, payload, i, 100);
        ASSERT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
    }
    // Ten packets went in and six are pulled here, so unregistering the codec happens in the
    // middle of a stream.
    for (int i = 0; i < 6; ++i) r.Pull();
    EXPECT_EQ(r.dec.FindPart(kA)->ReceivePart().CodecType(), mine);
    EXPECT_GT(Db(r.out.data(), 160), 55.0);
    EXPECT_TRUE(r.dec.UnregisterCodec(mine));
    EXPECT_FALSE(r.dec.UnregisterCodec(mine));
    // A type that was never registered answers false, just like one already removed.
    EXPECT_FALSE(r.dec.UnregisterCodec(0x400));
    // The part playing it was flushed.
    EXPECT_EQ(r.dec.FindPart(kA)->JitterBuffer().MainQueued(), 0u);
}

// Twelve G.711 packets with one FEC packet per four; one media packet lost.
void PlayWithOneLossAndFec(Rig& r) {
    struct Released {
        // The encoder is given back through Release, so unique_ptr needs this deleter in place of
        // delete.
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
        // Pulling starts with the third packet. When 47 and its FEC packet arrive, five pulls have
        // been made, enough for 40 to 44, so 45 can still be rebuilt in time. Pulling from the
        // first packet would ask for it before the FEC packet is in.
        if (m.d.sequenceNumber >= 42) r.Pull();
    }
    const tAudioJitterBuffer& jb = r.dec.FindPart(kA)->JitterBuffer();
    // Plays out what is queued and stops once all 12 packets are accounted for as decoded or
    // concealed; the limit of 20 ends the loop if one never is.
    for (int i = 0; i < 20 && jb.Stats().decoded + jb.Stats().concealed < 12; ++i) r.Pull();
}

TEST(AudioDecoder, LostPacketIsRecoveredFromPacketFec) {
    Rig r;
    PlayWithOneLossAndFec(r);
    const tAudioJitterBuffer& jb = r.dec.FindPart(kA)->JitterBuffer();
    EXPECT_EQ(jb.Stats().recoveredAccepted, 1u);
    EXPECT_EQ(jb.Stats().decoded, 12u);
    EXPECT_EQ(jb.Stats().concealed, 0u);  // the lost one was played from its rebuilt copy
}

// A 16 kHz peer whose RTP timestamps start just below the 32-bit wrap: the
// packets carry the extended timestamp as the RTP layer writes it (media
// ticks at 8 kHz), the FEC packets the 32-bit one of the wire. One packet of
// each of the six groups after the wrap is lost; each must come back.
TEST(AudioDecoder, PacketsRebuiltAfterTheTimestampWrapPlay) {
    struct Released {
        void operator()(tFECEncoder* e) const { e->Release(); }
    };
    Rig r;
    std::unique_ptr<tFECEncoder, Released> fec(CreateFECEncoder());
    ASSERT_TRUE(fec->SetParams({4, 1, 0}));
    fectest::Sink fecOut;
    voice_test::Encoder e = voice_test::MakeEncoder(CT_SPEEX_WB);
    ASSERT_TRUE(e);
    const size_t count = 28;
    auto pcm = voice_test::Voiced(16000, 320 * count);
    // 960 ticks before the wrap: packets 0 to 2 lie below 2^32 and packet 3 falls exactly on it,
    // so the groups from packet 4 on are wholly past it.
    const uint64_t first = (uint64_t(1) << 32) - 320 * 3;
    std::vector<fectest::OwnedPacket> media;
    media.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        std::vector<uint8_t> payload(e->GetPayloadSize(1) + 16);
        const uint32_t n = e->Encode(payload.data(), pcm.data() + 320 * i, 640, 1);
        ASSERT_GT(n, 0u);
        // The sequence number wraps as well, and at another place: packet 6 has 65536, which is 0
        // in 16 bits.
        fectest::OwnedPacket m = fectest::Media(uint16_t(65530 + i), n, 0, false);
        std::copy(payload.begin(), payload.begin() + n, m.d.payload);
        m.d.codecType = CT_SPEEX_WB;
        m.d.source = kA;
        m.d.clockRate = 16000;
        m.d.rtpTimestamp = first + 320ull * i;
        // Ticks at 16000 Hz are halved for the 8 kHz media time, which therefore keeps growing
        // past 2^31 at the wrap.
        m.d.mediaTimestamp = m.d.rtpTimestamp / 2;
        media.push_back(m);
        ASSERT_TRUE(fec->PushPacket(&media.back().d, &fecOut, nullptr));
    }
    ASSERT_EQ(fecOut.packets.size(), count / 4);
    int lostCount = 0;
    std::vector<int16_t> out(320);
    uint32_t rate = 0;
    size_t f = 0;
    for (size_t i = 0; i < count; ++i) {
        auto& m = media[i];
        // Loses packets 5, 9, 13, 17, 21 and 25, one in each group after the first. The first
        // group arrives whole, so the decoder has received timestamps on both sides of the wrap
        // before it must rebuild anything.
        const bool lost = i >= 4 && i % 4 == 1;
        if (lost) ++lostCount;
        else EXPECT_EQ(r.dec.OnPacket(&m.d), DEC_OK) << i;
        if (i % 4 == 3) {
            fectest::OwnedPacket& fp = fecOut.packets[f++];
            EXPECT_EQ(fp.d.rtpTimestamp >> 32, 0u);
            fp.d.isFec = 1;
            fp.d.source = kA;
            fp.d.codecType = NRV_FEC;
            fp.d.clockRate = 16000;
            // Half of a 32-bit value stays below 2^31, while media packets past the wrap carry
            // 2^31 or more. The decoder has to bridge that gap for a rebuilt packet to land in its
            // place.
            fp.d.mediaTimestamp = fp.d.rtpTimestamp / 2;
            ASSERT_EQ(r.dec.OnPacket(&fp.d), DEC_OK);
        }
        // Two packets of lead, as the FEC packet comes two packets after the lost one.
        if (i >= 2) {
            r.dec.GetSamples(kA, out.data(), 320, &rate);
            r.clock.ms += 20;
        }
    }
    const tAudioJitterBuffer& jb = r.dec.FindPart(kA)->JitterBuffer();
    // Pulls until all 28 packets are decoded or concealed, with 40 as the limit should one stay
    // missing.
    for (int i = 0; i < 40 && jb.Stats().decoded + jb.Stats().concealed < count; ++i) {
        r.dec.GetSamples(kA, out.data(), 320, &rate);
        r.clock.ms += 20;
    }
    EXPECT_EQ(lostCount, 6);
    EXPECT_EQ(jb.Stats().recoveredAccepted, 6u);
    EXPECT_EQ(jb.Stats().decoded, count);
    EXPECT_EQ(jb.Stats().concealed, 0u);
}

// Joins the digit sender straight to the decoder. The descriptor is copied because the source has
// to be set and the sender's is const. The decoder pointer has no initial value, so it must be
// assigned before the sender processes its first block.
struct DtmfWire : tiDtmfSenderOwner {
    tAudioDecoder* dec;
    std::vector<std::vector<uint8_t>> ends;
    void SendDtmfPacket(const RTP_PacketDesc* p) override {
        RTP_PacketDesc d = *p;
        d.source = kA;
        // In a telephone event the top bit of the second byte marks the end and the next two bytes
        // hold the duration. Four bytes are copied, since the sender's payload is not kept.
        if (p->payloadSize >= 4 && (p->payload[1] & 0x80)) ends.emplace_back(p->payload, p->payload + 4);
        EXPECT_EQ(dec->OnPacket(&d), DEC_OK);
    }
    void OnEventStateChanged(bool) override {}
};

TEST(AudioDecoder, TelephoneEventsReachTheSinkWithDigitsAndDurations) {
    for (bool redundant : {false, true}) {
        Rig r;
        DtmfEventSink sink(kA);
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
        // 80 blocks are 1.6 s, which leaves room for the 500 ms of digits together with the gaps
        // between them and the repeated end packets. Polling follows the clock, so anything the
        // decoder times sees the new moment.
        for (int i = 0; i < 80; ++i) {
            tx.ProcessBlock(ts, 160, block.data(), 160, 2, &seq);
            ts += 160;
            r.clock.ms += 20;
            r.dec.Poll();
        }
        // One start and one end per digit: the repeated packets must not be reported again.
        ASSERT_EQ(sink.events.size(), 8u) << redundant;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sink.events[2 * i].digit, digits[i]);
            EXPECT_EQ(sink.events[2 * i].state, tiRtpEventReceiverOwner::kStart);
            EXPECT_EQ(sink.events[2 * i + 1].digit, digits[i]);
            EXPECT_EQ(sink.events[2 * i + 1].state, tiRtpEventReceiverOwner::kEnd);
        }
        // The end packets carry each digit's duration in ticks.
        ASSERT_EQ(wire.ends.size(), 12u) << redundant;
        for (size_t i = 0; i < wire.ends.size(); ++i)
            EXPECT_EQ((uint32_t(wire.ends[i][2]) << 8) | wire.ends[i][3], ms[i / 3] * 8) << i;
        EXPECT_EQ(r.dec.Dropped(DEC_DROP_EVENTS), 0u);
    }
}

// The fixed seed makes runs repeat, and the clamp keeps rare large values from overflowing 16
// bits.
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
            // The first 20 blocks go out whatever the generator answers, so that the speech part
            // is complete; after that its answer decides.
            if (send || i < 20) {
                ASSERT_EQ(e->Encode(payload.data(), block, 320, 2), 160u);
                Pkt p(kA, CT_G711_ULAW, payload, seq++, 0);
                EXPECT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
            }
            if (sid.TakeSid(&d)) {
                Pkt p(kA, CT_CN, std::vector<uint8_t>(d.bytes, d.bytes + d.length), seq++, 13);
                // Sequence numbers stand still while nothing is sent, so time taken from them
                // would fall behind. With block 100 going out as sequence 40, the constructor
                // would say 6400, but the stream is at 16000.
                p.d.rtpTimestamp = p.d.mediaTimestamp = 160ull * i;
                EXPECT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
                ++cnPackets;
            }
            ASSERT_EQ(r.Pull(), 160u);
            // Listens from block 120 on, 2 s after the speech ended, so neither the speech nor the
            // change to noise enters the measured level.
            if (i >= 120) played.insert(played.end(), r.out.begin(), r.out.end());
        }
        EXPECT_GE(cnPackets, 2u);
        EXPECT_TRUE(r.dec.FindPart(kA)->ReceivePart().ComfortNoiseActive());
        // Db is relative to a sample value of 1, so an rms of 120 should read about 41.6 and 500
        // about 54.
        EXPECT_NEAR(Db(played.data(), played.size()), 20 * std::log10(rms), 3.0) << rms;
    }
}


// Answers with a fixed verdict and counts the questions. The sequence number it expects is the one
// PlayWithOneLossAndFec withholds, so it serves only that stream.
struct Observer : tiDecoderPacketObserver {
    bool accept = true;
    int asked = 0, recovered = 0;
    bool Accept(const RTP_PacketDesc*) override {
        ++asked;
        return accept;
    }
    void Recovered(const RTP_PacketDesc* p) override {
        ++recovered;
        EXPECT_EQ(p->sequenceNumber, 45);
    }
};

TEST(AudioDecoder, PacketObserverSeesAndMayRefuseRebuiltPackets) {
    for (bool accept : {true, false}) {
        Observer o;
        o.accept = accept;
        Rig r(nullptr, &o);
        PlayWithOneLossAndFec(r);
        const tAudioJitterBuffer& jb = r.dec.FindPart(kA)->JitterBuffer();
        // A refused copy may be rebuilt and offered again.
        if (accept) EXPECT_EQ(o.asked, 1);
        else EXPECT_GE(o.asked, 1);
        EXPECT_EQ(o.recovered, accept ? 1 : 0);
        EXPECT_EQ(jb.Stats().recoveredAccepted, accept ? 1u : 0u);
        // A refused copy leaves a hole: 11 packets are decoded, and the play-out loop of the
        // helper lets the twelfth be concealed instead.
        EXPECT_EQ(jb.Stats().decoded, accept ? 12u : 11u);
    }
}

// Deletes itself on Release, so it must be created with new. The count lives in the factory,
// because after that call nothing in the stream may be read.
struct Stream : tiOutputStream {
    std::vector<tsOutputStreamRecord> changes;
    int* released;
    explicit Stream(int* r) : released(r) {}
    void Release() override {
        ++*released;
        delete this;
    }
    void Change(const tsOutputStreamRecord* record) override { changes.push_back(*record); }
};

// Keeps plain pointers to look at the recorded changes; the decoder holds the streams and releases
// them. A pointer here dangles once its part is gone.
struct Streams : tiOutputStreamFactory {
    int released = 0;
    std::vector<tsOutputStreamRecord> created;
    std::vector<Stream*> streams;
    tiOutputStream* CreateStream(uint32_t kind, const tsOutputStreamRecord* record, tDecoderPart* part) override {
        EXPECT_EQ(kind, 0x20002u);
        EXPECT_NE(part, nullptr);
        created.push_back(*record);
        streams.push_back(new Stream(&released));
        return streams.back();
    }
};

TEST(AudioDecoder, EachPartHasAnOutputStreamToldOfChangedOutputFields) {
    // Declared outside the inner block because destroying the Rig releases the remaining stream,
    // which still writes to the counter in here.
    Streams f;
    int marker = 0;
    {
        Rig r(&f);
        tsDecoderPartParams p{};
        p.size = sizeof(p);
        // Part kA already exists, so this changes it and the defaults. The arrays count from 0:
        // output 2 is outputValue[1] and gain 1 is gain[0].
        p.flags = PART_OUTPUT_2 | PART_GAIN_1;
        p.outputValue[1] = &marker;
        p.gain[0] = 0.5f;
        ASSERT_EQ(r.dec.SetPartParams(&p), DEC_OK);
        ASSERT_EQ(r.dec.AddPart(kB, nullptr, nullptr, 0), DEC_OK);
        ASSERT_EQ(f.created.size(), 2u);
        // Creation: the fixed mask and word, the defaults then in force.
        EXPECT_EQ(f.created[0].mask, 0x17du);
        EXPECT_EQ(f.created[0].word, 4u);
        EXPECT_EQ(f.created[0].value[1], nullptr);
        EXPECT_EQ(f.created[0].gain[0], 1.0f);
        EXPECT_EQ(f.created[1].value[1], &marker);
        EXPECT_EQ(f.created[1].gain[0], 0.5f);
        // The existing part heard of the two fields that changed, in one record.
        ASSERT_EQ(f.streams[0]->changes.size(), 1u);
        EXPECT_EQ(f.streams[0]->changes[0].mask, 0x8u | 0x20u);
        EXPECT_EQ(f.streams[0]->changes[0].value[1], &marker);
        EXPECT_EQ(f.streams[0]->changes[0].gain[0], 0.5f);
        // The same values again, or fields not flagged: nothing to tell.
        ASSERT_EQ(r.dec.SetPartParams(&p), DEC_OK);
        p.flags = PART_ADDRESSED | PART_GAIN_2 | PART_OUTPUT_FLAG;
        p.source = kB;
        p.gain[1] = 2.0f;
        p.outputFlag = 1;
        ASSERT_EQ(r.dec.SetPartParams(&p), DEC_OK);
        EXPECT_EQ(f.streams[0]->changes.size(), 1u);
        ASSERT_EQ(f.streams[1]->changes.size(), 1u);
        // Both flagged fields arrive in a single record, and the mask names those two only.
        EXPECT_EQ(f.streams[1]->changes[0].mask, 0x40u | 0x100u);
        tsDecoderPartParams back{};
        back.size = sizeof(back);
        back.flags = PART_ADDRESSED | PART_GAIN_2 | PART_OUTPUT_FLAG;
        back.source = kB;
        ASSERT_EQ(r.dec.GetPartParams(&back), DEC_OK);
        EXPECT_EQ(back.gain[1], 2.0f);
        EXPECT_EQ(back.outputFlag, 1);
        EXPECT_TRUE(r.dec.RemovePart(kB));
        EXPECT_EQ(f.released, 1);
    }
    // One stream went with RemovePart(kB), the other with the decoder at the end of the block.
    EXPECT_EQ(f.released, 2);
}

struct HookSeen {
    int calls = 0;
    _HX_tAudioDataHookParams last{};
};
// Copies the parameters, so the test can read them after the pull that made this call has
// returned.
void OnHook(_HX_tAudioDataHookParams* p) {
    HookSeen* seen = static_cast<HookSeen*>(p->userData);
    ++seen->calls;
    seen->last = *p;
}

struct PlayoutSeen {
    tAudioDecoder* dec;
    int calls = 0, checked = 0;
};
// Asks the decoder for its playout reference from inside the callback and works out from it what
// the arguments should be. Calls made before a packet with an NTP time has been played return
// early, which is why `checked` is counted apart from `calls`.
void OnPlayout(void* user, void* arg, RTP_Handle source, uint32_t ts, uint32_t clockRate, uint32_t ntpHigh,
               uint32_t ntpLow) {
    PlayoutSeen* seen = static_cast<PlayoutSeen*>(user);
    EXPECT_EQ(arg, reinterpret_cast<void*>(0x77));
    EXPECT_EQ(source, kA);
    ++seen->calls;
    tsPartPlayout ref{};
    ASSERT_EQ(seen->dec->GetPartPlayout(source, &ref), DEC_OK);
    if (!ref.ntpTime) return;
    // 10 ms before what is being heard, samples counted at 16000 Hz.
    EXPECT_EQ(clockRate, 8000u);
    // Half of the samples at 16000 Hz are ticks at 8000 Hz, and 80 ticks are 10 ms: with 320
    // samples since the reference, the position is 160 - 80 = 80 ticks past it.
    EXPECT_EQ(ts, uint32_t(ref.rtpTimestamp + ref.samplesSince / 2 - 80));
    // NTP time has 2^32 units a second. One sample is 2^32 / 16000 of them, which is 2^25 / 125,
    // and one millisecond is 2^32 / 1000 or 2^29 / 125. The reduced fractions keep the products
    // small and the rounding the same on each run.
    const uint64_t ntp = ref.ntpTime + (ref.samplesSince << 25) / 125 - (uint64_t(10) << 29) / 125;
    EXPECT_EQ(ntpHigh, uint32_t(ntp >> 32));
    EXPECT_EQ(ntpLow, uint32_t(ntp));
    ++seen->checked;
}

TEST(AudioDecoder, PulledAudioGoesThroughTheHookAndTellsThePlayoutPosition) {
    Rig r;
    HookSeen hook;
    PlayoutSeen playout{&r.dec};
    ASSERT_TRUE(r.dec.GetHookPoint()->Register(OnHook, &hook, 0));
    tsPlayoutCallback cb = {OnPlayout, &playout, reinterpret_cast<void*>(0x77), 10};
    r.dec.SetPlayoutCallback(&cb);
    voice_test::Encoder e = voice_test::MakeEncoder(CT_G711_ULAW);
    auto pcm = voice_test::Voiced(8000, 160 * 20);
    for (uint16_t i = 0; i < 20; ++i) {
        // The packet is made with zeros first and encoded into afterwards: its descriptor already
        // points at these bytes, so it sees the result.
        Pkt p(kA, CT_G711_ULAW, std::vector<uint8_t>(160), uint16_t(100 + i), 0);
        ASSERT_EQ(e->Encode(p.bytes.data(), pcm.data() + 160 * i, 320, 2), 160u);
        p.d.hasNtpTime = 1;
        // Seconds fill the upper half and i / 50 of a second the lower, which moves each packet on
        // by 20 ms; packet 5 is at 0.1 s.
        p.d.ntpTime = (uint64_t(3900000000u) << 32) + (uint64_t(i) << 32) / 50;
        ASSERT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
        r.Pull();
    }
    EXPECT_EQ(hook.calls, 20);
    EXPECT_EQ(hook.last.flags & 3, 2);
    EXPECT_EQ(hook.last.source, uint64_t(reinterpret_cast<uintptr_t>(kA)));
    EXPECT_EQ(hook.last.rate, 2u);
    EXPECT_EQ(hook.last.count, 160u);
    EXPECT_EQ(playout.calls, 20);
    // The first pulls may have no reference yet, so only more than half of the 20 calls have to
    // pass the full comparison.
    EXPECT_GT(playout.checked, 10);
    // Both records live on this stack and are destroyed before the Rig, so the decoder must let go
    // of them first. The extra pull then shows that neither is called any more.
    ASSERT_TRUE(r.dec.GetHookPoint()->Unregister(OnHook, &hook));
    r.dec.SetPlayoutCallback(nullptr);
    r.Pull();
    EXPECT_EQ(hook.calls, 20);
    EXPECT_EQ(playout.calls, 20);
    tsPartPlayout none{};
    EXPECT_EQ(r.dec.GetPartPlayout(kB, &none), DEC_NO_PART);
}

// A jitter-free stream pulled every 10 ms: its packets are played at the
// first pull at least the buffer's small margin after they arrive, not a
// 10 ms pull later, whatever the phase between arrivals and pulls. Packet 50
// alone is loud; the wait is from its arrival to the pull that plays it.
TEST(AudioDecoder, JitterFreeStreamIsPlayedAtTheFirstPullAfterEachArrival) {
    for (uint32_t before : {3u, 5u, 9u}) {  // ms from an arrival to the next pull
        SCOPED_TRACE(before);
        Rig r;
        r.clock.ms = 1000;
        constexpr uint16_t kLoud = 50;
        uint32_t loudArrival = 0, loudPlayed = 0;
        std::vector<int16_t> block(80);
        for (uint32_t t = 1000; t < 3000 && !loudPlayed; ++t) {
            r.clock.ms = t;
            // Arrivals come `before` ms ahead of every second pull. With 3, packet 0 arrives at
            // 1017 and the pull follows at 1020; the loud packet arrives at 2017 and should be
            // heard at 2020.
            if ((t + before) % 20 == 0) {
                const uint16_t seq = uint16_t((t + before - 1000) / 20 - 1);
                Pkt p(kA, CT_G711_ULAW, std::vector<uint8_t>(160, seq == kLoud ? 0x8F : 0xFF), seq, 0);
                ASSERT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
                if (seq == kLoud) loudArrival = t;
            }
            if (t % 10 == 0) {
                ASSERT_EQ(r.dec.GetSamples(kA, block.data(), 80, &r.rate), 80u);
                // 60 dB is an rms of 1000, which the quiet packets stay below. Time starts at
                // 1000, so 0 can stand for not yet seen in both variables.
                if (loudArrival && Db(block.data(), block.size()) > 60) loudPlayed = t;
            }
        }
        ASSERT_NE(loudPlayed, 0u);
        EXPECT_EQ(loudPlayed - loudArrival, before);
    }
}

// Keeps a copy of each status, as the reference is given only for the call.
struct Events : tiPartEventHandler {
    std::vector<std::pair<RTP_Handle, tsPartPendingStatus>> seen;
    void OnPartStatus(RTP_Handle source, const tsPartPendingStatus& status) override {
        seen.emplace_back(source, status);
    }
};

TEST(AudioDecoder, PartsWithAPendingStatusAreCollected) {
    Rig r;
    ASSERT_EQ(r.dec.AddPart(kB, nullptr, nullptr, 0), DEC_OK);
    Events ev;
    // Before a packet arrives neither part has anything to report; afterwards only kA does, though
    // kB exists as well.
    EXPECT_EQ(r.dec.CollectPartEvents(&ev), 0u);
    Pkt p(kA, CT_G711_ULAW, std::vector<uint8_t>(160, 0xff), 7, 0);
    p.d.ssrc = 0xabcdef;
    ASSERT_EQ(r.dec.OnPacket(&p.d), DEC_OK);
    EXPECT_EQ(r.dec.CollectPartEvents(&ev), 1u);
    ASSERT_EQ(ev.seen.size(), 1u);
    EXPECT_EQ(ev.seen[0].first, kA);
    EXPECT_EQ(ev.seen[0].second.ssrc, 0xabcdefu);
    EXPECT_EQ(ev.seen[0].second.firstSequence, 7);
    EXPECT_TRUE(ev.seen[0].second.flags & PENDING_ARRIVED);
    // The flags stay: the part reports again.
    EXPECT_EQ(r.dec.CollectPartEvents(nullptr), 1u);
}

// A file that cannot be opened gives no lines, so this can be called before the file exists and
// also shows that one was never written.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(AudioDecoder, TraceFileTakesEveryPartWithOneHeader) {
    TempFolder dir("dec_trace");
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/jb.csv";
    {
        tTraceFileManager manager(true);
        {
            Rig r;
            // Makes an ordinary file called "plain", so that a path using it as a folder cannot be
            // opened. The refusal must leave the decoder without a trace file.
            std::ofstream(dir.path() + "/plain").put('x');
            EXPECT_FALSE(r.dec.SetTraceFile(&manager, (dir.path() + "/plain/x.csv").c_str()));
            EXPECT_FALSE(r.dec.HasTraceFile());
            ASSERT_TRUE(r.dec.SetTraceFile(&manager, path.c_str()));
            // A second path is answered with true but changes nothing: the first file stays in
            // use, and other.csv is found empty at the end.
            EXPECT_TRUE(r.dec.SetTraceFile(&manager, (dir.path() + "/other.csv").c_str())) << "already open";
            ASSERT_EQ(r.dec.AddPart(kB, nullptr, nullptr, 0), DEC_OK);
            for (uint16_t i = 0; i < 3; ++i) {
                Pkt a(kA, CT_G711_ULAW, std::vector<uint8_t>(160, 0xff), uint16_t(1 + i), 0);
                Pkt b(kB, CT_G711_ULAW, std::vector<uint8_t>(160, 0xff), uint16_t(1 + i), 0);
                ASSERT_EQ(r.dec.OnPacket(&a.d), DEC_OK);
                ASSERT_EQ(r.dec.OnPacket(&b.d), DEC_OK);
            }
            EXPECT_TRUE(r.dec.SetTraceFile(nullptr, nullptr));
            EXPECT_FALSE(r.dec.HasTraceFile());
            // Arrives after the file was closed, so it must add no line; the total of 7 below
            // would be 8 otherwise.
            Pkt late(kA, CT_G711_ULAW, std::vector<uint8_t>(160, 0xff), 9, 0);
            ASSERT_EQ(r.dec.OnPacket(&late.d), DEC_OK);
        }
        // The writer thread writes the closed file out.
        for (int i = 0; i < 1000 && Lines(path).size() < 7; ++i) Thread_Sleep(10);
        manager.Stop();
    }
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 7u) << "a header and three arrivals of each part";
    EXPECT_EQ(lines[0].rfind("PID;Type;", 0), 0u);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("PID;", 0), 0u) << lines[i];
    EXPECT_TRUE(Lines(dir.path() + "/other.csv").empty());
}

}  // namespace

namespace {

// Has a name and an identity but makes no decoder, which is enough to see which class the registry
// returns.
class tNamedClass : public tiAudioDecoderClass {
 public:
    tiAudioDecoder* Create() const override { return nullptr; }
    const char* GetName() const override { return "named"; }
    uint32_t GetDefaultParams(tsAudioCodecParams*) const override { return 0; }
    bool HasLossConcealment() const override { return false; }
    uint32_t GetMaxFramesPerPacket() const override { return 1; }
};

// The registry starts as the codec table; a class added for a type that
// has one leaves the first, a built-in one comes back by type alone, and
// enumeration pages through the types in order.
TEST(DecoderRegistry, RegisterUnregisterEnumerateAndCreate) {
    tAudioCodecRegistry r;
    const tiAudioDecoderClass* alaw = AudioCodec_GetDecoderClass(uint32_t(CT_G711_ALAW));
    ASSERT_NE(alaw, nullptr);
    EXPECT_EQ(r.FindClass(CT_G711_ALAW), alaw);
    // With no room given, Enumerate answers the total; it is kept to compare with the pages below.
    const uint32_t all = r.Enumerate(nullptr, 0, 0);
    EXPECT_GT(all, 2u);
    tNamedClass named;
    struct Case {
        uint64_t type;
        const tiAudioDecoderClass* cls;
        bool answer;
        const tiAudioDecoderClass* after;
    };
    // The rows share one registry and depend on their order: 0x3FFFF must be refused with a null
    // class before the last row gives it one.
    const Case cases[] = {
        {0, &named, false, nullptr},                         // type 0 is no codec
        {CT_G711_ALAW, &named, true, alaw},                  // the first class stays
        {0x3FFFF, nullptr, false, nullptr},                  // no built-in class for it
        {0x3FFFF, &named, true, &named},                     // an outside codec
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.RegisterCodec(c.type, c.cls), c.answer) << std::hex << c.type;
        EXPECT_EQ(r.FindClass(c.type), c.after) << std::hex << c.type;
    }
    EXPECT_STREQ(r.GetName(0x3FFFF), "named");
    EXPECT_STREQ(r.GetName(0x3FFFE), "");
    EXPECT_EQ(r.Create(0x3FFFE), nullptr);
    // Built-in types can be removed as well. Registering again with a null class fetches the
    // built-in one by type, which works here and not for 0x3FFFF because the table knows this
    // type.
    EXPECT_TRUE(r.UnregisterCodec(CT_G711_ALAW));
    EXPECT_FALSE(r.UnregisterCodec(CT_G711_ALAW));
    EXPECT_EQ(r.FindClass(CT_G711_ALAW), nullptr);
    EXPECT_TRUE(r.RegisterCodec(CT_G711_ALAW, nullptr));
    EXPECT_EQ(r.FindClass(CT_G711_ALAW), alaw);
    tiAudioDecoder* d = r.Create(CT_G711_ALAW);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetClass(), alaw);
    // The caller owns what Create returns and gives it back through Release.
    d->Release();
    // Pages of two in ascending order add up to the whole list.
    std::vector<uint64_t> types;
    uint64_t page[2];
    // A page that is not full ends the loop. When the total is even, one more call returns 0 and
    // ends it, so no entry is missed or read twice.
    for (uint32_t skip = 0;; skip += 2) {
        const uint32_t n = r.Enumerate(page, 2, skip);
        types.insert(types.end(), page, page + n);
        if (n < 2) break;
    }
    // One more than at the start: 0x3FFFF was added, while the A-law type was removed and put
    // back.
    EXPECT_EQ(types.size(), size_t(all + 1));
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    // Skipping past the end gives nothing, and Clear then removes the built-in types along with
    // the added one.
    EXPECT_EQ(r.Enumerate(page, 2, all + 5), 0u);
    r.Clear();
    EXPECT_EQ(r.Enumerate(nullptr, 0, 0), 0u);
    EXPECT_EQ(r.FindClass(CT_G711_ALAW), nullptr);
}

}  // namespace
