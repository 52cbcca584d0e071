// Overlay text: named families drawn with their faces, glyphs of the text's
// colour inside its measured box, weights, the "Courier New" fallback, and
// text shown as a layer's contents.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/coreanimation/layer.h"
#include "platform/coreanimation/text/text.h"

namespace {

using ca::tFont;
using ca::tTextStyle;

// 208 is 0xd0, so a pixel wholly covered by opaque text reads 0xd0d0d0ff, the value the glyph
// counts below compare with.
const ca::tColor kLabelColour{208 / 255.0, 208 / 255.0, 208 / 255.0, 1};

// Pixels of the image, bytes B, G, R, A premultiplied, as 0xRRGGBBAA.
uint32_t At(const ca::tImage& image, uint32_t x, uint32_t y) {
  uint8_t p[4];
  image.ReadPremultiplied(x, y, p);
  // The first byte read lands in the top eight bits and alpha in the lowest, so an untouched
  // transparent pixel is plain 0.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(OverlayText, NamedFamiliesDrawGlyphsOfTheirColourInsideTheMeasuredBox) {
  // The family is the name asked for, which the font must report back unchanged; the face is what
  // really draws it. The last row asks for a face by its own name.
  const struct {
    const char* family;
    const char* face;
  } cases[] = {
      {"Times-Roman", "Liberation Serif"},
      {"Arial", "Liberation Sans"},
      {"Courier New", "Liberation Mono"},
      {"Liberation Sans", "Liberation Sans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    // The zero-alpha background leaves the canvas at 0 around the glyphs; the pixel loop relies on
    // this to skip what was not drawn.
    tTextStyle style{tFont::Find(c.family, 11, 14), kLabelColour, {0, 0, 0, 0}};
    ASSERT_TRUE(style.font);
    EXPECT_EQ(style.font->Family(), c.family);
    EXPECT_EQ(style.font->FaceName(), c.face);
    const ca::tSize box = ca::MeasureText(style, "Hello Wg");
    EXPECT_GT(box.width, 40);
    EXPECT_LT(box.width, 120);
    EXPECT_NEAR(box.height, style.font->Ascent() + style.font->Descent(), 1e-9);
    EXPECT_GT(box.height, 14);
    EXPECT_LT(box.height, 20);

    // Drawn with its box's bottom-left at (20, 15) of a 200 x 60 canvas.
    auto canvas = ca::tTextCanvas::Create(200, 60);
    ASSERT_TRUE(canvas);
    canvas->DrawText(style, "Hello Wg", 20, 15);
    ca::tImageRef image = canvas->Image();
    // DrawText counts y from the bottom, image rows count from the top. The box's lower edge is
    // thus row 60 - 15 = 45, and a height of 16 would give rows 29 to 44.
    const double left = 20, right = 20 + box.width, bottom = 60 - 15, top = bottom - box.height;
    int full = 0, outside = 0;
    for (uint32_t y = 0; y < 60; ++y)
      for (uint32_t x = 0; x < 200; ++x) {
        const uint32_t v = At(*image, x, y);
        if (v == 0) continue;
        // The measured box is fractional, so it is widened to whole pixels: with a right edge of
        // 76.3, column 76 still counts as inside.
        const bool in = x >= std::floor(left) && x < std::ceil(right) && y >= std::floor(top) &&
                        y < std::ceil(bottom);
        if (!in) ++outside;
        if (v == 0xd0d0d0ffu) ++full;
        // Antialiased edges are the colour at lower coverage, never another.
        const uint8_t a = v & 0xff, r = v >> 24;
        // Premultiplied red shrinks with coverage: at alpha 128 it is 208 * 128 / 255, about
        // 104.4. The tolerance of 1 takes up the rounding to bytes.
        EXPECT_NEAR(r, 208.0 * a / 255, 1.0) << x << "," << y;
      }
    EXPECT_EQ(outside, 0);
    // A blank canvas would also have no pixel outside the box, so this count is what proves that
    // text was drawn.
    EXPECT_GT(full, 40) << "glyph pixels of the label's colour";
  }
}

TEST(OverlayText, WeightAndSizeChangeTheText) {
  const std::string text = "Statistics 1280x720";
  auto measure = [&](int weight, double size) {
    return ca::MeasureText({tFont::Find("Arial", weight, size)}, text);
  };
  EXPECT_GT(measure(9, 11).width, measure(5, 11).width) << "bold is wider";
  EXPECT_NEAR(measure(5, 22).width / measure(5, 11).width, 2.0, 0.15);
  EXPECT_GT(measure(5, 22).height, measure(5, 11).height * 1.8);
  // The renderers' weight 11 (of 7) takes the bold face.
  EXPECT_DOUBLE_EQ(measure(11, 11).width, measure(9, 11).width);
}

TEST(OverlayText, UnknownFamilyFallsBackToCourierNew) {
  EXPECT_FALSE(tFont::Find("No Such Family 17", 11, 14));
  EXPECT_FALSE(tFont::Find("", 11, 14));
  ca::tFontRef fallback = tFont::FindOrFallback("No Such Family 17", 11, 14);
  ASSERT_TRUE(fallback);
  // The fallback reports its own family, not the one asked for, but keeps the requested weight and
  // size.
  EXPECT_EQ(fallback->Family(), "Courier New");
  EXPECT_EQ(fallback->FaceName(), "Liberation Mono");
  EXPECT_EQ(fallback->Weight(), 11);
  EXPECT_EQ(fallback->Size(), 14);

  // A narrow letter repeated sets the faces far apart: a monospaced face gives each i a full cell,
  // a proportional one only a sliver.
  const std::string text = "iiiiiiii";
  const ca::tSize got = ca::MeasureText({fallback}, text);
  const ca::tSize mono = ca::MeasureText({tFont::Find("Liberation Mono", 11, 14)}, text);
  const ca::tSize sans = ca::MeasureText({tFont::Find("Arial", 11, 14)}, text);
  EXPECT_DOUBLE_EQ(got.width, mono.width);
  EXPECT_DOUBLE_EQ(got.height, mono.height);
  EXPECT_GT(std::fabs(got.width - sans.width), 5) << "a proportional face measures otherwise";
  // A family that is there is not replaced.
  EXPECT_EQ(tFont::FindOrFallback("Arial", 11, 14)->FaceName(), "Liberation Sans");
}

TEST(OverlayText, TextImageShownAsLayerContents) {
  tTextStyle style{
      tFont::Find("Times-Roman", 11, 14), kLabelColour, {64 / 255.0, 64 / 255.0, 64 / 255.0, 1}};
  ca::tImageRef label = ca::DrawTextImage(style, "Alice");
  ASSERT_TRUE(label);
  const ca::tSize box = ca::MeasureText(style, "Alice");
  // The image takes whole pixels, rounded up so the box fits: a width of 31.2 needs 32 columns.
  EXPECT_EQ(label->Width(), uint32_t(std::ceil(box.width)));
  EXPECT_EQ(label->Height(), uint32_t(std::ceil(box.height)));
  // Empty text yields no image at all, so a caller has to expect null here.
  EXPECT_FALSE(ca::DrawTextImage(style, ""));

  ca::tLayerRef root = ca::tLayer::Create();
  root->SetFrame({0, 0, 120, 50});
  ca::tLayerRef layer = ca::tLayer::Create();
  // With the frame at the image's own size and on whole coordinates, image pixels land one to one
  // on the picture, which the exact colour comparisons below need.
  layer->SetFrame({10, 2, double(label->Width()), double(label->Height())});
  layer->SetContentsGravity(ca::tGravity::kBottomLeft);
  layer->SetContents(label);
  root->AddSublayer(layer);
  ca::tRGBAImage p;
  ca::Composite(root, &p);
  int glyph = 0, background = 0;
  // The layer sits 2 above the bottom of a picture 50 high, so it ends before row 48; a label 17
  // high starts at row 31. The subtraction is unsigned and needs a label no taller than 48.
  const uint32_t top = 50 - 2 - label->Height();
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 0; x < 120; ++x) {
      const bool in = x >= 10 && x < 10 + label->Width() && y >= top && y < 48;
      const uint32_t v = p.At(x, y);
      if (!in) {
        // The root has no background colour, so everything around the label must stay fully
        // transparent.
        ASSERT_EQ(v, 0u) << x << "," << y;
        continue;
      }
      // Antialiased edge pixels blend the two colours and count as neither, so the sums do not add
      // up to the label's area.
      glyph += v == 0xd0d0d0ffu;
      background += v == 0x404040ffu;
    }
  EXPECT_GT(glyph, 20);
  EXPECT_GT(background, glyph);
}

}  // namespace
