// Layer trees composited into pictures: places of sublayers, contents
// gravity, transforms, colours, borders, pixel formats, transactions as a
// host sees them, and the lifetime of the pixels behind contents.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/coreanimation/layer.h"
#include "platform/coreanimation/layer_host.h"

namespace {

using ca::tColor;
using ca::tGravity;
using ca::tImage;
using ca::tLayer;
using ca::tPixelFormat;
using ca::tRect;
using ca::tRGBAImage;

constexpr uint32_t kBlack = 0x000000ff, kRed = 0xff0000ff, kGreen = 0x00ff00ff, kBlue = 0x0000ffff,
                   kWhite = 0xffffffff, kGrey = 0x808080ff, kNone = 0;

tColor Colour(uint32_t rgba) {
  return {(rgba >> 24) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
          (rgba & 0xff) / 255.0};
}

// An RGBX image of w x h whose pixel (x, y) (top-left origin) is paint(x, y).
template <typename F>
ca::tImageRef Painted(uint32_t w, uint32_t h, F paint) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = paint(x, y);
      uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
      p[0] = uint8_t(c >> 24), p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = 0x5a;
    }
  return tImage::Copy(w, h, w * 4, tPixelFormat::kRGBX, px.data());
}

ca::tImageRef Solid(uint32_t w, uint32_t h, uint32_t rgba) {
  return Painted(w, h, [&](uint32_t, uint32_t) { return rgba; });
}

// Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
ca::tImageRef Quadrants(uint32_t w, uint32_t h) {
  return Painted(w, h, [&](uint32_t x, uint32_t y) {
    return y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
  });
}

ca::tLayerRef Root(double w, double h, uint32_t background) {
  ca::tLayerRef root = tLayer::Create();
  root->SetFrame({0, 0, w, h});
  root->SetBackgroundColor(Colour(background));
  return root;
}

ca::tLayerRef Sublayer(const ca::tLayerRef& parent, const tRect& frame, uint32_t background) {
  ca::tLayerRef layer = tLayer::Create();
  layer->SetFrame(frame);
  layer->SetBackgroundColor(Colour(background));
  parent->AddSublayer(layer);
  return layer;
}

tRGBAImage Picture(const ca::tLayerRef& root) {
  tRGBAImage out;
  ca::Composite(root, &out);
  return out;
}

// Pixel rectangle of a rectangle given bottom-left in a picture h high.
struct tPixels {
  long left, top, right, bottom;
};
tPixels Flip(const tRect& r, double h) {
  return {std::lround(r.x), std::lround(h - r.y - r.height), std::lround(r.x + r.width),
          std::lround(h - r.y)};
}

// Every pixel of the picture is inside's colour within the rectangle and
// outside's elsewhere; the first few wrong pixels are reported.
void ExpectRegion(const tRGBAImage& p, const tPixels& r, uint32_t inside, uint32_t outside,
                  const std::string& what) {
  int wrong = 0;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const bool in =
          long(x) >= r.left && long(x) < r.right && long(y) >= r.top && long(y) < r.bottom;
      const uint32_t want = in ? inside : outside;
      if (p.At(x, y) != want && wrong++ < 4)
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << p.At(x, y)
                      << ", wanted " << want;
    }
}

TEST(LayerTree, SublayersDrawnAtTheirRectanglesInOrder) {
  ca::tLayerRef root = Root(100, 80, kBlack);
  ca::tLayerRef a = Sublayer(root, {10, 20, 30, 40}, kRed);
  tRGBAImage p = Picture(root);
  ASSERT_EQ(p.width, 100u);
  ASSERT_EQ(p.height, 80u);
  // Bottom-left origin: 20 up and 40 high is rows 20 to 59 from the top.
  ExpectRegion(p, {10, 20, 40, 60}, kRed, kBlack, "one sublayer");

  // A later sublayer covers an earlier one; inserted at 0 it goes behind.
  ca::tLayerRef b = Sublayer(root, {30, 0, 40, 30}, kGreen);
  p = Picture(root);
  EXPECT_EQ(p.At(35, 55), kGreen);  // overlap
  EXPECT_EQ(p.At(15, 45), kRed);
  EXPECT_EQ(p.At(65, 79), kGreen);
  root->InsertSublayer(b, 0);
  EXPECT_EQ(Picture(root).At(35, 55), kRed);
  ASSERT_EQ(root->Sublayers().size(), 2u);
  EXPECT_EQ(root->Sublayers()[0], b);

  // Nested frames add up; a sublayer moved to another parent leaves the first.
  ca::tLayerRef c = Sublayer(a, {5, 5, 10, 10}, kBlue);
  EXPECT_EQ(Picture(root).At(15 + 2, 80 - 25 - 1 - 2), kBlue);
  b->AddSublayer(c);
  EXPECT_EQ(c->Superlayer(), b);
  EXPECT_EQ(a->Sublayers().size(), 0u);
  EXPECT_EQ(Picture(root).At(35 + 2, 80 - 5 - 1 - 2), kBlue);

  // Removed and hidden layers are not drawn; a negative frame is standardised.
  b->RemoveFromSuperlayer();
  EXPECT_EQ(b->Superlayer(), nullptr);
  a->SetHidden(true);
  ExpectRegion(Picture(root), {0, 0, 0, 0}, kBlack, kBlack, "removed and hidden");
  a->SetHidden(false);
  a->SetFrame({40, 60, -30, -40});
  EXPECT_EQ(a->Frame(), (tRect{10, 20, 30, 40}));
  ExpectRegion(Picture(root), {10, 20, 40, 60}, kRed, kBlack, "standardised frame");
}

struct tGravityCase {
  tGravity gravity;
  double scale;
  tRect expected;  // in the layer's space
};

TEST(LayerTree, ContentsGravityPlacesTheImage) {
  // A 40 x 30 layer at (10, 5) of a 60 x 40 root; a 10 x 6 image.
  const tGravityCase cases[] = {
      {tGravity::kCenter, 1, {15, 12, 10, 6}},
      {tGravity::kTop, 1, {15, 24, 10, 6}},
      {tGravity::kBottom, 1, {15, 0, 10, 6}},
      {tGravity::kLeft, 1, {0, 12, 10, 6}},
      {tGravity::kRight, 1, {30, 12, 10, 6}},
      {tGravity::kTopLeft, 1, {0, 24, 10, 6}},
      {tGravity::kTopRight, 1, {30, 24, 10, 6}},
      {tGravity::kBottomLeft, 1, {0, 0, 10, 6}},
      {tGravity::kBottomRight, 1, {30, 0, 10, 6}},
      {tGravity::kBottomLeft, 2, {0, 0, 5, 3}},
      {tGravity::kResize, 1, {0, 0, 40, 30}},
      {tGravity::kResizeAspect, 1, {0, 3, 40, 24}},
      // Covers the bounds and runs over them, as nothing masks it.
      {tGravity::kResizeAspectFill, 1, {-5, 0, 50, 30}},
  };
  for (const auto& c : cases) {
    ca::tLayerRef root = Root(60, 40, kBlack);
    ca::tLayerRef layer = Sublayer(root, {10, 5, 40, 30}, kNone);
    layer->SetContents(Solid(10, 6, kRed));
    layer->SetContentsGravity(c.gravity);
    layer->SetContentsScale(c.scale);
    const tRect inRoot{10 + c.expected.x, 5 + c.expected.y, c.expected.width, c.expected.height};
    ExpectRegion(Picture(root), Flip(inRoot, 40), kRed, kBlack,
                 "gravity " + std::to_string(int(c.gravity)) + " scale " + std::to_string(c.scale));
  }
}

TEST(LayerTree, ContentsUprightAndMirroredByTheFlipTransform) {
  ca::tLayerRef root = Root(60, 40, kBlack);
  ca::tLayerRef layer = Sublayer(root, {10, 10, 40, 20}, kNone);
  layer->SetContents(Quadrants(4, 2));
  // Layer rows 10..29 from the top, columns 10..49; halves at 30 and 20.
  const uint32_t upright[4] = {kRed, kGreen, kBlue, kWhite};
  const uint32_t mirrored[4] = {kGreen, kRed, kWhite, kBlue};
  const long xs[2] = {12, 47}, ys[2] = {12, 27};
  auto check = [&](const uint32_t* want, const char* what) {
    const tRGBAImage p = Picture(root);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(p.At(xs[q & 1], ys[q >> 1]), want[q]) << what << " " << q;
    // The flip turns about the centre: the layer keeps its place.
    EXPECT_EQ(p.At(9, 20), kBlack) << what;
    EXPECT_EQ(p.At(50, 20), kBlack) << what;
  };
  check(upright, "identity");
  layer->SetAffineTransform(ca::tAffine::FlipHorizontal());
  EXPECT_EQ(layer->Frame(), (tRect{10, 10, 40, 20}));
  check(mirrored, "flipped");
  layer->SetAffineTransform(ca::tAffine::Identity());
  check(upright, "unflipped again");

  // The whole picture, column by column: flipped, column x shows 39 - x.
  layer->SetContents(Painted(40, 20, [](uint32_t x, uint32_t) { return (x * 6) << 24 | 0xff; }));
  layer->SetAffineTransform(ca::tAffine::FlipHorizontal());
  const tRGBAImage p = Picture(root);
  for (uint32_t x = 0; x < 40; ++x) EXPECT_EQ(p.At(10 + x, 15), ((39 - x) * 6) << 24 | 0xff) << x;
}

TEST(LayerTree, ImagePixelFormatsGiveTheSameComposite) {
  // Red at alpha 0.5 over a white layer, in every format.
  struct {
    tPixelFormat format;
    uint8_t bytes[4];
  } const cases[] = {
      {tPixelFormat::kRGBA, {255, 0, 0, 128}},
      {tPixelFormat::kRGBAPremultiplied, {128, 0, 0, 128}},
      {tPixelFormat::kBGRAPremultiplied, {0, 0, 128, 128}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 16; ++i) px.insert(px.end(), c.bytes, c.bytes + 4);
    ca::tLayerRef root = Root(4, 4, kWhite);
    root->SetContents(tImage::Copy(4, 4, 16, c.format, px.data()));
    EXPECT_EQ(Picture(root).At(2, 2), 0xff7f7fffu) << int(c.format);
  }
  // RGBX skips its fourth byte: opaque whatever it holds.
  const uint8_t rgbx[4] = {1, 2, 3, 0};
  ca::tLayerRef root = Root(1, 1, kWhite);
  root->SetContents(tImage::Copy(1, 1, 4, tPixelFormat::kRGBX, rgbx));
  EXPECT_EQ(Picture(root).At(0, 0), 0x010203ffu);
}

TEST(LayerTree, BorderDrawnInsideTheBoundsAboveSublayers) {
  ca::tLayerRef root = Root(60, 40, kBlack);
  ca::tLayerRef layer = Sublayer(root, {10, 10, 30, 20}, kBlue);
  Sublayer(layer, {0, 0, 30, 20}, kGreen);  // covers the whole layer
  layer->SetBorderColor(Colour(kRed));
  layer->SetBorderWidth(3);
  const tRGBAImage p = Picture(root);
  // Layer: columns 10..39, rows 10..29; the border its outer 3 pixels.
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 60; ++x) {
      const bool in = x >= 10 && x < 40 && y >= 10 && y < 30;
      const bool inner = x >= 13 && x < 37 && y >= 13 && y < 27;
      const uint32_t want = !in ? kBlack : inner ? kGreen : kRed;
      ASSERT_EQ(p.At(x, y), want) << x << "," << y;
    }
  // Half-transparent: blended over what is below.
  layer->SetBorderColor({1, 1, 1, 0.5});
  EXPECT_EQ(Picture(root).At(11, 20), 0x80ff80ffu);
  layer->SetBorderWidth(0);
  EXPECT_EQ(Picture(root).At(11, 20), kGreen);
}

TEST(LayerTree, BackgroundChangeRecoloursThroughTheHost) {
  ca::tVirtualLayerHost host(80, 60);
  ca::tLayerRef root = host.Layer();
  root->SetBackgroundColor(Colour(kGrey));
  ca::tLayerRef video = Sublayer(root, {20, 10, 40, 30}, kNone);
  video->SetContents(Quadrants(8, 6));
  ASSERT_TRUE(host.RepaintIfChanged());
  EXPECT_FALSE(host.RepaintIfChanged()) << "nothing changed";
  const tRGBAImage before = host.Picture();

  // Inside a transaction the host shows nothing new; at the commit it shows
  // the whole of it.
  ca::tTransaction::Begin();
  root->SetBackgroundColor(Colour(kBlue));
  EXPECT_FALSE(host.RepaintIfChanged());
  std::thread other([&] { EXPECT_FALSE(host.RepaintIfChanged()) << "another thread"; });
  other.join();
  ca::tTransaction::Begin();  // nested: one with the outer
  video->SetBorderWidth(1);
  video->SetBorderColor(Colour(kWhite));
  ca::tTransaction::Commit();
  EXPECT_FALSE(host.RepaintIfChanged());
  ca::tTransaction::Commit();
  ASSERT_TRUE(host.RepaintIfChanged());
  const tRGBAImage after = host.Picture();
  EXPECT_EQ(after.At(5, 5), kBlue);
  EXPECT_EQ(after.At(20, 20), kWhite);  // the border, changed with the colour

  // Only the background changed: the video's pixels are the same.
  video->SetBorderWidth(0);
  host.Repaint();
  const tRGBAImage recoloured = host.Picture();
  for (uint32_t y = 0; y < 60; ++y)
    for (uint32_t x = 0; x < 80; ++x) {
      const bool inVideo = x >= 20 && x < 60 && y >= 20 && y < 50;
      if (inVideo)
        ASSERT_EQ(recoloured.At(x, y), before.At(x, y)) << x << "," << y;
      else
        ASSERT_EQ(recoloured.At(x, y), kBlue) << x << "," << y;
    }

  // A resized place: the picture follows; a failed show is tried again.
  host.Resize(100, 50);
  host.SetFailing(true);
  EXPECT_FALSE(host.RepaintIfChanged());
  host.SetFailing(false);
  ASSERT_TRUE(host.RepaintIfChanged());
  EXPECT_EQ(host.Picture().width, 100u);
  EXPECT_EQ(host.Picture().height, 50u);
}

TEST(LayerTree, HostNeverShowsHalfATransaction) {
  // A render thread recolours the background and a sublayer together at
  // every tick; every picture the host shows has both in one colour.
  ca::tVirtualLayerHost host(40, 20);
  ca::tLayerRef root = host.Layer();
  ca::tLayerRef sub = Sublayer(root, {20, 0, 20, 20}, kRed);
  root->SetBackgroundColor(Colour(kRed));
  std::atomic<bool> done{false};
  std::thread ticks([&] {
    for (int i = 0; i < 2000; ++i) {
      ca::tScopedTransaction tick;
      const tColor c = Colour(i % 2 ? kBlue : kRed);
      root->SetBackgroundColor(c);
      std::this_thread::yield();
      sub->SetBackgroundColor(c);
    }
    done = true;
  });
  int shown = 0;
  while (!done) {
    if (!host.RepaintIfChanged()) continue;
    ++shown;
    const tRGBAImage p = host.Picture();
    if (p.At(5, 5) != p.At(30, 5)) {
      ADD_FAILURE() << "picture " << shown << " shows half a tick";
      break;
    }
  }
  ticks.join();
  ASSERT_TRUE(host.Repaint());
  EXPECT_EQ(host.Picture().At(5, 5), kBlue) << "the last tick";
  EXPECT_EQ(host.Picture().At(30, 5), kBlue);
}

TEST(LayerTree, ContentsKeepTheirPixelsAliveUntilReplaced) {
  auto pixels = std::make_shared<std::vector<uint8_t>>(8 * 4 * 4, 0);
  for (size_t i = 0; i < pixels->size(); i += 4) (*pixels)[i + 1] = 255;  // green
  std::weak_ptr<std::vector<uint8_t>> alive = pixels;
  ca::tLayerRef root = Root(8, 4, kBlack);
  {
    ca::tImageRef image = tImage::Wrap(8, 4, 32, tPixelFormat::kRGBX, pixels->data(), pixels);
    // A crop shares the pixels: its right half, 4 x 4.
    root->SetContents(tImage::Crop(image, 4, 0, 4, 4));
    EXPECT_EQ(tImage::Crop(image, 5, 0, 4, 4), nullptr) << "past the right edge";
    EXPECT_EQ(tImage::Wrap(8, 4, 31, tPixelFormat::kRGBX, pixels->data(), pixels), nullptr);
  }
  pixels.reset();
  ASSERT_FALSE(alive.expired()) << "the layer's contents hold them";
  (*alive.lock())[4 * 4 + 1] = 0;  // pixel (4, 0) of the image: the crop's first
  (*alive.lock())[4 * 4 + 0] = 255;
  EXPECT_EQ(Picture(root).At(0, 0), kRed);
  EXPECT_EQ(Picture(root).At(7, 3), kGreen);
  root->SetContents(nullptr);
  EXPECT_TRUE(alive.expired());
}

}  // namespace
