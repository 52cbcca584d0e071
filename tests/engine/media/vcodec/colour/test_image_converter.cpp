// The image converter's step choice and flip, and the video sink converter's
// latest-frame hand-over with and without conversion.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/base/system/fake_elapsed_timer.h"
#include "engine/media/vcodec/colour/image_converter.h"
#include "engine/media/vcodec/colour/video_sink_converter.h"

namespace {

// Zeroes the whole format first, so fields other than these three reach Setup as 0.
tPictureFormat Fmt(int32_t f, uint32_t w, uint32_t h) {
  tPictureFormat p = {};
  p.format = f, p.width = w, p.height = h;
  return p;
}

// Owns its picture: created in the constructor, destroyed with the object. A copy would destroy
// the same picture twice, so keep each one as a plain local.
struct Pic {
  tPicture* p;
  Pic(int32_t f, uint32_t w, uint32_t h) : p(ColorFormats_CreatePicture(f, w, h, 4)) {}
  ~Pic() { ColorFormats_DestroyPicture(&p); }
};

bool Is(const tPicture* p, int32_t f, uint32_t w, uint32_t h) {
  return p && p->format == f && p->width == w && p->height == h;
}

TEST(ImageConverter, StepsChosenForThePair) {
  tImageConverter c;
  tPictureFormat rgb = Fmt(6, 640, 480), yuyvSmall = Fmt(12, 320, 240);
  // The code 6 source shrinks from 640x480 to 320x240 first, so Converted() already has the final
  // size and no later scaling or flip picture exists.
  ASSERT_EQ(c.Setup(&rgb, &yuyvSmall, false, 1, false), 0);  // scaled before the conversion
  EXPECT_TRUE(Is(c.PreScaled(), 6, 320, 240));
  EXPECT_TRUE(Is(c.Converted(), 12, 320, 240));
  EXPECT_EQ(c.PostScaled(), nullptr);
  EXPECT_EQ(c.Flipped(), nullptr);

  tPictureFormat yuyv = Fmt(12, 640, 480), i420Small = Fmt(0, 320, 240);
  // The reverse order: the conversion runs at the full 640x480, and only its code 0 result is
  // scaled to 320x240.
  ASSERT_EQ(c.Setup(&yuyv, &i420Small, false, 1, false), 0);  // scaled after it
  EXPECT_EQ(c.PreScaled(), nullptr);
  EXPECT_TRUE(Is(c.Converted(), 0, 640, 480));
  EXPECT_TRUE(Is(c.PostScaled(), 0, 320, 240));

  struct Refused {
    tPictureFormat s, d;
    // Goes in as Setup's fourth argument. The second row asks only for a size change, 64x48 to
    // 32x24 in one format, and is refused with kind 0.
    int32_t kind;
  } refused[] = {{Fmt(13, 64, 48), Fmt(5, 64, 48), 1},
                 {Fmt(0, 64, 48), Fmt(0, 32, 24), 0},
                 {Fmt(0xFFFF, 64, 48), Fmt(0, 64, 48), 1},
                 {Fmt(0, 64, 48), Fmt(0xFFFF, 64, 48), 1}};
  // The first refusal follows a successful Setup on the same converter, so a failed Setup must
  // also leave it not ready.
  for (const Refused& r : refused) {
    EXPECT_EQ(c.Setup(&r.s, &r.d, false, r.kind, false), 5) << r.s.format << "->" << r.d.format;
    EXPECT_FALSE(c.IsReady());
  }
}

TEST(ImageConverter, ConvertsRefusesAndPassesThrough) {
  tImageConverter c;
  tPictureFormat same = Fmt(0, 16, 8);
  ASSERT_EQ(c.Setup(&same, &same, false, 5, true), 0);
  Pic in(0, 16, 8), out(0, 16, 8), wider(0, 17, 8);
  EXPECT_EQ(c.Convert(in.p), in.p);  // no step: the input itself
  // With no step there is nothing to write into the caller's picture, even one of matching format
  // and size, so callers of ConvertTo must handle equal formats themselves.
  EXPECT_FALSE(c.ConvertTo(in.p, out.p));

  tPictureFormat rgb = Fmt(8, 16, 8);
  ASSERT_EQ(c.Setup(&same, &rgb, false, 5, true), 0);
  // Luma 235 with both chroma planes at 128 is video-range white, hence the 255 expected below.
  // The 8 luma rows have 4 chroma rows.
  memset(in.p->plane[0], 235, in.p->pitch[0] * 8);
  memset(in.p->plane[1], 128, in.p->pitch[1] * 4);
  memset(in.p->plane[2], 128, in.p->pitch[2] * 4);
  tPicture* r = c.Convert(in.p);
  ASSERT_TRUE(Is(r, 8, 16, 8));
  EXPECT_EQ(r->plane[0][0], 255);
  EXPECT_EQ(c.Convert(wider.p), nullptr);
  EXPECT_EQ(c.Convert(nullptr), nullptr);
  Pic direct(8, 16, 8);
  EXPECT_TRUE(c.ConvertTo(in.p, direct.p));  // the last step writes the caller's picture
  // Byte 4 * 15 + 2 = 62 lies in the last of 16 four-byte pixels, so the row was written to its
  // full width.
  EXPECT_EQ(direct.p->plane[0][4 * 15 + 2], 255);
}

TEST(ImageConverter, FlipTurnsRowsUpsideDown) {
  tImageConverter c;
  tPictureFormat f = Fmt(0, 4, 3);
  ASSERT_EQ(c.Setup(&f, &f, true, 5, true), 0);
  Pic in(0, 4, 3);
  for (uint32_t r = 0; r < 3; ++r) memset(in.p->plane[0] + r * in.p->pitch[0], int(r), 4);
  // Three luma rows need two chroma rows, as half the height rounds up. Luma 0, 1, 2 must come out
  // as 2, 1, 0 and chroma 10, 11 as 11, 10.
  for (uint32_t r = 0; r < 2; ++r) {
    memset(in.p->plane[1] + r * in.p->pitch[1], int(10 + r), 2);
    memset(in.p->plane[2] + r * in.p->pitch[2], int(20 + r), 2);
  }
  tPicture* o = c.Convert(in.p);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->plane[0][0], 2);
  EXPECT_EQ(o->plane[0][o->pitch[0]], 1);
  EXPECT_EQ(o->plane[0][2 * o->pitch[0]], 0);
  EXPECT_EQ(o->plane[1][0], 11);
  EXPECT_EQ(o->plane[1][o->pitch[1]], 10);
  EXPECT_EQ(o->plane[2][0], 21);

  // MJPEG is handed back as it is; a size mismatch fails.
  uint8_t bytes[16] = {};
  tPicture a = {}, b = {};
  a.format = b.format = 21, a.width = b.width = 4, a.height = b.height = 4;
  a.plane[0] = bytes, a.plane[1] = bytes + 16;
  // The result is the source, not the destination, so callers must go on with the returned
  // pointer.
  EXPECT_EQ(ColorFormats_FlipCopy(&a, &b), &a);
  Pic small(0, 4, 2);
  EXPECT_EQ(ColorFormats_FlipCopy(in.p, small.p), nullptr);
}

// A frame of the test's own that counts its references.
class TestFrame : public tiVideoFrame {
 public:
  TestFrame(int32_t f, uint32_t w, uint32_t h) : pic_(ColorFormats_CreatePicture(f, w, h, 4)) {
    pic_->captureTime = 42, pic_->timestamp = 9000;
  }
  ~TestFrame() override { ColorFormats_DestroyPicture(&pic_); }
  int32_t AddRef() override { return ++refs; }
  // Counts down without deleting, so a frame can live on the stack and its count can still be read
  // after the last release.
  int32_t Release() override { return --refs; }
  int32_t GetRefCount() override { return refs; }
  tPicture* GetPicture() override { return pic_; }
  std::atomic<int32_t> refs{0};

 private:
  tPicture* pic_;
};

TEST(VideoSinkConverter, KeepsTheLatestFrame) {
  // Without a picture queue the code 0 frame comes back as the same object; with a queue, in the
  // next test, that code comes out as 12.
  tVideoSinkConverter s(nullptr);
  TestFrame a(0, 16, 8), b(0, 16, 8);
  tFrameRef ra, rb, out;
  ra.Reset(&a), rb.Reset(&b);
  EXPECT_FALSE(s.PushFrame(&out));
  EXPECT_TRUE(s.SetSink(ra));
  // One reference is held by ra and one by the converter.
  EXPECT_EQ(a.refs, 2);
  EXPECT_TRUE(s.SetSink(rb));
  EXPECT_EQ(a.refs, 1);  // dropped when B came
  EXPECT_TRUE(s.SetSink(rb));
  EXPECT_EQ(b.refs, 2);  // the same frame once
  EXPECT_TRUE(s.newFrame);
  ASSERT_TRUE(s.PushFrame(&out));
  EXPECT_EQ(out.get(), &b);
  EXPECT_FALSE(s.newFrame);
  // PushFrame clears newFrame but keeps the frame, so it can succeed again with no new input.
  // PushLastFrame is what lets the frame go.
  ASSERT_TRUE(s.PushFrame(&out));  // still held
  EXPECT_EQ(out.get(), &b);
  ASSERT_TRUE(s.PushLastFrame(&out));
  EXPECT_FALSE(s.PushFrame(&out));  // nothing held now
  out.Reset(nullptr);
  EXPECT_EQ(b.refs, 1);
  s.SetSink(ra);
  s.ReleaseSink();
  EXPECT_FALSE(s.newFrame);
  EXPECT_EQ(a.refs, 1);
}

int32_t gWanted = 7;
void WantCode(int32_t* f) { *f = gWanted; }

TEST(VideoSinkConverter, ConvertsIntoPooledFrames) {
  tFakeElapsedTimer clock;
  tPictureQueue q(&clock);
  {
    // Declared in an inner scope so that the converter is gone before the queue's pictures in use
    // are counted.
    tVideoSinkConverter s(&q);
    struct Case {
      int32_t in, out;
      bool ok;
    } cases[] = {{0, 12, true}, {7, 7, true}, {11, 6, true}, {13, 12, false}, {8, 8, true}};
    for (const Case& c : cases) {
      TestFrame f(c.in, 16, 8);
      // Fills all planes through plane 0, which relies on them lying in one block.
      memset(f.GetPicture()->plane[0], 100, ColorFormats_GetPictureBufferSize(c.in, 16, 8, 4));
      tFrameRef r, out;
      r.Reset(&f);
      s.SetSink(r);
      EXPECT_EQ(s.PushFrame(&out), c.ok) << c.in;
      if (c.ok) {
        ASSERT_TRUE(out);
        EXPECT_EQ(out->GetPicture()->format, c.out) << c.in;
        EXPECT_EQ(out->GetPicture()->width, 16u);
        // Equal codes must return the very frame that was pushed, not a copy; a converted picture
        // must be another frame.
        EXPECT_EQ(out.get() == &f, c.in == c.out);
      } else {
        EXPECT_FALSE(out);
      }
      out.Reset(nullptr);
      // The converter outlives f, so it has to drop its reference before f is destroyed at the end
      // of this pass.
      s.ReleaseSink();
      r.Reset(nullptr);
      EXPECT_EQ(f.refs, 0);
    }
    // A callback that asks for RGB32: a YUYV frame comes back converted, with its times.
    s.SetFormatCallback(WantCode);
    TestFrame y(12, 16, 8);
    memset(y.GetPicture()->plane[0], 128, ColorFormats_GetPictureBufferSize(12, 16, 8, 4));
    tFrameRef r, out;
    r.Reset(&y);
    s.SetSink(r);
    // Also makes the converter let go of y, which is destroyed before it at the end of the scope.
    ASSERT_TRUE(s.PushLastFrame(&out));
    EXPECT_EQ(out->GetPicture()->format, 7);
    EXPECT_EQ(out->GetPicture()->captureTime, 42u);
    EXPECT_EQ(out->GetPicture()->timestamp, 9000u);
    out.Reset(nullptr);
    r.Reset(nullptr);
  }
  EXPECT_EQ(q.InUseCount(), 0u);
}

TEST(VideoSinkConverter, ProducerAndConsumerThreads) {
  tFakeElapsedTimer clock;
  tPictureQueue q(&clock);
  tVideoSinkConverter s(&q);
  std::vector<TestFrame*> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(new TestFrame(0, 32, 16));
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < 2000; ++i) {
      tFrameRef r;
      r.Reset(frames[i % 4]);
      s.SetSink(r);
    }
    // Set after the last SetSink, so once the consumer sees it, newFrame can no longer be raised.
    done = true;
  });
  int taken = 0;
  // Reading done before newFrame lets the loop still collect a final frame that was pushed just
  // before done was set.
  while (!done || s.newFrame) {
    tFrameRef out;
    if (s.PushFrame(&out)) {
      ASSERT_EQ(out->GetPicture()->format, 12);
      // Counts successful calls, not distinct frames: a held frame may be taken twice, and one
      // replaced before it is read is not taken at all.
      ++taken;
    }
  }
  producer.join();
  // The last frame is still held after PushFrame, so it must be released before the counts are
  // checked and the frames deleted.
  s.ReleaseSink();
  EXPECT_GT(taken, 0);
  for (TestFrame* f : frames) {
    EXPECT_EQ(f->refs, 0);
    delete f;
  }
}

}  // namespace
