/*
 * Checks how one decided rate is split among the streams of a call and turned into settings each
 * stream can run at. The tests climb the layers: the group's shares, the voice profile's table of
 * entries, the registry that keeps one search per key, and last a closed loop over the simulated
 * link. Two recording doubles stand at the ends: a list profile notes the entry it was given, and
 * a voice owner notes the parameters it was told to use. Profiles report back the rate they really
 * took, and most checks compare that with the rate asked for.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/media/core/ars/ars_group.h"
#include "engine/media/core/ars/ars_registry.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "tests/engine/media/core/ars/ars_link_sim.h"

namespace {

// A discrete profile over a fixed list of rates.
class tListProfile : public tArsProfile {
 public:
  explicit tListProfile(std::vector<uint32_t> rates, bool continuous = false)
      : tArsProfile(continuous), rates(std::move(rates)) {}
  // Keeps the history of rates but only the latest entry and fraction, so a test must read those
  // two before the next Apply.
  bool ApplyEntry(uint32_t, const tsArsDecision&, uint32_t entry, uint32_t entryRate, uint32_t, uint32_t f) override {
    applied.push_back(entryRate);
    lastEntry = entry;
    fraction = f;
    return true;
  }
  uint32_t GetEntryCount() const override { return uint32_t(rates.size()); }
  uint32_t GetEntryRate(uint32_t i) const override { return rates[i]; }
  std::vector<uint32_t> rates;
  std::vector<uint32_t> applied;
  uint32_t lastEntry = 0, fraction = 0;
};

// The upper end is included when the steps land on it. The step must not be 0, or the loop would
// not end.
std::vector<uint32_t> Steps(uint32_t from, uint32_t to, uint32_t step) {
  std::vector<uint32_t> v;
  for (uint32_t r = from; r <= to; r += step) v.push_back(r);
  return v;
}

// Weights 4 and 1 split 100000 into 80000 and 20000. Both lie on the 1000 grid of the lists, so
// rounding takes nothing away and the group reports the full rate back.
TEST(ArsGroup, SharesByWeight) {
  tArsGroup group;
  tListProfile a(Steps(1000, 200000, 1000)), b(Steps(1000, 200000, 1000));
  ASSERT_TRUE(group.AddMember(&a, 4, 50000));
  ASSERT_TRUE(group.AddMember(&b, 1, 10000));
  // A member can join only once. The sum of 60000 below shows that the refused call did not change
  // its starting rate of 50000.
  EXPECT_FALSE(group.AddMember(&a, 4, 1));
  uint32_t tc, req, app;
  group.GetState(&tc, nullptr, &req, &app);
  EXPECT_EQ(req, 60000u);
  EXPECT_EQ(app, 60000u);
  tsArsDecision d;
  uint32_t rate = 100000;
  ASSERT_TRUE(group.Apply(1000, d, &rate));
  EXPECT_EQ(group.GetAllocation(&a), 80000u);
  EXPECT_EQ(group.GetAllocation(&b), 20000u);
  EXPECT_EQ(rate, 100000u);
  EXPECT_EQ(a.applied.back(), 80000u);
  EXPECT_EQ(b.applied.back(), 20000u);
}

// Big cannot go below 50000, so it takes more than its equal share, and small gets what is left of
// the 80000, namely 30000.
TEST(ArsGroup, MemberAboveItsShareTakesItsLowestAndTheRestGoesToOthers) {
  tArsGroup group;
  tListProfile big({50000, 90000}), small(Steps(1000, 200000, 1000));
  group.AddMember(&big, 4, 0);
  group.AddMember(&small, 4, 0);
  tsArsDecision d;
  uint32_t rate = 80000;  // equal shares of 40000: below big's lowest entry
  ASSERT_TRUE(group.Apply(1000, d, &rate));
  EXPECT_EQ(group.GetAllocation(&big), 50000u);
  EXPECT_EQ(group.GetAllocation(&small), 30000u);
  ASSERT_TRUE(group.RemoveMember(&big));
  EXPECT_FALSE(group.RemoveMember(&big));
  EXPECT_EQ(group.GetMemberCount(), 1u);
  // Without members there is nothing to fit: the call fails and also sets the lower bound to 0.
  tArsGroup empty;
  uint32_t lo = 1000, hi = 1000;
  EXPECT_FALSE(empty.Fit(0, d, &lo, &hi));
  EXPECT_EQ(lo, 0u);
}

// A voice owner that records what it is asked.
struct tOwner : tiArsVoiceOwner {
  // Scales the cap by maxRate / share: with maxRate 20000, a share of 40000 and a cap of 40000 it
  // becomes 20000. A maxRate of 0 means no limit, and the test also keeps the division away from a
  // share of 0. The product is formed in 64 bits, as it can exceed 32.
  void LimitBitrate(uint32_t, const tsArsDecision&, tArsVoiceProfile*, uint32_t share, uint32_t* cap) override {
    if (maxRate && maxRate < share) *cap = uint32_t(uint64_t(maxRate) * *cap / share);
  }
  // Each call adds an element, so the size of the list tells a test whether the owner was called
  // at all.
  bool ApplyArsDecision(uint32_t, const tsArsDecision&, const tsArsVoiceParams& p, tArsVoiceProfile*) override {
    applied.push_back(p);
    return true;
  }
  uint32_t maxRate = 0;
  std::vector<tsArsVoiceParams> applied;
};

// A packet for every frame adds 4800 bit/s, and grouping shares that cost: 6000 + 4800 / 3 = 7600
// and 6000 + 4800 / 2 = 8400. Only the lowest codec rate gets grouped entries; the others have one
// frame per packet, as in 24000 + 4800 = 28800.
TEST(ArsVoiceProfile, EntriesFromCodecFigures) {
  std::vector<tsArsVoiceEntry> e;
  // 20-ms frames at 8 kHz (320 bytes), rates 6000..24000, up to 3 frames.
  ASSERT_TRUE(tArsVoiceProfile::BuildEntriesFrom({6000, 12000, 24000}, 3, 80000, 320, 0, &e));
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].framesPerPacket, 3u);
  EXPECT_EQ(e[0].rate, 7600u);
  EXPECT_EQ(e[1].framesPerPacket, 2u);
  EXPECT_EQ(e[1].rate, 8400u);
  EXPECT_EQ(e[2].rate, 10800u);
  EXPECT_EQ(e[3].rate, 16800u);
  EXPECT_EQ(e[4].rate, 28800u);
  EXPECT_EQ(e[4].bitrateIndex, 2u);
  // 40 ms at most: two frames, one grouping entry.
  ASSERT_TRUE(tArsVoiceProfile::BuildEntriesFrom({6000, 12000, 24000}, 3, 80000, 320, 40, &e));
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].framesPerPacket, 2u);
  // No grouping at all.
  ASSERT_TRUE(tArsVoiceProfile::BuildEntriesFrom({6000, 12000}, 0, 0, 0, 0, &e));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].framesPerPacket, 0u);
  EXPECT_EQ(e[0].rate, 6000u);
  EXPECT_FALSE(tArsVoiceProfile::BuildEntriesFrom({}, 3, 80000, 320, 0, &e));
}

TEST(ArsVoiceProfile, RealCodecTableAndApplication) {
  tOwner owner;
  tArsVoiceProfile profile(&owner);
  tsArsDecision d;
  uint32_t rate = 30000;
  EXPECT_FALSE(profile.Apply(0, d, &rate));  // no codec: no entries
  bool changed = false;
  tsArsVoiceProfileParams p;
  p.codecType = CT_AMR_NB;
  p.min = 1000;
  p.max = 64000;
  p.maxPacketMs = 80;
  ASSERT_TRUE(profile.SetParams(p, &changed));
  EXPECT_TRUE(changed);
  ASSERT_GT(profile.GetEntryCount(), 1u);
  for (uint32_t i = 1; i < profile.GetEntryCount(); ++i) EXPECT_GE(profile.GetRate(i), profile.GetRate(i - 1));
  const uint32_t top = profile.GetRate(profile.GetEntryCount() - 1);
  rate = 1000000;
  ASSERT_TRUE(profile.Apply(1000, d, &rate));
  EXPECT_EQ(rate, top);
  ASSERT_EQ(owner.applied.size(), 1u);
  EXPECT_EQ(owner.applied[0].codecType, uint32_t(CT_AMR_NB));
  // The same entry again: the owner is not called.
  rate = 1000000;
  profile.Apply(1200, d, &rate);
  EXPECT_EQ(owner.applied.size(), 1u);
  // A share just between two entries: a voice stream stays below it.
  const uint32_t mid = (profile.GetRate(2) + profile.GetRate(3)) / 2;
  uint32_t lo = mid, hi = mid;
  ASSERT_TRUE(profile.Fit(0, d, &lo, &hi));
  EXPECT_EQ(lo, profile.GetRate(2));
  EXPECT_EQ(hi, profile.GetRate(2));
  // FEC 1+1 roughly doubles every rate.
  const uint32_t before = profile.GetRate(0);
  EXPECT_TRUE(profile.SetFec(1, 1));
  EXPECT_EQ(profile.GetOverhead(), 1032u);
  // The overhead is in units of 1/1024: a rate of 8000 grows by 1032 * 8000 / 1024 = 8062 to
  // 16062.
  EXPECT_EQ(profile.GetRate(0), before + uint32_t((uint64_t(1032) * before) >> 10));
  EXPECT_FALSE(profile.SetFec(1, 1));
  // An unknown codec type is refused and keeps the table.
  p.codecType = 0x7FFFF;
  EXPECT_FALSE(profile.SetParams(p, &changed));
  EXPECT_GT(profile.GetEntryCount(), 1u);
  // Type 0 is accepted, unlike an unknown type, and empties the table, after which nothing can be
  // fitted.
  p.codecType = 0;
  ASSERT_TRUE(profile.SetParams(p, &changed));
  EXPECT_EQ(profile.GetEntryCount(), 0u);
  lo = hi = 1000;
  EXPECT_FALSE(profile.Fit(0, d, &lo, &hi));
}

TEST(ArsVoiceProfile, OwnerCapAndDiscreteFit) {
  tListProfile p({20000, 30000, 40000});
  tsArsDecision d;
  uint32_t lo = 35000, hi = 35000;
  ASSERT_TRUE(p.Fit(0, d, &lo, &hi));
  EXPECT_EQ(lo, 30000u);
  EXPECT_EQ(hi, 40000u);
  lo = hi = 1000;
  ASSERT_TRUE(p.Fit(0, d, &lo, &hi));
  EXPECT_EQ(lo, 20000u);  // the lowest when even that exceeds the share
  // Continuous profiles interpolate between entries.
  tListProfile c({20000, 40000}, true);
  // 30000 lies halfway between the entries, so the lower one is chosen with a fraction of 32768,
  // half of 65536.
  uint32_t rate = 30000;
  ASSERT_TRUE(c.Apply(0, d, &rate));
  EXPECT_EQ(rate, 30000u);
  EXPECT_EQ(c.lastEntry, 0u);
  EXPECT_EQ(c.fraction, 32768u);
}

// Walks one key through its life: a first member, a second one sharing the search, and both
// leaving.
TEST(ArsRegistry, SharedKeysStepsAndDetach) {
  tArsRegistry registry(nullptr, nullptr);
  tListProfile audio(Steps(8000, 64000, 1000)), video(Steps(50000, 2000000, 10000));
  tArsRegistry::tEntry* e1 = registry.Attach(1000, 0xABC, &audio, 4, 40000);
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(registry.Attach(1000, 0xABC, &audio, 4, 40000), nullptr);  // already a member
  // A step is taken only if time has moved on, so two streams that share an entry cannot step it
  // twice at one time.
  EXPECT_EQ(registry.Step(e1, 1200), 1);
  EXPECT_EQ(registry.Step(e1, 1200), 0);  // same tc
  EXPECT_EQ(registry.Step(e1, 1100), 0);  // earlier
  tArsRegistry::tEntry* e2 = registry.Attach(1300, 0xABC, &video, 1, 300000);
  EXPECT_EQ(e2, e1);  // one search for audio and video of one call
  EXPECT_EQ(e1->group.GetMemberCount(), 2u);
  EXPECT_EQ(e1->search.GetState(), uint32_t(ARS_STATE_IDLE));  // a new member resets it
  EXPECT_EQ(registry.GetEntryCount(), 1u);
  EXPECT_TRUE(registry.Detach(1400, e1, &audio));
  EXPECT_FALSE(registry.Detach(1400, e1, &audio));
  EXPECT_EQ(registry.GetEntryCount(), 1u);
  EXPECT_TRUE(registry.Detach(1500, e1, &video));
  // The entry goes with its last member, so e1 must not be used from here on; attaching again
  // starts with a single member.
  EXPECT_EQ(registry.GetEntryCount(), 0u);
  tArsRegistry::tEntry* e3 = registry.Attach(1600, 0xABC, &audio, 4, 40000);
  ASSERT_NE(e3, nullptr);
  EXPECT_EQ(e3->group.GetMemberCount(), 1u);
  EXPECT_FALSE(registry.Detach(1700, nullptr, &audio));
}

}  // namespace

namespace {

// The whole chain on a simulated link: search -> group -> voice profile ->
// its owner, which is what the channel's encoder control would apply.
TEST(ArsVoiceProfile, DecisionsReachTheOwnerOverAShapedLink) {
  tOwner owner;
  tArsVoiceProfile voice(&owner);
  tsArsVoiceProfileParams p;
  p.codecType = CT_AMR_NB;
  p.min = 1000;
  p.max = 64000;
  p.maxPacketMs = 80;
  bool changed;
  ASSERT_TRUE(voice.SetParams(p, &changed));
  const uint32_t top = voice.GetRate(voice.GetEntryCount() - 1);
  tArsGroup group;
  ASSERT_TRUE(group.AddMember(&voice, 4, voice.GetRate(0)));
  tLinkSim link(&group);
  uint32_t rate = voice.GetRate(0);
  // The simulator reads this local at each send. It is refreshed after each tick from what the
  // owner was last told, so the owner's setting drives the link.
  link.rateSource = &rate;
  // 15 s on an unlimited link without loss, in which the search has to climb to the top entry.
  for (int i = 0; i < 1500; ++i) {
    link.Tick();
    rate = owner.applied.empty() ? voice.GetRate(0) : owner.applied.back().rate;
  }
  ASSERT_FALSE(owner.applied.empty());
  EXPECT_EQ(owner.applied.back().rate, top);
  EXPECT_EQ(owner.applied.back().framesPerPacket, 1u);
  // A link narrower than the top entry: the profile steps down.
  link.phase.bottleneck = top / 2;
  for (int i = 0; i < 2000; ++i) {
    link.Tick();
    rate = owner.applied.back().rate;
  }
  EXPECT_LT(owner.applied.back().rate, top);
}

}  // namespace
