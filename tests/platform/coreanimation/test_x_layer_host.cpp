// A layer tree bound to a window of an Xvfb of the test's own: repainted on
// the main-loop timer's thread, the window read back with xwd, its size
// followed by the host layer.

#include <gtest/gtest.h>

#include "platform/coreanimation/layer_host.h"
#include "tests/platform/coregraphics/x_session.h"

namespace {

ca::tLayerRef Sublayer(const ca::tLayerRef& parent, const ca::tRect& frame, const ca::tColor& c) {
  ca::tLayerRef layer = ca::tLayer::Create();
  layer->SetFrame(frame);
  layer->SetBackgroundColor(c);
  parent->AddSublayer(layer);
  return layer;
}

// An RGBX picture of bars: red, green, blue, white, each a quarter wide.
ca::tImageRef Bars(uint32_t w, uint32_t h) {
  static const uint8_t kBars[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      std::copy(kBars[x * 4 / w], kBars[x * 4 / w] + 3, &px[(y * w + x) * 4]);
  return ca::tImage::Copy(w, h, w * 4, ca::tPixelFormat::kRGBX, px.data());
}

class XLayerHost : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start(false)) << x_.why();
    ASSERT_TRUE(window_.Open(x_.name(), "layers", "layers", 0, 0, 200, 150,
                             [](uint32_t, uint32_t) { return 0x123456u; }));
    ASSERT_TRUE(x_.WaitViewable(window_.id()));
  }

  // Waits until xwd's picture of the window has the colour at (x, y).
  bool WaitPixel(uint32_t x, uint32_t y, uint32_t rgb, XwdPicture* picture) {
    return XSession::WaitFor(
        [&] {
          return x_.Xwd(std::to_string(window_.id()), picture) && x < picture->width &&
                 y < picture->height && picture->At(x, y) == rgb;
        },
        10000);
  }

  XSession x_;
  PatternWindow window_;
};

TEST_F(XLayerHost, TreeShownInTheWindowAndFollowsItsSize) {
  ca::tLayerRef root = ca::tLayer::Create();
  auto host =
      ca::BindXWindow(root, x_.name().c_str(), window_.id(), ca::tRepaintMode::kOnMainThread);
  ASSERT_TRUE(host);
  EXPECT_EQ(root->Frame(), (ca::tRect{0, 0, 200, 150}));

  ca::tLayerRef video;
  {
    ca::tScopedTransaction transaction;
    root->SetBackgroundColor({0.25, 0.25, 0.25, 1});
    video = Sublayer(root, {20, 30, 80, 40}, {0, 0, 0, 0});
    video->SetContents(Bars(8, 2));
    video->SetAffineTransform(ca::tAffine::FlipHorizontal());  // a mirrored stream
  }
  // Bottom-left origin: 30 up, 40 high is rows 80..119 of the 150.
  XwdPicture p;
  ASSERT_TRUE(WaitPixel(25, 100, 0xffffff, &p)) << "not repainted on the timer's thread";
  ASSERT_EQ(p.width, 200u);
  ASSERT_EQ(p.height, 150u);
  const struct {
    uint32_t x, y, rgb;
  } points[] = {
      // the background around the video
      {5, 5, 0x404040},
      {199, 149, 0x404040},
      {19, 100, 0x404040},
      {100, 100, 0x404040},
      {50, 79, 0x404040},
      {50, 120, 0x404040},
      // the bars mirrored: white, blue, green, red from the left
      {25, 80, 0xffffff},
      {45, 119, 0x0000ff},
      {65, 100, 0x00ff00},
      {95, 100, 0xff0000},
  };
  for (const auto& pt : points) EXPECT_EQ(p.At(pt.x, pt.y), pt.rgb) << pt.x << "," << pt.y;

  // The window grows: the host layer follows, the video stays 30 up.
  window_.Resize(300, 200);
  ASSERT_TRUE(XSession::WaitFor([&] { return root->Frame().width == 300; }, 10000));
  EXPECT_EQ(root->Frame(), (ca::tRect{0, 0, 300, 200}));
  ASSERT_TRUE(WaitPixel(290, 190, 0x404040, &p));
  EXPECT_EQ(p.At(25, 150), 0xffffffu);
  EXPECT_EQ(p.At(25, 129), 0x404040u);

  // A change on request only: nothing until Repaint.
  host.reset();
  auto manual =
      ca::BindXWindow(root, x_.name().c_str(), window_.id(), ca::tRepaintMode::kOnRequest);
  ASSERT_TRUE(manual);
  root->SetBackgroundColor({0, 0, 1, 1});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(x_.Xwd(std::to_string(window_.id()), &p));
  EXPECT_EQ(p.At(290, 190), 0x404040u);
  ASSERT_TRUE(manual->Repaint());
  ASSERT_TRUE(x_.Xwd(std::to_string(window_.id()), &p));
  EXPECT_EQ(p.At(290, 190), 0x0000ffu);
}

TEST_F(XLayerHost, NoHostForAWindowOrDisplayThatIsNotThere) {
  ca::tLayerRef root = ca::tLayer::Create();
  EXPECT_FALSE(ca::BindXWindow(root, x_.name().c_str(), 0x3fffff, ca::tRepaintMode::kOnRequest));
  EXPECT_FALSE(ca::BindXWindow(root, ":4093", window_.id(), ca::tRepaintMode::kOnRequest));
  EXPECT_FALSE(
      ca::BindXWindow(nullptr, x_.name().c_str(), window_.id(), ca::tRepaintMode::kOnRequest));
}

}  // namespace
