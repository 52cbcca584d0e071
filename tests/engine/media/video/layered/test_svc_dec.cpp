// The layered decoder: the top layer shown, a layer taken away by a relay
// followed without a key frame, losses of pictures nothing refers to ridden
// out, and packets it must refuse.

#include <gtest/gtest.h>

#include "tests/engine/media/video/layered/svc_fixture.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

// Every picture shown, at its size, close to the source scaled to it.
void ExpectShown(const tLayeredRun& run, const tLayeredDecode& got, const std::vector<uint32_t>& widths,
                 const std::vector<uint32_t>& skipped = {}) {
  for (size_t n = 0; n < run.sources.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "picture " << n);
    bool skip = false;
    for (uint32_t k : skipped) skip |= k == n;
    const auto at = got.pictures.find(run.stamps[n]);
    if (skip) {
      EXPECT_EQ(at, got.pictures.end());
      continue;
    }
    ASSERT_NE(at, got.pictures.end());
    const uint32_t w = widths[n], h = w * run.sources[n].h / run.sources[n].w;
    ASSERT_EQ(at->second.w, w);
    ASSERT_EQ(at->second.h, h);
    EXPECT_GE(Psnr(at->second, ScaledTo(run.sources[n], w, h)), 35.0);
  }
}

TEST(SVCDec, ShowsTheTopLayerAndFollowsARelayThatDropsIt) {
  const tLayeredRun run = EncodeLayered(kVideoKindH264, 1280, 720, 1300000, 8);
  {
    tSVCDec* d = new tSVCDec(kVideoKindH264, nullptr, nullptr);
    const tLayeredDecode got = DecodeLayered(d, run.packets);
    EXPECT_EQ(d->ActiveLayer(), 3u);
    d->Destroy();
    ExpectShown(run, got, std::vector<uint32_t>(8, 1280));
    EXPECT_EQ(got.keyRequests, 0);
  }
  // From picture 3 on the relay takes layer 3 away.
  tLogLines log;
  tSVCDec* d = new tSVCDec(kVideoKindH264, nullptr, &log);
  const auto relayed = StripLayers(run.packets, 0x7, run.stamps[3]);
  ASSERT_LT(relayed.size(), run.packets.size());
  const tLayeredDecode got = DecodeLayered(d, relayed);
  EXPECT_EQ(d->ActiveLayer(), 2u);
  EXPECT_FALSE(d->HasLayer(3));
  d->Destroy();
  ExpectShown(run, got, {1280, 1280, 1280, 640, 640, 640, 640, 640});
  EXPECT_EQ(got.losses, 0);
  EXPECT_EQ(got.keyRequests, 0);
  EXPECT_EQ(log.Count("DecodeRTP: ActiveLayer=2"), 1);
}

// A higher layer that comes back is shown from its next key picture.
TEST(SVCDec, AHigherLayerTakesOverAtItsKeyPicture) {
  const tLayeredRun run = EncodeLayered(kVideoKindVP8, 352, 288, 1000000, 9, nullptr, nullptr, 0, {6});
  const auto relayed = StripLayers(run.packets, 0x1, run.stamps[0], run.stamps[3]);
  // the base layer alone until picture 3: its packets still announce it
  tSVCDec* d = new tSVCDec(kVideoKindVP8, nullptr, nullptr);
  std::vector<tKeptPacket> base = StripLayers(run.packets, 0x1, run.stamps[0]);
  const tLayeredDecode alone = DecodeLayered(d, base);
  EXPECT_EQ(d->ActiveLayer(), 0u);
  d->Destroy();
  ExpectShown(run, alone, std::vector<uint32_t>(9, 176));

  d = new tSVCDec(kVideoKindVP8, nullptr, nullptr);
  const tLayeredDecode got = DecodeLayered(d, relayed);
  EXPECT_EQ(d->ActiveLayer(), 1u);
  d->Destroy();
  ExpectShown(run, got, {176, 176, 176, 176, 176, 176, 352, 352, 352});
}

TEST(SVCDec, LostPicturesNothingRefersToAreRiddenOut) {
  // Small packets: every picture spans several.
  const tLayeredRun run = EncodeLayered(kVideoKindVP8, 352, 288, 1000000, 10, nullptr, tTemporalVp8Layer::Make, 400);
  std::map<uint32_t, std::vector<size_t>> of;  // packets of each picture
  for (size_t i = 0; i < run.packets.size(); ++i) of[uint32_t(run.packets[i].timestamp)].push_back(i);
  ASSERT_GE(of[run.stamps[5]].size(), 3u);
  ASSERT_GE(of[run.stamps[4]].size(), 3u);
  ASSERT_EQ(run.packets[of[run.stamps[3]][0]].payload[2] & kSvcDroppable, kSvcDroppable);
  struct {
    const char* what;
    std::vector<size_t> lost;
    std::vector<uint32_t> missing;
    int keyRequests;
  } cases[] = {
      {"a whole droppable picture", of[run.stamps[3]], {3}, 0},
      {"the start of a droppable picture", {of[run.stamps[5]][0]}, {5}, 0},
      {"the middle of a droppable picture", {of[run.stamps[5]][1]}, {5}, 0},
      {"two droppable pictures", {of[run.stamps[3]][1], of[run.stamps[7]][0]}, {3, 7}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tLogLines log;
    tSVCDec* d = new tSVCDec(kVideoKindVP8, nullptr, &log);
    const tLayeredDecode got = DecodeLayered(d, run.packets, c.lost);
    d->Destroy();
    EXPECT_GT(got.losses, 0);
    EXPECT_EQ(got.keyRequests, c.keyRequests);
    ExpectShown(run, got, std::vector<uint32_t>(10, 352), c.missing);
  }
  // A loss inside a picture others refer to asks for a key frame.
  tSVCDec* d = new tSVCDec(kVideoKindVP8, nullptr, nullptr);
  const tLayeredDecode got = DecodeLayered(d, run.packets, {of[run.stamps[4]][1]});
  d->Destroy();
  EXPECT_GE(got.keyRequests, 1);
}

TEST(SVCDec, RefusesWhatItCannotRead) {
  const tLayeredRun run = EncodeLayered(kVideoKindVP8, 352, 288, 300000, 1);
  ASSERT_FALSE(run.packets.empty());
  const std::vector<uint8_t> good = run.packets[0].payload;
  auto with = [&](int at, uint8_t v) {
    std::vector<uint8_t> p = good;
    p[size_t(at)] = v;
    return p;
  };
  struct {
    const char* what;
    std::vector<uint8_t> payload;
    bool taken;
  } cases[] = {
      {"as sent", good, true},
      {"twelve bytes", std::vector<uint8_t>(good.begin(), good.begin() + 12), false},
      {"no layers", with(0, 0), false},
      {"no announced layer in the mask", with(1, 0x4), false},
      {"six layers, four read", with(0, 6), true},
      {"the other codec", with(3, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tSVCDec* d = new tSVCDec(kVideoKindVP8, nullptr, nullptr);
    std::vector<uint8_t> payload = c.payload;
    RTP_PacketDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.payload = payload.data();
    desc.payloadSize = uint32_t(payload.size());
    desc.rtpTimestamp = 1000;
    EXPECT_EQ(d->DecodeRTP(&desc), c.taken);
    EXPECT_EQ(d->IsKeyFrame(&desc), false) << "two layers in the mask";
    tVideoDecoderFrame f = {};
    bool key = false;
    if (c.taken) {
      while (d->RetrieveFrame(&f, &key)) {
      }
    }
    d->Destroy();
  }
  // Lowering the mask takes the higher decoder away.
  tLogLines log;
  tSVCDec* d = new tSVCDec(kVideoKindVP8, nullptr, &log);
  DecodeLayered(d, run.packets);
  EXPECT_EQ(d->ActiveLayer(), 1u);
  DecodeLayered(d, StripLayers(run.packets, 0x1, 0));
  EXPECT_EQ(d->ActiveLayer(), 0u);
  EXPECT_FALSE(d->HasLayer(1));
  EXPECT_EQ(log.Count("DecodeRTP: ActiveLayer=0"), 1);
  d->Destroy();
}

}  // namespace
