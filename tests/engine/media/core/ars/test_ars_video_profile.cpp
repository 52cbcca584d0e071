#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/media/core/ars/ars_video_model.h"
#include "engine/media/core/ars/ars_video_profile.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

TEST(ArsVideoModel, ScaleAndFrameRateAtASize) {
  tArsVideoModel m;
  ASSERT_TRUE(m.SetCodec(CT_VIDEO_N264, 1, {640, 480}));
  EXPECT_NEAR(m.GetScale(), 0.5745f, 1e-4f);
  uint32_t usable = 0;
  // 400000 at 640x480 count as 229782 at 352x288: between 15000:1000 and
  // 420000:30000.
  EXPECT_EQ(m.FrameRateFor(400000, &usable), 16379u);
  EXPECT_EQ(usable, 400000u);
  EXPECT_EQ(m.FrameRateFor(400000, {640, 480}, &usable), 16379u);

  struct tCase {
    uint32_t type, profile, w, h, rate, fps, usable;
  } cases[] = {
      {CT_VIDEO_N264, 1, 352, 288, 217500, 15500, 217500},    // reference size: the table itself
      {CT_VIDEO_N264, 1, 352, 288, 1000, 1000, 2000},          // below the first entry: its rate
      {CT_VIDEO_N264, 1, 352, 288, 5000000, 30000, 1320000},   // above the last: its rate
      {CT_VIDEO_N264, 4, 352, 288, 184875, 15500, 184875},     // table B
      {CT_VIDEO_N263, 0, 352, 288, 450000, 20000, 450000},     // H.263+
      {CT_VIDEO_H264_2, 2, 352, 288, 450000, 20000, 450000},   // another profile: H.263+
      {CT_VIDEO_VP8, 0, 352, 288, 253125, 15500, 253125},
      {CT_VIDEO_N264, 1, 704, 576, 5000000, 30000, 2640000},  // scale 0.5
  };
  for (const tCase& c : cases) {
    tArsVideoModel v;
    ASSERT_TRUE(v.SetCodec(c.type, c.profile, {c.w, c.h})) << std::hex << c.type;
    EXPECT_EQ(v.FrameRateFor(c.rate, &usable), c.fps) << std::hex << c.type << std::dec << " " << c.rate;
    EXPECT_EQ(usable, c.usable) << std::hex << c.type << std::dec << " " << c.rate;
  }
  // Layered types count a picture as 0.9 of its scale.
  tArsVideoModel svc;
  ASSERT_TRUE(svc.SetCodec(CT_VIDEO_ZSVC_H264, 1, {352, 288}));
  EXPECT_NEAR(svc.GetScale(), 0.9f, 1e-6f);
}

TEST(ArsVideoModel, TablesByCodecAndRefusals) {
  struct tCase {
    uint32_t type, profile;
    uint32_t firstKnee;  // second entry's rate, 0: no table
  } cases[] = {
      {CT_VIDEO_N263, 1, 26250},      {CT_VIDEO_N264, 1, 15000},      {CT_VIDEO_N264, 3, 15000},
      {CT_VIDEO_N264, 4, 12750},      {CT_VIDEO_N264, 0, 26250},      {CT_VIDEO_H264_4, 4, 12750},
      {CT_VIDEO_ZSVC_H264, 1, 15000}, {CT_VIDEO_VP8, 0, 18750},       {CT_VIDEO_ZSVC_VP8, 4, 18750},
      {CT_VIDEO_N263_RFC2190, 0, 0},  {CT_VIDEO_NMPEG4, 1, 0},        {CT_VIDEO_H265, 1, 0},
  };
  for (const tCase& c : cases) {
    const tsArsVideoTable* t = tArsVideoModel::TableFor(c.type, c.profile);
    if (!c.firstKnee) {
      EXPECT_EQ(t, nullptr) << std::hex << c.type;
      tArsVideoModel m;
      EXPECT_FALSE(m.SetCodec(c.type, c.profile, {352, 288})) << std::hex << c.type;
      continue;
    }
    ASSERT_NE(t, nullptr) << std::hex << c.type;
    EXPECT_EQ(t->points[1].rate, c.firstKnee) << std::hex << c.type << " profile " << c.profile;
  }
  tArsVideoModel m;
  EXPECT_FALSE(m.SetCodec(CT_VIDEO_N264, 1, {641, 480}));  // odd width
  EXPECT_FALSE(m.HasTable());
  ASSERT_TRUE(m.SetCodec(CT_VIDEO_N264, 1, {0, 0}));
  EXPECT_EQ(m.GetSize(), (tsArsVideoSize{352, 288}));  // no size: the reference size
  ASSERT_TRUE(m.SetCodec(CT_VIDEO_N264, 1, {640, 480}));
  // The same table under a layered type still takes the type's scale.
  ASSERT_TRUE(m.SetCodec(CT_VIDEO_ZSVC_H264, 1, {0, 0}));
  EXPECT_EQ(m.GetSize(), (tsArsVideoSize{640, 480}));
  EXPECT_NEAR(m.GetScale(), 0.9f * 0.57446f, 1e-4f);
  ASSERT_TRUE(m.SetCodec(0, 0, {0, 0}));
  EXPECT_FALSE(m.HasTable());
  uint32_t usable = 7;
  EXPECT_EQ(m.FrameRateFor(400000, &usable), 0u);
  EXPECT_EQ(usable, 0u);
}

TEST(ArsVideoModel, FitFrameSizeToCodec) {
  struct tCase {
    uint32_t type, w, h;
    bool up;
    uint32_t ow, oh;
  } cases[] = {
      {CT_VIDEO_N264, 5000, 3000, false, 3840, 2304},
      {CT_VIDEO_N264, 640, 480, false, 640, 480},
      {CT_VIDEO_H264_2, 5000, 3000, false, 3840, 2304},
      {CT_VIDEO_N264, 8000, 2000, false, 4096, 1024},  // wider than 16:9
      {CT_VIDEO_VP8, 641, 481, false, 640, 480},
      {CT_VIDEO_VP8, 641, 481, true, 642, 482},
      {CT_VIDEO_ZSVC_VP8, 4097, 2304, false, 4096, 2302},
      {0x40014, 5000, 3000, false, 3840, 2304},
      {CT_VIDEO_N263_RFC2190, 800, 600, false, 704, 576},
      {CT_VIDEO_N263_RFC2190, 1500, 1200, false, 1408, 1152},
      {CT_VIDEO_N263_RFC2190, 400, 300, false, 352, 288},
      {CT_VIDEO_N263_RFC2190, 400, 200, false, 176, 144},
      {CT_VIDEO_N263_RFC2190, 300, 200, false, 176, 144},
      {CT_VIDEO_N263_RFC2190, 100, 100, false, 128, 96},
      {CT_VIDEO_N263_RFC2190, 800, 100, false, 128, 96},
      {CT_VIDEO_N263, 100, 100, false, 96, 96},
      {CT_VIDEO_N263, 100, 100, true, 112, 112},
      {CT_VIDEO_N263, 3000, 1000, false, 2048, 672},
      {CT_VIDEO_N263, 3000, 1000, true, 2048, 688},
      {CT_VIDEO_N263, 1000, 2000, false, 576, 1152},
      {CT_VIDEO_NMPEG4, 5000, 3000, false, 4096, 2448},
      {CT_VIDEO_NMPEG4, 3000, 5000, true, 2464, 4096},
      {CT_VIDEO_NMPEG4, 100, 100, false, 96, 96},
      {CT_VIDEO_H265, 999, 777, false, 999, 777},
  };
  for (const tCase& c : cases) {
    tsArsVideoSize out;
    const bool valid = tArsVideoModel::FitFrameSizeToCodec(c.type, {c.w, c.h}, &out, c.up);
    EXPECT_EQ(out, (tsArsVideoSize{c.ow, c.oh}))
        << std::hex << c.type << std::dec << " " << c.w << "x" << c.h << " -> " << out.width << "x" << out.height;
    EXPECT_EQ(valid, c.ow == c.w && c.oh == c.h) << std::hex << c.type << std::dec << " " << c.w << "x" << c.h;
  }
}

TEST(ArsVideoModel, SnapSmallSize) {
  struct tCase {
    uint32_t w, h, ow, oh;
    bool changed;
  } cases[] = {
      {320, 240, 240, 180, true},   {352, 288, 352, 288, false}, {160, 90, 160, 90, false},
      {240, 144, 240, 144, false},  {176, 144, 160, 130, true},  {640, 480, 352, 264, true},
      {120, 160, 120, 160, true},   {200, 300, 160, 240, true},
  };
  for (const tCase& c : cases) {
    tsArsVideoSize s{c.w, c.h};
    EXPECT_EQ(tArsVideoModel::SnapSmallSize(&s), c.changed) << c.w << "x" << c.h;
    EXPECT_EQ(s, (tsArsVideoSize{c.ow, c.oh})) << c.w << "x" << c.h << " -> " << s.width << "x" << s.height;
  }
}

TEST(ArsVideoModel, ChooseSizeFollowsTheLadder) {
  tArsVideoModel m;
  ASSERT_TRUE(m.SetCodec(CT_VIDEO_N264, 1, {640, 480}));
  struct tCase {
    uint32_t rate, w, h;
  } cases[] = {
      {1000000, 640, 480},  // the ladder asks less than the rate: the full size
      {370000, 640, 480},   // side above sqrt(640 x 480)
      {366300, 638, 478},   // side 554.005: truncated, then even
      {200000, 456, 342},   // between 277 and 554: side 396.5
      {20000, 164, 122},    // between 120 and 277: side 142.7
      {5000, 138, 102},     // below the ladder's first step: side 120
  };
  for (const tCase& c : cases) {
    tsArsVideoSize s{0, 0};
    uint32_t usable = 0;
    const uint32_t fps = m.ChooseSize(c.rate, &s, &usable);
    EXPECT_EQ(s, (tsArsVideoSize{c.w, c.h})) << c.rate << " -> " << s.width << "x" << s.height;
    uint32_t again = 0;
    EXPECT_EQ(fps, m.FrameRateFor(c.rate, s, &again)) << c.rate;
    EXPECT_EQ(usable, again);
  }
  // Never larger than the size given.
  tsArsVideoSize s{320, 240};
  uint32_t usable;
  m.ChooseSize(1000000, &s, &usable);
  EXPECT_EQ(s, (tsArsVideoSize{320, 240}));
}

// An owner that takes every decision and keeps them.
struct tVideoOwner : tiArsVideoOwner {
  void LimitBitrate(uint32_t, const tsArsDecision&, tArsVideoProfile*, uint32_t, uint32_t* payload) override {
    if (limit && *payload > limit) *payload = limit;
  }
  bool ApplyArsDecision(uint32_t, const tsArsDecision&, const tsArsVideoParams& p, tArsVideoProfile*) override {
    if (refuse) return false;
    applied.push_back(p);
    return true;
  }
  bool GetQueueRates(uint32_t* payload, uint32_t* overhead) override {
    *payload = q2;
    *overhead = q1;
    return q2 != 0;
  }
  bool GetSendCounts(tsArsVideoSendCounts* out) override {
    *out = counts;
    return hasCounts;
  }
  uint32_t limit = 0, q2 = 0, q1 = 0;
  bool refuse = false;
  tsArsVideoSendCounts counts;
  bool hasCounts = false;
  std::vector<tsArsVideoParams> applied;
};

tsArsVideoProfileParams Vga(uint8_t flags = 0) {
  tsArsVideoProfileParams p;
  p.codecType = CT_VIDEO_N264;
  p.width = 640;
  p.height = 480;
  p.encoderProfile = 1;
  p.flags = flags;
  return p;
}

TEST(ArsVideoProfile, ComputeShareAndCaps) {
  tVideoOwner owner;
  tArsVideoProfile profile(&owner);
  tsArsDecision d;
  uint32_t lo = 400000, hi = 400000;
  EXPECT_FALSE(profile.Fit(0, d, &lo, &hi));  // no codec yet
  uint32_t rate = 400000;
  EXPECT_FALSE(profile.Apply(0, d, &rate));
  bool changed = false;
  ASSERT_TRUE(profile.SetParams(Vga(), &changed));
  EXPECT_TRUE(changed);
  ASSERT_TRUE(profile.SetParams(Vga(), &changed));
  EXPECT_FALSE(changed);
  tsArsVideoProfileParams bad = Vga();
  bad.codecType = CT_VIDEO_N263_RFC2190;
  EXPECT_FALSE(profile.SetParams(bad, &changed));
  EXPECT_EQ(profile.GetParams().codecType, uint32_t(CT_VIDEO_N264));  // the old model stays

  struct tCase {
    uint32_t share, limit, q2, q1, overhead;
    uint32_t total, payload, fps;
  } cases[] = {
      {400000, 0, 0, 0, 0, 400000, 400000, 16379},
      // Above the table's top: only what it can spend at 640x480.
      {5000000, 0, 0, 0, 0, 2297825, 2297825, 30000},
      // The remote limit caps the payload: the stream claims what it sends.
      {400000, 300000, 0, 0, 0, 300000, 300000, 12266},
      {400000, 300000, 100000, 50000, 0, 350000, 300000, 12266},
      // The queue's overhead comes off the share.
      {400000, 0, 100000, 50000, 0, 400000, 350000, 14322},
      // FEC overhead (1032/1024): payload = share x 1024 / 2056.
      {400000, 0, 0, 0, 1032, 400000, 199221, 8120},
      // An overhead at or above the share: the minimum bit rate, which buys
      // the first entry at 640x480.
      {40000, 0, 100000, 50000, 0, 40000, 3481, 1000},
  };
  for (const tCase& c : cases) {
    owner.limit = c.limit;
    owner.q2 = c.q2;
    owner.q1 = c.q1;
    profile.SetOverhead(c.overhead);
    uint32_t payload = 0, fps = 0;
    tsArsVideoSize size;
    const uint32_t total = profile.Compute(0, d, c.share, &payload, &fps, &size);
    EXPECT_NEAR(double(total), c.total, 2.0) << c.share << " limit " << c.limit;
    EXPECT_NEAR(double(payload), c.payload, 2.0) << c.share << " limit " << c.limit;
    EXPECT_NEAR(double(fps), c.fps, 1.0) << c.share << " limit " << c.limit;
    EXPECT_EQ(size, (tsArsVideoSize{640, 480}));
  }
}

tsArsDecision Decision(int32_t dir, uint32_t bound = 0) {
  tsArsDecision d;
  d.dir = dir;
  d.bound = bound;
  return d;
}

TEST(ArsVideoProfile, ApplyHandsTheOwnerClampedParameters) {
  tVideoOwner owner;
  tArsVideoProfile profile(&owner);
  tsArsVideoProfileParams p = Vga();
  p.minFps = 5000;
  p.maxFps = 25000;
  bool changed;
  ASSERT_TRUE(profile.SetParams(p, &changed));
  struct tCase {
    uint32_t rate;
    uint32_t fecA, fecB;
    uint32_t applied, payload, fps, fecK, fecM;
  } cases[] = {
      {400000, 0, 0, 400000, 400000, 16379, 0, 0},
      {5000000, 0, 0, 2297825, 2297825, 25000, 0, 0},  // above the most frames: the maximum
      {40000, 0, 0, 40000, 40000, 5000, 0, 0},         // 1571 frames/s x 1000: the minimum
      {400000, 4, 1, 400000, 400000 * 1024 / 1288, 13006, 4, 1},  // overhead 1/4 + 8/1024
      {400000, 4, 0, 400000, 400000, 16379, 0, 0},  // FEC needs both counts
  };
  uint32_t tc = 1000;
  for (const tCase& c : cases) {
    profile.SetFec(c.fecA, c.fecB);
    uint32_t rate = c.rate;
    ASSERT_TRUE(profile.Apply(tc += 100, Decision(1), &rate)) << c.rate;
    EXPECT_NEAR(double(rate), c.applied, 2.0) << c.rate;
    const tsArsVideoParams& a = owner.applied.back();
    EXPECT_EQ(a.codecType, uint32_t(CT_VIDEO_N264));
    EXPECT_NEAR(double(a.total), c.applied, 2.0) << c.rate;
    EXPECT_NEAR(double(a.payload), c.payload, 2.0) << c.rate;
    EXPECT_NEAR(double(a.fps), c.fps, 1.0) << c.rate;
    EXPECT_EQ(a.keyInterval, 0u);
    EXPECT_EQ(a.width, 0u);  // the size does not adapt
    EXPECT_EQ(a.height, 0u);
    EXPECT_EQ(a.fecK, c.fecK);
    EXPECT_EQ(a.fecM, c.fecM);
  }
  // The same parameters again are not handed on; a refusal fails and
  // keeps what was applied.
  const size_t before = owner.applied.size();
  uint32_t rate = 400000;
  ASSERT_TRUE(profile.Apply(tc += 100, Decision(0), &rate));
  EXPECT_EQ(owner.applied.size(), before);
  owner.refuse = true;
  rate = 300000;
  EXPECT_FALSE(profile.Apply(tc += 100, Decision(-1), &rate));
  EXPECT_EQ(profile.GetApplied().payload, 400000u);
  // Refresh re-applies the last request.
  owner.refuse = false;
  ASSERT_TRUE(profile.Refresh(tc += 100));
  EXPECT_EQ(owner.applied.back().payload, 400000u);
}

// With the channel's send counts, a narrow share leaves room for the
// packet headers; a stream held below its share by its maximum keeps it.
TEST(ArsVideoProfile, TheShareHoldsThePacketHeaders) {
  struct tCase {
    uint32_t maxBitrate, share, payload;
  } cases[] = {
      // 45 packets a second of 1250 bytes, as asked, and 40 bytes of RTP,
      // UDP and IP header each: 14400 bit/s.
      {10000000, 450000, 435600},
      {300000, 450000, 300000},
  };
  for (const tCase& c : cases) {
    tVideoOwner owner;
    owner.hasCounts = true;
    owner.counts.rtpHeader = 12;
    owner.counts.wireHeader = 28;
    tArsVideoProfile profile(&owner);
    tsArsVideoProfileParams p = Vga();
    p.maxBitrate = c.maxBitrate;
    bool changed;
    ASSERT_TRUE(profile.SetParams(p, &changed));
    uint32_t rate = c.share;
    ASSERT_TRUE(profile.Apply(0, Decision(0), &rate));
    owner.counts.mediaPackets += 90;
    owner.counts.mediaBytes += 90 * 1250;
    rate = c.share;
    ASSERT_TRUE(profile.Apply(2000, Decision(0), &rate));
    EXPECT_NEAR(double(owner.applied.back().payload), c.payload, 2.0) << c.maxBitrate;
    // Without counts the share is the payload's, as before.
    owner.hasCounts = false;
    rate = c.share;
    ASSERT_TRUE(profile.Apply(4000, Decision(0), &rate));
    EXPECT_NEAR(double(owner.applied.back().payload), std::min(c.share, c.maxBitrate), 2.0)
        << c.maxBitrate;
  }
}

// The group fits a share before it applies it, at the same time: both see
// the send figures of that time, so a payload that only the fit computed
// (and that never reached the encoder) cannot count as a low rate.
TEST(ArsVideoProfile, FitSeesTheSendFiguresApplyUses) {
  tVideoOwner owner;
  owner.hasCounts = true;
  owner.counts.rtpHeader = 12;
  owner.counts.wireHeader = 28;
  tArsVideoProfile profile(&owner);
  bool changed;
  ASSERT_TRUE(profile.SetParams(Vga(1), &changed));
  uint32_t rate = 600000;
  ASSERT_TRUE(profile.Apply(0, Decision(0), &rate));
  // 2 s with 200 kbit/s of resends.
  owner.counts.mediaPackets += 100;
  owner.counts.mediaBytes += 100 * 1000;
  owner.counts.extraPackets += 50;
  owner.counts.extraBytes += 50 * 972;  // 1000 bytes each on the wire
  uint32_t lo = 600000, hi = 600000;
  ASSERT_TRUE(profile.Fit(2000, Decision(0), &lo, &hi));
  const uint32_t extra = profile.GetBudget().ExtraRate();
  EXPECT_NEAR(double(extra), 200000.0, 1.0);
  rate = 600000;
  ASSERT_TRUE(profile.Apply(2000, Decision(0), &rate));
  EXPECT_EQ(profile.GetBudget().ExtraRate(), extra);
}

TEST(ArsVideoProfile, OutputQueueRateSmoothing) {
  tVideoOwner owner;
  tArsVideoProfile profile(&owner);
  bool changed;
  ASSERT_TRUE(profile.SetParams(Vga(), &changed));
  // 640x480 spends at most 2297825 bit/s.
  struct tStep {
    uint32_t tc;
    int32_t dir;
    uint32_t bound, rate, oq;
  } steps[] = {
      {0, 1, 0, 400000, 400000},          // first: the total
      {1000, 1, 0, 3000000, 2297825},     // within 5 s of the smoothing time: the total
      {6000, 1, 0, 3000000, 3000000},     // after it: up to the request (4x the total at most)
      {7000, 0, 0, 2000000, 2000000},     // less than 2 s since the rise
      {9000, 0, 0, 2000000, 2031250},     // no rise for 2 s: the last + 1/64
      {9500, 0, 2500000, 2000000, 2250000},  // with a bound below it: half way up
      {9600, -1, 0, 1000000, 1000000},    // a lowering resets the smoothing
      {10000, 1, 0, 1200000, 1200000},
  };
  for (const tStep& s : steps) {
    uint32_t rate = s.rate;
    ASSERT_TRUE(profile.Apply(s.tc, Decision(s.dir, s.bound), &rate)) << s.tc;
    EXPECT_NEAR(double(owner.applied.back().queueRate), s.oq, 2.0) << s.tc;
  }
}

TEST(ArsVideoProfile, SizeChangesNeedASustainedDifference) {
  tVideoOwner owner;
  tArsVideoProfile profile(&owner);
  bool changed;
  ASSERT_TRUE(profile.SetParams(Vga(1), &changed));
  struct tStep {
    uint32_t tc, rate, w, h;
  } steps[] = {
      {0, 1000000, 640, 480},     // no size yet: the candidate
      {1000, 200000, 640, 480},   // 456x342 wanted, but within 3 s
      {3500, 200000, 352, 264},   // 3.5 s x 0.97 > 2 s: smaller, snapped at a low rate
      {4000, 1000000, 352, 264},  // larger wanted, within 3 s
      {9000, 1000000, 352, 264},  // 5.5 s x -0.70: not yet
      {10000, 1000000, 640, 480},  // 6.5 s: larger, no low rate for 3 s: as it is
  };
  for (const tStep& s : steps) {
    uint32_t rate = s.rate;
    ASSERT_TRUE(profile.Apply(s.tc, Decision(0), &rate)) << s.tc;
    const tsArsVideoParams& a = owner.applied.back();
    EXPECT_EQ(a.width, s.w) << s.tc;
    EXPECT_EQ(a.height, s.h) << s.tc;
    uint32_t usable;
    EXPECT_EQ(a.fps, std::max(profile.GetModel().FrameRateFor(s.rate, {s.w, s.h}, &usable), 1000u)) << s.tc;
  }
  // Turning adaptation on lets the next decision change the size at once.
  tArsVideoProfile fixed(&owner);
  ASSERT_TRUE(fixed.SetParams(Vga(0), &changed));
  uint32_t rate = 1000000;
  ASSERT_TRUE(fixed.Apply(0, Decision(0), &rate));
  EXPECT_EQ(owner.applied.back().width, 0u);
  ASSERT_TRUE(fixed.SetParams(Vga(1), &changed));
  EXPECT_TRUE(changed);
  rate = 200000;
  ASSERT_TRUE(fixed.Apply(100, Decision(-1), &rate));
  EXPECT_EQ(owner.applied.back().width, 456u);
  EXPECT_EQ(owner.applied.back().height, 342u);
  // Layered codecs keep their size.
  tArsVideoProfile svc(&owner);
  tsArsVideoProfileParams p = Vga(1);
  p.codecType = CT_VIDEO_ZSVC_H264;
  ASSERT_TRUE(svc.SetParams(p, &changed));
  rate = 200000;
  ASSERT_TRUE(svc.Apply(0, Decision(0), &rate));
  EXPECT_EQ(owner.applied.back().width, 0u);
}

// A 640x480 call through a link that carries about 495 kbit/s, under the
// table in which 640x480 needs 590 kbit/s: the wanted 574x430 is 24.5 %
// smaller, so it takes 8.2 s without a confirmation of the full size; a
// payload back over 590 kbit/s confirms it and starts the wait again.
// Growing back the 24.5 % takes 20.3 s.
TEST(ArsVideoProfile, SizeHoldFollowsTheDifference) {
  tVideoOwner owner;
  tArsVideoProfile profile(&owner);
  bool changed;
  tsArsVideoProfileParams p = Vga(1);
  p.encoderProfile = 0;
  ASSERT_TRUE(profile.SetParams(p, &changed));
  struct tStep {
    uint32_t tc, rate, w, h;
  } steps[] = {
      {0, 1000000, 640, 480},   // no size yet
      {1000, 700000, 640, 480},  // the full size fits: confirmed
      {4000, 495000, 640, 480},  // 3 s x 0.245
      {5000, 600000, 640, 480},  // confirmed again
      {9200, 495000, 640, 480},  // 8.2 s after the first confirmation, 4.2 s after the last
      {13000, 495000, 640, 480},  // 8.0 s x 0.245 = 1957
      {13200, 495000, 574, 430},  // 8.2 s x 0.245 = 2005
      {16000, 452000, 574, 430},  // 546x408 is 13 % smaller: 2.8 s, within 3 s
      {19000, 1000000, 574, 430},  // larger: 5.8 s
      {33000, 1000000, 574, 430},  // 19.8 s x -0.197 = -3890
      {33600, 1000000, 640, 480},  // 20.4 s x -0.197 = -4008
  };
  for (const tStep& s : steps) {
    uint32_t rate = s.rate;
    ASSERT_TRUE(profile.Apply(s.tc, Decision(0), &rate)) << s.tc;
    const tsArsVideoParams& a = owner.applied.back();
    EXPECT_EQ(a.width, s.w) << s.tc;
    EXPECT_EQ(a.height, s.h) << s.tc;
  }
}

}  // namespace
