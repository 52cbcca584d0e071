// The receive part: decoder switches on the codec type, concealment (the
// codec's, G.711 concealment, none), comfort noise and refused input.

#include "engine/media/voice/receive/receive_part.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/comfort/comfort_noise.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/jitter/jb_fixture.h"

namespace {

using voice_test::Encoder;
using voice_test::MakeEncoder;

constexpr uint64_t kFakeType = 0x30200, kFakeDtxType = 0x30201;

// d.payload points into bytes, so a Pkt has to stay alive while its descriptor is in use, and a
// copied Pkt would still point at the first one's buffer.
struct Pkt {
    RTP_PacketDesc d;
    std::vector<uint8_t> bytes;
    Pkt(uint64_t ct, std::vector<uint8_t> payload, uint16_t seq = 0, uint8_t pt = 0, bool marker = false)
        : bytes(std::move(payload)) {
        std::memset(&d, 0, sizeof(d));
        d.codecType = ct;
        d.payloadType = pt;
        d.sequenceNumber = seq;
        d.marker = marker;
        d.payload = bytes.data();
        d.payloadSize = static_cast<uint32_t>(bytes.size());
    }
};

// An 8 kHz L16 decoder without concealment whose frame length is set per class.
uint32_t const kFakeRates[] = {128000};
const tsAudioCodecInfo kInfoPlain = {"fake", 1, kFakeRates, {20, 3, 0, 3, 0}, 0, 1, {}};
// Differs from kInfoPlain by its name and OPT_DTX, the flag that makes the receive part leave
// silence to the codec instead of asking for comfort noise.
const tsAudioCodecInfo kInfoDtx = {"fake-dtx", 1, kFakeRates, {20, 3, 0, 3, OPT_DTX}, 0, 1, {}};

// The payload is the PCM itself, so a test knows exactly which samples come out. Samples are
// counted per frame here, while Decode and GetPcmSize answer bytes: 160 samples are 320.
class FakeDecoder : public tAudioDecoderBase {
public:
    FakeDecoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info, uint32_t samples)
        : tAudioDecoderBase(cls, info, RATE_CODE_8000, 1), samples_(samples) {}
    uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool) override {
        if (!payload || !length) return Drop(DROP_EMPTY);
        // Output is never longer than the input, so comparing the payload's bytes with the
        // capacity in bytes is enough to keep the copy inside pcm.
        if (length > capacity) return Drop(DROP_OVERLONG);
        // Clearing the lowest bit drops an odd last byte, so a payload of 201 bytes gives 200,
        // which is 100 whole samples.
        std::memcpy(pcm, payload, length & ~1u);
        return length & ~1u;
    }
    uint32_t GetPcmSize(uint32_t frames) const override { return samples_ * 2 * frames; }

private:
    uint32_t samples_;
};

class FakeClass : public tAudioDecoderClassBase {
public:
    FakeClass(const tsAudioCodecInfo* info, uint32_t samples) : tAudioDecoderClassBase(info, false), samples_(samples) {}
    tiAudioDecoder* Create() const override { return new FakeDecoder(this, Info(), samples_); }

private:
    uint32_t samples_;
};

// The codec table, plus fake codecs.
struct Factory : tiDecoderFactory {
    // Searched before the codec table, so an entry here wins over a real codec. The pointers are
    // not owned: a test declares its FakeClass before the Rig, so that the class is destroyed
    // after the part that uses it.
    std::map<uint64_t, const tiAudioDecoderClass*> extra;
    const tiAudioDecoderClass* FindClass(uint64_t t) override {
        auto it = extra.find(t);
        return it != extra.end() ? it->second : tCodecTableDecoderFactory::Instance()->FindClass(t);
    }
    const char* GetName(uint64_t t) override {
        const tiAudioDecoderClass* c = FindClass(t);
        return c ? c->GetName() : "";
    }
};

struct Stats : tiArrivalStatsSink {
    std::vector<std::string> codecs;
    void OnCodec(uint32_t, const char* name) override { codecs.push_back(name); }
};

std::vector<uint8_t> Encode(tiAudioEncoder* e, const int16_t* pcm, uint32_t samples) {
    std::vector<uint8_t> out(4000);
    const uint32_t frameBytes = e->GetPcmSize(1);
    // The encoder takes bytes and a count of frames. The samples should be a whole number of the
    // codec's frames, since the division drops a remainder; with frames of 160 bytes, 160 samples
    // make two.
    const uint32_t n = e->Encode(out.data(), pcm, samples * 2, samples * 2 / frameBytes);
    out.resize(n);
    return out;
}

std::vector<uint8_t> Bytes(const int16_t* pcm, uint32_t samples) {
    std::vector<uint8_t> b(samples * 2);
    std::memcpy(b.data(), pcm, b.size());
    return b;
}

// Mean power in decibels relative to a sample value of 1, so an RMS of 100 reads 40 dB. The small
// term keeps the logarithm finite: pure silence reads -90.
double Db(const int16_t* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return 10 * std::log10(e / double(n) + 1e-9);
}

std::vector<int16_t> Noise(size_t n, double rms, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0, rms);
    std::vector<int16_t> out(n);
    // Clipped before the conversion, because a rare large draw would not fit into 16 bits.
    for (auto& s : out) s = int16_t(std::lrint(std::max(-32000.0, std::min(32000.0, gauss(random)))));
    return out;
}

// The part is given the addresses of factory and stats, so both stand before it: members are built
// in this order and destroyed in reverse.
struct Rig {
    Factory factory;
    Stats stats;
    tReceivePart part{7, nullptr, &factory, &stats, 0};
    std::vector<int16_t> out = std::vector<int16_t>(tiJitterReceivePart::kMaxSamples);
    // Set by the part at a decode: 0 for a packet's own sound, 1 for concealment, 2 for comfort
    // noise. It starts at -1, which is none of these.
    int kind = -1;
    uint32_t Decode(const Pkt* p) { return part.Decode(p ? &p->d : nullptr, out.data(), 0, &kind); }
};

TEST(ReceivePart, SwitchesDecodersOnTheCodecTypeAndTellsTheStatistics) {
    Rig r;
    EXPECT_FALSE(r.part.HasDecoder());
    // Without a decoder the part still answers usable defaults: rate code 4, the one G.722 gives
    // below for 16 kHz, one frame per packet, and 255 as the payload type.
    EXPECT_EQ(r.part.GetSampleRateCode(), 4u);
    EXPECT_EQ(r.part.FramesPerPacket(), 1u);
    EXPECT_EQ(r.part.PayloadType(), 255);

    Encoder ulaw = MakeEncoder(CT_G711_ULAW), g722 = MakeEncoder(CT_G722_64);
    ASSERT_TRUE(ulaw && g722);
    auto nb = voice_test::Voiced(8000, 160), wb = voice_test::Voiced(16000, 320);
    Pkt a(CT_G711_ULAW, Encode(ulaw.get(), nb.data(), 160), 1, 0);
    EXPECT_EQ(r.Decode(&a), 320u);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.part.GetSampleRateCode(), 2u);
    EXPECT_EQ(r.part.FrameTicks(), 160u);
    EXPECT_EQ(r.part.FramesPerPacket(), 2u);  // two 10 ms frames
    EXPECT_TRUE(r.part.UsesG711Plc());

    Pkt b(CT_G722_64, Encode(g722.get(), wb.data(), 320), 2, 9);
    EXPECT_EQ(r.Decode(&b), 640u);
    EXPECT_EQ(r.part.CodecType(), CT_G722_64);
    EXPECT_EQ(r.part.PayloadType(), 9);
    EXPECT_EQ(r.part.GetSampleRateCode(), 4u);
    // Ticks count media time at 8 kHz and not samples: the 320 samples decoded here are 20 ms,
    // which is 160 ticks, the same as for the G.711 packet.
    EXPECT_EQ(r.part.FrameTicks(), 160u);
    // A second G.722 packet keeps the decoder.
    EXPECT_EQ(r.Decode(&b), 640u);
    // Three packets were decoded but two codecs reported, since the sink hears of a switch and not
    // of each packet.
    ASSERT_EQ(r.stats.codecs.size(), 2u);
    EXPECT_STREQ(r.part.CodecName(), r.stats.codecs[1].c_str());
    EXPECT_NE(r.stats.codecs[0], r.stats.codecs[1]);

    // Types that are not audio leave the decoder alone; unknown audio drops it.
    Pkt video(CT_VIDEO_VP8, {1, 2, 3}, 3, 96), wide(0x100030003ull, {1, 2}, 3, 96);
    r.Decode(&video);
    r.Decode(&wide);
    EXPECT_EQ(r.part.CodecType(), CT_G722_64);
    Pkt unknown(0x3ffff, std::vector<uint8_t>(160, 0x55), 4, 100);
    EXPECT_EQ(r.Decode(&unknown), 0u);
    EXPECT_FALSE(r.part.HasDecoder());
    // With the decoder gone there is no frame length to conceal, so a loss answers 0 bytes, and
    // concealment cannot be switched on either.
    EXPECT_EQ(r.Decode(nullptr), 0u);
    EXPECT_FALSE(r.part.SetPlcEnabled(true));
    EXPECT_EQ(r.Decode(&a), 320u);  // and a known type brings one back
    EXPECT_TRUE(r.part.HasDecoder());
}

TEST(ReceivePart, RefusedPayloadsAnswerNothingAndAreCounted) {
    Rig r;
    Pkt good(CT_G711_ALAW, std::vector<uint8_t>(160, 0xd5));
    ASSERT_EQ(r.Decode(&good), 320u);
    // G.711 makes one sample of each byte, so this payload is one sample more than the output can
    // hold.
    Pkt empty(CT_G711_ALAW, {}), overlong(CT_G711_ALAW, std::vector<uint8_t>(tiJitterReceivePart::kMaxSamples + 1, 0xd5));
    EXPECT_EQ(r.Decode(&empty), 0u);
    EXPECT_EQ(r.Decode(&overlong), 0u);
    EXPECT_EQ(r.part.DecoderDrops(), 2u);
    // Truncated and malformed Opus and AMR payloads.
    for (uint64_t ct : {uint64_t(CT_OPUS), uint64_t(CT_AMR_NB), uint64_t(CT_AMR_WB), uint64_t(CT_SPEEX_NB)}) {
        Rig q;
        Pkt bad(ct, {0xff, 0xff, 0xff});
        // Whether a codec refuses these bytes or makes sound of them is left open; what has to
        // hold is that the answer stays within the output buffer.
        EXPECT_LE(q.Decode(&bad), uint32_t(tiJitterReceivePart::kMaxBytes)) << std::hex << ct;
    }
}

TEST(ReceivePart, ConcealmentBlockSizeFollowsTheFrame) {
    // The expected blocks fit this order of choice: 480 if it divides the frame, else 320, else
    // 160. A frame of 960 is divisible by both 480 and 320 and gets 480; 800 is divisible by
    // neither and gets 160, and so does 80, which is shorter than the block.
    struct Case {
        uint32_t frameSamples, block;
    } const cases[] = {{960, 480}, {640, 320}, {800, 160}, {160, 160}, {80, 160}, {240, 160}};
    for (const Case& c : cases) {
        FakeClass cls(&kInfoPlain, c.frameSamples);
        Rig r;
        r.factory.extra[kFakeType] = &cls;
        std::vector<int16_t> pcm(c.frameSamples);
        for (uint32_t i = 0; i < c.frameSamples; ++i) pcm[i] = int16_t(6000 * std::sin(2 * M_PI * 200 * i / 8000.0));
        Pkt p(kFakeType, Bytes(pcm.data(), c.frameSamples));
        ASSERT_EQ(r.Decode(&p), c.frameSamples * 2);
        EXPECT_EQ(r.part.PlcBlockSize(), c.block) << c.frameSamples;
        // A concealed packet is as long as the last one and carries on the sound.
        ASSERT_EQ(r.Decode(nullptr), c.frameSamples * 2) << c.frameSamples;
        EXPECT_EQ(r.kind, 1);
        // A sine with an amplitude of 6000 lies near 72.5 dB, so the bound allows the concealment
        // to fade by some 22 dB but not to fall silent.
        EXPECT_GT(Db(r.out.data(), c.frameSamples), 50.0) << c.frameSamples;
        // With concealment off the frame is silent.
        EXPECT_TRUE(r.part.SetPlcEnabled(false));
        // The length stays that of the last packet, so playout keeps its timing although there is
        // nothing to hear.
        ASSERT_EQ(r.Decode(nullptr), c.frameSamples * 2);
        for (uint32_t i = 0; i < c.frameSamples; ++i) ASSERT_EQ(r.out[i], 0) << c.frameSamples;
    }
    // A frame that is no multiple of 10 ms is not concealed.
    FakeClass odd(&kInfoPlain, 100);
    Rig r;
    r.factory.extra[kFakeType] = &odd;
    Pkt p(kFakeType, std::vector<uint8_t>(200, 1));
    ASSERT_EQ(r.Decode(&p), 200u);
    // 100 samples at 8 kHz are 12.5 ms. The loss answers 0 bytes here, unlike concealment that is
    // switched off, which answers a full frame of zeros.
    EXPECT_EQ(r.Decode(nullptr), 0u);
}

TEST(ReceivePart, OpusConcealedFramesAreSilentAfterTheSwitch) {
    Rig r;
    Encoder opus = MakeEncoder(CT_OPUS);
    ASSERT_TRUE(opus);
    auto pcm = voice_test::Voiced(48000, 960 * 5);
    for (int i = 0; i < 5; ++i) {
        Pkt p(CT_OPUS, Encode(opus.get(), pcm.data() + 960 * i, 960), uint16_t(i), 111);
        ASSERT_EQ(r.Decode(&p), 1920u);
    }
    // Nothing in this test has turned concealment off: decoding Opus leaves it off, and the G.711
    // concealment is not used in its place.
    EXPECT_FALSE(r.part.PlcEnabled());
    EXPECT_FALSE(r.part.UsesG711Plc());
    // The loss still takes up a whole packet, 960 samples or 20 ms at 48 kHz, and is reported as
    // concealed even though its samples are zero.
    ASSERT_EQ(r.Decode(nullptr), 1920u);
    EXPECT_EQ(r.kind, 1);
    for (int i = 0; i < 960; ++i) ASSERT_EQ(r.out[i], 0);
    // Turned back on, the codec's own concealment is heard.
    EXPECT_TRUE(r.part.SetPlcEnabled(true));
    ASSERT_EQ(r.Decode(nullptr), 1920u);
    EXPECT_GT(Db(r.out.data(), 960), 30.0);
}

// Silence descriptions of noise at a level, as the sender makes them.
tsSilenceDescription Describe(double rms) {
    tSidGenerator sid;
    sid.Init();
    auto speech = voice_test::Voiced(8000, 4000), noise = Noise(8000 * 4, rms, 3);
    sid.Process(speech.data(), uint32_t(speech.size()));
    tsSilenceDescription d{}, last{};
    // Half a second of speech has gone in first, then come four seconds of noise in 200 blocks of
    // 20 ms. Keeping the last description taken gives the estimate time to settle on the noise; if
    // none was taken the result has length 0.
    for (size_t at = 0; at + 160 <= noise.size(); at += 160) {
        sid.Process(noise.data() + at, 160);
        if (sid.TakeSid(&d)) last = d;
    }
    return last;
}

TEST(ReceivePart, ComfortNoiseReplacesConcealmentAtTheSentLevel) {
    for (double rms : {100.0, 400.0}) {
        Rig r;
        tsSilenceDescription sid = Describe(rms);
        // One byte means a level without spectral coefficients.
        ASSERT_EQ(sid.length, 1u);
        auto speech = voice_test::Voiced(8000, 160);
        Encoder ulaw = MakeEncoder(CT_G711_ULAW);
        Pkt a(CT_G711_ULAW, Encode(ulaw.get(), speech.data(), 160));
        ASSERT_EQ(r.Decode(&a), 320u);
        EXPECT_TRUE(r.part.ExternalCngNeeded());
        Pkt cn(CT_CN, std::vector<uint8_t>(sid.bytes, sid.bytes + sid.length), 0, 13);
        // The description itself plays as a concealed frame.
        EXPECT_EQ(r.Decode(&cn), 320u);
        EXPECT_EQ(r.kind, 1);
        EXPECT_TRUE(r.part.ComfortNoiseActive());
        // A description arrives under its own codec type but must not count as a switch, or the
        // speech decoder would be lost at each pause.
        EXPECT_EQ(r.part.CodecType(), CT_G711_ULAW);
        std::vector<int> kinds;
        std::vector<int16_t> played;
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(r.Decode(nullptr), 320u);
            kinds.push_back(r.kind);
            // The first ten frames, 200 ms, hold the concealment and the change to noise, so the
            // level is measured over the 40 frames after them.
            if (i >= 10) played.insert(played.end(), r.out.begin(), r.out.begin() + 160);
        }
        // The description's frame and two more are concealment, then noise.
        EXPECT_EQ(kinds[0], 1);
        EXPECT_EQ(kinds[1], 1);
        for (size_t i = 2; i < kinds.size(); ++i) ASSERT_EQ(kinds[i], 2) << i;
        // The generated noise should come back at the level it was described from: 40 dB for an
        // RMS of 100 and about 52 dB for 400.
        EXPECT_NEAR(Db(played.data(), played.size()), 20 * std::log10(rms), 3.0) << rms;
        // Speech again is played as it is.
        ASSERT_EQ(r.Decode(&a), 320u);
        EXPECT_EQ(r.kind, 0);
    }
}

TEST(ReceivePart, ConcealmentIsKeptTwoSecondsAfterTheLastDescription) {
    Rig r;
    tsSilenceDescription sid = Describe(200);
    Pkt a(CT_G711_ALAW, std::vector<uint8_t>(160, 0xd5));
    Pkt cn(CT_CN, std::vector<uint8_t>(sid.bytes, sid.bytes + sid.length));
    r.Decode(&a);
    r.Decode(&cn);
    int last = -1;
    for (int i = 0; i < 110; ++i) {  // 2.2 s
        r.Decode(nullptr);
        last = r.kind;
    }
    // No new description came for 110 frames of 20 ms, so the noise has run out and the part is
    // back to concealment, kind 1 instead of 2.
    EXPECT_EQ(last, 1);
    // Switching comfort noise off frees the generator: concealment only.
    EXPECT_TRUE(r.part.SetCNState(false));
    r.Decode(&cn);
    EXPECT_FALSE(r.part.ComfortNoiseActive());
}

TEST(ReceivePart, SilenceDescriptionsAreCheckedBeforeTheGenerator) {
    Rig r;
    Pkt a(CT_G711_ALAW, std::vector<uint8_t>(160, 0xd5));
    ASSERT_EQ(r.Decode(&a), 320u);
    // One description lacks even the level byte. The other has a level of 200, beyond the 0 to 127
    // that the comfort noise payload allows. Both are counted as bad and neither starts the
    // generator.
    Pkt empty(CT_CN, {}), badLevel(CT_CN, {200});
    r.Decode(&empty);
    r.Decode(&badLevel);
    EXPECT_EQ(r.part.BadSilenceDescriptions(), 2u);
    EXPECT_FALSE(r.part.ComfortNoiseActive());
    // A level with arbitrary spectral bytes plays as noise of that level.
    std::vector<uint8_t> coefficients = {60};
    // The conversion wraps at 256, so the bytes run 255, 36, 73 and so on, spread over the whole
    // range. With the level that makes 41 bytes.
    for (int i = 0; i < 40; ++i) coefficients.push_back(uint8_t(i * 37 + 255));
    Pkt odd(CT_CN, coefficients);
    r.Decode(&odd);
    EXPECT_TRUE(r.part.ComfortNoiseActive());
    // Ten losses reach well past the concealed frames that come before the noise, so the last one
    // has to be noise.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(r.Decode(nullptr), 320u);
    EXPECT_EQ(r.kind, 2);
}

TEST(ReceivePart, DescriptionsAreIgnoredWhenTheCodecHandlesSilence) {
    FakeClass cls(&kInfoDtx, 160);
    Rig r;
    r.factory.extra[kFakeDtxType] = &cls;
    std::vector<int16_t> pcm(160, 3000);
    Pkt p(kFakeDtxType, Bytes(pcm.data(), 160));
    r.Decode(&p);
    EXPECT_FALSE(r.part.ExternalCngNeeded());
    tsSilenceDescription sid = Describe(200);
    Pkt cn(CT_CN, std::vector<uint8_t>(sid.bytes, sid.bytes + sid.length));
    // The description still fills its 20 ms with a concealed frame, so the timing is the same as
    // with a codec that needs outside noise.
    EXPECT_EQ(r.Decode(&cn), 320u);
    EXPECT_FALSE(r.part.ComfortNoiseActive());
    // With comfort noise active the third loss would already be kind 2, so six losses are enough
    // to show that it never starts.
    for (int i = 0; i < 6; ++i) {
        r.Decode(nullptr);
        EXPECT_EQ(r.kind, 1);
    }
}

// Through the jitter buffer: G.711 then G.722 then Opus, every packet played.
struct Recorder : jbtest::Client {
    std::vector<uint32_t> rates;
    std::vector<std::vector<int16_t>> frames;
    void OnDecoded(const RTP_PacketDesc* p, const int16_t* s, uint32_t count, uint32_t rateCode, int kind) override {
        Client::OnDecoded(p, s, count, rateCode, kind);
        // Concealed and noise frames are left out, so entry i of rates and frames belongs to the
        // i-th packet played, which the checks below match with sequence number 100 + i.
        if (p && kind == 0) {
            rates.push_back(rateCode);
            frames.emplace_back(s, s + count);
        }
    }
};

TEST(ReceivePart, CodecSwitchMidStreamThroughTheJitterBuffer) {
    tFakeEngineClock clock;
    Recorder client;
    client.clock = &clock;
    Stats stats;
    tReceivePart part(0x51, nullptr, tCodecTableDecoderFactory::Instance(), &stats, 0);
    RTP_Handle const source = reinterpret_cast<RTP_Handle>(0x51);
    tAudioJitterBuffer jb(&clock, nullptr, source, &client, clock.ms * 8, &part, false, nullptr, nullptr, 0);

    struct Leg {
        uint64_t ct;
        uint32_t hz, samples;
        uint8_t pt;
    } const legs[] = {{CT_G711_ULAW, 8000, 160, 0}, {CT_G722_64, 16000, 320, 9}, {CT_OPUS, 48000, 960, 111}};
    // Held by pointer, so that a descriptor handed to the buffer keeps its address while the
    // vector grows.
    std::vector<std::unique_ptr<Pkt>> packets;
    uint16_t seq = 100;
    uint64_t ts = 8000;
    for (const Leg& leg : legs) {
        Encoder e = MakeEncoder(leg.ct);
        ASSERT_TRUE(e);
        // Opus gets ten packets more than are checked, 85 in all, so that the buffer can hold some
        // back and still play the first 75.
        const int count = leg.ct == CT_OPUS ? 35 : 25;
        auto pcm = voice_test::Voiced(leg.hz, leg.samples * count);
        for (int i = 0; i < count; ++i) {
            packets.emplace_back(new Pkt(leg.ct, Encode(e.get(), pcm.data() + leg.samples * i, leg.samples), seq++, leg.pt));
            RTP_PacketDesc& d = packets.back()->d;
            d.source = source;
            d.mediaTimestamp = d.rtpTimestamp = ts;
            // Timestamps advance by 160 for each codec, since media time runs at 8 kHz whatever
            // the sample rate; a step of 960 for Opus would look like a gap of 120 ms.
            ts += 160;
        }
    }
    std::vector<int16_t> buf(960);
    size_t next = 0;
    // One packet goes in per step, so the input ends after 85 steps and the other 115 pull from a
    // buffer that gets nothing new.
    for (int step = 0; step < 200; ++step) {
        if (next < packets.size()) {
            packets[next]->d.arrivalTime = clock.ms;
            ASSERT_TRUE(jb.PushPacket(clock.ms * 8, &packets[next]->d));
            ++next;
        }
        // 20 ms at the rate now playing.
        jb.GetSamples(clock.ms * 8, buf.data(), RateCode_Hz(client.lastRate ? client.lastRate : 2) / 50);
        clock.ms += 20;
    }
    // The buffer holds its delay: the last few packets stay queued.
    ASSERT_GE(client.frames.size(), 75u);
    EXPECT_EQ(stats.codecs.size(), 3u);
    for (size_t i = 0; i < 75; ++i) {
        ASSERT_TRUE(client.decodedSeqs.count(uint16_t(100 + i))) << i;
        // Packets 0 to 24 are G.711, 25 to 49 G.722 and 50 to 74 Opus.
        const Leg& leg = legs[i / 25];
        EXPECT_EQ(client.rates[i], leg.ct == CT_OPUS ? 9u : leg.ct == CT_G722_64 ? 4u : 2u) << i;
        ASSERT_EQ(client.frames[i].size(), leg.samples) << i;
        // Past each codec's start-up, the voiced sound comes out at its level.
        if (i % 25 >= 3) EXPECT_GT(Db(client.frames[i].data(), leg.samples), 55.0) << i;
    }
    // Nothing concealed across the switches, up to the last packet played.
    size_t concealed = 0;
    for (const auto& e : client.events) {
        // An event pairs the kind with a sequence number. The count stops at packet 174, the last
        // one checked, because concealment after the input has ended is to be expected.
        if (e.first == 0 && e.second == 100 + 74) break;
        concealed += e.first == 1;
    }
    EXPECT_EQ(concealed, 0u);
}

}  // namespace
