// Render sinks on a test source: the parameters' defaults, the callback
// kind's formats, crop and scaling, the window kind on a layer, the
// placement rules of the single-video renderers, and Close.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/video/render/video_render.h"

namespace {

using namespace std::chrono_literals;

class tTestSource : public tVideoSource {
 public:
  tTestSource() : tVideoSource("test") {}
};

struct tRectCase {
  uint32_t flags, pw, ph, w, h;
  tWindowRect S, D;
};

bool Same(const tWindowRect& a, const tWindowRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(WindowRenderer, PlacementByFlags) {
  const tRectCase cases[] = {
      // fill, centred: the picture's middle fills the view
      {0x12, 640, 360, 400, 400, {140, 0, 360, 360}, {0, 0, 400, 400}},
      {0x02, 640, 360, 400, 400, {140, 0, 360, 360}, {0, 0, 400, 400}},
      {0x12, 360, 640, 400, 400, {0, 140, 360, 360}, {0, 0, 400, 400}},
      // fit inside, centred or not
      {0x1A, 640, 360, 400, 400, {0, 0, 640, 360}, {0, 87, 400, 225}},
      {0x0A, 640, 360, 400, 400, {0, 0, 640, 360}, {0, 0, 400, 225}},
      {0x1A, 360, 640, 400, 400, {0, 0, 360, 640}, {87, 0, 225, 400}},
      // no scaling: 1:1, centred
      {0x10, 320, 240, 400, 400, {0, 0, 320, 240}, {40, 80, 320, 240}},
      {0x10, 640, 480, 400, 400, {120, 40, 400, 400}, {0, 0, 400, 400}},
      {0x00, 320, 240, 400, 400, {0, 0, 320, 240}, {0, 0, 320, 240}},
      // mirrored: the destination runs right to left
      {0x13, 640, 360, 400, 400, {140, 0, 360, 360}, {400, 0, -400, 400}},
      {0x11, 320, 240, 400, 400, {0, 0, 320, 240}, {360, 80, -320, 240}},
  };
  for (const tRectCase& c : cases) {
    tWindowRect S, D;
    WindowGeometry(c.flags, c.pw, c.ph, c.w, c.h, &S, &D);
    EXPECT_TRUE(Same(S, c.S) && Same(D, c.D))
        << "flags 0x" << std::hex << c.flags << std::dec << " " << c.pw << "x" << c.ph << " S " << S.x << ","
        << S.y << "," << S.width << "," << S.height << " D " << D.x << "," << D.y << "," << D.width << ","
        << D.height;
  }
  // The layer renderer fills through its layer's gravity: D is the view.
  const tRectCase layer[] = {
      {0x12, 640, 360, 400, 400, {}, {0, 0, 400, 400}},
      {0x1A, 640, 360, 400, 400, {}, {0, 87, 400, 225}},
      {0x10, 320, 240, 400, 400, {}, {40, 80, 320, 240}},
      {0x10, 640, 480, 400, 400, {}, {0, 0, 400, 400}},
      {0x1B, 640, 360, 400, 400, {}, {400, 87, -400, 225}},
  };
  for (const tRectCase& c : layer) {
    tWindowRect D;
    LayerFit(c.flags, c.pw, c.ph, c.w, c.h, &D);
    EXPECT_TRUE(Same(D, c.D)) << "flags 0x" << std::hex << c.flags << std::dec << " D " << D.x << "," << D.y
                              << "," << D.width << "," << D.height;
  }
}

TEST(RenderSink, CallbackCropToTheOutputAspect) {
  struct {
    uint32_t w, h, W, H, x, y, cw, ch;
  } cases[] = {
      {640, 360, 320, 240, 80, 0, 480, 360},   // wider: columns cut
      {640, 480, 320, 180, 0, 60, 640, 360},   // taller: rows cut
      {640, 480, 320, 240, 0, 0, 640, 480},    // same aspect
      {352, 288, 176, 100, 0, 44, 352, 200},   // 352·100/176 + 1 = 201 → 200
  };
  for (auto& c : cases) {
    uint32_t r[4];
    CallbackRenderCrop(c.w, c.h, c.W, c.H, r);
    EXPECT_EQ((std::vector<uint32_t>{r[0], r[1], r[2], r[3]}), (std::vector<uint32_t>{c.x, c.y, c.cw, c.ch}))
        << c.w << "x" << c.h << " -> " << c.W << "x" << c.H;
  }
}

// What a callback sink delivered.
struct tDelivered {
  std::mutex lock;
  std::vector<_HX_tImage> images;
  std::vector<std::vector<uint8_t>> rows;  // the middle row of each image
  std::atomic<int> count{0}, closes{0};
  void* channel = nullptr;
  uint32_t participant = 0;

  static void OnFrame(void* self, const _HX_tImage* image, void* channel, uint32_t participant) {
    auto* d = static_cast<tDelivered*>(self);
    std::lock_guard<std::mutex> hold(d->lock);
    d->images.push_back(*image);
    const uint32_t bpp = image->format == 4 ? 4 : 3;
    const uint8_t* row = image->planes[0] + size_t(image->size.height / 2) * image->pitches[0];
    d->rows.emplace_back(row, row + size_t(image->size.width) * bpp);
    d->channel = channel, d->participant = participant;
    ++d->count;
  }
  static void OnClose(void* self, void*, uint32_t) { ++static_cast<tDelivered*>(self)->closes; }
  bool WaitFor(int n) {
    for (int i = 0; i < 300 && count.load() < n; ++i) std::this_thread::sleep_for(10ms);
    return count.load() >= n;
  }
};

class RenderSinkTest : public ::testing::Test {
 protected:
  RenderSinkTest() : pool(&clock) {}
  ~RenderSinkTest() override { source->Release(); }

  _HXVideo_tRenderParams Callback(uint32_t w = 0, uint32_t h = 0) {
    _HXVideo_tRenderParams p = {};
    p.kind = 1, p.target = &seen, p.frameCallback = tDelivered::OnFrame, p.closeCallback = tDelivered::OnClose;
    p.width = w, p.height = h;
    return p;
  }
  tVideoRenderOpen Record(const _HXVideo_tRenderParams& p) { return {p, source, kChannel, 7}; }
  // A picture of three vertical bands (left, middle, right) in a packed
  // format, or a grey I420 picture.
  void Send(int32_t format, uint32_t w, uint32_t h, uint32_t left = 80) {
    tFrameRef f;
    ASSERT_TRUE(pool.Obtain(format, w, h, 5, 450, &f));
    tPicture* p = f->GetPicture();
    if (format == 0) {
      memset(p->plane[0], 128, size_t(p->pitch[0]) * h);
      memset(p->plane[1], 128, size_t(p->pitch[1]) * ((h + 1) / 2));
      memset(p->plane[2], 128, size_t(p->pitch[2]) * ((h + 1) / 2));
    } else {
      const uint32_t bpp = format == 8 || format == 7 ? 4 : 3;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          uint8_t* px = p->plane[0] + size_t(y) * p->pitch[0] + x * bpp;
          const int band = x < left ? 0 : x >= w - left ? 2 : 1;
          px[0] = band == 0 ? 255 : 0, px[1] = band == 1 ? 255 : 0, px[2] = band == 2 ? 255 : 0;
          if (bpp == 4) px[3] = 0;
        }
    }
    source->DeliverFrame(&f);
  }

  void* const kChannel = reinterpret_cast<void*>(0x1234);
  tElapsedTimer clock;
  tPictureQueue pool;
  tLog log;
  tTestSource* source = new tTestSource;
  tDelivered seen;
};

TEST_F(RenderSinkTest, ParametersAndRefusals) {
  // Kinds other than 1 and 2 make no sink.
  _HXVideo_tRenderParams p = Callback();
  p.kind = 3;
  EXPECT_EQ(tVideoRender::Create(&log, &clock, &pool, &p), nullptr);

  p = Callback();
  p.flags = 0x1;  // ignored under mask 0
  tVideoRender* sink = tVideoRender::Create(&log, &clock, &pool, &p);
  ASSERT_NE(sink, nullptr);
  tVideoRenderOpen none = Record(p);
  none.source = nullptr;
  EXPECT_EQ(sink->Open(&none), 3);
  tVideoRenderOpen other = Record(p);
  other.params.kind = 2;
  EXPECT_EQ(sink->Open(&other), 1);  // a callback sink takes kind 1 only
  EXPECT_EQ(source->GetSinkCount(), 0u);

  tVideoRenderOpen record = Record(p);
  ASSERT_EQ(sink->Open(&record), 0);
  _HXVideo_tRenderParams got = {};
  ASSERT_EQ(sink->GetParams(&got), 0);
  EXPECT_EQ(got.flags, 0x12u);
  EXPECT_EQ(got.flagsMask, 0x1fu);
  EXPECT_EQ(got.width, 0u);  // output 0: the current frame's size, none yet
  EXPECT_EQ(got.height, 0u);
  Send(5, 64, 48);
  ASSERT_TRUE(seen.WaitFor(1));
  sink->GetParams(&got);
  EXPECT_EQ(got.width, 64u);
  EXPECT_EQ(got.height, 48u);
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(sink->GetVideoSize(&w, &h));
  EXPECT_EQ(w, 0xffffu);  // no output size

  // Reopening closes first: one registration, new parameters.
  p.flags = 0x8, p.flagsMask = 0xff;
  record = Record(p);
  ASSERT_EQ(sink->Open(&record), 0);
  EXPECT_EQ(source->GetSinkCount(), 1u);
  sink->GetParams(&got);
  EXPECT_EQ(got.flags, 0x8u);
  sink->Close();
  EXPECT_EQ(source->GetSinkCount(), 0u);
  sink->GetParams(&got);
  EXPECT_EQ(got.width, 0u);  // the stored record stays, the frame size is gone
  EXPECT_EQ(got.flagsMask, 0xffu);

  // A window sink without a layer, or asking for OpenGL without a display,
  // opens nothing.
  unsetenv("DISPLAY");
  _HXVideo_tRenderParams wp = {};
  wp.kind = 2;
  tVideoRender* window = tVideoRender::Create(&log, &clock, &pool, &wp);
  ASSERT_NE(window, nullptr);
  record = Record(wp);
  EXPECT_EQ(window->Open(&record), 3);
  int view = 0;
  wp.target = &view;
  record = Record(wp);
  EXPECT_EQ(window->Open(&record), 1);
  EXPECT_EQ(source->GetSinkCount(), 0u);
  EXPECT_FALSE(window->GetVideoSize(&w, &h));
  window->Release();

  EXPECT_EQ(seen.closes.load(), 0);
  sink->Release();
  EXPECT_EQ(seen.closes.load(), 1);  // the close callback runs at destruction
}

TEST_F(RenderSinkTest, CallbackFormatsAndScaling) {
  struct {
    int32_t format;
    uint32_t outW, outH;
    uint32_t w, h;
    uint32_t wantFormat, wantW, wantH;
  } cases[] = {
      {0, 0, 0, 64, 48, 3, 64, 48},         // I420 becomes BGR24 of the frame's size
      {8, 0, 0, 64, 48, 4, 64, 48},         // BGR32 is delivered as it is
      {6, 0, 0, 64, 48, 3, 64, 48},         // RGB24 becomes BGR24
      {5, 320, 240, 640, 360, 3, 320, 240}, // crop to 480 columns from x 80, scaled
      {5, 640, 360, 640, 360, 3, 640, 360}, // output size equal to the frame's
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " out " << c.outW << "x" << c.outH);
    tDelivered fresh;
    _HXVideo_tRenderParams p = Callback(c.outW, c.outH);
    p.target = &fresh;
    tVideoRender* sink = tVideoRender::Create(&log, &clock, &pool, &p);
    tVideoRenderOpen record = Record(p);
    ASSERT_EQ(sink->Open(&record), 0);
    Send(c.format, c.w, c.h);
    ASSERT_TRUE(fresh.WaitFor(1));
    sink->Close();
    std::lock_guard<std::mutex> hold(fresh.lock);
    const _HX_tImage& im = fresh.images[0];
    EXPECT_EQ(im.format, c.wantFormat);
    EXPECT_EQ(im.size.width, c.wantW);
    EXPECT_EQ(im.size.height, c.wantH);
    EXPECT_EQ(im.timeMs, 5u);
    EXPECT_EQ(fresh.channel, kChannel);
    EXPECT_EQ(fresh.participant, 7u);
    if (c.outW == 320) {
      // Only the middle band survives the crop: green from edge to edge.
      const std::vector<uint8_t>& row = fresh.rows[0];
      for (uint32_t x : {0u, 1u, 160u, 318u, 319u})
        EXPECT_EQ((std::vector<int>{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]}), (std::vector<int>{0, 255, 0}))
            << "column " << x;
    }
    if (c.format == 5 && c.outW == 640) {
      const std::vector<uint8_t>& row = fresh.rows[0];
      EXPECT_EQ(row[0], 255);            // left band kept
      EXPECT_EQ(row[639 * 3 + 2], 255);  // right band kept
    }
    sink->Release();
  }
}

TEST_F(RenderSinkTest, OnlyTheLatestFrameWaitsAndNothingRunsAfterClose) {
  struct tSlow : tDelivered {
    static void OnFrame(void* self, const _HX_tImage* image, void* channel, uint32_t participant) {
      std::this_thread::sleep_for(30ms);
      tDelivered::OnFrame(self, image, channel, participant);
    }
  } slow;
  _HXVideo_tRenderParams p = Callback();
  p.target = &slow, p.frameCallback = tSlow::OnFrame;
  tVideoRender* sink = tVideoRender::Create(&log, &clock, &pool, &p);
  tVideoRenderOpen record = Record(p);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(sink->Open(&record), 0);
    const int before = slow.count.load();
    for (int i = 0; i < 20; ++i) Send(5, 32, 16);
    std::this_thread::sleep_for(50ms);
    sink->Close();
    const int after = slow.count.load();
    EXPECT_GT(after, before);
    EXPECT_LT(after - before, 10);  // frames that came meanwhile were replaced
    Send(5, 32, 16);
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(slow.count.load(), after);
  }
  // The source's end closes the sink.
  ASSERT_EQ(sink->Open(&record), 0);
  EXPECT_TRUE(sink->IsOpen());
  source->EndSource();
  EXPECT_FALSE(sink->IsOpen());
  const int ended = slow.count.load();
  Send(5, 32, 16);
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(slow.count.load(), ended);
  sink->Close();  // leaves the source's list now
  EXPECT_EQ(source->GetSinkCount(), 0u);
  ASSERT_EQ(sink->Open(&record), 0);  // and can be opened again
  source->EndSource();
  ASSERT_EQ(sink->Open(&record), 0);  // the reopen detaches first
  EXPECT_EQ(source->GetSinkCount(), 1u);
  sink->Close();
  EXPECT_EQ(source->GetSinkCount(), 0u);
  sink->Release();
}

TEST_F(RenderSinkTest, WindowKindOnALayer) {
  ca::tLayerRef host = ca::tLayer::Create();
  host->SetFrame({0, 0, 400, 400});
  _HXVideo_tRenderParams p = {};
  p.kind = 2, p.target = host.get(), p.flags = 0x3A, p.flagsMask = 0x1f;  // fit inside, centred
  tVideoRender* sink = tVideoRender::Create(&log, &clock, &pool, &p);
  ASSERT_NE(sink, nullptr);
  tVideoRenderOpen record = Record(p);
  ASSERT_EQ(sink->Open(&record), 0);
  EXPECT_EQ(host->ContentsGravity(), ca::tGravity::kResizeAspect);
  Send(5, 640, 360);  // BGR24 bands: blue | green | red in RGB terms
  ca::tImageRef image;
  for (int i = 0; i < 300 && !(image = host->Contents()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width(), 640u);
  EXPECT_EQ(image->Height(), 360u);
  const ca::tRect f = host->Frame();
  EXPECT_EQ((std::vector<double>{f.x, f.y, f.width, f.height}), (std::vector<double>{0, 87, 400, 225}));
  uint8_t px[4];
  image->ReadPremultiplied(10, 180, px);  // B = 255 in the left band
  EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0, 0, 255, 255}));
  image->ReadPremultiplied(320, 180, px);
  EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(host->BackgroundColor().alpha, 1.0);
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(sink->GetVideoSize(&w, &h));
  EXPECT_EQ(w, 400u);  // the layer's size at the last draw
  // After Close the layer keeps its last picture.
  sink->Close();
  Send(5, 320, 180);
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(host->Contents(), image);
  EXPECT_FALSE(sink->GetVideoSize(&w, &h));

  // With 0x4 the layer is resized to the video after the frame is drawn.
  ca::tLayerRef other = ca::tLayer::Create();
  other->SetFrame({0, 0, 400, 300});
  p.target = other.get(), p.flags = 0x24;
  record = Record(p);
  ASSERT_EQ(sink->Open(&record), 0);
  EXPECT_TRUE(sink->GetVideoSize(&w, &h));
  EXPECT_EQ(w, 0xffffu);
  EXPECT_EQ(h, 0xffffu);
  Send(5, 640, 480);
  for (int i = 0; i < 300 && other->Frame().width != 640; ++i) std::this_thread::sleep_for(10ms);
  const ca::tRect g = other->Frame();
  EXPECT_EQ((std::vector<double>{g.x, g.y, g.width, g.height}), (std::vector<double>{0, 0, 640, 480}));
  ASSERT_TRUE(other->Contents());
  EXPECT_EQ(other->Contents()->Width(), 640u);
  sink->Close();
  sink->Release();
}

}  // namespace
