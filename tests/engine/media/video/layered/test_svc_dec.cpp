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

// VP8 through a layer whose every other picture keeps no reference (from
// picture 1 on), H.264 through the engine's own layers (from picture 2 on);
// packets small enough that pictures span several.
TEST(SVCDec, LostPicturesNothingRefersToAreRiddenOut) {
  struct {
    const char* codec;
    uint32_t kind;
    tSvcLayerFactory layers;
    uint32_t spare;  // the first droppable picture after the first
    uint32_t payload;
  } codecs[] = {{"VP8", kVideoKindVP8, tTemporalVp8Layer::Make, 3, 400},
                {"H.264", kVideoKindH264, nullptr, 2, 600}};
  for (const auto& k : codecs) {
    SCOPED_TRACE(k.codec);
    const uint32_t count = 14;
    const tLayeredRun run = EncodeLayered(k.kind, 352, 288, 1000000, count, nullptr, k.layers, k.payload);
    std::map<uint32_t, std::vector<size_t>> of;  // packets of each picture
    for (size_t i = 0; i < run.packets.size(); ++i) of[uint32_t(run.packets[i].timestamp)].push_back(i);
    auto packets = [&](uint32_t n) { return of[run.stamps[n]].size(); };
    for (uint32_t n = 1; n < count; ++n)
      ASSERT_EQ(run.packets[of[run.stamps[n]][0]].payload[2] & kSvcDroppable, (n + k.spare) % 2 ? 0 : kSvcDroppable)
          << n;
    // The pictures the cases lose (their sizes vary from run to run): a
    // whole picture of three packets at most is ridden out, beyond that the
    // gap is too wide to tell.
    auto pick = [&](bool droppable, size_t least, size_t most, std::vector<uint32_t> other) {
      for (uint32_t n = k.spare + (droppable ? 0 : 1); n + 1 < count; n += 2) {
        bool taken = false;
        for (uint32_t o : other) taken |= o == n;
        if (!taken && packets(n) >= least && packets(n) <= most) return n;
      }
      return 0u;
    };
    const uint32_t whole = pick(true, 1, 3, {}), split = pick(true, 3, 99, {whole}),
                   next = pick(true, 2, 99, {whole, split}), shared = pick(false, 2, 99, {});
    ASSERT_TRUE(whole && split && next && shared) << whole << " " << split << " " << next << " " << shared;
    struct {
      const char* what;
      std::vector<size_t> lost;
      std::vector<uint32_t> missing;
    } cases[] = {
        {"a whole droppable picture", of[run.stamps[whole]], {whole}},
        {"the start of a droppable picture", {of[run.stamps[split]][0]}, {split}},
        {"the middle of a droppable picture", {of[run.stamps[split]][1]}, {split}},
        {"two droppable pictures", {of[run.stamps[split]][1], of[run.stamps[next]][0]}, {split, next}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      tLogLines log;
      tSVCDec* dec = new tSVCDec(k.kind, nullptr, &log);
      const tLayeredDecode got = DecodeLayered(dec, run.packets, c.lost);
      dec->Destroy();
      EXPECT_GT(got.losses, 0);
      EXPECT_EQ(got.keyRequests, 0);
      ExpectShown(run, got, std::vector<uint32_t>(count, 352), c.missing);
    }
    // A loss inside a picture others refer to asks for a key frame.
    tSVCDec* dec = new tSVCDec(k.kind, nullptr, nullptr);
    const tLayeredDecode got = DecodeLayered(dec, run.packets, {of[run.stamps[shared]][1]});
    dec->Destroy();
    EXPECT_GE(got.keyRequests, 1);
  }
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
