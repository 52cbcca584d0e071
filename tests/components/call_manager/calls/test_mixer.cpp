// The mixer description's bit rate and threshold, the rate and loss
// measured on the mixed stream, and the low-bit-rate option profiles.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "components/call_manager/calls/mixer.h"
#include "engine/base/system/kdl_system.h"
#include "engine/base/log/memory_log.h"
#include "engine/transport/socket/socket_interface.h"

namespace {

struct Json {
    explicit Json(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(root); }
    cJSON* root;
};

// An RTP packet of `payload` bytes from ssrc, or with csrc as its first CSRC.
std::vector<uint8_t> Rtp(uint16_t sequence, uint32_t ssrc, size_t payload, uint32_t csrc = 0) {
    std::vector<uint8_t> p(12 + (csrc ? 4 : 0) + payload, 0);
    p[0] = uint8_t(0x80 | (csrc ? 1 : 0));
    p[2] = uint8_t(sequence >> 8);
    p[3] = uint8_t(sequence);
    for (int i = 0; i < 4; ++i) p[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
    if (csrc)
        for (int i = 0; i < 4; ++i) p[12 + i] = uint8_t(csrc >> (24 - 8 * i));
    return p;
}

}  // namespace

TEST(MixParameters, BitrateAndThresholdFromTheMixerDescription) {
    struct Case {
        const char* json;  // members after "set_vmix"
        uint32_t bitrate;
        float threshold;
    } const cases[] = {
        {"{\"set_vmix\":7,\"threshold\":5,\"codec_mime\":\"video/H264; br=512; fr=15; width=640; height=360\"}", 512, 5.0f},
        {"{\"set_vmix\":7,\"threshold\":\"5.5\",\"codec_mime\":\"video/h264;br=512;fr=15;width=640;height=360\"}", 512, 5.5f},
        {"{\"set_vmix\":7,\"threshold\":-1,\"codec_mime\":\"video/h264;br=512;fr=15;width=640;height=360\"}", 512, 100.0f},
        // No codec_mime: nothing at all, the threshold included.
        {"{\"set_vmix\":7,\"threshold\":5}", 0, 100.0f},
        // A threshold after codec_mime is not read.
        {"{\"set_vmix\":7,\"codec_mime\":\"video/h264;br=512;fr=15;width=640;height=360\",\"threshold\":5}", 512, 100.0f},
        {"{\"set_vmix\":7,\"codec_mime\":\"video/h264;br=0;fr=15;width=640;height=360\"}", 1, 100.0f},
        {"{\"set_vmix\":7,\"codec_mime\":\"video/h264;br=512;fr=15;width=640\"}", 0, 100.0f},
        {"{\"set_vmix\":7,\"codec_mime\":\"video/h264;br=512;fr=15;width=640;height=\"}", 0, 100.0f},
        {"{\"set_vmix\":7,\"codec_mime\":\"text/plain;br=512;fr=15;width=640;height=360\"}", 0, 100.0f},
        // Blanks anywhere and other separators; pieces without '=' skipped.
        {"{\"set_vmix\":7,\"codec_mime\":\"AUDIO/x | b r = 96 : junk ; fr=1;width=2;\\theight=3\"}", 96, 100.0f},
        // Values of other types are skipped, numbers are taken whole.
        {"{\"set_vmix\":7,\"threshold\":[1],\"x\":null,\"threshold\":7.9,\"codec_mime\":\"video/v;br=9;fr=1;width=1;height=1\"}", 9, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Json j(c.json);
        ASSERT_TRUE(j.root);
        auto r = Norvan::tMixParameters::get_bitrate_from_json(j.root->child);
        EXPECT_EQ(c.bitrate, r.first);
        EXPECT_FLOAT_EQ(c.threshold, r.second);
    }
}

// Peer JSON numbers become integers without undefined conversions: the
// SSRCs and attributes of moderation texts go through this.
TEST(JsonInteger, NaNIsZeroAndHugeValuesAreClamped) {
    struct Case {
        double value;
        long long integer;
    } const cases[] = {
        {NAN, 0}, {1e30, 9000000000000000000LL}, {-1e30, -9000000000000000000LL}, {INFINITY, 9000000000000000000LL},
        {4294967297.0, 4294967297LL}, {-1.9, -1}, {7.9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        cJSON* n = cJSON_CreateNumber(c.value);
        EXPECT_EQ(c.integer, Norvan::json_integer(n));
        cJSON_Delete(n);
    }
}

TEST(MixParameters, RateAndLossOfTheMixedStream) {
    Norvan::tMixParameters mix;
    mix.ssrc = 0x11223344;
    mix.threshold = 12.5f;
    float loss = -1, threshold = 0;
    EXPECT_EQ(uint32_t(INT32_MAX), mix.get_avg_bitrate(loss, threshold, 1000));
    EXPECT_FLOAT_EQ(12.5f, threshold);
    EXPECT_EQ(0.0f, loss);
    // Ten packets of 1000 bytes over 2 s; sequence numbers 3 and 7 missing,
    // packets of other sources and short ones not counted.
    uint64_t t = 10000;
    uint16_t seq[] = {1, 2, 4, 5, 6, 8, 9, 10, 11, 12};
    for (int i = 0; i < 10; ++i) {
        auto p = Rtp(seq[i], mix.ssrc, 1000);
        mix.update(p.data(), p.size(), t + uint64_t(i) * 2000 / 9);
        auto other = Rtp(uint16_t(100 + i), 0x55, 1000);
        mix.update(other.data(), other.size(), t + uint64_t(i) * 2000 / 9);
        mix.update(p.data(), 11, t);
    }
    // Less than 2000 ms of samples: not measurable yet.
    EXPECT_EQ(uint32_t(INT32_MAX), mix.get_avg_bitrate(loss, threshold, t + 1999));
    // 10 * 1000 bytes * 8 / 2000 ms = 40 kbit/s; 2 lost of 10 = 20 %.
    EXPECT_EQ(40u, mix.get_avg_bitrate(loss, threshold, t + 2000));
    EXPECT_FLOAT_EQ(20.0f, loss);
    // A packet from the mixer names the stream in its first CSRC; samples
    // older than 2000 ms leave when it is added.
    auto mixed = Rtp(13, 0x99, 500, mix.ssrc);
    mix.update(mixed.data(), mixed.size(), t + 3000);
    // Left: the samples at 1111..2000 ms (5 of them) and the new one.
    EXPECT_EQ(uint32_t(INT32_MAX), mix.get_avg_bitrate(loss, threshold, t + 3000));
    EXPECT_EQ(uint32_t((5 * 1000 + 504) * 8.0 / (3111 - 1111) + 0.5),
              mix.get_avg_bitrate(loss, threshold, t + 3111));
}

// Loss over the wrap, and with packets that came late (resent) or twice:
// what the samples span and none of them has, never below 0.
TEST(MixParameters, LossCountsTheNumbersNoSampleHas) {
    struct tCase {
        const char* label;
        std::vector<uint16_t> seq;
        float loss;
    } cases[] = {
        {"wrap", {65534, 65535, 0, 2}, 25.0f},                           // 1 of 4
        {"resent after a gap", {10, 13, 14, 11, 12, 15}, 0.0f},          // all came
        {"resent, one still missing", {10, 14, 15, 11, 12, 16}, 100.0f / 6},
        {"late over the wrap", {65534, 1, 65535, 0, 2}, 0.0f},
        {"twice", {5, 6, 6, 7, 9}, 20.0f},                               // 8 missing
        {"older than the first, resent", {10, 11, 12, 9}, 0.0f},
    };
    for (const tCase& c : cases) {
        Norvan::tMixParameters mix;
        mix.ssrc = 1;
        for (uint16_t s : c.seq) {
            auto p = Rtp(s, 1, 100);
            mix.update(p.data(), p.size(), 5000);
        }
        float loss = -1, threshold = 0;
        mix.get_avg_bitrate(loss, threshold, 7000);
        EXPECT_FLOAT_EQ(c.loss, loss) << c.label;
    }
}

TEST(LowBitrate, DecisionsByCodeAndRate) {
    std::string v[Tandemo::kLowBitrateKeys];
    EXPECT_EQ(Tandemo::elb_NOTHING, Tandemo::LowBitrateDecision(253, 128000, "NORVAN H.264", v));
    EXPECT_EQ(Tandemo::elb_NOTHING, Tandemo::LowBitrateDecision(252, 75000, "NORVAN H.264", v));
    EXPECT_EQ(Tandemo::elb_NOTHING, Tandemo::LowBitrateDecision(251, 1000, "NORVAN H.264", v));
    EXPECT_EQ(Tandemo::elb_RESTORE, Tandemo::LowBitrateDecision(252, 140001, "NORVAN H.264", v));

    ASSERT_EQ(Tandemo::elb_APPLY, Tandemo::LowBitrateDecision(253, 63999, "NORVAN VP8 SVC", v));
    const std::vector<std::string> lowest = {"0", "{128; 96}", "{5; 150}", "{2; 15}", "VP8",
                                             "0", "",          "7800",     "80",      "15+8,i"};
    EXPECT_EQ(lowest, std::vector<std::string>(v, v + Tandemo::kLowBitrateKeys));

    const std::vector<std::string> low = {"0", "{320; 240}", "{5; 150}", "{2; 15}", "NORVAN H.264",
                                          "1", "{7800; 20000}", "", "", "0+0"};
    for (auto c : {std::make_pair(253u, 64000u), std::make_pair(253u, 127999u), std::make_pair(252u, 75001u),
                   std::make_pair(252u, 140000u)}) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        ASSERT_EQ(Tandemo::elb_APPLY, Tandemo::LowBitrateDecision(c.first, c.second, "NORVAN H.264", v));
        EXPECT_EQ(low, std::vector<std::string>(v, v + Tandemo::kLowBitrateKeys));
    }
    EXPECT_STREQ("video.codec", Tandemo::kLowBitrateKey[4]);
    EXPECT_TRUE(Tandemo::IsVideoLowBitrateKey(4));
    EXPECT_FALSE(Tandemo::IsVideoLowBitrateKey(5));
}

namespace {

// The call manager as the mixer's check sees it, over a task manager the
// test pumps itself.
class FakeHost : public Norvan::tiMixHost {
public:
    FakeHost() : log(Norvan::tMemoryLog::Create()), tasks(Norvan::CreateTaskManager("test", log)) {}
    ~FakeHost() {
        current = nullptr;
        KDL_NorvanSystem::SetTimeOffsetForTesting(0);
        delete tasks;
    }
    Norvan::tMixParametersPtr FindMixer(unsigned callId) override { return callId == 7 ? current : nullptr; }
    void DowngradeMixerBitrate(unsigned callId, unsigned kbps) override {
        downgrades.push_back(std::to_string(callId) + ":" + std::to_string(kbps));
    }
    Norvan::tiTaskManager* MixerTasks() override { return tasks; }
    uint64_t MixerNowMs() override { return now; }

    // Moves both clocks on and runs what is due.
    void Advance(unsigned ms) {
        offset += ms;
        now += ms;
        KDL_NorvanSystem::SetTimeOffsetForTesting(offset);
        for (int i = 0; i < 5; ++i) tasks->DoThreadLoopOneStep(0);
    }

    kelvo::intrusive_ptr<Norvan::tMemoryLog> log;
    Norvan::tiTaskManager* tasks;
    Norvan::tMixParametersPtr current;
    std::vector<std::string> downgrades;
    uint64_t now = 100000;
    int64_t offset = 0;
};

// Packets of `payload` bytes every 100 ms over the 2000 ms up to `end`,
// every `gap`-th sequence number missing (0: none).
void Feed(Norvan::tMixParameters& mix, size_t payload, int gap, uint16_t& seq, uint64_t end) {
    for (int i = 0; i <= 20; ++i) {
        if (gap && i % gap == 0) ++seq;
        auto p = Rtp(seq++, mix.ssrc, payload);
        mix.update(p.data(), p.size(), end - 2000 + uint64_t(i) * 100);
    }
}

}  // namespace

// The task manager's clock also moves with real time, so every step that
// must not run a check stops 100 ms short of it.
TEST(MixParameters, CheckDowngradesOnlyALossyStreamBelowTheAnnouncedRate) {
    FakeHost host;
    KDL_NorvanSystem::SetTimeOffsetForTesting(0);
    host.current = Norvan::tMixParametersPtr(new Norvan::tMixParameters());
    Norvan::tMixParameters& mix = *host.current;
    mix.ssrc = 0x1234;
    mix.bitrate = 512;
    mix.threshold = 5.0f;
    const uint64_t t0 = host.now;
    mix.start(&host, 7);
    EXPECT_TRUE(mix.checking());
    uint16_t seq = 1;
    // 21 packets of 1000 bytes over 2000 ms: 84 kbit/s, 11 of 32 numbers
    // lost: far below 512 and above 5 %: 84 * 0.85 = 71.
    Feed(mix, 1000, 2, seq, t0 + 2000);
    host.Advance(1900);
    EXPECT_TRUE(host.downgrades.empty());
    host.Advance(100);
    EXPECT_EQ(std::vector<std::string>{"7:71"}, host.downgrades);
    // After a downgrade the next look is 2000 ms later.
    host.Advance(1900);
    EXPECT_EQ(1u, host.downgrades.size());
    host.Advance(100);
    EXPECT_EQ(2u, host.downgrades.size());
    // A new record: the first one's check ends by itself. Without loss: no
    // downgrade, and looks every 1000 ms.
    host.current = Norvan::tMixParametersPtr(new Norvan::tMixParameters());
    Norvan::tMixParametersPtr clean = host.current;
    clean->ssrc = 0x1234;
    clean->bitrate = 512;
    clean->threshold = 5.0f;
    clean->start(&host, 7);
    Feed(*clean, 1000, 0, seq, t0 + 6000);
    host.Advance(2000);
    EXPECT_EQ(2u, host.downgrades.size());
    // Lossy but above the announced rate: nothing either.
    clean->bitrate = 50;
    Feed(*clean, 1000, 2, seq, t0 + 7000);
    host.Advance(1000);
    EXPECT_EQ(2u, host.downgrades.size());
    clean->bitrate = 512;
    Feed(*clean, 1000, 2, seq, t0 + 8000);
    host.Advance(1000);
    EXPECT_EQ(3u, host.downgrades.size());
    // Stopped: no further check is pending or runs.
    clean->stop();
    EXPECT_FALSE(clean->checking());
    Feed(*clean, 1000, 2, seq, t0 + 10000);
    host.Advance(5000);
    EXPECT_EQ(3u, host.downgrades.size());
}

TEST(MixParameters, NoCheckWithoutMixerSsrcAndNoneAfterTheCallLetsGo) {
    FakeHost host;
    KDL_NorvanSystem::SetTimeOffsetForTesting(0);
    Norvan::tMixParametersPtr mix(new Norvan::tMixParameters());
    mix->start(&host, 7);  // ssrc 0
    EXPECT_FALSE(mix->checking());
    mix->ssrc = 5;
    mix->bitrate = 1000;
    mix->threshold = 0.0f;
    host.current = mix;
    const uint64_t t0 = host.now;
    mix->start(&host, 7);
    mix->start(&host, 7);  // one check at a time
    uint16_t seq = 1;
    Feed(*mix, 1000, 2, seq, t0 + 2000);
    host.Advance(1900);
    // The call lets go: the pending check holds the record until it has run
    // and finds it is no longer the call's.
    host.current = nullptr;
    mix = nullptr;
    host.Advance(100);
    host.Advance(5000);
    EXPECT_TRUE(host.downgrades.empty());
}

namespace {

// A channel whose 'SOCK' control reports a settable queue.
class FakeSocketChannel : public Norvan::tiTransportChannel, public Norvan::tiSocket {
public:
    unsigned queued = 0;
    std::vector<std::string> calls;

    unsigned IncreaseSendBufferTo(unsigned size, const Norvan::tsSockAddress* peer) override {
        calls.push_back("increase " + std::to_string(size) + (peer ? " peer" : ""));
        return 65536;
    }
    unsigned GetSendBufferSize(const Norvan::tsSockAddress*) override { return queued; }
    void FlushSendBuffer(const Norvan::tsSockAddress* peer) override {
        calls.push_back(std::string("flush") + (peer ? " peer" : ""));
        queued = 0;
    }
    void* GetTransportControl(int id) override {
        return id == Norvan::kControlSocket ? static_cast<Norvan::tiSocket*>(this) : nullptr;
    }
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    int refs = 0;

    Norvan::tTransportChannelPtr Clone() override { return nullptr; }
    void SetClient(Norvan::tiTransportClient*) override {}
    bool Bind(int) override { return false; }
    bool Connect(const Norvan::tsSockAddress&) override { return false; }
    bool CheckConnection(const Norvan::tsSockAddress&) override { return false; }
    bool Send(const Norvan::tsSockAddress&, const void*, unsigned long) override { return false; }
    bool Close() override { return false; }
    bool CloseConnection(const Norvan::tsSockAddress&) override { return false; }
    bool TryNextRoute() override { return false; }
    const Norvan::tsSockAddress* GetAddress() override { return &address; }
    const char* GetProtocolName() override { return "Tcp"; }
    Norvan::tiTaskManager* GetTaskManager() override { return nullptr; }
    void OnSocketEvent(int) override {}
    int GetSocketNum() override { return -1; }
    void MakeVOIPService() override {}
    void SetTrafficType(Norvan::teSocketTrafficType) override {}
    bool SetSocketReuseAddr(int) override { return false; }
    unsigned IncreaseReceiveBufferTo(unsigned, const Norvan::tsSockAddress*) override { return 0; }
    bool InitQos(int, const Norvan::tsSockAddress&) override { return false; }
    Norvan::tsSockAddress address{};
};

}  // namespace

TEST(BitrateCtrl, TcpRoutesDropTheirQueueAboveTwentyPackets) {
    FakeSocketChannel tcp, udp;
    {
        Tandemo::tBitrateCtrl ctrl;
        ctrl.Set(0, Norvan::tTransportChannelPtr(&tcp), false);
        ctrl.Set(1, Norvan::tTransportChannelPtr(&udp), true);
        EXPECT_EQ(std::vector<std::string>{"increase 0"}, tcp.calls);
        EXPECT_TRUE(udp.calls.empty());
        tcp.queued = udp.queued = 20 * 100;
        ctrl.CheckBuffer(0, 100);
        ctrl.CheckBuffer(1, 100);
        EXPECT_EQ(2000u, tcp.queued);
        tcp.queued = udp.queued = 20 * 100 + 1;
        ctrl.CheckBuffer(0, 100);
        ctrl.CheckBuffer(1, 100);
        ctrl.CheckBuffer(3, 100);  // a slot without a channel
        EXPECT_EQ((std::vector<std::string>{"increase 0", "flush"}), tcp.calls);
        EXPECT_EQ(0u, tcp.queued);
        EXPECT_TRUE(udp.calls.empty());
        // The route of the stream changes to UDP: no more control.
        ctrl.Set(0, Norvan::tTransportChannelPtr(&tcp), true);
        tcp.queued = 100000;
        ctrl.CheckBuffer(0, 100);
        EXPECT_EQ(100000u, tcp.queued);
        EXPECT_EQ(1, tcp.refs);
        ctrl.Free();
        EXPECT_EQ(0, tcp.refs);
        EXPECT_EQ(0, udp.refs);
        ctrl.Set(2, Norvan::tTransportChannelPtr(&tcp), false);
    }
    // The controller lets go of its channels.
    EXPECT_EQ(0, tcp.refs);
}
