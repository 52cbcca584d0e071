/*
 * Drives the video client against a fake channel that records the encoder settings, notifications
 * and log texts it is given. Most tests call the client directly and read that record back:
 * parameters are checked and stored, starting joins the profile to a group entry in the registry,
 * and a decision is turned into stage settings and perhaps a notification. The last test closes
 * the loop: a simulated link feeds the group's search, the decisions come back as encoder
 * settings, and their bitrate becomes the rate the link sends at. Each test builds fresh clients,
 * so stored parameters and the last notified rate do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "engine/base/system/lock_object.h"
#include "engine/media/core/ars/ars_video_client.h"
#include "engine/media/core/ars/fake_ars_video_channel.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "tests/engine/media/core/ars/ars_link_sim.h"

namespace {

// Everything one client needs. The client is given pointers to the other three members, so it has
// to stay the last one declared: members are built in this order and destroyed in reverse.
struct tClient {
  tClient() : registry(nullptr, nullptr), client(&channel, &registry, &lock) {
    channel.size.width = 640;
    channel.size.height = 480;
    channel.size.veqProfile = 1;
  }
  tFakeArsVideoChannel channel;
  tCriticalSection lock;
  tArsRegistry registry;
  tVideoArsClient client;
};

// The fields not set here keep the struct's defaults, with which the search is enabled. The
// non-zero group lets a test find its entry by key and force a restart by passing another one.
tsArsVideoSearchParams Params(int32_t profile, uintptr_t group = 0x42) {
  tsArsVideoSearchParams p;
  p.profile = profile;
  p.group = group;
  return p;
}

// The initial group 0 is enough to start: an entry is still created for it.
TEST(VideoArsClient, InitialParametersLetTheSearchReachItsStart) {
  tClient t;
  tsArsVideoSearchParams p;
  ASSERT_EQ(t.client.GetArsParams(&p), ARS_VIDEO_OK);
  EXPECT_EQ(p.enable, 1);
  EXPECT_EQ(p.autofec, 1);
  EXPECT_EQ(p.profile, 1);
  EXPECT_EQ(p.group, 0u);
  EXPECT_EQ(p.bitrate, 300000u);
  EXPECT_EQ(p.maxBitrate, 10000000u);
  EXPECT_GE(p.maxBitrate, p.bitrate);
  EXPECT_LE(p.minBitrate, p.bitrate);
  EXPECT_EQ(p.minBitrate, 32000u);
  EXPECT_EQ(p.maxFps, 30.0f);
  EXPECT_EQ(p.minFps, 5.0f);
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.decrease, 0u);
  // Started with them, the search runs at the start rate.
  ASSERT_EQ(t.client.StartArs(), ARS_VIDEO_OK);
  ASSERT_NE(t.client.Entry(), nullptr);
  uint32_t rate = 300000;
  // A default decision is pushed through the group by hand, without a link. The rate variable
  // already holds 300000, so it only shows that the value is kept; the stage's setting below shows
  // that the rate went all the way through.
  ASSERT_TRUE(t.client.Entry()->group.Apply(t.channel.now, tsArsDecision(), &rate));
  EXPECT_EQ(rate, 300000u);
  EXPECT_EQ(t.channel.settings.back().bitrate, 300000u);
}

// The rows fix the order of the checks as well as their results. The first one has both a bad
// decrease and a refused profile and must report the decrease. The range check runs even when
// disabled, while the profile check applies only when enabled.
TEST(VideoArsClient, SetArsParamsChecks) {
  struct tCase {
    const char* what;
    uint8_t enable;
    int32_t profile;
    uint32_t min, max, decrease;
    bool stage;
    int result;
  } cases[] = {
      {"decrease 100 before anything else", 1, 2, 32000, 1000000, 100, true, ARS_VIDEO_BAD_VALUE},
      {"maximum below minimum", 1, 1, 400000, 300000, 0, true, ARS_VIDEO_BAD_VALUE},
      {"maximum below minimum, disabled", 0, 1, 400000, 300000, 0, true, ARS_VIDEO_BAD_VALUE},
      {"profile 2", 1, 2, 32000, 1000000, 0, true, ARS_VIDEO_BAD_ARGUMENT},
      {"profile 4", 1, 4, 32000, 1000000, 0, true, ARS_VIDEO_BAD_ARGUMENT},
      {"profile 0", 1, 0, 32000, 1000000, 0, true, ARS_VIDEO_BAD_ARGUMENT},
      {"profile 11", 1, 11, 32000, 1000000, 0, true, ARS_VIDEO_BAD_ARGUMENT},
      {"profile 2, disabled: stored", 0, 2, 32000, 1000000, 0, true, ARS_VIDEO_OK},
      {"no stage", 1, 1, 32000, 1000000, 0, false, ARS_VIDEO_BAD_ARGUMENT},
      {"decrease 99", 1, 10, 32000, 1000000, 99, true, ARS_VIDEO_OK},
  };
  for (const tCase& c : cases) {
    // A new client for each row, so that after a refusal the stored profile must still be the
    // initial 1.
    tClient t;
    t.channel.hasStage = c.stage;
    tsArsVideoSearchParams p = Params(c.profile);
    p.enable = c.enable;
    p.minBitrate = c.min;
    p.maxBitrate = c.max;
    p.decrease = c.decrease;
    EXPECT_EQ(t.client.SetArsParams(p), c.result) << c.what;
    tsArsVideoSearchParams stored;
    t.client.GetArsParams(&stored);
    EXPECT_EQ(stored.profile, c.result == ARS_VIDEO_OK ? c.profile : 1) << c.what;
  }
  // Every ARS profile number names its codec type; a new one presets the
  // encoder, a failed preset is logged and ignored.
  const uint32_t types[] = {0, 0x40004, 0, 0x4000A, 0, 0x40007, 0x4000B, 0x40104, 0x40204, 0x40304, 0x40404};
  tClient t;
  t.channel.presetOk = false;
  // One client takes all the profiles in turn, so each accepted one differs from the one stored
  // before it and must cause exactly one preset. Resetting the client inside the loop would hide a
  // preset that is repeated or skipped.
  for (int32_t n = 1; n <= 10; ++n) {
    uint32_t type = 0;
    EXPECT_EQ(tVideoArsClient::ProfileCodec(n, &type), types[n] != 0) << n;
    if (!types[n]) continue;
    EXPECT_EQ(type, types[n]);
    const size_t presets = t.channel.presets.size();
    EXPECT_EQ(t.client.SetArsParams(Params(n)), ARS_VIDEO_OK) << n;
    // Profile 1 is the stored one already.
    ASSERT_EQ(t.channel.presets.size(), presets + (n == 1 ? 0 : 1)) << n;
    if (n != 1) {
      EXPECT_EQ(t.channel.presets.back(), types[n]);
    }
  }
  // 263172 is 0x40404 in decimal, the type of profile 10, the last one tried.
  EXPECT_TRUE(t.channel.HasLog("1 V:001: ARS[(nil)/100000] preset encoder failed, ct=263172"));
}

TEST(VideoArsClient, StartStopAndRestartRules) {
  tClient t;
  ASSERT_EQ(t.client.SetArsParams(Params(1)), ARS_VIDEO_OK);  // stored only
  EXPECT_EQ(t.registry.GetEntryCount(), 0u);
  ASSERT_EQ(t.client.StartArs(), ARS_VIDEO_OK);
  ASSERT_TRUE(t.client.Running());
  tArsRegistry::tEntry* entry = t.client.Entry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->key, 0x42u);
  EXPECT_TRUE(entry->group.HasMember(&t.client.Profile()));
  EXPECT_EQ(t.channel.queueDelay, 800u);
  EXPECT_TRUE(t.channel.HasLog("3 V:001: ARS[0x42/100000] started"));
  EXPECT_EQ(t.client.Profile().GetParams().width, 640u);
  EXPECT_EQ(t.client.Profile().GetParams().encoderProfile, 1u);

  // The same group while running: the profile changes, the search stays.
  tsArsVideoSearchParams p = Params(1);
  p.maxBitrate = 900000;
  ASSERT_EQ(t.client.SetArsParams(p), ARS_VIDEO_OK);
  // The same entry pointer shows that the search was kept with what it has learned, and was not
  // stopped and recreated under the same key.
  EXPECT_EQ(t.client.Entry(), entry);
  EXPECT_FALSE(t.channel.HasLog("stopped"));
  EXPECT_EQ(t.client.Profile().GetMax(), 900000u);
  // Another group: stopped and started again.
  ASSERT_EQ(t.client.SetArsParams(Params(1, 0x43)), ARS_VIDEO_OK);
  EXPECT_TRUE(t.channel.HasLog("3 V:001: ARS[0x42/100000] stopped"));
  ASSERT_NE(t.client.Entry(), nullptr);
  EXPECT_EQ(t.client.Entry()->key, 0x43u);
  // One entry, not two: the entry for 0x42 has to go when its last member leaves.
  EXPECT_EQ(t.registry.GetEntryCount(), 1u);
  // Disabled: the search stops, the queue's delay goes back to 0.
  tsArsVideoSearchParams off = Params(1, 0x43);
  off.enable = 0;
  ASSERT_EQ(t.client.SetArsParams(off), ARS_VIDEO_OK);
  EXPECT_EQ(t.client.Entry(), nullptr);
  EXPECT_EQ(t.registry.GetEntryCount(), 0u);
  EXPECT_EQ(t.channel.queueDelay, 0u);
  // A profile the video profile refuses while running: the old search is
  // gone and the stored parameters stay disabled.
  ASSERT_EQ(t.client.SetArsParams(Params(1, 0x44)), ARS_VIDEO_OK);
  t.channel.size.width = 641;  // H.264 takes even sizes only
  EXPECT_EQ(t.client.SetArsParams(Params(5, 0x45)), ARS_VIDEO_BAD_ARGUMENT);
  EXPECT_EQ(t.registry.GetEntryCount(), 0u);
  tsArsVideoSearchParams stored;
  t.client.GetArsParams(&stored);
  EXPECT_EQ(stored.enable, 0);
  // The second try starts from the disabled state left by the first and must be refused in the
  // same way.
  EXPECT_EQ(t.client.SetArsParams(Params(5, 0x45)), ARS_VIDEO_BAD_ARGUMENT);
  t.channel.size.width = 640;
  t.client.StopArs();
  EXPECT_FALSE(t.client.Running());

  // Started with parameters it cannot use: runs without the search.
  tClient u;
  ASSERT_EQ(u.client.SetArsParams(Params(1)), ARS_VIDEO_OK);
  // The parameters were accepted while a stage was present, so only StartArs can notice that it
  // has gone. It still reports success, and the stored enable flag is cleared instead.
  u.channel.hasStage = false;
  EXPECT_EQ(u.client.StartArs(), ARS_VIDEO_OK);
  EXPECT_TRUE(u.client.Running());
  EXPECT_EQ(u.client.Entry(), nullptr);
  u.client.GetArsParams(&stored);
  EXPECT_EQ(stored.enable, 0);
}

// The sizes are tried as pairs: in the second row a width of 0 discards the encoded height of 480
// too, and the source's 320x240 is used whole.
TEST(VideoArsClient, VideoSizeOfTheStage) {
  struct tCase {
    uint32_t w, h, sw, sh;
    uint32_t ow, oh;
    bool warned;
  } cases[] = {
      {640, 480, 320, 240, 640, 480, false},  // the encoded size first
      {0, 480, 320, 240, 320, 240, false},    // else the source's
      {0, 0, 0, 0, 352, 288, true},           // unknown: CIF
  };
  for (const tCase& c : cases) {
    tClient t;
    t.channel.size = {c.w, c.h, c.sw, c.sh, 1};
    ASSERT_EQ(t.client.StartArs(), ARS_VIDEO_OK);
    EXPECT_EQ(t.client.Profile().GetParams().width, c.ow);
    EXPECT_EQ(t.client.Profile().GetParams().height, c.oh);
    EXPECT_EQ(t.channel.HasLog("2 V:001: ARS video resolution undefined, use CIF by default"), c.warned);
  }
  // Size updates reach a running profile; a refused one still counts.
  tClient t;
  EXPECT_FALSE(t.client.UpdateArsVideoSize(true));  // not running
  ASSERT_EQ(t.client.StartArs(), ARS_VIDEO_OK);
  EXPECT_FALSE(t.client.UpdateArsVideoSize(true));  // unchanged
  t.channel.size.width = 320;
  t.channel.size.height = 240;
  EXPECT_TRUE(t.client.UpdateArsVideoSize(true));
  EXPECT_EQ(t.client.Profile().GetParams().width, 320u);
  t.channel.size.veqProfile = 4;
  // The picture size is the same as before, so the true result comes from the encoder profile
  // alone, which selects another model table.
  EXPECT_TRUE(t.client.UpdateArsVideoSize(false));
  EXPECT_EQ(t.client.Profile().GetModel().GetTable()->points[1].rate, 12750u);  // table B
  t.channel.size.width = 321;
  // The odd width is refused by the profile, which keeps 320, yet the call returns true because
  // the channel's size did change.
  EXPECT_TRUE(t.client.UpdateArsVideoSize(true));
  EXPECT_EQ(t.client.Profile().GetParams().width, 320u);
}

// The queue rate is set 1000 above the payload so that a mix-up of the two shows. The frame rate
// is in thousandths: 15000 is 15 frames a second.
tsArsVideoParams VideoParams(uint32_t codecType, uint32_t payload) {
  tsArsVideoParams p;
  p.codecType = codecType;
  p.total = payload;
  p.payload = payload;
  p.fps = 15000;
  p.width = 320;
  p.height = 240;
  p.queueRate = payload + 1000;
  p.fecK = 4;
  p.fecM = 1;
  return p;
}

tsArsDecision Decision(int32_t dir, uint32_t rs = 2) {
  tsArsDecision d;
  d.dir = dir;
  d.rs = rs;
  return d;
}

// Decisions are handed straight to the client with its own profile, so no search has to run. The
// decrease of 10 takes 10 % off the payload and drops the fraction: 505556 gives 455000.4, stored
// as 455000.
TEST(VideoArsClient, DecisionsReachTheStageAndNotify) {
  tClient t;
  tsArsVideoSearchParams p = Params(1);
  p.decrease = 10;
  ASSERT_EQ(t.client.SetArsParams(p), ARS_VIDEO_OK);
  // Rates and whether notification 22 follows: threshold 90 x r / 5000 + 1000.
  struct tCase {
    uint32_t payload;
    int32_t dir;
    uint32_t rs;
    uint32_t adj;
    bool notified;
    uint32_t direction;
  } cases[] = {
      {500000, -1, 2, 450000, true, 2},  // the first always (last notified 0)
      {505556, 1, 2, 455000, false, 0},  // 5000 from it, threshold 10100
      {513334, 1, 2, 462000, true, 1},   // 12000, threshold 10240
      {513335, 0, 1, 462001, true, 0},   // rs 1: any change
      {513335, 0, 1, 462001, false, 0},  // no change
  };
  // The rows depend on their order, because the distance is measured from the last notified rate,
  // not the last applied one. 455000 is not notified, so 462000 is 12000 away from 450000 and
  // passes 10240; measured from 455000 it would be 7000 and would not. The threshold itself uses
  // the rate before the decrease: 90 x 505556 / 5000 + 1000 is 10100.
  for (const tCase& c : cases) {
    const size_t notes = t.channel.notes.size();
    EXPECT_TRUE(t.client.ApplyArsDecision(1000, Decision(c.dir, c.rs), VideoParams(0x40004, c.payload),
                                          &t.client.Profile()));
    const tsArsVideoEncoderSettings& s = t.channel.settings.back();
    EXPECT_EQ(s.bitrate, c.adj) << c.payload;
    // The queue gets its rate without the decrease, which cuts only the encoder's bitrate.
    EXPECT_EQ(t.channel.queueRate, c.payload + 1000);
    ASSERT_EQ(t.channel.notes.size(), notes + (c.notified ? 1 : 0)) << c.payload;
    if (!c.notified) continue;
    const tsArsVideoNotification& n = t.channel.notes.back();
    EXPECT_EQ(n.direction, c.direction);
    EXPECT_EQ(n.bitrate, c.adj);
    EXPECT_EQ(t.client.LastNotifiedRate(), c.adj);
  }
  // The record as the application reads it.
  const tsArsVideoNotification& n = t.channel.notes.front();
  uint8_t bytes[48];
  // The offsets below are a fixed layout for the reader of the record, so moving a field breaks it
  // even if the size stays 48. The name pointer takes bytes 24 to 31, which puts the bitrate at 32
  // only with 8-byte pointers.
  static_assert(sizeof n == sizeof bytes, "48 bytes");
  memcpy(bytes, &n, sizeof bytes);
  uint32_t word;
  memcpy(&word, bytes + 0, 4);
  EXPECT_EQ(word, 48u);
  memcpy(&word, bytes + 4, 4);
  EXPECT_EQ(word, 22u);
  memcpy(&word, bytes + 16, 4);
  EXPECT_EQ(word, 2u);
  const char* name;
  memcpy(&name, bytes + 24, sizeof name);
  EXPECT_STREQ(name, "H264");
  memcpy(&word, bytes + 32, 4);
  EXPECT_EQ(word, 450000u);
  float fps;
  memcpy(&fps, bytes + 36, 4);
  EXPECT_EQ(fps, 15.0f);

  // What the stage is given, by codec type.
  struct tStage {
    uint32_t type;
    uint32_t keyInterval;
    bool svc;
    const char* name;
  } stages[] = {
      {0x40004, 0, false, "H264"}, {0x40003, 10000, false, nullptr}, {0x40002, 10000, false, nullptr},
      {0x40006, 10000, false, nullptr}, {0x4000A, 0, true, nullptr}, {0x4000B, 0, true, nullptr},
  };
  for (const tStage& c : stages) {
    // One type is refused by the stage. The refusal must come back as the result, while the
    // settings offered are still recorded and checked.
    t.channel.stageAccepts = c.type != 0x40006;
    // Adding the type to the payload gives every row its own adjusted rate, such as 325933 and
    // then 325932. With rs 1 any change notifies, so the codec name checked below belongs to this
    // row.
    EXPECT_EQ(t.client.ApplyArsDecision(2000, Decision(1, 1), VideoParams(c.type, 100000 + c.type),
                                        &t.client.Profile()),
              t.channel.stageAccepts);
    const tsArsVideoEncoderSettings& s = t.channel.settings.back();
    EXPECT_EQ(s.codecType, c.type);
    EXPECT_EQ(s.keyInterval, c.keyInterval) << std::hex << c.type;
    EXPECT_EQ(s.svc, c.svc) << std::hex << c.type;
    EXPECT_EQ(s.fpsNum, 15000u);
    EXPECT_EQ(s.fpsDen, 1000u);
    EXPECT_EQ(s.scale, 0u);
    EXPECT_EQ(s.limit, 320u * 240u);
    EXPECT_EQ(s.fecK, 4u);
    EXPECT_EQ(s.fecM, 1u);
    EXPECT_TRUE(t.channel.dirty);
    EXPECT_EQ(t.channel.notes.back().codec == nullptr, c.name == nullptr);
  }
  EXPECT_TRUE(t.channel.HasLog(
      "3 V:001: ARS[0x42/1000] params={ct=0x40004; fr=500000; r=500000(adj=450000); fps=15000(320x240); kp=0; "
      "oq=501000; fec=4+1; ovh=0} decision={dir=-1; rs=2}"));
}

// What a size change should be: the model's size for the payload rate at
// the change, or that size snapped to a small one.
bool ModelSize(const tArsVideoModel& model, uint32_t payload, tsArsVideoSize size) {
  tsArsVideoSize chosen{0, 0};
  uint32_t usable;
  model.ChooseSize(payload, &chosen, &usable);
  if (chosen == size) return true;
  tArsVideoModel::SnapSmallSize(&chosen);
  tArsVideoModel::FitFrameSizeToCodec(model.GetCodecType(), chosen, &chosen, false);
  return chosen == size;
}

// A 1 Mbit/s 640x480 H.264 call, a minute old, over a link that narrows to
// 500 kbit/s and clears again: the search's decisions reach the stage
// through the group, the profile and the client. Under encoder profile 3 the
// model keeps 640x480 above 366 kbit/s; under profile 0 (the H.263+ table)
// it needs 589 kbit/s for it.
TEST(VideoArsClient, NarrowLinkGivesSmallerSlowerPicturesUntilItClears) {
  // At about 500 kbit/s the first case stays above its 366 kbit/s and keeps the size, giving up
  // frame rate only; the second is below its 589 kbit/s and must shrink.
  struct tCase {
    uint32_t encoderProfile;
    bool smaller;
    uint32_t fullFps;  // what 1 Mbit/s buys at 640x480
  } cases[] = {{3, false, 30000}, {0, true, 23318}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.encoderProfile);
    tClient t;
    t.channel.size.veqProfile = c.encoderProfile;
    tsArsVideoSearchParams p = Params(1);
    p.bitrate = 1000000;
    p.maxBitrate = 1000000;
    p.flags = 1;
    ASSERT_EQ(t.client.SetArsParams(p), ARS_VIDEO_OK);
    ASSERT_EQ(t.client.StartArs(), ARS_VIDEO_OK);
    ASSERT_NE(t.client.Entry(), nullptr);
    tLinkSim link(&t.client.Entry()->group);
    uint32_t rate = p.bitrate;
    // The link sends at whatever this variable holds, and run() copies the stage's bitrate into it
    // after each tick. Without that copy the search would see a sender that ignores its decisions.
    link.rateSource = &rate;
    const tArsVideoProfile& profile = t.client.Profile();
    uint32_t wrongSizes = 0;
    auto run = [&](uint32_t ms) {
      for (uint32_t i = 0; i < ms; i += 10) {
        // The channel's clock is set before the tick, so that decisions made during it carry the
        // link's time.
        t.channel.now = link.tc;
        const uint32_t limit = t.channel.settings.empty() ? 0 : t.channel.settings.back().limit;
        link.Tick();
        if (t.channel.settings.empty()) continue;
        const tsArsVideoEncoderSettings& s = t.channel.settings.back();
        rate = s.bitrate;
        // Sizes are compared with the model only at the tick that changes them. Between changes
        // the applied size may lag behind the model's choice, since a small difference has to last
        // before it is acted on.
        if (s.limit == limit) continue;
        const tsArsVideoParams& a = profile.GetApplied();
        if (a.width * a.height != s.limit || !ModelSize(profile.GetModel(), a.payload, {a.width, a.height}))
          ++wrongSizes;
      }
    };
    // Searches only from the given index, so that a notification from an earlier phase cannot
    // satisfy a later one.
    auto notified = [&](size_t from, uint32_t direction) {
      for (size_t i = from; i < t.channel.notes.size(); ++i)
        if (t.channel.notes[i].direction == direction) return true;
      return false;
    };
    run(70000);
    EXPECT_GE(rate, 950000u);
    EXPECT_EQ(profile.GetApplied().width, 640u);
    EXPECT_EQ(profile.GetApplied().fps, c.fullFps);

    link.phase.bottleneck = 500000;
    size_t notes = t.channel.notes.size();
    // Twenty seconds to settle are left out of the mean, which then covers 3000 ticks of 10 ms, or
    // 30 s. Its lower bound catches a search that falls far below what the link can carry.
    run(20000);
    uint64_t sum = 0, samples = 0;
    uint32_t smallest = 640 * 480, slowest = 30000;
    for (int i = 0; i < 3000; ++i, ++samples) {
      run(10);
      sum += rate;
      const tsArsVideoParams& a = profile.GetApplied();
      smallest = std::min(smallest, a.width * a.height);
      slowest = std::min(slowest, a.fps);
    }
    const uint64_t mean = sum / samples;
    EXPECT_LT(mean, 500000u);
    EXPECT_GT(mean, 350000u);
    EXPECT_TRUE(notified(notes, 2));
    EXPECT_LT(slowest, 25000u);
    EXPECT_EQ(smallest < 640u * 480u, c.smaller) << smallest;
    EXPECT_EQ(wrongSizes, 0u);

    link.phase.bottleneck = 0;
    notes = t.channel.notes.size();
    // Rate and frame rate come back first; the size within 5 % soon after,
    // and its last small step only once that difference has lasted long
    // enough (time x area difference).
    uint32_t rateBack = 0, nearBack = 0, fullBack = 0;
    for (uint32_t ms = 100; ms <= 300000 && !(rateBack && nearBack && fullBack); ms += 100) {
      run(100);
      const tsArsVideoParams& a = profile.GetApplied();
      if (!rateBack && rate >= 950000 && a.fps >= c.fullFps) rateBack = ms;
      // In whole numbers, at least 19/20 of the full area: 291840 of 307200 pixels.
      if (!nearBack && a.width * a.height * 20 >= 640u * 480u * 19) nearBack = ms;
      if (!fullBack && a.width == 640 && a.height == 480) fullBack = ms;
    }
    EXPECT_NE(rateBack, 0u);
    EXPECT_LE(rateBack, 30000u);
    EXPECT_NE(nearBack, 0u);
    EXPECT_LE(nearBack, 30000u);
    // The full size has no 30 s limit, only the 300 s at which the loop gives up.
    EXPECT_NE(fullBack, 0u);
    printf("profile %u: narrow mean %llu, smallest %u pixels, slowest %u; back: rate %u ms, size within 5 %% %u ms, "
           "full size %u ms\n",
           c.encoderProfile, (unsigned long long)mean, smallest, slowest, rateBack, nearBack, fullBack);
    EXPECT_TRUE(notified(notes, 1));
    EXPECT_EQ(wrongSizes, 0u);
  }
}

}  // namespace
