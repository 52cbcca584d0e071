// A decoded picture lent to the sinks: a sink that keeps it gets the
// decoder's own picture where the decoder can hold it (H.264), a copy where
// it cannot (VP8); either way the kept pixels stay those of that picture
// while the decoder goes on to other pictures and after it is destroyed.
#include "engine/media/video/receive/lent_frame.h"

#include <gtest/gtest.h>

#include "engine/base/system/elapsed_timer.h"
#include "tests/engine/media/video/decoder/decoder_fixture.h"

namespace {

struct tCase {
  uint32_t kind;
  const char* name;
  bool held;
};

TEST(LentFrame, AKeptPictureOutlivesLaterPicturesAndItsDecoder) {
  const tCase cases[] = {{kVideoKindH264, "H.264", true}, {kVideoKindVP8, "VP8", false}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    tEncoded e = EncodeWith(c.kind, 320, 240, 12, 1500000);
    ASSERT_EQ(e.frameOf.size(), 12u);
    tElapsedTimer clock;
    tPictureQueue pool(&clock);
    tiVideoDecoder* decoder = nullptr;
    ASSERT_TRUE(NvVDec_Create(&decoder, nullptr, nullptr, nullptr, c.kind));
    tFrameRef kept;
    I420Frame seen;
    uint32_t keptTs = 0;
    size_t shown = 0;
    for (tKeptPacket& p : e.packets) {
      RTP_PacketDesc d = DescOf(p, p.payload);
      if (!decoder->DecodeRTP(&d)) continue;
      tVideoDecoderFrame f = {};
      bool key = false;
      while (decoder->RetrieveFrame(&f, &key)) {
        // Each picture is lent; the sink keeps the fourth.
        tFrameRef lent;
        lent.Reset(new tLentFrame(&pool));
        auto* frame = static_cast<tLentFrame*>(lent.get());
        frame->Lend(f.picture, decoder);
        if (++shown == 4) {
          kept = lent;
          keptTs = f.rtpTimestamp;
          seen = FrameOf(f.picture);
          EXPECT_EQ(frame->WasHeld(), c.held);
          EXPECT_EQ(frame->WasCopied(), !c.held);
          EXPECT_EQ(kept->GetPicture()->plane[0] == f.picture.plane[0], c.held);
          EXPECT_FALSE(frame->Return());
        } else {
          EXPECT_TRUE(frame->Return());
          EXPECT_FALSE(frame->WasHeld());
        }
      }
    }
    EXPECT_EQ(shown, 12u);
    decoder->Destroy();
    ASSERT_TRUE(kept);
    const I420Frame now = FrameOf(*kept->GetPicture());
    EXPECT_EQ(now.y, seen.y);
    EXPECT_EQ(now.u, seen.u);
    EXPECT_EQ(now.v, seen.v);
    ASSERT_TRUE(e.frameOf.count(keptTs));
    EXPECT_GE(Psnr(now, e.sources[e.frameOf[keptTs]]), 35.0);
  }
}

}  // namespace
