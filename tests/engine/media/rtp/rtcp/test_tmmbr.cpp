#include "engine/media/rtp/rtcp/tmmbr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"

namespace {

struct Logger : tLog {
    std::vector<std::string> lines;
    void VPrint(int level, const char* format, va_list ap) override {
        EXPECT_EQ(level, 3);
        char text[256];
        std::vsnprintf(text, sizeof(text), format, ap);
        lines.push_back(text);
    }
};

struct Listener : tMediaSender::Listener {
    bool accept = true;
    std::vector<uint32_t> limits;
    bool OnBitrateLimit(uint32_t b) override {
        limits.push_back(b);
        return accept;
    }
};

RTP_Handle Owner(int i) { return reinterpret_cast<RTP_Handle>(static_cast<uintptr_t>(0x1000 + i)); }

std::set<std::pair<uint32_t, uint32_t>> Bounding(tMediaSender& s) {
    std::vector<RTCP_TmmbEntry> e(s.GetBoundingSet(nullptr, 0) + 1);
    uint32_t n = s.GetBoundingSet(e.data(), static_cast<uint32_t>(e.size()));
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < n; ++i) out.insert({e[i].bitrate, e[i].overhead});
    return out;
}

TEST(Tmmbr, WorkedExampleKeepsOnlyTheLowestTuple) {
    tMediaSender s;
    s.AddTuple(0, Owner(1), 100000, 40);
    s.AddTuple(0, Owner(2), 150000, 20);
    s.AddTuple(0, Owner(3), 200000, 60);
    EXPECT_EQ(s.Update(0, false), 100000u);
    EXPECT_EQ(Bounding(s), (std::set<std::pair<uint32_t, uint32_t>>{{100000, 40}}));
}

TEST(Tmmbr, EqualOverheadKeepsTheLowerRate) {
    tMediaSender s;
    s.AddTuple(0, Owner(1), 300000, 40);
    s.AddTuple(0, Owner(2), 200000, 40);
    s.AddTuple(0, Owner(3), 250000, 100);
    s.Update(0, false);
    auto set = Bounding(s);
    EXPECT_EQ(set.count({300000, 40}), 0u);
    EXPECT_EQ(set.count({200000, 40}), 1u);
}

// A tuple is in the bounding set when it alone gives the lowest net rate
// (MxTBR - 8 x OH x packet rate) somewhere on the packet-rate axis before the
// envelope reaches zero.
std::set<std::pair<uint32_t, uint32_t>> BruteForce(const std::vector<std::pair<uint32_t, uint32_t>>& tuples) {
    std::vector<double> xs = {0};
    for (auto& a : tuples) {
        xs.push_back(a.first / (8.0 * a.second));
        for (auto& b : tuples)
            if (a.second != b.second) {
                double x = (double(a.first) - b.first) / (8.0 * (double(a.second) - b.second));
                if (x > 0) xs.push_back(x);
            }
    }
    std::sort(xs.begin(), xs.end());
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        if (xs[i + 1] - xs[i] < 1e-9) continue;
        double x = (xs[i] + xs[i + 1]) / 2;
        double best = 1e300;
        std::pair<uint32_t, uint32_t> who{};
        for (auto& t : tuples) {
            double v = t.first - 8.0 * t.second * x;
            if (v < best) best = v, who = t;
        }
        if (best > 0) out.insert(who);
    }
    if (out.empty() && !tuples.empty()) {
        // Zero-width axis: the lowest rate (higher overhead on a tie).
        out.insert(*std::min_element(tuples.begin(), tuples.end(), [](auto& a, auto& b) {
            return a.first < b.first || (a.first == b.first && a.second > b.second);
        }));
    }
    return out;
}

TEST(Tmmbr, BoundingSetMatchesBruteForceOnRandomTuples) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> count(1, 12);
        std::uniform_int_distribution<uint32_t> rate(10, 2000), oh(1, 511);
        std::vector<std::pair<uint32_t, uint32_t>> tuples;
        std::set<uint32_t> ohs, rates;
        tMediaSender s;
        int n = count(rng);
        for (int i = 0; i < n; ++i) {
            // Distinct overheads and rates: equal ones are covered above.
            uint32_t r = rate(rng) * 1000, o = oh(rng);
            if (!ohs.insert(o).second || !rates.insert(r).second) continue;
            tuples.push_back({r, o});
            s.AddTuple(0, Owner(i), r, o);
        }
        s.Update(0, false);
        EXPECT_EQ(Bounding(s), BruteForce(tuples)) << "round " << round;
        uint32_t lowest = std::min_element(tuples.begin(), tuples.end())->first;
        EXPECT_EQ(s.Limit(), lowest);
    }
}

TEST(Tmmbr, RemovingTheOnlyTupleClearsTheLimitAndAnnouncesIt) {
    Listener l;
    tMediaSender s;
    s.SetListener(&l);
    s.AddTuple(0, Owner(1), 100000, 40);
    s.Update(0, true);
    ASSERT_EQ(s.Limit(), 100000u);
    s.GetBoundingSet(nullptr, 0);
    RTCP_TmmbEntry e[2];
    s.GetBoundingSet(e, 2);
    EXPECT_FALSE(s.TmmbnDue());
    EXPECT_TRUE(s.RemoveTuple(0, Owner(1)));
    EXPECT_EQ(s.Limit(), 0u);
    EXPECT_TRUE(s.TmmbnDue());
    EXPECT_EQ(l.limits, (std::vector<uint32_t>{100000, 0}));
    EXPECT_FALSE(s.RemoveTuple(0, Owner(1)));
}

TEST(Tmmbr, MaxBitrateClampsTheBoundingTuple) {
    Logger log;
    tMediaSender s(&log);
    s.AddTuple(0, Owner(1), 100000, 40);
    s.Update(0, false);
    s.SetMaxBitrate(0, 80000);
    EXPECT_EQ(s.Limit(), 80000u);
    uint32_t m = 0, oh = 0;
    ASSERT_TRUE(s.GetTuple(Owner(1), &m, &oh));
    EXPECT_EQ(m, 80000u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(") : Set max bitrate=80000"), std::string::npos);
}

TEST(Tmmbr, TuplesExpireAndRefusedLimitsAreNotKept) {
    Listener l;
    tMediaSender s;
    s.SetListener(&l);
    s.SetTupleTimeout(5000);
    s.AddTuple(1000, Owner(1), 100000, 40);
    s.AddTuple(1000, Owner(2), 0, 40);  // a new owner with rate 0 is ignored
    EXPECT_EQ(s.Count(), 1u);
    s.Update(2000, false);
    EXPECT_EQ(s.Limit(), 100000u);
    l.accept = false;
    s.Update(6000, false);  // expired: the limit would become 0 but is refused
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.Limit(), 100000u);
}

TEST(Tmmbr, ReceiverResendsUntilTheNotificationCoversIt) {
    Logger log;
    tMediaReceiver r(&log);
    r.SetRemoteBitrate(64000, 40);
    EXPECT_TRUE(r.IsTmmbrDue(10000));
    EXPECT_FALSE(r.IsTmmbrDue(9999));
    RTCP_TmmbEntry e;
    int peer, channel;
    r.FillTmmbr(&peer, &e, 10000);
    EXPECT_EQ(e.bitrate, 64000u);
    EXPECT_EQ(e.overhead, 40);
    EXPECT_FALSE(r.IsTmmbrDue(19999));
    EXPECT_TRUE(r.IsTmmbrDue(20001));

    // A TMMBN without the own tuple, whose bounding set the own request would join.
    RTCP_TmmbEntry other{};
    other.source.handle = &peer;
    other.bitrate = 200000;
    other.overhead = 40;
    r.ProcessTmmbn(&other, 1, &channel, 20001);
    EXPECT_TRUE(r.TmmbrDue());
    EXPECT_EQ(log.lines.back().find("tMediaReceiver("), 0u);
    EXPECT_NE(log.lines.back().find(") : has to send TMMBR"), std::string::npos);
    // A TMMBN that lists the own tuple ends the requests.
    RTCP_TmmbEntry own{};
    own.source.handle = &channel;
    own.bitrate = 64000;
    own.overhead = 40;
    r.ProcessTmmbn(&own, 1, &channel, 20002);
    EXPECT_FALSE(r.TmmbrDue());
    EXPECT_FALSE(r.IsTmmbrDue(40000));
    // A TMMBN in whose bounding set the own request has no place ends them too.
    r.SetRemoteBitrate(500000, 40);
    other.bitrate = 100000;
    r.ProcessTmmbn(&other, 1, &channel, 20003);
    EXPECT_FALSE(r.TmmbrDue());
    size_t lines = log.lines.size();
    r.SetRemoteBitrate(500000, 40);  // unchanged: nothing happens
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_FALSE(r.TmmbrDue());
}

}  // namespace
