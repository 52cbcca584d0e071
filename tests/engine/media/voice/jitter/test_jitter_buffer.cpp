#include "engine/media/voice/jitter/jitter_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <map>
#include <random>

#include <fstream>
#include <sstream>

#include "engine/base/files/trace_file.h"
#include "engine/media/rtp/fec/fec_encoder.h"
#include "engine/media/voice/receive/receive_part.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/rtp/fec_test_util.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/jitter/jb_fixture.h"

using namespace jbtest;

namespace {

RTP_Handle const kSource = reinterpret_cast<RTP_Handle>(0x51);

struct Rig {
    tFakeEngineClock clock;
    Client client;
    ReceivePart part;
    tJitterEstimator estimator;
    std::unique_ptr<tAudioJitterBuffer> jb;
    explicit Rig(bool withFec = true, uint32_t startMs = 0) {
        clock.ms = startMs;
        client.clock = &clock;
        client.estimator = &estimator;
        jb.reset(new tAudioJitterBuffer(&clock, nullptr, kSource, &client, clock.ms * 8, &part, withFec, nullptr,
                                        nullptr, 0));
    }
    RTP_PacketDesc* Make(uint16_t seq, uint64_t ct = kPcm8, bool marker = false) {
        const uint32_t samples = ct == kPcm16 ? 320 : 160;
        return client.Make(seq, 160ull * seq, ct, samples, kSource, clock.ms, marker);
    }
    bool Push(RTP_PacketDesc* p) {
        estimator.Feed(p, clock.ms * 8);
        bool ok = jb->PushPacket(clock.ms * 8, p);
        if (!ok) client.released.insert(p);  // refused packets stay the caller's
        return ok;
    }
    bool Push(uint16_t seq) { return Push(Make(seq)); }
    // Pulls 20 ms; answers the samples written.
    uint32_t Pull(int16_t* out = nullptr, uint32_t samples = 160) {
        std::vector<int16_t> buf(samples);
        uint32_t n = jb->GetSamples(clock.ms * 8, out ? out : buf.data(), samples);
        clock.ms += 20;
        return n;
    }
};

TEST(JitterBuffer, EmptyBufferAnswersNothingAndLeavesTheFill) {
    Rig r;
    std::vector<int16_t> out(160, 0);
    EXPECT_EQ(r.jb->GetSamples(r.clock.ms * 8, out.data(), 160), 0u);
    for (int16_t s : out) ASSERT_EQ(static_cast<uint16_t>(s), 0x8888u);
    r.jb->MinSize(5000);
    EXPECT_EQ(r.jb->MinSizeMs(), 4000u);
    r.jb->MaxSize(0);
    EXPECT_EQ(r.jb->MaxSizeMs(), 3000u);
}

// A fresh stream's first packet waits out the least delay, one 10 ms pull;
// once the decoder knows the packet length, a stream flushed and taken up
// again (a hold released) plays its first packet at the next pull.
TEST(JitterBuffer, StreamTakenUpAfterAFlushStartsWithItsFirstPacket) {
    Rig r;
    ASSERT_TRUE(r.Push(1));
    std::vector<int16_t> out(80);
    EXPECT_EQ(r.jb->GetSamples(r.clock.ms * 8, out.data(), 80), 0u);  // one packet, nothing waited
    r.clock.ms += 8;
    EXPECT_EQ(r.jb->GetSamples(r.clock.ms * 8, out.data(), 80), 0u);
    r.clock.ms += 4;
    EXPECT_EQ(r.jb->GetSamples(r.clock.ms * 8, out.data(), 80), 80u);
    for (uint16_t s = 2; s < 6; ++s) {
        ASSERT_TRUE(r.Push(s));
        r.Pull();
    }
    r.clock.ms += 2000;  // held: nothing arrives
    r.jb->Flush(r.clock.ms * 8, true);
    EXPECT_FALSE(r.jb->Started());
    ASSERT_TRUE(r.Push(100));
    EXPECT_EQ(r.jb->GetSamples(r.clock.ms * 8, out.data(), 80), 80u);
    EXPECT_TRUE(r.jb->Started());
    EXPECT_EQ(r.client.doubleReleases, 0u);
}

TEST(JitterBuffer, DuplicatesLateAndTooLatePackets) {
    Rig r;
    for (uint16_t s = 100; s < 105; ++s) ASSERT_TRUE(r.Push(s));
    ASSERT_EQ(r.Pull(), 160u);
    ASSERT_EQ(r.Pull(), 160u);  // 100 and 101 played
    ASSERT_TRUE(r.jb->Started());
    const uint32_t accepted = r.jb->Stats().accepted;
    EXPECT_FALSE(r.Push(103));  // still queued
    EXPECT_EQ(r.jb->Stats().refused, 1u);
    EXPECT_TRUE(r.Push(101));  // the last played one: late queue
    EXPECT_TRUE(r.Push(92));   // 9 behind
    EXPECT_EQ(r.jb->Stats().accepted, accepted + 2);
    EXPECT_FALSE(r.Push(91));  // 10 behind
    EXPECT_EQ(r.jb->Stats().tooLate, 1u);
    EXPECT_EQ(r.client.doubleReleases, 0u);
}

TEST(JitterBuffer, NewSequenceIsTakenAfterEightInARowOnlyWhenTheQueueIsEmpty) {
    for (bool queued : {false, true}) {
        Rig r;
        for (uint16_t s = 10; s < 13; ++s) r.Push(s);
        r.Pull();
        r.Pull();
        if (!queued) r.Pull();  // 12 played, nothing left
        const uint32_t resets = r.client.resets;
        for (uint16_t i = 0; i < 8; ++i) {
            const bool ok = r.Push(static_cast<uint16_t>(5000 + i));
            if (i < 7 || queued) EXPECT_FALSE(ok) << i;
            else EXPECT_TRUE(ok);
        }
        EXPECT_EQ(r.client.resets, resets + (queued ? 0 : 1));
        EXPECT_EQ(r.jb->Stats().outOfWindow, 8u);
    }
}

TEST(JitterBuffer, FarOlderTimestampsAreRefusedTwiceThenReinitialise) {
    Rig r;
    for (uint16_t s = 1000; s < 1003; ++s) r.Push(s);
    const uint32_t resets = r.client.resets;
    // More than 4 s older and also out of the sequence window.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(r.Push(static_cast<uint16_t>(10 + i)));
    EXPECT_EQ(r.client.resets, resets);
    EXPECT_TRUE(r.Push(12));
    EXPECT_EQ(r.client.resets, resets + 1);
    EXPECT_EQ(r.jb->MainQueued(), 1u);
}

TEST(JitterBuffer, MoreThanTheLimitBufferedReinitialises) {
    Rig r;
    for (uint16_t s = 0; s <= 180; ++s) ASSERT_TRUE(r.Push(s));
    EXPECT_EQ(r.jb->BufferedTicks(), 28800u);
    EXPECT_EQ(r.jb->Stats().reinitialisations, 0u);
    ASSERT_TRUE(r.Push(181));
    EXPECT_EQ(r.jb->BufferedTicks(), 28960u);
    ASSERT_TRUE(r.Push(182));
    EXPECT_EQ(r.jb->Stats().reinitialisations, 1u);
    EXPECT_EQ(r.jb->MainQueued(), 1u);
    EXPECT_EQ(r.client.Outstanding(), 1u);
}

TEST(JitterBuffer, SixtyFifthConcealmentInARowReinitialises) {
    Rig r;
    r.Push(1);
    r.Push(2);
    r.Pull();
    r.Pull();
    for (int i = 0; i < 64; ++i) ASSERT_EQ(r.Pull(), 160u) << i;
    EXPECT_EQ(r.client.Count(tiJitterReceivePart::kConcealed), 64u);
    EXPECT_EQ(r.jb->Stats().reinitialisations, 0u);
    r.Pull();
    EXPECT_EQ(r.jb->Stats().reinitialisations, 1u);
    EXPECT_FALSE(r.jb->Started());
    EXPECT_EQ(r.part.resets, 1u);
}

TEST(JitterBuffer, BadInputIsDroppedAndCounted) {
    Rig r;
    struct Case {
        const char* name;
        uint32_t payloadSize;
        uint64_t codec;
        RTP_Handle source;
        bool accepted;
    } cases[] = {
        {"empty", 0, kPcm8, kSource, false},
        {"other source", 320, kPcm8, reinterpret_cast<RTP_Handle>(0x99), false},
        {"truncated", 100, kPcm8, kSource, true},
        {"over-long", 1400, kPcm8, kSource, true},
        {"unknown type", 320, 0x30777, kSource, true},
    };
    uint16_t seq = 1;
    for (const Case& c : cases) {
        RTP_PacketDesc* p = r.client.Make(seq, 160ull * seq, c.codec, c.payloadSize / 2, c.source, r.clock.ms);
        ++seq;
        EXPECT_EQ(r.Push(p), c.accepted) << c.name;
    }
    EXPECT_EQ(r.jb->Stats().refused, 2u);
    for (int i = 0; i < 10; ++i) r.Pull();
    EXPECT_EQ(r.part.badPayloads, 2u);
    EXPECT_GE(r.jb->Stats().decodeFailures, 1u);
    // Good packets after the bad ones still play.
    for (int i = 0; i < 5; ++i) r.Push(seq++);
    uint32_t got = 0;
    for (int i = 0; i < 5; ++i) got += r.Pull();
    EXPECT_GT(got, 0u);
    EXPECT_GE(r.client.Count(tiJitterReceivePart::kDecoded), 5u);
}

TEST(JitterBuffer, TraceHasItsHeaderAndALineForEveryStep) {
    TempFolder dir("jb_trace");
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/jb.csv";
    {
        tTraceFileManager manager(true);
        tTraceFile* file = nullptr;
        ASSERT_TRUE(TraceFile_Open(&file, &manager, path.c_str()));
        {
            Rig r;
            r.jb->SetTraceFile(file, true);
            r.Push(1);
            r.Push(2);
            r.Pull();
            r.jb->SetTraceFile(nullptr, false);
            r.Pull();
        }
        TraceFile_Close(&file, true);
        manager.Stop();
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].size() + 1, 114u);
    EXPECT_EQ(lines[0].rfind("PID;Type;Time;TS;QSize;", 0), 0u);
    auto type = [](const std::string& l) { return l.substr(l.find(';') + 1, 1); };
    EXPECT_EQ(type(lines[1]), "i");
    EXPECT_EQ(type(lines[2]), "i");
    EXPECT_EQ(type(lines[3]), "d");
    EXPECT_EQ(type(lines[4]), "o");
    // Sixteen fields in every line.
    for (const auto& l : lines) EXPECT_EQ(std::count(l.begin(), l.end(), ';'), 15) << l;
}

TEST(JitterBuffer, EveryPacketGoesBackToTheClientExactlyOnce) {
    tFakeEngineClock clock;
    Client client;
    ReceivePart part;
    {
        tAudioJitterBuffer jb(&clock, nullptr, kSource, &client, 0, &part, true, nullptr, nullptr, 0);
        for (uint16_t s = 0; s < 40; ++s) {
            RTP_PacketDesc* p = client.Make(s, 160ull * s, kPcm8, 160, kSource, clock.ms);
            ASSERT_TRUE(jb.PushPacket(clock.ms * 8, p));
        }
        std::vector<int16_t> out(160);
        for (int i = 0; i < 20; ++i) jb.GetSamples((clock.ms += 20) * 8, out.data(), 160);
        jb.Flush(clock.ms * 8, true);
        EXPECT_EQ(client.Outstanding(), 0u);
        for (uint16_t s = 40; s < 50; ++s) jb.PushPacket(clock.ms * 8, client.Make(s, 160ull * s, kPcm8, 160, kSource, clock.ms));
    }
    EXPECT_EQ(client.Outstanding(), 0u);
    EXPECT_EQ(client.doubleReleases, 0u);
}

TEST(JitterBuffer, LostPacketIsRebuiltFromPacketFec) {
    Rig r;
    struct Released {
        void operator()(tFECEncoder* e) const { e->Release(); }
    };
    std::unique_ptr<tFECEncoder, Released> enc(CreateFECEncoder());
    ASSERT_TRUE(enc->SetParams({4, 1, 0}));
    fectest::Sink fecOut;
    std::vector<RTP_PacketDesc*> media;
    for (uint16_t s = 20; s < 28; ++s) {
        media.push_back(r.Make(s));
        ASSERT_TRUE(enc->PushPacket(media.back(), &fecOut, nullptr));
    }
    ASSERT_EQ(fecOut.packets.size(), 2u);
    // Media 22 is lost; the group's FEC packet arrives.
    for (RTP_PacketDesc* p : media)
        if (p->sequenceNumber != 22) ASSERT_TRUE(r.Push(p));
        else r.client.released.insert(p);
    for (auto& f : fecOut.packets) {
        f.d.isFec = 1;
        f.d.source = kSource;
        EXPECT_TRUE(r.jb->PushPacket(r.clock.ms * 8, &f.d));
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.Pull(), 160u) << i;
    EXPECT_EQ(r.client.recovered, 1u);
    EXPECT_EQ(r.jb->Stats().recoveredAccepted, 1u);
    EXPECT_TRUE(r.client.decodedSeqs.count(22));
    EXPECT_EQ(r.client.Count(tiJitterReceivePart::kConcealed), 0u);
    r.jb.reset();
    // The FEC packets were ours (fecOut), the rest the client's.
    EXPECT_EQ(r.client.Outstanding(), 0u);
}

TEST(JitterBuffer, CodecSwitchMidStreamIsDecodedWithoutGap) {
    Rig r;
    std::vector<int16_t> out;
    uint16_t seq = 0;
    for (int i = 0; i < 4; ++i) r.Push(r.Make(seq++));
    for (int i = 0; i < 60; ++i) {
        r.Push(r.Make(seq++, i < 30 ? kPcm8 : kPcm16));
        std::vector<int16_t> chunk(320);
        // The device pulls 20 ms at the decoder's current rate.
        const uint32_t want = r.client.lastRate == 4 ? 320 : 160;
        const uint32_t n = r.Pull(chunk.data(), want);
        ASSERT_EQ(n, want) << i;
    }
    EXPECT_EQ(r.client.lastRate, 4u);
    EXPECT_EQ(r.client.Count(tiJitterReceivePart::kConcealed), 0u);
    EXPECT_GE(r.client.Count(tiJitterReceivePart::kDecoded), 55u);
}

// The road tests: packets sent every 20 ms in talk spurts, each with its own
// network delay; the device pulls 10 ms at a time on a simulated clock.
struct Sent {
    uint16_t seq;
    uint32_t sendMs;
    uint32_t arriveMs;
    bool lost;
    bool marker;
};

struct Road {
    double lateLoss = 0;
    std::vector<std::pair<uint32_t, double>> played;  // send ms, playout delay ms (at speed 100)
    std::vector<std::pair<uint32_t, double>> decodeDelay;  // send ms, decode time - send ms
    // send ms, time its first sample was heard - send ms, at any speed (marked payloads)
    std::vector<std::pair<uint32_t, double>> heard;
    size_t gaps = 0, reordered = 0, decoded = 0;
    std::set<uint32_t> speeds;
    std::vector<std::pair<uint32_t, uint32_t>> speedAt;  // pull ms, speed
    std::vector<std::pair<uint32_t, double>> buffered;  // pull ms, buffered ms before it
    bool stage = false;
    static double Mean(const std::vector<std::pair<uint32_t, double>>& v, uint32_t fromMs, uint32_t toMs) {
        double sum = 0;
        size_t n = 0;
        for (auto& d : v)
            if (d.first >= fromMs && d.first < toMs) sum += d.second, ++n;
        return n ? sum / n : 0;
    }
};

constexpr uint32_t kBaseMs = 1000;

// Talk spurts of 2-6 s with 0.3-1 s of silence (nothing sent) between.
template <class Delay>
std::vector<Sent> Talk(std::mt19937& rng, uint32_t seconds, double loss, Delay delay) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Sent> sent;
    uint16_t seq = 0;
    for (uint32_t t = 0; t < seconds * 1000;) {
        const uint32_t spurt = 2000 + rng() % 4000, silence = 300 + rng() % 700;
        for (uint32_t s = 0; s < spurt && t + s < seconds * 1000; s += 20) {
            Sent x;
            x.seq = seq++;
            x.sendMs = kBaseMs + t + s;
            x.arriveMs = x.sendMs + delay(x.sendMs);
            x.lost = unit(rng) < loss;
            x.marker = s == 0;
            sent.push_back(x);
        }
        t += spurt + silence;
    }
    return sent;
}

// Marked payloads: every sample of packet seq holds Mark(seq), values that a
// cross-fade between two marks never holds for kMarkRun samples in a row.
constexpr int kMarkStep = 32, kMarkBase = 2000, kMarkCycle = 900, kMarkRun = 16;
inline int16_t Mark(uint16_t seq) { return static_cast<int16_t>(kMarkBase + kMarkStep * (seq % kMarkCycle)); }

// Blocks of 10 ms the output pulls at a ms: one every 10 ms by default.
using PullPlan = std::function<uint32_t(uint32_t ms)>;
uint32_t EveryTenMs(uint32_t ms) { return ms % 10 == 0 ? 1 : 0; }

Road Drive(const std::vector<Sent>& sent, bool marked = false, const PullPlan& plan = EveryTenMs,
           uint32_t packetSamples = 160) {
    Rig rig(true, kBaseMs);
    tFakeEngineClock& clock = rig.clock;
    Client& client = rig.client;
    tJitterEstimator& estimator = rig.estimator;
    tAudioJitterBuffer& jb = *rig.jb;
    rig.part.frameMs = packetSamples / 8;
    Road road;
    std::multimap<uint32_t, size_t> arrivals;
    for (size_t i = 0; i < sent.size(); ++i)
        if (!sent[i].lost) arrivals.emplace(sent[i].arriveMs, i);
    int last = -1;
    for (auto& a : arrivals) {
        if (static_cast<int>(sent[a.second].seq) < last) ++road.reordered;
        last = std::max(last, static_cast<int>(sent[a.second].seq));
    }
    std::vector<int16_t> out(80);
    // A run of one mark: its value, its length and when it began.
    struct Hearing {
        int16_t value = 0;
        int run = 0;
        double startMs = 0;
        std::map<int16_t, std::vector<double>> first;  // mark -> times a run of it began
    } hearing;
    auto Hear = [](const int16_t* x, uint32_t n, uint32_t ms, Hearing* h) {
        for (uint32_t i = 0; i < n; ++i) {
            if (x[i] != h->value) {
                h->value = x[i];
                h->run = 0;
                h->startMs = ms + i / 8.0;
            }
            if (++h->run == kMarkRun && h->value >= kMarkBase && (h->value - kMarkBase) % kMarkStep == 0)
                h->first[h->value].push_back(h->startMs);
        }
    };
    // Output sample count before each pull, and its time: when a sample played.
    std::vector<std::pair<uint64_t, uint32_t>> pulls;
    uint64_t output = 0;
    auto next = arrivals.begin();
    const uint32_t endMs = sent.back().arriveMs + 500;
    for (uint32_t ms = kBaseMs; ms < endMs; ++ms) {
        clock.ms = ms;
        for (; next != arrivals.end() && next->first == ms; ++next) {
            const Sent& x = sent[next->second];
            // Time stamps follow the send time.
            RTP_PacketDesc* p =
                client.Make(x.seq, 8ull * (x.sendMs - kBaseMs), kPcm8, packetSamples, kSource, ms, x.marker);
            if (marked) {
                int16_t* samples = reinterpret_cast<int16_t*>(p->payload);
                for (uint32_t i = 0; i < packetSamples; ++i) samples[i] = Mark(x.seq);
            }
            estimator.Feed(p, ms * 8);
            if (!jb.PushPacket(ms * 8, p)) client.released.insert(p);
        }
        for (uint32_t b = plan(ms); b > 0; --b) {
            pulls.emplace_back(output, ms);
            road.buffered.emplace_back(ms, jb.BufferedTicks() / 8.0);
            const uint32_t got = jb.GetSamples(ms * 8, out.data(), 80);
            if (marked) Hear(out.data(), got, ms, &hearing);
            output += got;
            road.speeds.insert(jb.Speed());
            road.speedAt.emplace_back(ms, jb.Speed());
        }
    }
    road.stage = jb.HasTimeScaleStage();
    EXPECT_EQ(client.doubleReleases, 0u);
    // Late loss: packets that arrived but were never played.
    size_t delivered = 0, late = 0;
    for (const Sent& x : sent) {
        if (x.lost) continue;
        ++delivered;
        if (!client.decodedSeqs.count(x.seq)) ++late;
    }
    road.lateLoss = static_cast<double>(late) / delivered;
    road.decoded = client.decodedSeqs.size();
    for (auto& d : client.decodedAt) road.decodeDelay.emplace_back(sent[d.first].sendMs, d.second - sent[d.first].sendMs);
    for (auto& d : client.decodedSample) {
        auto it = std::upper_bound(pulls.begin(), pulls.end(), std::make_pair(d.second, UINT32_MAX));
        if (it == pulls.begin()) continue;
        --it;
        const double at = it->second + static_cast<double>(d.second - it->first) / 8.0;
        road.played.emplace_back(sent[d.first].sendMs, at - sent[d.first].sendMs);
    }
    // The first run of a packet's mark after it was sent is when it was heard.
    if (marked) {
        for (const Sent& x : sent) {
            auto it = hearing.first.find(Mark(x.seq));
            if (it == hearing.first.end() || !client.decodedSeqs.count(x.seq)) continue;
            for (double t : it->second) {
                if (t < x.sendMs) continue;
                if (t < x.sendMs + 2000) road.heard.emplace_back(x.sendMs, t - x.sendMs);
                break;
            }
        }
    }
    // Concealment between two packets that follow each other inside a talk
    // spurt is an audible gap no loss explains.
    size_t lastDecoded = SIZE_MAX;
    for (size_t i = 0; i < client.events.size(); ++i) {
        if (client.events[i].first != 0) continue;
        if (lastDecoded != SIZE_MAX && i > lastDecoded + 1) {
            const int a = client.events[lastDecoded].second, b = client.events[i].second;
            if (b == a + 1 && !sent[static_cast<size_t>(b)].marker) ++road.gaps;
        }
        lastDecoded = i;
    }
    return road;
}

// The smallest fixed delay giving at most 1 % late loss.
uint32_t SmallestFixedDelay(const std::vector<Sent>& sent) {
    std::vector<uint32_t> net;
    for (const Sent& x : sent)
        if (!x.lost) net.push_back(x.arriveMs - x.sendMs);
    std::sort(net.begin(), net.end());
    return net[static_cast<size_t>(net.size() * 0.99)];
}

// A call held and released: the sender stops, the owner flushes the buffer
// (at the release, or already at the hold) and restarts its estimator, then
// packets come again with timestamps that went on with the clock. Whatever
// the speed-rate window held when the stream broke (the talk lengths put its
// end at every phase) and whether the time-scale stage is kept, playout
// starts within 100 ms of the first packet after the release and then plays
// every packet.
TEST(JitterBuffer, PlayoutResumesRightAfterTheFlushOfAHoldRelease) {
    constexpr uint32_t kHoldMs = 2000, kTailMs = 3000;
    size_t cases = 0;
    for (bool keep : {true, false})
        for (bool flushAtHold : {false, true})
            for (uint32_t talkMs = 4000; talkMs < 5000; talkMs += 20) {
                SCOPED_TRACE(testing::Message() << "keep " << keep << ", flush at hold " << flushAtHold << ", talk "
                                                << talkMs << " ms");
                ++cases;
                Rig rig(true, kBaseMs);
                tFakeEngineClock& clock = rig.clock;
                Client& client = rig.client;
                tJitterEstimator& estimator = rig.estimator;
                tAudioJitterBuffer& jb = *rig.jb;
                jb.SetKeepTimeScale(keep);
                std::mt19937 rng(talkMs);
                std::uniform_int_distribution<int> jitter(0, 10);
                // Arrival ms -> sequence number, send ms.
                std::multimap<uint32_t, std::pair<uint16_t, uint32_t>> arrivals;
                uint16_t seq = 0;
                const uint32_t releaseMs = talkMs + kHoldMs, endMs = releaseMs + kTailMs;
                for (uint32_t t = 0; t < endMs; t += 20) {
                    if (t >= talkMs && t < releaseMs) continue;
                    arrivals.emplace(kBaseMs + t + 30 + jitter(rng), std::make_pair(seq++, t));
                }
                const uint16_t firstAfter = static_cast<uint16_t>(talkMs / 20);
                const uint32_t flushMs = kBaseMs + (flushAtHold ? talkMs : releaseMs);
                uint32_t firstArrival = 0, firstDecode = 0;
                std::vector<int16_t> out(80);
                auto next = arrivals.begin();
                for (uint32_t ms = kBaseMs; ms < kBaseMs + endMs + 200; ++ms) {
                    clock.ms = ms;
                    if (ms == flushMs) {
                        estimator.Restart();
                        jb.Flush(ms * 8, true);
                    }
                    for (; next != arrivals.end() && next->first == ms; ++next) {
                        const uint16_t s = next->second.first;
                        RTP_PacketDesc* p =
                            client.Make(s, 8ull * next->second.second, kPcm8, 160, kSource, ms, s == firstAfter);
                        if (s == firstAfter) firstArrival = ms;
                        estimator.Feed(p, ms * 8);
                        if (!jb.PushPacket(ms * 8, p)) client.released.insert(p);
                    }
                    if (ms % 10 == 0) {
                        jb.GetSamples(ms * 8, out.data(), 80);
                        if (!firstDecode && client.decodedSeqs.count(firstAfter)) firstDecode = ms;
                    }
                }
                ASSERT_NE(firstDecode, 0u);
                EXPECT_LE(firstDecode - firstArrival, 100u);
                size_t played = 0;
                for (uint16_t s = firstAfter; s < seq; ++s) played += client.decodedSeqs.count(s);
                EXPECT_EQ(played, size_t(seq - firstAfter));
            }
    EXPECT_EQ(cases, 200u);
}

TEST(JitterBuffer, RandomJitterLossAndReorderingOnASimulatedClock) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> jitter(0, 80);
    const std::vector<Sent> sent = Talk(rng, 90, 0.03, [&](uint32_t) { return 30u + jitter(rng); });
    const Road road = Drive(sent, true);
    const uint32_t smallest = SmallestFixedDelay(sent);
    // Settled after 10 s; when the first sample of a packet was heard.
    const double delay = Road::Mean(road.heard, kBaseMs + 10000, UINT32_MAX);
    ASSERT_GT(road.heard.size(), road.decoded * 9 / 10);
    RecordProperty("late_loss_percent", std::to_string(road.lateLoss * 100));
    RecordProperty("playout_delay_ms", std::to_string(delay));
    RecordProperty("smallest_delay_ms", std::to_string(smallest));
    std::printf("late loss %.2f %%, playout delay %.1f ms, smallest fixed delay %u ms, reordered %zu, "
                "gaps in spurts %zu of %zu\n",
                road.lateLoss * 100, delay, smallest, road.reordered, road.gaps, road.decoded);
    EXPECT_GT(road.reordered, sent.size() / 20);
    EXPECT_LE(road.lateLoss, 0.01);
    EXPECT_GE(delay, smallest - 20.0);
    EXPECT_LE(delay, smallest + 20.0);
    EXPECT_LE(road.gaps, road.decoded / 200);
    EXPECT_TRUE(road.stage);
    EXPECT_EQ(road.speeds.size(), 1u);  // the speed stays at 100 % on this road
}

// Ten roads of random jitter, loss and reordering. On each the playout delay
// settles within 20 ms of the smallest fixed delay that loses at most 1 % to
// lateness (the delay is chosen anew at each talk spurt's start), and the
// first packets of every talk spurt play without a hole longer than one
// 10 ms block.
// What the starts of the talk spurts sent from fromMs on sound like: holes
// between packets next to each other among the first ten of a spurt, more
// than one block beyond their 20 ms, and the spurts whose first 500 ms
// the time scaler plays away from 100 %.
struct SpurtStarts {
    size_t spurts = 0, holes = 0, scaled = 0;
};
SpurtStarts LookAtSpurtStarts(const std::vector<Sent>& sent, const Road& road, uint32_t fromMs) {
    SpurtStarts r;
    std::map<uint32_t, double> heardAt(road.heard.begin(), road.heard.end());
    for (size_t i = 0; i < sent.size(); ++i) {
        if (!sent[i].marker || sent[i].sendMs < fromMs) continue;
        ++r.spurts;
        for (size_t k = i + 1; k < i + 10 && k < sent.size() && !sent[k].marker; ++k) {
            auto a = heardAt.find(sent[k - 1].sendMs), b = heardAt.find(sent[k].sendMs);
            if (a == heardAt.end() || b == heardAt.end()) continue;
            if (b->second - a->second > 10.0 + 1e-9) ++r.holes;
        }
        auto first = heardAt.find(sent[i].sendMs);
        if (first == heardAt.end()) continue;
        const double from = sent[i].sendMs + first->second, to = from + 500;
        bool scaled = false;
        for (auto& sp : road.speedAt)
            if (sp.first >= from && sp.first < to && sp.second != 100) scaled = true;
        r.scaled += scaled;
    }
    return r;
}

TEST(JitterBuffer, TenRoadsSettleNearTheSmallestDelayAndSpurtsStartWithoutHoles) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed * 7919);
        std::uniform_int_distribution<int> jitter(0, 40 + 10 * int(seed % 5));
        const std::vector<Sent> sent = Talk(rng, 90, 0.03, [&](uint32_t) { return 30u + jitter(rng); });
        const Road road = Drive(sent, true);
        const uint32_t smallest = SmallestFixedDelay(sent);
        const double delay = Road::Mean(road.heard, kBaseMs + 10000, UINT32_MAX);
        const SpurtStarts starts = LookAtSpurtStarts(sent, road, kBaseMs + 10000);
        std::printf("seed %u: late loss %.2f %%, delay %.1f ms, smallest %u ms, holes %zu in %zu spurts, %zu scaled\n",
                    seed, road.lateLoss * 100, delay, smallest, starts.holes, starts.spurts, starts.scaled);
        EXPECT_LE(road.lateLoss, 0.01);
        EXPECT_GE(delay, smallest - 20.0);
        EXPECT_LE(delay, smallest + 20.0);
        EXPECT_EQ(starts.holes, 0u);
    }
}

// A jitter burst (up to 200 ms for 20 s) builds delay that the time scaler
// plays away after it, across talk spurts: spurts start while it runs, and
// they start without a hole longer than one 10 ms block. (On calm roads it
// has nothing to do: their delay is set at each spurt's start.)
TEST(JitterBuffer, SpurtsStartWithoutHolesWhileTheTimeScalerRuns) {
    size_t scaledAll = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed * 104729);
        std::uniform_int_distribution<int> small(0, 10), large(0, 200);
        const std::vector<Sent> sent = Talk(rng, 80, 0.0, [&](uint32_t send) {
            const bool burst = send >= kBaseMs + 20000 && send < kBaseMs + 40000;
            return 30u + static_cast<uint32_t>(burst ? large(rng) : small(rng));
        });
        const Road road = Drive(sent, true);
        // After the burst, while the delay it built is played away.
        const SpurtStarts starts = LookAtSpurtStarts(sent, road, kBaseMs + 40000);
        std::printf("seed %u: %zu of %zu spurts start with the time scaler running, %zu holes, speeds %zu\n", seed,
                    starts.scaled, starts.spurts, starts.holes, road.speeds.size());
        EXPECT_EQ(starts.holes, 0u);
        scaledAll += starts.scaled;
    }
    EXPECT_GE(scaledAll, 5u);
}

// Without jitter a packet waits about one frame plus a pull, in talk spurts
// too: the first packet after a silence finds the buffer empty, which is no
// reason to slow playout down. Sound-device periods that are not a multiple
// of the 10 ms block make neither the sending nor the pulling even, which
// costs no more than that.
TEST(JitterBuffer, WithoutJitterThePlayoutDelayIsAboutOneFrame) {
    constexpr uint32_t kNetMs = 30;
    constexpr uint32_t kNoDevice = UINT32_MAX;
    struct Case {
        const char* name;
        std::vector<Sent> sent;
        uint32_t devicePhase = kNoDevice;  // ms; pulls every 10 ms without one
    };
    std::vector<Case> cases;
    for (unsigned seed : {3u, 19u}) {
        std::mt19937 rng(seed);
        cases.push_back({"talk spurts", Talk(rng, 60, 0.0, [](uint32_t) { return kNetMs; })});
    }
    for (uint32_t phase : {0u, 5u, 9u}) {
        std::vector<Sent> sent;
        for (uint16_t i = 0; i < 3000; ++i)
            sent.push_back({i, kBaseMs + 20u * i, kBaseMs + 20u * i + kNetMs + phase, false, i == 0});
        cases.push_back({"continuous", sent});
    }
    // Sound devices of 512 frames at 48 kHz on both ends: a packet leaves at
    // the first capture period that completes it, and the output pulls the
    // 10 ms blocks each playback period needs to cover its 512 frames.
    const auto Period = [](uint64_t k, uint32_t phase) { return kBaseMs + phase + static_cast<uint32_t>(k * 32 / 3); };
    for (uint32_t phase : {0u, 4u, 8u}) {
        std::vector<Sent> sent;
        uint64_t k = 0;
        for (uint16_t i = 0; i < 3000; ++i) {
            while (Period(k, 0) < kBaseMs + 20u * (i + 1)) ++k;
            sent.push_back({i, kBaseMs + 20u * i, Period(k, 0) + 1, false, i == 0});
        }
        cases.push_back({"device periods", sent, phase});
    }
    for (const Case& c : cases) {
        PullPlan plan = EveryTenMs;
        if (c.devicePhase != kNoDevice) {
            auto state = std::make_shared<std::pair<uint64_t, uint64_t>>(0, 0);  // period, blocks pulled
            plan = [=](uint32_t ms) -> uint32_t {
                if (ms != Period(state->first, c.devicePhase)) return 0;
                ++state->first;
                const uint64_t need = (state->first * 512 + 479) / 480;
                const uint32_t blocks = static_cast<uint32_t>(need - state->second);
                state->second = need;
                return blocks;
            };
        }
        const Road road = Drive(c.sent, true, plan);
        ASSERT_GT(road.heard.size(), road.decoded * 9 / 10) << c.name;
        double waited = 0;
        size_t n = 0;
        for (auto& h : road.heard) {
            if (h.first < kBaseMs + 10000) continue;
            const Sent& x = *std::find_if(c.sent.begin(), c.sent.end(), [&](const Sent& s) { return s.sendMs == h.first; });
            waited += h.second - (x.arriveMs - x.sendMs);
            ++n;
        }
        waited /= n;
        std::printf("%s: packets wait %.1f ms from arrival to playout\n", c.name, waited);
        EXPECT_LE(waited, 30.0) << c.name;
        EXPECT_EQ(road.speeds.size(), 1u) << c.name;
        EXPECT_EQ(road.lateLoss, 0.0) << c.name;
    }
}

TEST(JitterBuffer, DelayBuiltForAJitterBurstIsPlayedAwayFasterAfterIt) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> small(0, 10), large(0, 200);
    // 20 s of calm, 20 s with up to 200 ms of jitter, 40 s of calm again.
    const std::vector<Sent> sent = Talk(rng, 80, 0.0, [&](uint32_t send) {
        const bool burst = send >= kBaseMs + 20000 && send < kBaseMs + 40000;
        return 30u + (burst ? large(rng) : small(rng));
    });
    const Road road = Drive(sent);
    // Time stretching changes the sample count: delays as decode times here.
    const double before = Road::Mean(road.decodeDelay, kBaseMs + 10000, kBaseMs + 20000);
    const double during = Road::Mean(road.decodeDelay, kBaseMs + 30000, kBaseMs + 40000);
    const double after = Road::Mean(road.decodeDelay, kBaseMs + 70000, kBaseMs + 80000);
    std::printf("playout delay %.1f ms before, %.1f ms in, %.1f ms after the burst; speeds %zu\n", before, during,
                after, road.speeds.size());
    EXPECT_GT(during, before + 100);
    EXPECT_LT(after, during - 100);
    EXPECT_GT(*road.speeds.rbegin(), 100u);  // played faster
    EXPECT_LE(road.lateLoss, 0.05);
}

}  // namespace

namespace {

// Continuous speech (one talk spurt, 20 ms packets), no loss.
std::vector<Sent> Continuous(uint32_t seconds, const std::function<uint32_t(uint16_t, uint32_t)>& arrive) {
    std::vector<Sent> sent;
    for (uint16_t i = 0; i < seconds * 50; ++i) {
        const uint32_t send = kBaseMs + 20u * i;
        sent.push_back({i, send, arrive(i, send), false, i == 0});
    }
    return sent;
}

// Mean time from a packet's arrival until it was heard, for packets sent in
// [fromMs, toMs) after the start.
double Waited(const std::vector<Sent>& sent, const Road& road, uint32_t fromMs, uint32_t toMs) {
    double sum = 0;
    size_t n = 0;
    for (auto& h : road.heard) {
        if (h.first < kBaseMs + fromMs || h.first >= kBaseMs + toMs) continue;
        const Sent& x = sent[(h.first - kBaseMs) / 20];
        sum += h.second - (x.arriveMs - x.sendMs);
        ++n;
    }
    return n ? sum / n : -1;
}

// A continuous stream on a simulated clock, pulled 10 ms at a time. Steady
// arrivals rest at about one packet from arrival to playout; a start whose
// first packets come in one lump (as a sound server's first periods give)
// is played down to that within 15 s by the time scaler; jitter that starts
// later makes the delay grow to cover it.
TEST(JitterBuffer, ContinuousStreamComesDownToItsRestingDelay) {
    constexpr uint32_t kNet = 30, kSettleS = 15, kEndS = 40;
    struct Case {
        const char* name;
        uint32_t burst;    // packets arriving together at the start
        uint32_t jitter;   // ms, uniform, from kJitterFromS on
        double atMostMs;   // mean wait once settled
    };
    constexpr uint32_t kJitterFromS = 10;
    const Case cases[] = {
        {"steady", 1, 0, 20},          {"burst of 3", 3, 0, 25},  {"burst of 5", 5, 0, 25},
        {"burst of 8", 8, 0, 25},      {"burst of 12", 12, 0, 25}, {"jitter 0-60 ms", 1, 60, 90},
        {"burst of 8, jitter 0-60 ms", 8, 60, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.burst * 31 + c.jitter);
        std::uniform_int_distribution<uint32_t> jitter(0, c.jitter);
        const auto sent = Continuous(kEndS, [&](uint16_t i, uint32_t send) {
            if (i < c.burst) return kBaseMs + kNet + 20 * (c.burst - 1);
            const bool jittery = c.jitter && send >= kBaseMs + kJitterFromS * 1000;
            return send + kNet + (jittery ? jitter(rng) : 0);
        });
        const Road road = Drive(sent, true);
        // The packets right after the lump wait for it to be played.
        const double start = Waited(sent, road, 20 * c.burst, 20 * c.burst + 400);
        const double settled = Waited(sent, road, kSettleS * 1000, kEndS * 1000);
        std::printf("%-28s packets wait %.1f ms after the start, %.1f ms from %u s on; late loss %.2f %%; speeds",
                    c.name, start, settled, kSettleS, road.lateLoss * 100);
        for (uint32_t sp : road.speeds) std::printf(" %u", sp);
        std::printf("\n");
        ASSERT_GT(road.heard.size(), road.decoded * 9 / 10);
        EXPECT_GE(start, 20.0 * (c.burst - 1));
        EXPECT_LE(settled, c.atMostMs);
        if (c.jitter) {
            // Grown to cover the jitter: the waits are from the jittered arrivals.
            EXPECT_GE(settled, 10.0 + c.jitter / 3.0);
            EXPECT_LE(road.lateLoss, 0.03);
        } else {
            EXPECT_GE(settled, 0.0);
            EXPECT_EQ(road.lateLoss, 0.0);
        }
        if (c.burst >= 3) {
            EXPECT_GT(*road.speeds.rbegin(), 100u);  // played away faster
        }
    }
}

}  // namespace

namespace {

// A tone at `hz` in 10 ms PCMU packets.
std::vector<std::vector<uint8_t>> PcmuTonePackets(double hz, uint32_t packets) {
    voice_test::Encoder ulaw = voice_test::MakeEncoder(CT_G711_ULAW);
    std::vector<std::vector<uint8_t>> payloads(packets);
    if (!ulaw) return {};
    std::vector<int16_t> tone(80 * packets);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / 8000.0));
    for (uint32_t k = 0; k < packets; ++k) {
        payloads[k].resize(400);
        const uint32_t n = ulaw->Encode(payloads[k].data(), tone.data() + 80 * k, 160, 160 / ulaw->GetPcmSize(1));
        if (n != 80u) return {};
        payloads[k].resize(n);
    }
    return payloads;
}

// Hands the buffer each packet whose arrival (ms, sequence number) is `ms`,
// as the channel does.
void PushArrivals(std::multimap<uint32_t, uint16_t>::iterator* next, std::multimap<uint32_t, uint16_t>::iterator end,
                  uint32_t ms, const std::vector<std::vector<uint8_t>>& payloads, Client& client,
                  tJitterEstimator& estimator, tAudioJitterBuffer& jb) {
    for (; *next != end && (*next)->first == ms; ++*next) {
        const uint16_t seq = (*next)->second;
        auto p = std::make_unique<Packet>();
        std::memset(&p->d, 0, sizeof(p->d));
        p->bytes = payloads[seq];
        Client::Fill(p.get(), seq, 80ull * seq, CT_G711_ULAW, kSource, ms, seq == 0);
        p->d.payloadType = 0;
        client.owned.push_back(std::move(p));
        RTP_PacketDesc* d = &client.owned.back()->d;
        estimator.Feed(d, ms * 8);
        if (!jb.PushPacket(ms * 8, d)) client.released.insert(d);
    }
}

// A jitter buffer with the real receive part and its G.711 concealment, its
// time scaler kept over flushes, as the channel's; the packets' arrivals.
struct PcmuRig {
    tFakeEngineClock clock;
    Client client;
    tJitterEstimator estimator;
    tReceivePart part{0x51, nullptr, tCodecTableDecoderFactory::Instance(), nullptr, 0};
    std::unique_ptr<tAudioJitterBuffer> jb;
    std::multimap<uint32_t, uint16_t> arrivals;  // ms, sequence number
    std::multimap<uint32_t, uint16_t>::iterator next = arrivals.end();
    bool begun = false;
    explicit PcmuRig(uint32_t startMs) {
        clock.ms = startMs;
        client.clock = &clock;
        client.estimator = &estimator;
        jb.reset(new tAudioJitterBuffer(&clock, nullptr, kSource, &client, clock.ms * 8, &part, true, nullptr, nullptr, 0));
        jb->SetKeepTimeScale(true);
    }
    // The clock at `ms`, what arrives then handed over; true at a pull (every 10 ms).
    bool Tick(uint32_t ms, const std::vector<std::vector<uint8_t>>& payloads) {
        if (!begun) next = arrivals.begin(), begun = true;
        clock.ms = ms;
        PushArrivals(&next, arrivals.end(), ms, payloads, client, estimator, *jb);
        return ms % 10 == 0;
    }
};

}  // namespace

// A running call's tone in 10 ms PCMU packets through the real receive part
// and its G.711 concealment, pulled 10 ms at a time. Whatever the arrivals
// (lumps of 20-30 ms as a sound server hands capture over, a lost packet, a
// packet that comes after its slot was concealed), every pull once playout
// has begun is answered in full and the sound has no hole in it.
TEST(JitterBuffer, TenMsPcmuPacketsArrivingInLumpsAreAlwaysPlayedInFull) {
    struct Pattern {
        const char* name;
        // Arrival ms of the packet sent at send ms (sequence number seq).
        std::function<uint32_t(uint32_t send, uint16_t seq, std::mt19937& rng)> arrive;
    };
    const uint32_t kStartMs = 1000;
    uint32_t lumpEnd = 0;
    auto lumps = [](uint32_t send, uint32_t lumpMs) { return (send / lumpMs + 1) * lumpMs + 2; };
    const Pattern patterns[] = {
        {"steady", [](uint32_t send, uint16_t, std::mt19937&) { return send + 3; }},
        {"lumps of 20 ms", [&](uint32_t send, uint16_t, std::mt19937&) { return lumps(send, 20); }},
        {"lumps of 30 ms", [&](uint32_t send, uint16_t, std::mt19937&) { return lumps(send, 30); }},
        {"lumps of 20-30 ms mixed",
         [&](uint32_t send, uint16_t, std::mt19937& rng) {
             // Capture handed over in lumps whose length varies; the
             // arrival of one lump holds everything sent before it.
             while (lumpEnd <= send) lumpEnd += 20 + 10 * (rng() % 2) + rng() % 6;
             return lumpEnd + 1;
         }},
        {"one lost packet", [](uint32_t send, uint16_t seq, std::mt19937&) { return seq == 250 ? 0u : send + 3; }},
        {"late after its slot",
         [](uint32_t send, uint16_t seq, std::mt19937&) { return seq == 300 ? send + 80 : send + 3; }},
        {"lumps, a loss and a late packet",
         [&](uint32_t send, uint16_t seq, std::mt19937&) {
             if (seq == 200) return 0u;
             if (seq == 350) return send + 90;
             return lumps(send, 30);
         }},
    };
    const uint32_t kPackets = 600;  // 6 s
    const std::vector<std::vector<uint8_t>> payloads = PcmuTonePackets(425, kPackets);
    ASSERT_EQ(payloads.size(), kPackets);
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        std::mt19937 rng(7);
        lumpEnd = 0;
        PcmuRig rig(kStartMs);
        const Client& client = rig.client;
        for (uint16_t seq = 0; seq < kPackets; ++seq) {
            const uint32_t at = pattern.arrive(kStartMs + 10u * seq, seq, rng);
            if (at) rig.arrivals.emplace(at, seq);
        }
        std::vector<int16_t> out(80), played;
        uint32_t shortReads = 0, pulls = 0;
        bool begun = false;
        for (uint32_t ms = kStartMs; ms < kStartMs + 10 * kPackets; ++ms) {
            if (!rig.Tick(ms, payloads)) continue;
            const uint32_t got = rig.jb->GetSamples(ms * 8, out.data(), 80);
            if (!begun && got == 0) continue;
            begun = true;
            ++pulls;
            if (got < 80) ++shortReads;
            played.insert(played.end(), out.begin(), out.begin() + got);
        }
        ASSERT_TRUE(begun);
        EXPECT_EQ(shortReads, 0u) << "of " << pulls << " pulls";
        EXPECT_EQ(client.doubleReleases, 0u);
        // A hole: 2 ms or more of near silence where the tone never has it
        // (the concealment's history delays the first packet by 60 samples).
        size_t quiet = 0, holes = 0;
        for (size_t i = 80; i < played.size(); ++i) {
            quiet = std::abs(played[i]) < 200 ? quiet + 1 : 0;
            if (quiet == 16) ++holes;
        }
        EXPECT_EQ(holes, 0u);
        EXPECT_GE(played.size(), 80u * (kPackets - 20));
    }
}

// A clean path of 10 ms PCMU packets, as through a sound server, whose first
// packet meets a 20 ms pull (the device filling its start): the buffer holds
// less than MinSize (20 ms) when its first window closes. It slows playout
// only until it holds MinSize, so the delay stays there instead of growing by
// a whole window at 92 % (80 ms) and taking seconds to shed.
TEST(JitterBuffer, TenMsPacketsOnACleanPathStayNearMinSize) {
    const uint32_t kStartMs = 1000, kPackets = 800;  // 8 s
    const std::vector<std::vector<uint8_t>> payloads = PcmuTonePackets(425, kPackets);
    ASSERT_EQ(payloads.size(), kPackets);
    for (const uint32_t phase : {1u, 3u, 6u, 9u}) {  // arrival, ms after a pull
        SCOPED_TRACE(phase);
        PcmuRig rig(kStartMs);
        for (uint16_t seq = 0; seq < kPackets; ++seq) rig.arrivals.emplace(kStartMs + 10u * seq + phase, seq);
        std::vector<int16_t> out(160);
        uint32_t most = 0, shortReads = 0;
        bool begun = false;
        for (uint32_t ms = kStartMs; ms < kStartMs + 10 * kPackets; ++ms) {
            if (!rig.Tick(ms, payloads)) continue;
            if (ms >= kStartMs + 2000) most = std::max(most, rig.jb->BufferedTicks() / 8);
            const uint32_t want = begun ? 80 : 160;
            const uint32_t got = rig.jb->GetSamples(ms * 8, out.data(), want);
            if (!begun && got == 0) continue;
            if (begun && got < want) ++shortReads;
            begun = true;
        }
        ASSERT_TRUE(begun);
        EXPECT_EQ(shortReads, 0u);
        EXPECT_EQ(rig.client.Count(tiJitterReceivePart::kConcealed), 0u);
        // MinSize and the packet in hand, with a packet of margin.
        EXPECT_LE(most, 40u) << "ms buffered at most from 2 s on";
    }
}

// A decoder that conceals nothing: a lost or late packet's slot is the last
// decoded frame again, fading, so every pull is answered in full; with
// concealment switched off the slot is silent but still full.
TEST(JitterBuffer, WithoutTheDecodersConcealmentTheBufferConcealsItself) {
    for (const bool audible : {true, false}) {
        SCOPED_TRACE(audible ? "concealment on" : "concealment off");
        Rig rig(true, 1000);
        rig.part.concealsNothing = true;
        uint16_t seq = 0;
        std::vector<int16_t> out(160);
        ASSERT_TRUE(rig.Push(seq++));
        uint32_t pulls = 0, full = 0, quietPulls = 0;
        for (int k = 0; k < 40; ++k) {
            // Packets 10-12 never come; 20 comes after its slot.
            if (seq < 10 || seq > 12) {
                if (seq != 20) ASSERT_TRUE(rig.Push(seq)) << seq;
                if (seq == 22) rig.Push(20);
            }
            ++seq;
            const uint32_t got = rig.Pull(out.data());
            if (k == 0) ASSERT_TRUE(rig.jb->SetPlcEnabled(audible));
            if (!got && !pulls) continue;
            ++pulls;
            full += got == 160;
            bool quiet = true;
            for (int16_t s : out) quiet = quiet && s == 0;
            quietPulls += quiet;
        }
        EXPECT_EQ(full, pulls);
        EXPECT_GE(pulls, 38u);
        EXPECT_EQ(rig.client.Count(tiJitterReceivePart::kConcealed), 4u);
        EXPECT_EQ(quietPulls, audible ? 0u : 4u);
    }
}

// A 440 Hz tone in 10 ms PCMU packets, sent every 10 ms and arriving 1 ms
// later unless a case says otherwise, through the real receive part, pulled
// 10 ms at a time. A packet that comes after its slot was concealed, once
// the delay covers the measured jitter, is dropped and counted, so the
// stream keeps its timing. Below that delay, or when the path's delay steps
// up, the late packet is played late instead and the delay grows by its
// slot. Either way every 20 ms of the sound keeps the tone at half its
// steady level or more: the packet after the concealment joins it in phase.
TEST(JitterBuffer, PacketAfterItsConcealedSlotIsDroppedAndTheToneRunsOn) {
    struct Case {
        const char* name;
        std::function<uint32_t(uint32_t send, uint16_t seq)> arrive;  // 0: lost
        uint32_t droppedLate;                                         // at most, when the delay grows
        bool exact;                                                   // the drops are exactly that many
    };
    const Case cases[] = {
        {"steady", [](uint32_t send, uint16_t) { return send + 1; }, 0, true},
        {"one lost", [](uint32_t send, uint16_t seq) { return seq == 300 ? 0u : send + 1; }, 0, true},
        // Packets 300 and 301 come together, after 300's slot (the buffer
        // plays 20 ms after the send here).
        {"one late, with the next",
         [](uint32_t send, uint16_t seq) { return seq == 300 || seq == 301 ? 1000 + 10 * 300 + 21 : send + 1; }, 1,
         true},
        {"late before the jitter is measured",
         [](uint32_t send, uint16_t seq) { return seq == 20 || seq == 21 ? 1000 + 10 * 20 + 21 : send + 1; }, 0, false},
        {"the path's delay steps up by two slots",
         [](uint32_t send, uint16_t seq) { return send + (seq >= 300 ? 22u : 1u); }, 2, false},
    };
    constexpr uint32_t kStartMs = 1000, kPackets = 500;
    constexpr double kHz = 440;
    const std::vector<std::vector<uint8_t>> payloads = PcmuTonePackets(kHz, kPackets);
    ASSERT_EQ(payloads.size(), kPackets);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tFakeEngineClock clock;
        clock.ms = kStartMs;
        Client client;
        client.clock = &clock;
        tJitterEstimator estimator;
        client.estimator = &estimator;
        tReceivePart part(0x51, nullptr, tCodecTableDecoderFactory::Instance(), nullptr, 0);
        tAudioJitterBuffer jb(&clock, nullptr, kSource, &client, clock.ms * 8, &part, true, nullptr, nullptr, 0);
        std::multimap<uint32_t, uint16_t> arrivals;
        uint32_t sentCount = 0;
        for (uint16_t seq = 0; seq < kPackets; ++seq) {
            const uint32_t at = c.arrive(kStartMs + 10u * seq, seq);
            if (at) arrivals.emplace(at, seq), ++sentCount;
        }
        std::vector<int16_t> out(80), played;
        auto next = arrivals.begin();
        for (uint32_t ms = kStartMs; ms < kStartMs + 10 * kPackets + 100; ++ms) {
            clock.ms = ms;
            PushArrivals(&next, arrivals.end(), ms, payloads, client, estimator, jb);
            if (ms % 10) continue;
            const uint32_t got = jb.GetSamples(ms * 8, out.data(), 80);
            if (ms >= kStartMs + 10 * kPackets) continue;
            if (got || !played.empty()) played.insert(played.end(), out.begin(), out.begin() + got);
        }
        if (c.exact) {
            EXPECT_EQ(jb.Stats().droppedLate, c.droppedLate);
            EXPECT_EQ(client.decodedSeqs.size(), sentCount - c.droppedLate);
        } else {
            // One slot dropped for each slot the delay grows by, at most.
            EXPECT_LE(jb.Stats().droppedLate, c.droppedLate);
            EXPECT_GE(client.decodedSeqs.size(), sentCount - 2 * c.droppedLate - 1);
        }
        EXPECT_EQ(client.doubleReleases, 0u);
        ASSERT_GE(played.size(), 80u * (kPackets - 10));
        const double steady = audio_test::MedianGoertzelAmplitude(played.data(), played.size(), 160, kHz, 8000);
        EXPECT_GT(steady, 6000);
        size_t weak = 0;
        for (size_t at = 80; at + 160 <= played.size(); at += 80)
            weak += audio_test::GoertzelAmplitude(played.data() + at, 160, kHz, 8000) < steady / 2;
        EXPECT_EQ(weak, 0u);
    }
}

// A clean path of 10 ms packets whose first few come in one lump (as a
// sound server's first periods give), at every phase of the arrivals
// against the output's 10 ms pulls. Once the start is played away nothing
// slows playout down: the time scaler shortens in whole frames, so the
// buffer's level swings by a frame while it runs, and a slow-down taken for
// a shortfall there gathers a frame from the few packets queued, runs dry
// and leaves the delay higher than before.
TEST(JitterBuffer, TenMsPacketsAfterALumpAreNotSlowedDown) {
    constexpr uint32_t kNet = 30, kPackets = 3000, kSettledMs = 20000;
    for (uint32_t lump = 1; lump <= 8; ++lump) {
        for (uint32_t phase = 0; phase < 10; ++phase) {
            SCOPED_TRACE(testing::Message() << lump << " packets in the lump, arrivals " << phase << " ms after a pull");
            std::vector<Sent> sent;
            for (uint16_t i = 0; i < kPackets; ++i) {
                const uint32_t arrive = kBaseMs + 10u * std::max<uint32_t>(i, lump - 1) + kNet + phase;
                sent.push_back({i, kBaseMs + 10u * i, arrive, false, i == 0});
            }
            const Road road = Drive(sent, true, EveryTenMs, 80);
            // The scaler's cuts take some packets' sound away whole.
            ASSERT_GT(road.heard.size(), road.decoded * 9 / 10);
            EXPECT_EQ(road.lateLoss, 0.0);
            uint32_t slowed = 0;
            for (auto& s : road.speedAt) slowed += s.first >= kBaseMs + 5000 && s.second < 100;
            EXPECT_EQ(slowed, 0u) << "pulls at a slower speed after 5 s";
            double waited = 0;
            size_t n = 0;
            for (auto& h : road.heard) {
                if (h.first < kBaseMs + kSettledMs) continue;
                waited += h.second - (sent[(h.first - kBaseMs) / 10].arriveMs - h.first);
                ++n;
            }
            // MinSize (20 ms) and less than a packet of what the scaler's
            // whole frames could not take.
            EXPECT_LE(waited / n, 30.0);
        }
    }
}
