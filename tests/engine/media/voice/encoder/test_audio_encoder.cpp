// The audio channel encoder, and whole links encoder -> decoder: grouping,
// markers and sequence numbers, packet FEC recovering a lost packet,
// telephone events in place of audio, silence descriptions during DTX.

#include "engine/media/voice/encoder/audio_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <random>
#include <set>
#include <vector>

#include "engine/base/system/system_layer.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/audio/resample/sample_rate_converter.h"
#include "engine/media/audio/timing/capture_clock.h"
#include "engine/media/audio/voice_processing/speech/speech_detector.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/decoder/audio_decoder.h"
#include "engine/media/voice/decoder/decoder_part.h"
#include "engine/media/voice/format/media_format.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/jitter/jb_fixture.h"
#include "tests/support/dtmf_event_sink.h"
#include "tests/support/temp_folder.h"

namespace {

// Feeds synthetic voiced PCM to an audio encoder and checks the packets that reach a recording
// sink. Where a whole link is built, the sink passes each packet straight on to a decoder, so one
// call to Process runs through Send into OnPacket, and GetSamples then plays the result. Encoder
// and decoder share a fake clock that the test moves by hand, usually 20 ms after a block. The
// codec is chosen before grouping, FEC and the timestamp reset, because the expected sizes and
// stamps rest on it. The NTP tests compare with the real clock instead. This handle names the same
// source at both ends, so packets find the decoder's part.
RTP_Handle const kSource = reinterpret_cast<RTP_Handle>(0x5);

struct Sent {
    RTP_PacketDesc d;
    std::vector<uint8_t> payload;
};

// Plays the session between the two ends: payload types from the codec
// types, copies kept, and chosen sequence numbers lost.
struct Wire : tiEncoderPacketSink {
    // While this is null, packets are recorded and go nowhere else.
    tAudioDecoder* decoder = nullptr;
    std::vector<Sent> sent;
    // Sequence numbers withheld from the decoder. They count for media packets only: an FEC packet
    // passes even if its number is listed.
    std::set<uint16_t> lose;
    void Send(const RTP_PacketDesc* p) override {
        Sent s;
        s.d = *p;
        s.payload.assign(p->payload, p->payload + p->payloadSize);
        s.d.payload = s.payload.data();
        // Only the payload bytes are copied, so the pointers to the encoder's other memory are
        // cleared rather than kept beyond the call.
        s.d.header = s.d.extData = s.d.paddingData = nullptr;
        uint8_t pt = MediaFormat_GetDefaultPayloadType(static_cast<uint32_t>(p->codecType));
        // 101 is also the payload type that the telephone event test gives to SetEventPayload;
        // both must agree for the decoder to take these packets as events.
        if (p->codecType == CT_DTMF) pt = 101;
        if (p->codecType == NRV_FEC) pt = 120;
        // An RTP payload type has seven bits, so a default of 128 or more is replaced by 127.
        s.d.payloadType = pt < 128 ? pt : 127;
        s.d.clockRate = 8000;
        sent.push_back(s);
        // The packet is already in sent at this point, so a lost one still counts as sent and only
        // the decoder misses it.
        if (decoder && !(lose.count(p->sequenceNumber) && !p->isFec)) {
            Sent& last = sent.back();
            // push_back copied the bytes into a new buffer, while the copied descriptor still
            // points into the local one. It is aimed at the stored bytes before the decoder reads
            // them.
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

// Mean power in dB relative to one squared sample unit; n must be above zero. A constant 1000
// gives 60 dB, and the small addend keeps the logarithm finite for pure silence, which comes out
// as -90 dB.
double Db(const int16_t* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return 10 * std::log10(e / double(n) + 1e-9);
}

// The clock and the wire are declared ahead of the decoder and the encoder, which take their
// addresses when constructed. This order also keeps them alive until both ends are destroyed.
struct Link {
    tFakeEngineClock clock;
    Wire wire;
    tAudioDecoder dec{&clock, nullptr};
    tAudioEncoder enc{&clock, nullptr, &wire, kSource};
    std::vector<int16_t> played;
    explicit Link(uint64_t ct) {
        wire.decoder = &dec;
        EXPECT_EQ(dec.AddPart(kSource, nullptr, nullptr, 0), DEC_OK);
        EXPECT_TRUE(enc.SetCurrCodec(ct));
        // After the flag come the first timestamp, 1000, and the first sequence number, 500. The
        // FEC test picks its lost number 506 from this start.
        enc.Reset(true, 1000, 500);
    }
    // 20 ms blocks of 8 kHz in, 20 ms out.
    void Run(const int16_t* pcm, size_t blocks) {
        std::vector<int16_t> out(160);
        for (size_t i = 0; i < blocks; ++i) {
            // Lengths given to Process are in bytes, so 320 stands for 160 samples. GetSamples
            // below counts in samples.
            enc.Process(pcm + 160 * i, 320);
            uint32_t rate = 0;
            dec.GetSamples(kSource, out.data(), 160, &rate);
            // Each input block adds one output block of the same length, so sample offsets into
            // played can be read as time: 1600 samples are 200 ms.
            played.insert(played.end(), out.begin(), out.end());
            // The clock moves only after both ends have handled the block, so they see the same
            // time for it; Poll then runs at the new time.
            clock.ms += 20;
            dec.Poll();
        }
    }
};

// A new encoder speaks QX-TR at 16 kHz from sequence number 0 and
// timestamp 0, its first packet marked, before anything is set.
TEST(AudioEncoder, StartsWithQxtrFromSequenceAndTimestampZero) {
    tFakeEngineClock clock;
    Wire wire;
    tAudioEncoder enc(&clock, nullptr, &wire, kSource);
    EXPECT_EQ(enc.CodecType(), uint64_t(CT_QXTR_V2_5));
    ASSERT_NE(enc.Encoder(), nullptr);
    EXPECT_EQ(enc.InputRate(), uint32_t(RATE_CODE_16000));
    EXPECT_EQ(enc.Grouping(), 1u);
    EXPECT_FALSE(enc.HasFec());
    EXPECT_FALSE(enc.Dtmf().IsRedundantEnabled());
    EXPECT_EQ(enc.GetTimestamp(), 0u);
    EXPECT_TRUE(enc.SetCurrCodec(CT_QXTR_V2_5));  // already current
    // GetPcmSize gives bytes. A frame of 640 bytes, for example, would be 320 samples at 16 kHz
    // and so 160 timestamp ticks below.
    const uint32_t block = enc.Encoder()->GetPcmSize(1);
    auto pcm = voice_test::Voiced(16000, block / 2 * 3);
    enc.Process(pcm.data(), block * 3);
    ASSERT_EQ(wire.sent.size(), 3u);
    const uint32_t ticks = block / 2 / 2;  // 16 kHz samples to 8 kHz ticks
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wire.sent[i].d.codecType, uint64_t(CT_QXTR_V2_5));
        EXPECT_EQ(wire.sent[i].d.sequenceNumber, i);
        EXPECT_EQ(wire.sent[i].d.rtpTimestamp, ticks * i);
        EXPECT_EQ(wire.sent[i].d.marker, i == 0 ? 1 : 0);
        EXPECT_GT(wire.sent[i].d.payloadSize, 0u);
    }
}

// One encoder goes through all the steps in turn, and later ones build on earlier ones: the packet
// sizes and stamps near the end need the G.711 codec and the grouping of 2 chosen before.
TEST(AudioEncoder, GroupingFecTypeAndPacketStamps) {
    tFakeEngineClock clock;
    Wire wire;
    tAudioEncoder enc(&clock, nullptr, &wire, kSource);
    // Type 0 is a valid choice meaning no codec: the call succeeds and leaves no encoder, whereas
    // the unknown type below is refused.
    ASSERT_TRUE(enc.SetCurrCodec(0));
    EXPECT_EQ(enc.Encoder(), nullptr);
    EXPECT_EQ(enc.SetGrouping(40), 12u);  // no encoder
    EXPECT_FALSE(enc.SetCurrCodec(0x3ffff));
    ASSERT_TRUE(enc.SetCurrCodec(CT_G711_ULAW));
    EXPECT_TRUE(enc.ExternalDtxNeeded());
    // A grouping of zero is raised to one, so a packet holds at least one frame.
    EXPECT_EQ(enc.SetGrouping(0), 1u);
    // The frame limit follows from the payload limit: 400 / 80 = 5. A later request for 40 frames
    // is lowered to that limit, not refused.
    const uint32_t limit = enc.SetMaxPayload(400);
    EXPECT_EQ(limit, 5u);  // 80-byte frames
    EXPECT_EQ(enc.SetGrouping(40), limit);
    EXPECT_EQ(enc.SetGrouping(2), 2u);
    struct FecCase {
        // n media packets are protected by m repair packets.
        uint32_t n, m;
        bool on;
    } const cases[] = {{4, 1, true}, {16, 1, false}, {4, 0, false}, {15, 8, true}, {0, 2, false}};
    // SetFECType returns true for all of these pairs, so its result doesn't tell whether FEC is
    // on; HasFec does. A zero in either place or 16 media packets leaves it off, while 15+8 is
    // still accepted.
    for (const FecCase& c : cases) {
        EXPECT_TRUE(enc.SetFECType(c.n, c.m, false)) << c.n << "+" << c.m;
        EXPECT_EQ(enc.HasFec(), c.on) << c.n << "+" << c.m;
    }
    // FEC must be off from here on, or repair packets would add to the exact packet counts below.
    enc.SetFECType(0, 0, false);
    enc.Reset(false, 8000, 77);
    auto pcm = voice_test::Voiced(8000, 160 * 3);
    enc.Process(pcm.data(), 100);  // less than a packet: nothing yet
    EXPECT_TRUE(wire.sent.empty());
    // The first call left 50 samples queued, so reading goes on at sample 50. These 860 bytes are
    // 430 samples, and 50 + 430 = 480 fills three packets of 160 with nothing left over.
    enc.Process(pcm.data() + 50, 3 * 320 - 100);
    ASSERT_EQ(wire.sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wire.sent[i].d.sequenceNumber, 77 + i);
        EXPECT_EQ(wire.sent[i].d.rtpTimestamp, 8000 + 160 * i);
        EXPECT_EQ(wire.sent[i].d.marker, i == 0 ? 1 : 0);
        EXPECT_EQ(wire.sent[i].d.payloadSize, 160u);
        EXPECT_EQ(wire.sent[i].d.source, kSource);
    }
    // The encoder reports the stamp of the next packet, not of the last one sent, which was 8320.
    EXPECT_EQ(enc.GetTimestamp(), 8000u + 480u);
    // Muted blocks send nothing; the next packet carries the marker.
    enc.SetMuted(true);
    // Muted input still moves the timestamp. The next packet is therefore stamped 8480 + 160 =
    // 8640, and the receiver sees the pause as a gap in time.
    enc.Process(pcm.data(), 320);
    enc.SetMuted(false);
    enc.Process(pcm.data(), 320);
    ASSERT_EQ(wire.sent.size(), 4u);
    EXPECT_EQ(wire.sent[3].d.marker, 1);
    EXPECT_EQ(wire.sent[3].d.rtpTimestamp, 8000u + 640u);
    // Unregistering the current codec leaves no encoder.
    EXPECT_TRUE(enc.UnregisterCodec(CT_G711_ULAW));
    EXPECT_EQ(enc.CodecType(), 0u);
    // Without an encoder the input is dropped quietly, so the packet count stays at four.
    enc.Process(pcm.data(), 320);
    EXPECT_EQ(wire.sent.size(), 4u);
}

TEST(AudioEncoder, FecRecoversALostPacketEndToEnd) {
    for (uint64_t ct : {uint64_t(CT_G711_ULAW), uint64_t(CT_G722_64)}) {
        Link l(ct);
        ASSERT_TRUE(l.enc.SetFECType(4, 1, false));
        // With two frames to a packet, each Process call in the loop below completes exactly one
        // media packet.
        ASSERT_EQ(l.enc.SetGrouping(2), 2u);  // 20 ms packets
        // The buffer waits long enough for a group's FEC packet.
        tsDecoderPartParams p{};
        p.size = sizeof(p);
        p.flags = PART_MIN_SIZE;
        // A group spans four packets of 20 ms, which is 80 ms. With a shorter wait, the lost
        // packet's turn to play could come before the repair packet that closes its group.
        p.minSize = 80;
        ASSERT_EQ(l.dec.SetPartParams(&p), DEC_OK);
        l.wire.lose = {506};
        // The PCM rate differs by codec: 20 ms are 320 samples for G.722 and 160 for G.711, so the
        // same loop covers both.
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
        // 24 media packets in groups of four give six repair packets.
        EXPECT_EQ(l.wire.Count(NRV_FEC), 6u);
        const tAudioJitterBuffer& jb = l.dec.FindPart(kSource)->JitterBuffer();
        // Together these two counters show that the rebuilt packet not only arrived but came in
        // time: one recovery was accepted and nothing had to be concealed.
        EXPECT_EQ(jb.Stats().recoveredAccepted, 1u) << std::hex << ct;
        EXPECT_EQ(jb.Stats().concealed, 0u) << std::hex << ct;
    }
}

TEST(AudioEncoder, TelephoneEventsReplaceAudioAndAreDetected) {
    Link l(CT_G711_ULAW);
    DtmfEventSink sink;
    l.dec.SetEventSink(&sink);
    l.enc.Dtmf().SetEventPayload(true, 101, 103);
    auto pcm = voice_test::Voiced(8000, 160 * 60);
    // Five blocks of audio go out first, so the events interrupt a stream that is already running.
    l.Run(pcm.data(), 5);
    // Lengths are in milliseconds. At 8 ticks each, 120 ms becomes a duration of 960 and the 80 ms
    // of the next event becomes 640.
    ASSERT_EQ(l.enc.Dtmf().Push(7, 120), tDtmfSender::kOk);
    ASSERT_EQ(l.enc.Dtmf().Push(11, 80), tDtmfSender::kOk);
    const size_t audioBefore = l.wire.Count(CT_G711_ULAW);
    // 40 blocks are 800 ms, well beyond the 200 ms of both events, which leaves time for audio to
    // return.
    l.Run(pcm.data() + 160 * 5, 40);
    ASSERT_EQ(sink.events.size(), 4u);
    EXPECT_EQ(sink.events[0], (DtmfEventSink::Event{7, tiRtpEventReceiverOwner::kStart}));
    EXPECT_EQ(sink.events[1], (DtmfEventSink::Event{7, tiRtpEventReceiverOwner::kEnd}));
    EXPECT_EQ(sink.events[2], (DtmfEventSink::Event{11, tiRtpEventReceiverOwner::kStart}));
    EXPECT_EQ(sink.events[3], (DtmfEventSink::Event{11, tiRtpEventReceiverOwner::kEnd}));
    // Durations of the end packets, in ticks; no audio between the events'
    // packets, and the first audio after them has the marker.
    std::vector<uint32_t> durations;
    size_t lastEvent = 0;
    for (size_t i = 0; i < l.wire.sent.size(); ++i) {
        const Sent& s = l.wire.sent[i];
        if (s.d.codecType != CT_DTMF) continue;
        lastEvent = i;
        // In a telephone event payload the top bit of the second byte marks the end of the event,
        // and the next two bytes hold the duration, high byte first. 960 arrives as 0x03 and 0xC0:
        // 768 + 192.
        if (s.payload[1] & 0x80) durations.push_back((uint32_t(s.payload[2]) << 8) | s.payload[3]);
    }
    // Each event's end is sent three times, so the first three durations belong to digit 7 and the
    // last three to event 11.
    ASSERT_EQ(durations.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(durations[i], i < 3 ? 960u : 640u) << i;
    size_t firstEvent = 0;
    while (l.wire.sent[firstEvent].d.codecType != CT_DTMF) ++firstEvent;
    for (size_t i = firstEvent; i < lastEvent; ++i) EXPECT_NE(l.wire.sent[i].d.codecType, CT_G711_ULAW) << i;
    // Checked first because the next lines index the packet after the last event.
    ASSERT_LT(lastEvent + 1, l.wire.sent.size());
    EXPECT_EQ(l.wire.sent[lastEvent + 1].d.codecType, CT_G711_ULAW);
    EXPECT_EQ(l.wire.sent[lastEvent + 1].d.marker, 1);
    EXPECT_GT(l.wire.Count(CT_G711_ULAW), audioBefore);
    // Sequence numbers run on without gaps across events and audio.
    for (size_t i = 1; i < l.wire.sent.size(); ++i) {
        const uint16_t a = l.wire.sent[i - 1].d.sequenceNumber, b = l.wire.sent[i].d.sequenceNumber;
        // The cast makes 65535 followed by 0 count as consecutive; without it the sum would be
        // 65536 and never match. Two neighbours with equal numbers pass as well.
        EXPECT_TRUE(b == uint16_t(a + 1) || b == a) << i;
    }
}

TEST(AudioEncoder, DtxSendsSilenceDescriptionsPlayedAtTheSentLevel) {
    for (double rms : {150.0, 400.0}) {
        Link l(CT_G711_ULAW);
        l.enc.SetDtx(true);
        auto speech = voice_test::Voiced(8000, 160 * 25);
        std::mt19937 random(4);
        // For noise with a mean of zero the standard deviation is the RMS level, so the played
        // level has a known target: about 43.5 dB for 150 and 52 dB for 400.
        std::normal_distribution<double> gauss(0, rms);
        std::vector<int16_t> noise(160 * 200);
        for (auto& s : noise) s = int16_t(std::lrint(gauss(random)));
        l.Run(speech.data(), 25);
        const size_t speechPackets = l.wire.Count(CT_G711_ULAW);
        // Speech must come through with DTX on: 25 blocks have to give at least 24 packets.
        EXPECT_GE(speechPackets, 24u);
        l.Run(noise.data(), 200);
        const size_t cn = l.wire.Count(CT_CN);
        EXPECT_GE(cn, 2u) << rms;
        // Far fewer packets than blocks while silent.
        EXPECT_LT(l.wire.Count(CT_G711_ULAW) - speechPackets + cn, 100u) << rms;
        // Only the last 100 of the 200 noise blocks are measured. The first two seconds, in which
        // the encoder leaves speech and the decoder changes to comfort noise, stay out of the
        // level.
        const size_t tail = 160 * 100;
        EXPECT_NEAR(Db(l.played.data() + l.played.size() - tail, tail), 20 * std::log10(rms), 3.0) << rms;
    }
}


// Clearing the record first makes unset fields zero. The size has to be filled in because the
// encoder refuses a record with the wrong one, and the flags select the fields that a call reads
// or writes.
tsEncoderParams Params(uint32_t flags) {
    tsEncoderParams p;
    std::memset(&p, 0, sizeof(p));
    p.size = sizeof(p);
    p.flags = flags;
    return p;
}

TEST(AudioEncoder, ParameterRecordSetsAndReportsTheFlaggedFields) {
    tFakeEngineClock clock;
    Wire wire, other;
    // Sink and source start as null, so the values read back later can only have come through
    // SetParams.
    tAudioEncoder enc(&clock, nullptr, nullptr, nullptr);
    ASSERT_TRUE(enc.SetCurrCodec(0));
    tsEncoderParams p = Params(ENC_GROUPING);
    p.size = 100;
    EXPECT_EQ(enc.SetParams(&p), ENC_BAD_ARGUMENT);
    EXPECT_EQ(enc.GetParams(&p), ENC_BAD_ARGUMENT);
    // No codec: the fields before the codec's own still apply.
    p = Params(ENC_SINK | ENC_SOURCE | ENC_MUTED);
    p.sink = &wire;
    p.source = kSource;
    p.muted = 1;
    // The refusal is not a rollback. The next record flags neither sink nor source, yet both read
    // back with the values given here.
    EXPECT_EQ(enc.SetParams(&p), ENC_BAD_ARGUMENT);
    // ENC_MUTED is flagged while p.muted keeps the zero from Params, so this call clears the mute
    // state.
    p = Params(ENC_CODEC | ENC_FEC | ENC_GROUPING | ENC_VOICE_MARKING | ENC_MUTED | ENC_DTX | ENC_NTP_CAPTURE |
               ENC_CODEC_PARAMS | ENC_INPUT_RATE);
    p.codecType = uint32_t(CT_AMR_NB);
    p.fecMedia = 4;
    p.fecRepair = 2;
    p.fecInterleaved = 1;
    p.grouping = 40;
    p.voiceMarking = 1;
    p.dtx = 1;
    p.ntpCapture = 1;
    // The nested record starts with its own size, 20 bytes, then the flag for the one value it
    // sets, bitrate index 3.
    p.codecParams = {20, PARAM_BITRATE, 3, 0, 0};
    p.inputRateCode = RATE_CODE_16000;
    ASSERT_EQ(enc.SetParams(&p), 0);
    // Sets the fifteen low flag bits, so one call reports all the fields checked below.
    tsEncoderParams got = Params(0x7FFF);
    ASSERT_EQ(enc.GetParams(&got), 0);
    EXPECT_EQ(got.codecType, uint32_t(CT_AMR_NB));
    EXPECT_EQ(got.fecMedia, 4);
    EXPECT_EQ(got.fecRepair, 2);
    EXPECT_EQ(got.fecInterleaved, 1);
    EXPECT_EQ(got.grouping, 12u) << "lowered to the codec's frame limit";
    EXPECT_EQ(got.voiceMarking, 1);
    EXPECT_EQ(got.muted, 0);
    EXPECT_EQ(got.dtx, 1);
    EXPECT_EQ(got.ntpCapture, 1);
    EXPECT_EQ(got.codecParams.size, 20u);
    EXPECT_EQ(got.codecParams.bitrateIndex, 3u);
    EXPECT_EQ(got.source, kSource);
    EXPECT_EQ(got.sink, &wire);
    EXPECT_EQ(got.inputRateCode, uint32_t(RATE_CODE_16000));
    EXPECT_EQ(got.encoder, enc.Encoder());
    // Only the flagged fields are written.
    got = Params(ENC_GROUPING);
    // A marker value: if the unflagged field were written, 12345 would be gone.
    got.codecType = 12345;
    enc.GetParams(&got);
    EXPECT_EQ(got.codecType, 12345u);
    // Bad values: FEC off, the input rate kept.
    p = Params(ENC_FEC | ENC_INPUT_RATE | ENC_SINK);
    // 16 media packets are one over the largest count accepted. As with SetFECType, the call
    // succeeds and turns off the 4+2 protection set before.
    p.fecMedia = 16;
    p.fecRepair = 1;
    p.inputRateCode = 12;
    p.sink = &other;
    ASSERT_EQ(enc.SetParams(&p), 0);
    got = Params(ENC_FEC | ENC_INPUT_RATE | ENC_SINK);
    enc.GetParams(&got);
    EXPECT_EQ(got.fecMedia, 0);
    EXPECT_EQ(got.fecRepair, 0);
    EXPECT_EQ(got.inputRateCode, uint32_t(RATE_CODE_16000));
    EXPECT_EQ(got.sink, &other);
    EXPECT_FALSE(enc.SetInputRate(0));
    // The control value of a codec that has one survives a rebuild.
    ASSERT_TRUE(enc.SetCurrCodec(CT_OPUS));
    p = Params(ENC_CONTROL);
    p.controlValue = 15;
    ASSERT_EQ(enc.SetParams(&p), 0);
    tsAudioCodecParams rate = {20, PARAM_BITRATE, 5, 0, 0};
    // New codec parameters make the encoder be built again, and the control value of 15 must be
    // carried over to it.
    ASSERT_TRUE(enc.SetCurrCodecParams(&rate));
    got = Params(ENC_CONTROL);
    enc.GetParams(&got);
    EXPECT_EQ(got.controlValue, 15u);
    ASSERT_TRUE(enc.SetCurrCodec(CT_G711_ULAW));
    got = Params(ENC_CONTROL);
    // 99 shows that GetParams writes a zero for a codec without a control value, rather than
    // leaving the field as it was.
    got.controlValue = 99;
    enc.GetParams(&got);
    EXPECT_EQ(got.controlValue, 0u) << "no control interface";
}

// Keeps copies of the records passed to the hook, so that the test can look at them after Process
// has returned.
struct HookLog {
    std::vector<_HX_tAudioDataHookParams> seen;
};
// userData is the log given to Register, which ties this plain function to one test's storage.
void OnEncoderHook(_HX_tAudioDataHookParams* p) { static_cast<HookLog*>(p->userData)->seen.push_back(*p); }

TEST(AudioEncoder, VoiceActivityMarksPacketsAndReachesTheHook) {
    InstallSpeechDetector();
    tFakeEngineClock clock;
    Wire wire;
    tAudioEncoder enc(&clock, nullptr, &wire, kSource);
    ASSERT_TRUE(enc.SetCurrCodec(CT_G711_ULAW));
    enc.SetGrouping(2);
    HookLog hook;
    ASSERT_TRUE(enc.GetHookPoint()->Register(OnEncoderHook, &hook, 0));
    // Unmarked: nothing on the packets, the hook sees plain blocks.
    auto speech = voice_test::Voiced(8000, 160 * 50, 9000);
    // 1600 samples make ten packets, and the hook runs once for each. The marked part below
    // continues at sample 1600, leaving 40 of the 50 speech blocks.
    enc.Process(speech.data(), 320 * 10);
    ASSERT_EQ(wire.sent.size(), 10u);
    for (const Sent& s : wire.sent) EXPECT_FALSE(AudioPacket_GetVoiceActivity(&s.d, nullptr));
    ASSERT_EQ(hook.seen.size(), 10u);
    EXPECT_EQ(hook.seen[0].hookId, 6);
    // Bit 4 is clear here, so no detection has been done for this block; the last check on the
    // hook expects it set.
    EXPECT_EQ(hook.seen[0].flags & 7, 2);
    EXPECT_EQ(hook.seen[0].rate, uint32_t(RATE_CODE_8000));
    EXPECT_EQ(hook.seen[0].count, 160u);
    EXPECT_EQ(hook.seen[0].source, uint64_t(reinterpret_cast<uintptr_t>(kSource)));
    // Marked: speech, then silence.
    enc.SetVoiceMarking(true);
    wire.sent.clear();
    enc.Process(speech.data() + 1600, 320 * 40);
    std::vector<int16_t> quiet(160 * 40, 0);
    enc.Process(quiet.data(), 320 * 40);
    ASSERT_EQ(wire.sent.size(), 80u);
    int speechMarked = 0, silenceMarked = 0;
    for (size_t i = 0; i < wire.sent.size(); ++i) {
        uint16_t word = 0;
        ASSERT_TRUE(AudioPacket_GetVoiceActivity(&wire.sent[i].d, &word));
        const uint8_t flags = word & 0xFF;
        // The high byte repeats the flags XORed with 0xAC, so one byte can be checked against the
        // other. Flags of 1 give 0xAD, and the whole word is 0xAD01.
        EXPECT_EQ(word >> 8, flags ^ 0xAC) << i;
        // The detector hangs over a while after speech ends.
        if ((flags & 7) != 0 && i < 40) ++speechMarked;
        // Packets 0 to 39 are speech and 40 to 79 silence. Those from 40 to 59 are not counted,
        // which allows the detector 400 ms to fall back.
        if ((flags & 7) != 0 && i >= 60) ++silenceMarked;
    }
    // A few of the 40 speech packets may go unmarked, but none of the last 20 silent ones may be
    // marked.
    EXPECT_GT(speechMarked, 30);
    EXPECT_EQ(silenceMarked, 0);
    const _HX_tAudioDataHookParams& last = hook.seen.back();
    EXPECT_EQ(last.flags & 4, 4) << "detection done for the hook";
    EXPECT_EQ(last.result, 0u);
    // The marks are for audio only: comfort noise carries none.
    EXPECT_TRUE(enc.GetHookPoint()->Unregister(OnEncoderHook, &hook));
}

// What the encoder still needs before its next packet, at its input rate:
// the capture side wakes the encode thread by it.
TEST(AudioEncoder, SamplesToNextFrameFollowTheQueuedInput) {
    tFakeEngineClock clock;
    Wire wire;
    tAudioEncoder enc(&clock, nullptr, &wire, kSource);
    ASSERT_TRUE(enc.SetCurrCodec(0));
    EXPECT_EQ(enc.SamplesToNextFrame(), 0u);  // no encoder
    ASSERT_TRUE(enc.SetCurrCodec(CT_G711_ULAW));
    EXPECT_EQ(enc.SetGrouping(2), 2u);  // 160 samples a packet
    auto pcm = voice_test::Voiced(8000, 800);
    // Each row gives the state after its input. At 8 kHz, 100 samples leave 60 missing, 60 more
    // complete a packet, and 230 complete another with 70 queued, so 90 are missing. At 16 kHz
    // those 70 are gone and a packet takes 320: after 60, 120 and 140 samples 260, 140 and again
    // 320 are missing.
    const struct {
        uint32_t inputRate, samples, missing;
        size_t sent;
    } steps[] = {{RATE_CODE_8000, 0, 160, 0},  {RATE_CODE_8000, 100, 60, 0},
                 {RATE_CODE_8000, 60, 160, 1}, {RATE_CODE_8000, 230, 90, 2},
                 // A new input rate starts the queue afresh; 16 kHz samples count twice.
                 {RATE_CODE_16000, 60, 260, 2}, {RATE_CODE_16000, 120, 140, 2}, {RATE_CODE_16000, 140, 320, 3}};
    for (const auto& s : steps) {
        // Called on every step, mostly with the rate already in use. That must not clear the
        // queue, or the 100 samples of the second row would be lost before the third.
        ASSERT_TRUE(enc.SetInputRate(s.inputRate));
        if (s.samples) enc.Process(pcm.data(), s.samples * 2);
        EXPECT_EQ(enc.SamplesToNextFrame(), s.missing) << s.samples << " at rate " << s.inputRate;
        EXPECT_EQ(wire.sent.size(), s.sent) << s.samples << " at rate " << s.inputRate;
    }
}

TEST(AudioEncoder, InputAtAnotherRateIsConvertedForTheEncoder) {
    Link link(CT_G711_ULAW);
    link.enc.SetGrouping(2);
    ASSERT_TRUE(link.enc.SetInputRate(RATE_CODE_16000));
    EXPECT_EQ(link.enc.InputRate(), uint32_t(RATE_CODE_16000));
    // One second at 16 kHz: fifty 20 ms packets at 8 kHz.
    std::vector<int16_t> wide = voice_test::Voiced(16000, 16000);
    // 640 bytes are 320 samples, 20 ms at 16 kHz, which become one 160-sample packet for the
    // encoder.
    for (size_t i = 0; i < 50; ++i) link.enc.Process(wide.data() + 320 * i, 640);
    const size_t n = link.wire.Count(CT_G711_ULAW);
    // The converter's delay can keep the end of the input back, so up to two packets may be
    // missing.
    EXPECT_GE(n, 48u);
    EXPECT_LE(n, 50u);
    // The decoded speech keeps its level.
    auto narrow = voice_test::Voiced(8000, 8000);
    Link direct(CT_G711_ULAW);
    direct.Run(narrow.data(), 50);
    std::vector<int16_t> out(160);
    // All the packets were queued before the first playout because the clock stood still during
    // encoding. Sixty playouts are enough to drain the fifty.
    for (int i = 0; i < 60; ++i) {
        uint32_t rate = 0;
        link.dec.GetSamples(kSource, out.data(), 160, &rate);
        link.played.insert(link.played.end(), out.begin(), out.end());
        link.clock.ms += 20;
    }
    // The first 200 ms are skipped on both links to leave out the start of playout, and the next
    // 600 ms are compared.
    const double a = Db(link.played.data() + 1600, 4800), b = Db(direct.played.data() + 1600, 4800);
    EXPECT_NEAR(a, b, 3.0);
    // A codec at the input rate needs no conversion.
    ASSERT_TRUE(link.enc.SetCurrCodec(CT_G722_64));
    // The input rate belongs to the encoder object and outlives the change of codec.
    EXPECT_EQ(link.enc.InputRate(), uint32_t(RATE_CODE_16000));
}

struct Observers : tiEncoderFecObserver, tiEncoderRateObserver {
    bool accept = true;
    int asked = 0, resets = 0;
    std::vector<uint32_t> captured;
    // Called for media packets only, never for a repair packet. The answer decides whether the
    // packet takes part in FEC.
    bool Accept(const RTP_PacketDesc* p) override {
        EXPECT_NE(p->codecType, NRV_FEC);
        ++asked;
        return accept;
    }
    void OnCaptured(uint32_t ms) override { captured.push_back(ms); }
    void Reset(uint32_t value) override {
        EXPECT_EQ(value, 0u);
        ++resets;
    }
};

TEST(AudioEncoder, ObserversVetoFecAndFollowTheCaptureTime) {
    for (bool accept : {true, false}) {
        tFakeEngineClock clock;
        clock.ms = 5000;
        Wire wire;
        // Declared before the encoder, whose constructor already calls Reset on it; that call is
        // the first of the two counted below.
        Observers o;
        o.accept = accept;
        tAudioEncoder enc(&clock, nullptr, &wire, kSource, &o, &o);
        ASSERT_TRUE(enc.SetCurrCodec(CT_G711_ULAW));
        enc.SetGrouping(2);
        ASSERT_TRUE(enc.SetFECType(2, 1, false));
        enc.Reset(true, 0, 0);
        EXPECT_EQ(o.resets, 2);  // construction's and this one
        auto pcm = voice_test::Voiced(8000, 160 * 8);
        for (int i = 0; i < 8; ++i) {
            enc.Process(pcm.data() + 160 * i, 320);
            clock.ms += 20;
        }
        EXPECT_EQ(o.asked, 8);
        // At 2+1, eight media packets give four repair packets. A veto removes them all, though
        // the observer is still asked for each of the eight.
        EXPECT_EQ(wire.Count(NRV_FEC), accept ? 4u : 0u);
        ASSERT_EQ(o.captured.size(), 8u);
        // The capture time after each input is the time it was taken.
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(o.captured[i], 5000u + 20 * i);
    }
}

TEST(AudioEncoder, NtpCaptureTimeOnRequest) {
    tFakeEngineClock clock;
    Wire wire;
    tAudioEncoder enc(&clock, nullptr, &wire, kSource);
    ASSERT_TRUE(enc.SetCurrCodec(CT_G711_ALAW));
    enc.SetGrouping(2);
    auto pcm = voice_test::Voiced(8000, 160 * 4);
    enc.Process(pcm.data(), 320);
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].d.hasNtpTime, 0);
    enc.SetNtpCapture(true);
    uint32_t before = 0, after = 0;
    Time_GetNTP(&before, nullptr);
    enc.Process(pcm.data(), 320);
    Time_GetNTP(&after, nullptr);
    ASSERT_EQ(wire.sent.size(), 2u);
    ASSERT_EQ(wire.sent[1].d.hasNtpTime, 1);
    const uint32_t sec = uint32_t(wire.sent[1].d.ntpTime >> 32);
    // Now less the packet's 20 ms.
    EXPECT_GE(sec + 1, before);
    EXPECT_LE(sec, after);
}

// Wall-clock microseconds of a 32.32 NTP time.
int64_t NtpMicros(uint64_t ntp) {
    // 2208988800 seconds separate the NTP epoch of 1900 from the Unix epoch of 1970. The low word
    // is a binary fraction of a second: 0x80000000 gives 500000 microseconds. The product stays
    // below 2^52, so it fits in 64 bits.
    return (int64_t(ntp >> 32) - 2208988800ll) * 1000000 + int64_t(((ntp & 0xFFFFFFFFu) * 1000000) >> 32);
}

// A G.711 A-law encoder stamping NTP capture times, 20 ms packets.
struct NtpEncoder {
    NtpEncoder() : enc(&clock, nullptr, &wire, kSource) {
        EXPECT_TRUE(enc.SetCurrCodec(CT_G711_ALAW));
        enc.SetGrouping(2);
        enc.SetNtpCapture(true);
    }
    // Members are built in the order of declaration, so the clock and the wire must stand before
    // the encoder that takes their addresses.
    tFakeEngineClock clock;
    Wire wire;
    tAudioEncoder enc;
};

// A packet's NTP time is the capture time of its first sample: input
// handed over late queues several packets, each as old as the samples
// queued behind its start (the newest taken as captured now).
TEST(AudioEncoder, NtpCaptureTimeOfQueuedPacketsIsTheirFirstSamplesCapture) {
    struct Case {
        uint32_t inputMs;
        std::vector<uint32_t> agesMs;  // of each packet's first sample
    };
    // With 50 ms queued, two packets start 50 and 30 ms back, and the last 10 ms wait for more
    // input without sending anything.
    const Case cases[] = {{60, {60, 40, 20}}, {50, {50, 30}}, {20, {20}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputMs);
        // A fresh encoder for each case, so that samples left over from the 50 ms case don't shift
        // the next one.
        NtpEncoder e;
        tAudioEncoder& enc = e.enc;
        Wire& wire = e.wire;
        auto pcm = voice_test::Voiced(8000, 8 * c.inputMs);
        uint64_t before = 0, after = 0;
        // The encoder reads the clock itself at some moment between these two readings, so a
        // packet's time can only be checked against a range: both readings less its age, with 1
        // microsecond allowed for rounding.
        Time_GetMicrosecond(&before);
        enc.Process(pcm.data(), 16 * c.inputMs);
        Time_GetMicrosecond(&after);
        ASSERT_EQ(wire.sent.size(), c.agesMs.size());
        // A timestamp tick at 8 kHz lasts 125 microseconds, so 160 ticks between two packets must
        // match 20000 microseconds of NTP time.
        for (size_t i = 0; i < c.agesMs.size(); ++i) {
            ASSERT_EQ(wire.sent[i].d.hasNtpTime, 1);
            const int64_t at = NtpMicros(wire.sent[i].d.ntpTime), age = int64_t(c.agesMs[i]) * 1000;
            EXPECT_GE(at, int64_t(before) - age - 1);
            EXPECT_LE(at, int64_t(after) - age + 1);
            // NTP and RTP time advance together, as a sender report pairs them.
            if (i > 0)
                EXPECT_NEAR(double(at - NtpMicros(wire.sent[i - 1].d.ntpTime)),
                            double(wire.sent[i].d.rtpTimestamp - wire.sent[i - 1].d.rtpTimestamp) * 125.0, 2.0);
        }
    }
}

// Input handed with its capture time: each packet's NTP time is the
// capture time of its first sample, however late the blocks come, however
// many wait, and behind the rate conversion's delay.
TEST(AudioEncoder, NtpTimeOfAPacketIsTheCaptureTimeOfItsFirstSample) {
    struct Case {
        const char* label;
        uint32_t inputRate;        // rate code of the input
        uint32_t blockMs, blocks;  // handed per Process call
        uint32_t converterUs;      // the input converter's delay
    };
    // Blocks of 10 ms need two calls to fill a packet, while 30 and 50 ms leave a partial packet
    // queued, so packets often start in the middle of a block.
    const Case cases[] = {
        {"8 kHz, 10 ms blocks", RATE_CODE_8000, 10, 1, 0},
        {"8 kHz, 30 ms at once", RATE_CODE_8000, 30, 1, 0},
        {"16 kHz, 10 ms blocks", RATE_CODE_16000, 10, 1, SampleRateConverter_DelayUs(16000, 8000)},
        {"16 kHz, 50 ms at once", RATE_CODE_16000, 50, 1, SampleRateConverter_DelayUs(16000, 8000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NtpEncoder e;
        tAudioEncoder& enc = e.enc;
        Wire& wire = e.wire;
        ASSERT_TRUE(enc.SetInputRate(c.inputRate));
        const uint32_t hz = c.inputRate == RATE_CODE_16000 ? 16000 : 8000;
        const uint32_t perCall = hz / 1000 * c.blockMs;
        auto pcm = voice_test::Voiced(hz, perCall * 12);
        // Captured a second before it reaches the encoder; the first sample's
        // wall time then is the reference.
        uint64_t wall = 0;
        Time_GetMicrosecond(&wall);
        // Capture times are handed over on the monotonic clock but packets carry wall time.
        // Reading both clocks back to back gives the same moment on each, which the encoder's
        // conversion is measured against.
        const uint64_t mono = CaptureClock_NowUs();
        const int64_t firstWall = int64_t(wall) - 1000000, firstMono = int64_t(mono) - 1000000;
        // Call k is stamped with the time of its first sample: for 10 ms at 8 kHz, k * 80 *
        // 1000000 / 8000 = k * 10000 microseconds. The 64-bit cast matters, as 11 calls of 800
        // samples already give 8.8e9 before the division.
        for (uint32_t k = 0; k < 12; ++k)
            enc.Process(pcm.data() + k * perCall, perCall * 2,
                        uint64_t(firstMono + int64_t(k) * perCall * 1000000 / hz));
        // Twelve calls of 50 ms are 600 ms or 30 packets. One fewer is allowed because the
        // converter may hold back the end.
        ASSERT_GE(wire.sent.size(), 12u * c.blockMs / 20 - 1);
        for (size_t i = 0; i < wire.sent.size(); ++i) {
            ASSERT_EQ(wire.sent[i].d.hasNtpTime, 1);
            // Packet i starts 20 ms after the one before; the converter's
            // output is that much behind its input.
            const int64_t want = firstWall + int64_t(i) * 20000 - int64_t(c.converterUs);
            // The two clocks are read apart; the converter ends a block
            // within one sample.
            EXPECT_NEAR(double(NtpMicros(wire.sent[i].d.ntpTime)), double(want), 300.0) << "packet " << i;
        }
    }
}

TEST(AudioEncoder, TraceHasAHeaderAndALinePerPacket) {
    TempFolder dir("enc_trace");
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/enc.csv";
    {
        tTraceFileManager manager(true);
        {
            tFakeEngineClock clock;
            // Processing 60 ms at 777 gives packets that began 60 and 40 ms earlier, so the lines
            // checked below start with 717 and 737.
            clock.ms = 777;
            Wire wire;
            tAudioEncoder enc(&clock, nullptr, &wire, kSource);
            ASSERT_TRUE(enc.SetCurrCodec(CT_G711_ULAW));
            enc.SetGrouping(2);
            enc.Reset(false, 160, 9);
            ASSERT_TRUE(enc.SetTraceFile(&manager, path.c_str()));
            EXPECT_FALSE(enc.SetTraceFile(&manager, path.c_str())) << "one open already";
            auto pcm = voice_test::Voiced(8000, 160 * 3);
            enc.Process(pcm.data(), 3 * 320);
            // A null manager ends the trace. The packet after it must leave no line, which keeps
            // the total at a header and three packets.
            EXPECT_TRUE(enc.SetTraceFile(nullptr, nullptr));
            enc.Process(pcm.data(), 320);
        }
        // The lines reach the file some time after Process returns, so the test looks for four of
        // them every 10 ms, for about ten seconds at most.
        for (int i = 0; i < 1000; ++i) {
            std::ifstream in(path);
            if (std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n') >= 4) break;
            Thread_Sleep(10);
        }
        manager.Stop();
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "T;ID;CT;M;SN;TS;Size");
    char id[32];
    // The text that %p produces differs between platforms, so the expected ID is formatted the
    // same way rather than written out.
    snprintf(id, sizeof(id), "%p", static_cast<void*>(kSource));
    // After the codec type in decimal come the marker as an asterisk, sequence number 9, timestamp
    // 160 and a payload of 160 bytes. An unmarked packet has a blank in place of the asterisk.
    EXPECT_EQ(lines[1], std::string("717;") + id + ";196611;*;9;160;160");
    EXPECT_EQ(lines[2], std::string("737;") + id + ";196611; ;10;320;160");
}

}  // namespace
