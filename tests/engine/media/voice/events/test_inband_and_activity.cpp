#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/media/audio/tones/dtmf_detector.h"
#include "engine/media/audio/tones/tone_generator.h"
#include "engine/media/rtp/events/rtp_event.h"
#include "engine/media/voice/events/activity_detector.h"
#include "engine/media/voice/events/inband_dtmf.h"

namespace {

struct Owner : tiRtpEventSenderOwner {
    std::vector<int> states;
    int payloads = 0;
    void OnEventState(int active, void*) override { states.push_back(active); }
    void SendEventPayload(uint32_t, const uint8_t*, uint32_t, bool, bool, void*) override { ++payloads; }
    void OnEventSent(uint32_t, const uint8_t*, uint32_t, void*) override {}
};

struct Digits {
    std::vector<std::pair<int, int>> got;  // digit, duration
    static void On(void* user, int digit, int duration, int64_t) {
        static_cast<Digits*>(user)->got.emplace_back(digit, duration);
    }
};

TEST(InBandDtmf, StartWithAnEmptyQueueGoesIdle) {
    Owner o;
    tRtpEventSender s(&o);
    ToneGenerator g{};
    std::vector<int16_t> pcm(160);
    s.Push(5, 800, 16);
    s.Stop(true, 0);  // queue emptied, state back to idle or ending
    s.Stop(false, 0);
    EXPECT_FALSE(InBandDtmf_Step(&s, 0, &g, 2, pcm.data(), 0, nullptr));
    // State 1 with nothing queued.
    tRtpEventSender t(&o);
    t.Push(1, 0, 16);
    t.Stop(false, 0);  // start pending, duration 0: back to idle, queue empty
    EXPECT_FALSE(InBandDtmf_Step(&t, 0, &g, 2, pcm.data(), 160, nullptr));
    EXPECT_EQ(t.GetState(), tRtpEventSender::kIdle);
}

TEST(InBandDtmf, QueuedDigitsBecomeTonesTheDetectorReads) {
    for (int32_t rateCode : {2, 4}) {
        Owner o;
        tRtpEventSender s(&o);
        ToneGenerator g{};
        const uint32_t rate = rateCode == 2 ? 8000 : 16000, block = rate / 50;
        const int digits[] = {1, 9, 11, 0};
        for (int d : digits) ASSERT_TRUE(s.Push(static_cast<uint32_t>(d), 800, 16));  // 100 ms each
        std::vector<unsigned char> mem(DtmfDetector_GetSize() + 16);
        Digits seen;
        DtmfDetectorCallbackRecord r{&Digits::On, &seen, 0};
        DtmfDetector* det = DtmfDetector_Init(
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mem.data()) + 15) & ~uintptr_t(15)), &r);
        std::vector<int16_t> pcm(block);
        uint32_t ts = 0, tonal = 0;
        for (int i = 0; i < 150; ++i, ts += 160) {
            std::fill(pcm.begin(), pcm.end(), 0);
            tonal += InBandDtmf_Step(&s, ts, &g, rateCode, pcm.data(), block, nullptr);
            DtmfDetector_Process(det, rateCode, pcm.data(), block, ts);
        }
        DtmfDetector_Clear(det);
        EXPECT_GT(tonal, 20u);
        EXPECT_EQ(s.GetState(), tRtpEventSender::kIdle);
        ASSERT_EQ(o.states, (std::vector<int>{1, 0}));
        EXPECT_EQ(o.payloads, 0);  // no telephone-event packets in band
        std::vector<int> starts, ends;
        for (auto& e : seen.got) (e.second == 0 ? starts : ends).push_back(e.first);
        EXPECT_EQ(starts, std::vector<int>(std::begin(digits), std::end(digits))) << rateCode;
        ASSERT_EQ(ends.size(), 4u);
        // The tone with its 10 ms fades, read in 20 ms blocks, and the
        // detector's two pause blocks after it.
        for (auto& e : seen.got)
            if (e.second) {
                EXPECT_GE(e.second, 800) << "digit " << e.first;
                EXPECT_LE(e.second, 1300) << "digit " << e.first;
            }
    }
}

TEST(ActivityDetector, ReportsLevelAboveTheNoiseWithHangOver) {
    tActivityDetector a;
    a.Reset(16000, 4, 40);
    std::vector<int16_t> quiet(100, 300);
    EXPECT_EQ(a.Process(quiet.data(), 100), 0);
    int16_t at2000 = 2000, at2001 = 2001;
    EXPECT_EQ(a.Process(&at2000, 1), 0);
    EXPECT_EQ(a.Process(&at2001, 1), 1);
    // Fall below the threshold at once with a big step down (the envelope
    // decays slowly, so feed samples until it is at or below 2000).
    std::vector<int16_t> zero(1, 0);
    uint32_t afterFall = 0;
    bool fallen = false;
    for (int i = 0; i < 5000; ++i) {
        a.Process(zero.data(), 1);
        if (!fallen) {
            // The fast envelope after one decay step from 2001 is below 2000.
            fallen = true;
            afterFall = 1;
            continue;
        }
        if (a.Decision() == 1) ++afterFall;
        else break;
    }
    EXPECT_EQ(afterFall, 640u);
    int16_t loud = -32768;
    EXPECT_EQ(a.Process(&loud, 1), 1);
}

TEST(ActivityDetector, NoiseLevelFollowsTheFloor) {
    tActivityDetector a;
    a.Reset(8000, 3, 20);
    std::vector<int16_t> noise(1024);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>((i % 2 ? 1 : -1) * 2000);
    for (int k = 0; k < 200; ++k) a.Process(noise.data(), 1024);
    EXPECT_GT(a.NoiseLevel(), 1500u);
    EXPECT_EQ(a.Process(noise.data(), 1024), 0);  // steady noise is not activity
}

}  // namespace
