#include "engine/media/voice/playout/speech_rate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/playout/time_scale_stage.h"

namespace {

tPlayoutFacts Facts(uint32_t bufferedMs) {
    // MinSize 20 ms, MaxSize 3000 ms, capacity 400 ms, 8 kHz.
    return {bufferedMs * 8, 20, 160, 24000, 3200, 8000};
}

// Feeds a full window of 50 packets at 20 ms whose variations are given.
struct Window {
    tSpeechRateControl c{nullptr, 1};
    RTP_PacketDesc p{};
    uint16_t seq = 0;
    uint32_t ts = 0;
    int32_t Push(uint32_t arrivalMs, tiPlayoutHost* host = nullptr) {
        p.sequenceNumber = seq++;
        p.mediaTimestamp = ts;
        ts += 160;
        p.arrivalTime = arrivalMs;
        return c.WindowStep(&p, arrivalMs, host);
    }
};

struct Host : tiPlayoutHost {
    tPlayoutFacts facts = Facts(40);
    tPlayoutFacts GetPlayoutFacts() override { return facts; }
};

TEST(SpeechRate, WindowOfEightyMillisecondsSpreadGivesTwoPercent) {
    Window w;
    // Reference at 1000 ms; the 48th smallest variation is 80 ms above the smallest.
    w.Push(1000);
    for (int i = 1; i < 49; ++i) w.Push(1000 + 20 * i + (i >= 45 ? 80 : 0));
    for (int i = 0; i < 50; ++i) w.c.AddDecoded(20);
    const float rate = w.c.CalculateSpeechRate(Facts(40));
    EXPECT_NEAR(rate, 0.98f, 1e-4);
    EXPECT_EQ(w.c.LastMaxVariance(), 80);
    // Within 4 of 100: the stage stays at 100.
    EXPECT_FALSE(w.c.SpeechRate(rate, Facts(40)));
    ASSERT_NE(w.c.Stage(), nullptr);
    EXPECT_EQ(w.c.Stage()->Speed(), 100u);
}

TEST(SpeechRate, RateBecomesSpeedWithinTheLimits) {
    struct Case {
        float rate;
        uint32_t bufferedMs;
        uint32_t speed;
    } cases[] = {
        {0.90f, 100, 90}, {1.20f, 100, 115}, {0.50f, 100, 85}, {0.97f, 100, 100},
        {1.5f, 10, 92},   {0.5f, 3100, 107}, {0.90f, 250, 100},  // slow-down refused at half the capacity
    };
    for (const Case& c : cases) {
        tSpeechRateControl s(nullptr, 1);
        s.SpeechRate(c.rate, Facts(c.bufferedMs));
        ASSERT_NE(s.Stage(), nullptr);
        EXPECT_EQ(s.Stage()->Speed(), c.speed) << c.rate << " " << c.bufferedMs;
    }
}

TEST(SpeechRate, TimestampsThatDoNotAdvanceNeverFillTheWindow) {
    Window w;
    Host host;
    w.Push(1000, &host);
    for (int i = 0; i < 200; ++i) {
        w.p.sequenceNumber = w.seq++;
        w.p.mediaTimestamp = 0;
        w.p.arrivalTime = 1000 + 20 * i;
        EXPECT_EQ(w.c.WindowStep(&w.p, 1000 + 20 * i, &host), 0);
    }
    EXPECT_EQ(w.c.Stage(), nullptr);
}

TEST(SpeechRate, FullWindowWithDecodedPacketsDecides) {
    Window w;
    Host host;
    host.facts = Facts(10);  // below MinSize: slow down
    for (int i = 0; i < 49; ++i) {
        w.Push(1000 + 20 * i, &host);
        w.c.AddDecoded(5);
    }
    EXPECT_EQ(w.c.Stage(), nullptr);
    w.Push(1000 + 20 * 49, &host);
    ASSERT_NE(w.c.Stage(), nullptr);
    EXPECT_EQ(w.c.Stage()->Speed(), 92u);
}

// The slow-down below MinSize lasts until MinSize is buffered: a whole window
// at 92 % would add 80 ms to a shortfall of a few.
TEST(SpeechRate, ASlowDownBelowMinSizeEndsOnceMinSizeIsBuffered) {
    Window w;
    Host host;
    host.facts = Facts(10);
    for (int i = 0; i < 50; ++i) {
        w.Push(1000 + 20 * i, &host);
        w.c.AddDecoded(5);
    }
    ASSERT_NE(w.c.Stage(), nullptr);
    ASSERT_EQ(w.c.Stage()->Speed(), 92u);
    host.facts = Facts(19);
    w.Push(2000, &host);
    EXPECT_EQ(w.c.Stage()->Speed(), 92u) << "MinSize not reached yet";
    host.facts = Facts(20);
    w.Push(2020, &host);
    EXPECT_EQ(w.c.Stage()->Speed(), 100u);
    // A slow-down the rate asks for (above MinSize) runs its window.
    host.facts = Facts(100);
    for (int i = 2; i < 50; ++i) {
        w.Push(2000 + 20 * i + (i >= 45 && i < 49 ? 400 : 0), &host);
        w.c.AddDecoded(5);
    }
    ASSERT_LT(w.c.Stage()->Speed(), 100u);
    const uint32_t slow = w.c.Stage()->Speed();
    w.Push(2000 + 20 * 50, &host);
    EXPECT_EQ(w.c.Stage()->Speed(), slow);
}

// Below MinSize by less than a spread of at most a packet is where lumpy
// arrivals leave the buffer between two lumps: no slow-down, whose stage
// would first gather a whole frame from the few packets queued and run the
// buffer dry. A wider spread is jitter, which the slow-down is for. With no
// spread, less than half a packet short is the phase of the output's pulls.
TEST(SpeechRate, AShortfallWithinTheSendersLumpsIsNoSlowDown) {
    const struct {
        int32_t spreadMs;
        uint32_t bufferedMs;
        uint32_t speed;
    } cases[] = {{10, 15, 100}, {10, 10, 100}, {10, 9, 92}, {10, 0, 92}, {20, 1, 100}, {80, 15, 92},
                   {0, 19, 100}, {0, 11, 100}, {0, 10, 92}, {0, 0, 92}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spreadMs << " ms spread, " << c.bufferedMs << " ms buffered");
        Window w;
        Host host;
        host.facts = Facts(c.bufferedMs);
        // Packets of 20 ms, every other one late by the spread.
        for (int i = 0; i < 50; ++i) {
            w.Push(1000 + 20 * i + (i % 2 ? c.spreadMs : 0), &host);
            w.c.AddDecoded(5);
        }
        ASSERT_NE(w.c.Stage(), nullptr);
        EXPECT_EQ(w.c.LastMaxVariance(), c.spreadMs);
        EXPECT_EQ(w.c.Stage()->Speed(), c.speed);
    }
}

// The buffer's level at one instant swings with the output's pulls and the
// arrivals: a slow-down is for a window short of MinSize at its close and on
// average over its packets, not for one low reading.
TEST(SpeechRate, OnlyAWindowShortNowAndOnAverageIsSlowedDown) {
    const struct {
        const char* name;
        uint32_t levelMs;  // at the window's packets
        uint32_t lastMs;   // at the packet that closes it
        uint32_t speed;
    } cases[] = {
        {"low at the close only", 25, 12, 100},
        {"low until the close", 12, 25, 100},
        {"low throughout", 12, 12, 92},
        {"low on average, just short at the close", 12, 19, 92},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        Host host;
        // Packets of 20 ms, every other one 30 ms late: a spread beyond a
        // packet, which no shortfall is forgiven for.
        for (int i = 0; i < 50; ++i) {
            host.facts = Facts(i == 49 ? c.lastMs : c.levelMs);
            w.Push(1000 + 20 * i + (i % 2 ? 30 : 0), &host);
            w.c.AddDecoded(5);
        }
        ASSERT_NE(w.c.Stage(), nullptr);
        EXPECT_EQ(w.c.Stage()->Speed(), c.speed);
    }
}

TEST(SpeechRate, ANewWindowIsMeasuredFromItsOwnFirstPacket) {
    // The packet that closes a window came 60 ms early; the next window's
    // packets keep a 10 ms spread around it. Its spread is 10, not 70.
    Window w;
    w.Push(1000);
    for (int i = 1; i < 49; ++i) w.Push(1000 + 20 * i);
    EXPECT_EQ(w.Push(1000 + 20 * 49 - 60), -60);
    const uint32_t start = 1000 + 20 * 49 - 60;
    for (int i = 1; i < 49; ++i) {
        w.Push(start + 20 * i + (i % 2 ? 10 : 0));
        w.c.AddDecoded(20);
    }
    w.c.CalculateSpeechRate(Facts(40));
    EXPECT_EQ(w.c.LastMaxVariance(), 10);
}

TEST(TimeScaleStage, FramesKeepTheirLengthAcrossCalls) {
    struct Case {
        uint32_t rate, speed, chunk;
    } cases[] = {{8000, 100, 160}, {8000, 90, 100}, {16000, 115, 320}, {48000, 85, 960}, {16000, 107, 333}};
    for (const Case& c : cases) {
        tTimeScaleStage s;
        s.Init(c.rate, 100);
        s.SetSpeed(c.speed);
        const uint32_t in = s.InputFrame(), out = s.OutputFrame();
        std::vector<int16_t> input(c.chunk), output(c.chunk + c.chunk / 4 + 2 * out);
        uint64_t consumed = 0, produced = 0;
        for (int k = 0; k < 50; ++k) {
            for (uint32_t i = 0; i < c.chunk; ++i)
                input[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 300.0 * (consumed + i) / c.rate));
            produced += s.Process(input.data(), c.chunk, output.data());
            consumed += c.chunk;
            ASSERT_LT(s.Waiting(), in);
        }
        EXPECT_EQ(produced, (consumed / in) * out) << c.rate << " " << c.speed;
    }
}

// At 100 % an empty scaler changes nothing, so a part of a frame is played
// at once instead of waiting for the rest; at other speeds it waits.
TEST(TimeScaleStage, AtFullSpeedPartsOfAFramePassAtOnce) {
    struct Case {
        uint32_t speed, chunk;
        bool through;
    } const cases[] = {{100, 70, true}, {100, 230, true}, {90, 70, false}, {110, 70, false}};
    for (const Case& c : cases) {
        tTimeScaleStage s;
        s.Init(8000, c.speed);
        std::vector<int16_t> input(c.chunk), output(c.chunk * 2 + 2 * s.OutputFrame());
        for (uint32_t i = 0; i < c.chunk; ++i) input[i] = static_cast<int16_t>(i * 7);
        const uint32_t got = s.Process(input.data(), c.chunk, output.data());
        if (c.through) {
            EXPECT_EQ(got, c.chunk) << c.speed << " " << c.chunk;
            EXPECT_EQ(s.Waiting(), 0u);
            EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin()));
        } else {
            EXPECT_EQ(got, 0u) << c.speed;
            EXPECT_EQ(s.Waiting(), c.chunk) << c.speed;
        }
    }
}

TEST(TimeScaleStage, RateChangeEmptiesTheInput) {
    tTimeScaleStage s;
    s.Init(8000, 90);
    std::vector<int16_t> input(100, 1), output(400);
    EXPECT_EQ(s.Process(input.data(), 100, output.data()), 0u);
    EXPECT_EQ(s.Waiting(), 100u);
    s.SetRate(8000);
    EXPECT_EQ(s.Waiting(), 100u);
    s.SetRate(16000);
    EXPECT_EQ(s.Waiting(), 0u);
    EXPECT_EQ(s.InputFrame(), 320u);
}

// A speed-up of a few percent is taken on a steady stream, so a delay of a
// packet or two too many is played away; not at the end of a window with a
// talk spurt's start nor of the next (the start sets the delay; the decision
// below stands for the one at the end of the window after those fed), not
// when it would leave less
// than MinSize and the window's spread buffered, and never a slow-down.
TEST(SpeechRate, SmallSpeedUpOnlyOnASteadyStreamWithRoom) {
    struct Case {
        const char* name;
        bool spurtStart;         // in the first window fed
        uint32_t steadyWindows;  // full windows fed after it
        float rate;
        uint32_t bufferedMs;
        uint32_t speed;
    } const cases[] = {
        {"steady, room", false, 0, 1.02f, 60, 102},
        {"steady, four percent", false, 0, 1.04f, 100, 104},
        {"steady, no room", false, 0, 1.02f, 30, 100},
        {"steady, slow-down", false, 0, 0.98f, 60, 100},
        {"spurt just started", true, 0, 1.02f, 60, 100},
        {"two windows after a spurt", true, 1, 1.02f, 60, 102},
        {"three windows after a spurt", true, 2, 1.02f, 60, 102},
        {"large speed-up after a spurt", true, 0, 1.10f, 60, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        for (uint32_t k = 0; k < 50 * (1 + c.steadyWindows); ++k) {
            w.p.marker = c.spurtStart && k == 10;
            w.Push(1000 + 20 * k);
        }
        w.c.SpeechRate(c.rate, Facts(c.bufferedMs));
        EXPECT_EQ(w.c.Stage()->Speed(), c.speed);
    }
}

// Back at 100 % after running at another speed, the stage hands out what
// the scaler still held with the next full frame and then passes samples
// straight through: nothing stays behind as a fixed extra delay.
TEST(TimeScaleStage, BackAtFullSpeedNothingStaysBehind) {
    for (uint32_t speed : {90u, 104u, 110u}) {
        SCOPED_TRACE(speed);
        tTimeScaleStage s;
        s.Init(8000, 100);
        s.SetSpeed(speed);
        std::vector<int16_t> input(70), output(70 * 2 + 2 * s.OutputFrame() + 160);
        int16_t next = 0;
        auto Feed = [&]() {
            for (int16_t& x : input) x = next++;
            return s.Process(input.data(), 70, output.data());
        };
        for (int k = 0; k < 20; ++k) Feed();
        s.SetSpeed(100);
        uint32_t chunks = 0;
        while (Feed() != 70 || s.Waiting() != 0) ASSERT_LT(++chunks, 4u);
        // Straight through from here: every chunk out as it came in.
        for (int k = 0; k < 5; ++k) {
            ASSERT_EQ(Feed(), 70u);
            EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin()));
        }
    }
}

// With no more input coming the stage hands out what it holds unscaled: the
// input's last samples in order, up to the last one fed, and it keeps its
// speed for what comes next.
TEST(TimeScaleStage, DrainHandsOutTheHeldInputInOrder) {
    for (uint32_t speed : {90u, 92u, 104u, 110u}) {
        for (uint32_t chunks : {1u, 3u, 20u}) {
            SCOPED_TRACE(testing::Message() << speed << "% after " << chunks << " chunks");
            tTimeScaleStage s;
            s.Init(8000, speed);
            std::vector<int16_t> input(70), output(70 * 2 + 2 * s.OutputFrame() + 160);
            int16_t next = 0;
            for (uint32_t k = 0; k < chunks; ++k) {
                for (int16_t& x : input) x = next++;
                s.Process(input.data(), 70, output.data());
            }
            const uint32_t held = s.Held() + s.Waiting();
            ASSERT_GT(held, 0u);
            std::vector<int16_t> drained(tTimeScaler::kHistory + tTimeScaler::kMaxFrame);
            ASSERT_EQ(s.Drain(drained.data()), held);
            for (uint32_t i = 0; i < held; ++i) ASSERT_EQ(drained[i], next - static_cast<int16_t>(held - i)) << i;
            EXPECT_EQ(s.Held() + s.Waiting(), 0u);
            EXPECT_EQ(s.Speed(), speed);
            EXPECT_EQ(s.Process(input.data(), 70, output.data()), 0u);
            EXPECT_EQ(s.Waiting(), 70u);
        }
    }
}

}  // namespace
