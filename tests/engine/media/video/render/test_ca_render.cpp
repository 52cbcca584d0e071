// The layer renderer on a test host: streams as sublayers at their
// rectangles in the composited host layer, a mirrored local stream, a
// background-only change, the host layer's size, pacing, and Close followed
// by a new renderer on the same layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/media/video/render/ca_render.h"
#include "engine/media/video/render/fake_render_host.h"
#include "platform/coreanimation/layer_host.h"
#include "tests/engine/media/video/render/artifacts.h"
#include "tests/engine/media/video/log_lines.h"
#include "tests/support/thread_names.h"

namespace {

using namespace std::chrono_literals;

// A made-up pointer value used purely as a key: AddChannel, GetChannelSource and SetLayout must be
// given the same one.
void* const kChannel = reinterpret_cast<void*>(0x5000);

// Polls every 5 ms because the renderer works on its own thread. The condition is tested before
// the deadline, so it runs at least once even with a tiny limit, and a false return means it never
// held in time.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// An RGB32 picture: the left half one colour, the right half another.
tFrameRef Halves(tPictureQueue* pool, uint32_t w, uint32_t h, uint32_t left, uint32_t right) {
  tFrameRef f;
  if (!pool->Obtain(7, w, h, 0, 0, &f)) return f;
  tPicture* p = f->GetPicture();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = x < w / 2 ? left : right;
      uint8_t* px = p->plane[0] + y * p->pitch[0] + x * 4;
      // Bytes go in red, green, blue order with the fourth left 0, so 0xff0000 is stored as ff 00
      // 00 00.
      px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c), px[3] = 0;
    }
  return f;
}

// Delivers the same frames again and again from its own thread, frame i to source i, so a renderer
// created later still receives a picture. There must be at least as many frames as sources, and
// the sources must outlive the feeder. As a local of the test body it is joined before TearDown
// closes the renderer.
class tFeeder {
 public:
  tFeeder(std::vector<tVideoSource*> sources, std::vector<tFrameRef> frames)
      : m_sources(std::move(sources)), m_frames(std::move(frames)) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->DeliverFrame(&m_frames[i]);
        std::this_thread::sleep_for(15ms);
      }
    });
  }
  ~tFeeder() {
    // The stop flag has to be set before the join, or the loop would never end. Joining here also
    // keeps the thread from touching the vectors while they are destroyed.
    m_stop = true;
    m_thread.join();
  }

 private:
  std::vector<tVideoSource*> m_sources;
  std::vector<tFrameRef> m_frames;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class CARender : public ::testing::Test {
 protected:
  void SetUp() override {
    host.log = &log;
    window->AddSublayer(layerHost.Layer());
  }
  void TearDown() override {
    // A test that closes the renderer itself sets render to null, so that Close isn't called a
    // second time here.
    if (render) render->Close();
  }
  // Overwrites render, so an earlier renderer must be closed first. The result is null when
  // creation fails, which is why callers wrap it in ASSERT_TRUE.
  tCARender* Make(float maxFrameRate = 30) {
    _HXVideoRender_Settings s = {};
    s.frameAge = 10000, s.minFrameRate = 0.1f, s.maxFrameRate = maxFrameRate, s.mode = HX_RENDER_CORE_ANIMATION;
    s.flag = 1;
    s.window = layerHost.Layer().get();
    render = tCARender::Create(&host, &s);
    return render;
  }
  void Background(_HX_tColor c) {
    _HXVideoRender_Params p = {};
    p.background = c;
    render->SetParams(&p);
  }
  // Repaints until the composite has rgb at (x, y) (top-left origin).
  bool Shows(uint32_t x, uint32_t y, uint32_t rgb) {
    return WaitFor([&] {
      layerHost.Repaint();
      const ca::tRGBAImage pic = layerHost.Picture();
      // The shift drops the lowest byte of the pixel and leaves 0xRRGGBB. The size check comes
      // first so that a composite smaller than the point counts as not ready yet.
      return x < pic.width && y < pic.height && (pic.At(x, y) >> 8) == rgb;
    });
  }
  // Reads the composite as it stands, without repainting or waiting, so call it after Shows has
  // succeeded.
  uint32_t At(uint32_t x, uint32_t y) { return layerHost.Picture().At(x, y) >> 8; }

  tLogLines log;
  tFakeRenderHost host;
  ca::tVirtualLayerHost layerHost{1280, 720};
  ca::tLayerRef window = ca::tLayer::Create();
  tCARender* render = nullptr;
};

TEST_F(CARender, PeersAreSublayersAtTheirRectangles) {
  host.AddChannel(kChannel, {{11, 1111}, {12, 1212}});
  tFeeder feed({host.GetChannelSource(kChannel, 11), host.GetChannelSource(kChannel, 12)},
               {Halves(&host.pool, 640, 480, 0xff0000, 0x00ff00), Halves(&host.pool, 640, 480, 0x0000ff, 0xffffff)});
  ASSERT_TRUE(Make());
  Background({0, 0, 96});
  ASSERT_TRUE(render->SetLayout(kChannel, 1));
  ASSERT_TRUE(WaitFor([&] { return layerHost.Layer()->Sublayers().size() == 2; }));
  // y up: the cells' rows 120..600 from the bottom are rows 120..599 from the top.
  ASSERT_TRUE(Shows(1100, 300, 0xffffff));
  // Points sit just inside each edge: x 318 and 322 straddle the colour change at 320 in the first
  // picture, 637 and 642 the border between the cells at 640. Rows 60 and 660 lie in the bands
  // above and below, where the background 0x000060 (blue 96) must show.
  const struct {
    uint32_t x, y, rgb;
  } points[] = {
      {2, 122, 0xff0000},   {318, 597, 0xff0000}, {322, 300, 0x00ff00}, {637, 122, 0x00ff00},
      {642, 122, 0x0000ff}, {958, 597, 0x0000ff}, {962, 300, 0xffffff}, {1277, 597, 0xffffff},
      {640, 60, 0x000060},  {640, 660, 0x000060}, {0, 0, 0x000060},     {1279, 719, 0x000060},
  };
  for (auto& p : points) EXPECT_EQ(At(p.x, p.y), p.rgb) << p.x << "," << p.y;
  const ca::tRGBAImage pic = layerHost.Picture();
  std::vector<uint8_t> rgb;
  // P6 holds three bytes per pixel, so the fourth byte of each is skipped.
  for (size_t i = 0; i < pic.pixels.size(); i += 4) rgb.insert(rgb.end(), &pic.pixels[i], &pic.pixels[i] + 3);
  SaveArtifact("ca_render_two_peers.ppm", "P6", pic.width, pic.height, rgb.data(), size_t(pic.width) * 3,
               size_t(pic.width) * 3);
  std::vector<ca::tRect> frames;
  for (auto& l : layerHost.Layer()->Sublayers()) frames.push_back(l->Frame());
  ASSERT_EQ(frames.size(), 2u);
  // Layer frames are x, y, width, height, unlike the left, top, right, bottom of layout
  // rectangles: 120 to 600 becomes y 120, height 480.
  EXPECT_EQ(frames[0], (ca::tRect{0, 120, 640, 480}));
  EXPECT_EQ(frames[1], (ca::tRect{640, 120, 640, 480}));
}

TEST_F(CARender, MirroredLocalStreamShowsFlippedUntilTheBitIsCleared) {
  tFeeder feed({host.local}, {Halves(&host.pool, 320, 240, 0xff0000, 0x0000ff)});
  ASSERT_TRUE(Make());
  tRenderStreamParams s = {};
  // The stream is 320 wide, so columns 110 and 410 each lie 10 pixels inside an edge, one in each
  // half. The source is red on the left; mirrored, column 110 is blue and 410 red, and clearing
  // the bit swaps them back.
  s.dest = {100, 100, 420, 340};
  s.mirror = 1;
  ASSERT_TRUE(render->AddStream(&s));
  // Rows from the top: 720 - 340 = 380 to 619.
  ASSERT_TRUE(Shows(110, 500, 0x0000ff));
  EXPECT_EQ(At(410, 500), 0xff0000u);
  s.mirror = 0;
  ASSERT_TRUE(render->SetStreams(1, &s));
  ASSERT_TRUE(Shows(110, 500, 0xff0000));
  EXPECT_EQ(At(410, 500), 0x0000ffu);
}

// A 4:3 picture in 1280x720 is 960 wide and spans columns 160 to 1120. Column 1200 is therefore
// background, and column 300 lies in the red left half.
TEST_F(CARender, BackgroundOnlyChangeRecoloursWithoutRelayout) {
  host.AddChannel(kChannel, {{11, 1111}});
  tFeeder feed({host.GetChannelSource(kChannel, 11)}, {Halves(&host.pool, 640, 480, 0xff0000, 0x00ff00)});
  ASSERT_TRUE(Make());
  Background({0, 0, 0});
  ASSERT_TRUE(render->SetLayout(kChannel, 1));
  ASSERT_TRUE(Shows(1200, 360, 0x000000));
  ASSERT_TRUE(Shows(300, 360, 0xff0000));
  const auto video = layerHost.Layer()->Sublayers();
  ASSERT_EQ(video.size(), 1u);
  const int placed = log.Count("Set new dest rect");
  Background({255, 255, 255});
  ASSERT_TRUE(Shows(1200, 360, 0xffffff));
  EXPECT_EQ(At(300, 360), 0xff0000u);
  // Compares the layer references themselves, so removing and recreating an identical sublayer
  // would fail. The unchanged log count shows in addition that no rectangle was set again.
  EXPECT_EQ(layerHost.Layer()->Sublayers(), video);
  EXPECT_EQ(log.Count("Set new dest rect"), placed);
}

TEST_F(CARender, HostLayerSizeIsTakenAtRedrawRequests) {
  host.AddChannel(kChannel, {{11, 1111}});
  tFeeder feed({host.GetChannelSource(kChannel, 11)}, {Halves(&host.pool, 640, 480, 0xff0000, 0x00ff00)});
  ASSERT_TRUE(Make());
  ASSERT_TRUE(render->SetLayout(kChannel, 1));
  ASSERT_TRUE(WaitFor([&] { return log.Count("width=1280; height=720") == 1; }));
  ASSERT_TRUE(WaitFor([&] { return layerHost.Layer()->Sublayers().size() == 1; }));
  layerHost.Resize(640, 360);
  ASSERT_TRUE(WaitFor([&] {
    auto subs = layerHost.Layer()->Sublayers();
    // The 640x480 picture scales to 480x360 in the new size, leaving (640 - 480) / 2 = 80 columns
    // on each side.
    return subs.size() == 1 && subs[0]->Frame() == (ca::tRect{80, 0, 480, 360});
  }));
  // Leaves time for further redraws, so that a size logged on each of them would push the count
  // above 1.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.Count("width=640; height=360"), 1);
}

TEST_F(CARender, PacedAtTheLowerOfThirtyAndTheMaxFrameRate) {
  const struct {
    float max, paced;
  } cases[] = {{15, 15}, {60, 30}, {30, 30}};
  // Counts this process's threads by name, a check from outside the renderer that doesn't depend
  // on what ThreadRunning reports.
  auto threads = [] {
    const auto names = ThreadNamesOfThisProcess();
    return std::count(names.begin(), names.end(), "HX:CAR");
  };
  for (auto& c : cases) {
    ASSERT_TRUE(Make(c.max));
    EXPECT_EQ(render->PacedRate(), c.paced) << c.max;
    EXPECT_TRUE(render->ThreadRunning());
    EXPECT_TRUE(WaitFor([&] { return threads() == 1; }));
    render->Close();
    render = nullptr;
    // Joined in Close; the kernel drops its task entry a moment later.
    EXPECT_TRUE(WaitFor([&] { return threads() == 0; }, 500ms)) << "the thread outlived Close";
  }
  // The log lives as long as the fixture, so it adds up the three renderers: one start each.
  EXPECT_EQ(log.Count("Rendering thread successfully started"), 3);
}

// The host layer outlives the renderer, so Close must leave it clean enough for a second renderer
// to link to it and draw.
TEST_F(CARender, CloseThenANewRendererOnTheSameLayer) {
  tFeeder feed({host.local}, {Halves(&host.pool, 320, 240, 0xff0000, 0x0000ff)});
  ASSERT_TRUE(Make());
  tRenderStreamParams s = {};
  s.dest = {0, 0, 320, 240};
  ASSERT_TRUE(render->AddStream(&s));
  ASSERT_TRUE(WaitFor([&] { return layerHost.Layer()->Sublayers().size() == 1; }));
  ASSERT_TRUE(render->Close());
  render = nullptr;
  // Gone when Close returns: its thread, its sublayer, and the layer from its parent.
  EXPECT_EQ(log.Count("Render[(nil)]: destroy"), 1);
  EXPECT_TRUE(layerHost.Layer()->Sublayers().empty());
  EXPECT_EQ(layerHost.Layer()->Superlayer(), nullptr);
  EXPECT_TRUE(window->Sublayers().empty());
  // Close took the host layer out of its parent, so it is put back before the next renderer is
  // made.
  window->AddSublayer(layerHost.Layer());
  ASSERT_TRUE(Make());
  ASSERT_TRUE(render->AddStream(&s));
  // With y up, a destination of 0 to 240 is at the bottom of the 720-row composite, rows 480 to
  // 719 from the top. Point (10, 600) falls in its red left half.
  ASSERT_TRUE(Shows(10, 600, 0xff0000));
  EXPECT_EQ(log.Count("layer linked"), 2);
}

// The zeroed settings leave window null. Create must refuse before logging anything, and render
// stays null, so TearDown has nothing to close.
TEST_F(CARender, NoHostLayerNoRenderer) {
  _HXVideoRender_Settings s = {};
  s.mode = HX_RENDER_CORE_ANIMATION, s.maxFrameRate = 30;
  EXPECT_EQ(tCARender::Create(&host, &s), nullptr);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
