// Colour registry: planning of chains by cost, and every registered step
// against a reference worked out here.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <random>
#include <vector>

#include "engine/media/vcodec/colour/colour_registry.h"
#include "engine/media/vcodec/colour/cpu_flags.h"

namespace {

// Blocks currently held, not the number of calls: allocation adds one and freeing takes one away,
// so zero at the end of a test means that nothing leaked.
int g_allocs = 0;
void* Alloc(size_t n, void*) {
  ++g_allocs;
  return malloc(n);
}
void Free(void* p, void*) {
  --g_allocs;
  free(p);
}
const ColorFormats_tAllocator kAlloc = {nullptr, Alloc, Free};

// A picture of one format over its own buffer.
struct Image {
  std::vector<uint8_t> buf;
  // The plane pointers lead into the buffer beside them. Copying an Image copies the bytes, but
  // the planes of the copy still point at the buffer of the original and have to be laid out again
  // before use.
  ColorFormats_tImage img = {};
  Image(int32_t format, int w, int h) : buf(ColorFormats_GetImageBufferSize(format, w, h) + 64, 0) {
    // Some formats have no plane layout. Their size and format are then filled in by hand, so that
    // the planner can still be asked about them.
    if (!ColorFormats_SetImageBuffer(&img, buf.data(), w, h, format)) img.Format = format, img.Width = w, img.Height = h;
  }
};

std::string Plan(int32_t sf, int sw, int sh, int32_t df, int dw, int dh, int rot, int mir, int scale, int* result,
                 int nameLength = 200) {
  Image s(sf, sw, sh), d(df, dw, dh);
  // A pointer that is neither null nor valid: creation must overwrite it even when it finds no
  // chain, or the name lookup and the destruction below would use it.
  ColorFormats_tConverter* c = reinterpret_cast<ColorFormats_tConverter*>(1);
  *result = ColorFormats_CreateConverter(&s.img, &d.img, rot, mir, scale, 0, &kAlloc, &c);
  char name[256];
  ColorFormats_GetConverterName(c, name, nameLength);
  if (c) ColorFormats_DestroyConverter(c);
  return name;
}

// Turn codes are 1 for none, 2 for a clockwise quarter, 4 for a half and 8 for the opposite
// quarter. Mirror code 2 swaps left and right, 4 top and bottom. Scale code 1 keeps the size, 2
// halves it and 8 takes any size. Result 2 together with the name [none] means that no chain was
// found.
TEST(ColourRegistry, PicksTheCheapestChain) {
  struct Case {
    int32_t sf;
    int sw, sh;
    int32_t df;
    int dw, dh, rot, mir, scale, result;
    const char* name;
  } cases[] = {
      {0, 64, 48, 0, 64, 48, 4, 1, 8, 0, "Rotate_LibY"},  // scale dropped: same size
      {0, 64, 48, 0, 64, 48, 1, 1, 1, 0, "Scale_LibY"},
      {0, 64, 48, 0, 48, 64, 2, 1, 8, 0, "ColorFormats_Rotate90"},
      {17, 64, 48, 0, 24, 32, 2, 1, 8, 0, "Convert_LibY->Scale_LibY"},
      {13, 64, 48, 0, 32, 24, 1, 1, 8, 0, "Convert_LibY->Scale_LibY"},  // a UYVY camera to a smaller pool
      {7, 64, 48, 17, 64, 48, 1, 1, 1, 0, "ConvertRGB32ToYUV420i"},
      {7, 64, 48, 17, 32, 24, 1, 1, 8, 2, "[none]"},
      {17, 64, 48, 17, 64, 48, 1, 2, 1, 0, "MirrorYUV420i_AroundVert_Inplace"},
      {14, 64, 48, 0, 64, 48, 1, 1, 1, 2, "[none]"},
      {17, 64, 48, 0, 32, 24, 2, 1, 2, 0, "ColorFormats_Rotate90_YUV420i_to_YUV420_x2"},
      {0, 64, 48, 0, 64, 48, 1, 4, 1, 0, "Rotate_LibY"},  // first of the equal costs
      {17, 64, 48, 17, 64, 48, 4, 2, 1, 0, "ColorFormats_Rotate180_YUV420i->MirrorYUV420i_AroundVert_Inplace"},
  };
  for (const Case& c : cases) {
    int r;
    EXPECT_EQ(Plan(c.sf, c.sw, c.sh, c.df, c.dw, c.dh, c.rot, c.mir, c.scale, &r), c.name) << c.sf << "->" << c.df;
    EXPECT_EQ(r, c.result);
  }
  // Plan destroys each converter it gets, so the balance returns to zero even after requests that
  // failed.
  EXPECT_EQ(g_allocs, 0);
}

TEST(ColourRegistry, ChainsRunThroughTheirIntermediates) {
  // NV12 camera picture turned and reduced: a bridge into an I420 picture
  // as high as the source is wide, then scaling into the destination.
  Image s(17, 64, 48), d(0, 24, 32);
  // Luma grows by 3 per column, from 0 at the left to 189 at the right, so after the turn a
  // sample's brightness tells which source column it came from.
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < 64; ++c) s.buf[size_t(r) * 64 + c] = uint8_t(c * 3);
  std::fill(s.buf.begin() + 64 * 48, s.buf.end(), 128);
  ColorFormats_tConverter* c = nullptr;
  ASSERT_EQ(ColorFormats_CreateConverter(&s.img, &d.img, 2, 1, 8, 0, &kAlloc, &c), 0);
  // The two-step chain holds a single block, and destroying the converter gives it back.
  EXPECT_EQ(g_allocs, 1);
  ASSERT_EQ(ColorFormats_Convert(&s.img, &d.img, c), 0);
  // Turned clockwise: the source's left column is now the top row.
  EXPECT_LT(d.buf[0], 12);
  // The last of the 32 rows comes from the right edge of the source, where luma is close to 189.
  EXPECT_GT(d.buf[31 * 24], 170);
  ColorFormats_DestroyConverter(c);
  EXPECT_EQ(g_allocs, 0);

  // An in-place step works on the source; the destination stays as it was.
  Image n(17, 8, 4), out(17, 8, 4);
  for (int k = 0; k < 8; ++k) n.buf[k] = uint8_t(k);
  // A marker value that the source does not contain, so that any write to the destination would
  // show.
  std::fill(out.buf.begin(), out.buf.end(), 0xEE);
  ASSERT_EQ(ColorFormats_CreateConverter(&n.img, &out.img, 1, 2, 1, 0, &kAlloc, &c), 0);
  ASSERT_EQ(ColorFormats_Convert(&n.img, &out.img, c), 0);
  // The first row held 0 to 7 and is now reversed in the source itself.
  EXPECT_EQ(n.buf[0], 7);
  EXPECT_EQ(out.buf[0], 0xEE);
  ColorFormats_DestroyConverter(c);
}

TEST(ColourRegistry, NamesThatFitTheBuffer) {
  int r;
  // The name is cut between steps, never inside one. "Convert_LibY->" has 14 characters and is
  // kept with a length of 16, but not with 15, although text and terminator would fill 15 exactly.
  EXPECT_EQ(Plan(17, 64, 48, 0, 24, 32, 2, 1, 8, &r, 16), "Convert_LibY->");
  EXPECT_EQ(Plan(17, 64, 48, 0, 24, 32, 2, 1, 8, &r, 15), "");
  char name[8];
  // A null converter is reported as an error, yet the buffer still receives a printable name.
  EXPECT_EQ(ColorFormats_GetConverterName(nullptr, name, 8), 3);
  EXPECT_STREQ(name, "[none]");
}

TEST(ColourRegistry, NullArgumentsAndFailedAllocations) {
  Image s(0, 16, 16), d(0, 16, 16);
  ColorFormats_tConverter* c = nullptr;
  EXPECT_EQ(ColorFormats_CreateConverter(&s.img, &d.img, 1, 1, 1, 0, nullptr, &c), 3);
  EXPECT_EQ(ColorFormats_CreateConverter(&s.img, &d.img, 1, 1, 1, 0, &kAlloc, nullptr), 3);
  // An allocator that never has memory, to reach the failure path of a request that is otherwise
  // valid.
  ColorFormats_tAllocator none = {nullptr, [](size_t, void*) -> void* { return nullptr; }, Free};
  Image n(17, 64, 48), i(0, 24, 32);
  // Starts as a non-null value, so the null below proves that the failed creation wrote to it.
  c = reinterpret_cast<ColorFormats_tConverter*>(1);
  EXPECT_EQ(ColorFormats_CreateConverter(&n.img, &i.img, 2, 1, 8, 0, &none, &c), 1);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(ColorFormats_DestroyConverter(nullptr), 3);
  // The converter pointer is not valid, so the null source has to be noticed before the converter
  // is read.
  EXPECT_EQ(ColorFormats_Convert(nullptr, &d.img, reinterpret_cast<ColorFormats_tConverter*>(1)), 3);
}

// Buffer size and pitches for an 8 x 4 picture given with a negative height. The size uses the
// absolute height: format 0 needs 32 luma and 2 x 8 chroma bytes, 48 in all. The image itself
// keeps the sign.
TEST(ColourRegistry, ImageLayouts) {
  struct Case {
    int32_t f;
    uint32_t bytes;
    int pitch0, pitch1;
    bool laid;
  } cases[] = {{0, 3 * 8 * 4 / 2, 8, 4, true}, {1, 64, 8, 4, true},   {2, 96, 8, 8, true},   {5, 96, 24, 0, true},
               {7, 128, 32, 0, true},          {8, 64, 16, 0, true},  {10, 32, 0, 0, false}, {17, 48, 8, 8, true},
               {4, 0, 0, 0, false},            {18, 0, 0, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ColorFormats_GetImageBufferSize(c.f, 8, -4), c.bytes) << c.f;
    uint8_t b[256];
    ColorFormats_tImage im;
    EXPECT_EQ(ColorFormats_SetImageBuffer(&im, b, 8, -4, c.f) != nullptr, c.laid) << c.f;
    // With no layout the image was never filled in, so its fields must not be read.
    if (!c.laid) continue;
    EXPECT_EQ(im.Pitch[0], c.pitch0);
    EXPECT_EQ(im.Pitch[1], c.pitch1);
    EXPECT_EQ(im.Height, -4);
  }
}

// ---- reference pixels -------------------------------------------------------

struct Yuv {
  double y, u, v;
};

// Studio-range conversion without rounding or clamping. The luma weights add up to 0.859, so white
// gives 16 + 219 = 235, and each row of chroma weights adds up to zero, so every grey gives 128.
Yuv FromRgb(double r, double g, double b) {
  return {16 + 0.257 * r + 0.504 * g + 0.098 * b, 128 - 0.148 * r - 0.291 * g + 0.439 * b,
          128 + 0.439 * r - 0.368 * g - 0.071 * b};
}

// Full-resolution YUV of pixel (r, c) of a picture, studio range.
Yuv Sample(const ColorFormats_tImage& p, int r, int c) {
  auto at = [&](int plane, int row, int col) { return double(p.Plane[plane][ptrdiff_t(row) * p.Pitch[plane] + col]); };
  switch (p.Format) {
    // Integer division gives all pixels of a 2 x 2 block the same chroma sample: pixels (4, 6) and
    // (5, 7) both read row 2, column 3.
    case 0: return {at(0, r, c), at(1, r / 2, c / 2), at(2, r / 2, c / 2)};
    case 14: return {at(0, r, c), at(2, r / 2, c / 2), at(1, r / 2, c / 2)};
    case 1: return {at(0, r, c), at(1, r, c / 2), at(2, r, c / 2)};
    case 2: return {at(0, r, c), at(1, r, c), at(2, r, c)};
    // Chroma pairs are two bytes wide, so the column is rounded down to an even offset: column 5
    // reads U at byte 4 and V at byte 5. Format 16 has the two in the opposite order.
    case 17: return {at(0, r, c), at(1, r / 2, 2 * (c / 2)), at(1, r / 2, 2 * (c / 2) + 1)};
    case 16: return {at(0, r, c), at(1, r / 2, 2 * (c / 2) + 1), at(1, r / 2, 2 * (c / 2))};
    case 12: {  // groups read as Y0, U, Y1, V (YUY2)
      const uint8_t* g = p.Plane[0] + ptrdiff_t(r) * p.Pitch[0] + 4 * (c / 2);
      // Two pixels share a group of four bytes. Column 5 lies in the group that starts at byte 8
      // and, being odd, takes the second luma sample at byte 10.
      return {double(g[c % 2 ? 2 : 0]), double(g[1]), double(g[3])};
    }
    case 13: {  // groups read as U, Y0, V, Y1 (UYVY)
      const uint8_t* g = p.Plane[0] + ptrdiff_t(r) * p.Pitch[0] + 4 * (c / 2);
      return {double(g[c % 2 ? 3 : 1]), double(g[0]), double(g[2])};
    }
    case 5: { const uint8_t* x = p.Plane[0] + ptrdiff_t(r) * p.Pitch[0] + 3 * c; return FromRgb(x[2], x[1], x[0]); }
    case 6: { const uint8_t* x = p.Plane[0] + ptrdiff_t(r) * p.Pitch[0] + 3 * c; return FromRgb(x[0], x[1], x[2]); }
    case 7: { const uint8_t* x = p.Plane[0] + ptrdiff_t(r) * p.Pitch[0] + 4 * c; return FromRgb(x[2], x[1], x[0]); }
    case 8: {
      const uint8_t* x = p.Plane[0] + ptrdiff_t(r) * p.Pitch[0] + 2 * c;
      int v = x[0] | x[1] << 8;
      int rr = (v >> 11) & 31, gg = (v >> 5) & 63, bb = v & 31;
      // The top bits are repeated in the low ones, so the full range is reached: 31 becomes 248 +
      // 7 = 255, where a plain shift would stop at 248.
      return FromRgb((rr << 3) | (rr >> 2), (gg << 2) | (gg >> 4), (bb << 3) | (bb >> 2));
    }
    // Any other format is read as a luma byte followed by one ignored byte, with neutral chroma.
    // Fill writes the same arrangement.
    default: {
      const uint8_t* x = p.Plane[0] + ptrdiff_t(r) * p.Pitch[0] + 2 * c;
      return {double(x[0]), 128, 128};
    }
  }
}

struct Rgb {
  double r, g, b;
};

bool IsRgb(int32_t f) { return f >= 5 && f <= 8; }

// RGB of pixel (r, c) of a packed RGB picture; 5-6-5 samples widened as
// the steps widen them.
Rgb RgbAt(const ColorFormats_tImage& p, int r, int c) {
  const uint8_t* row = p.Plane[0] + ptrdiff_t(r) * p.Pitch[0];
  switch (p.Format) {
    case 5: return {double(row[3 * c + 2]), double(row[3 * c + 1]), double(row[3 * c])};
    case 6: return {double(row[3 * c]), double(row[3 * c + 1]), double(row[3 * c + 2])};
    case 7: return {double(row[4 * c + 2]), double(row[4 * c + 1]), double(row[4 * c])};
    default: {
      int v = row[2 * c] | row[2 * c + 1] << 8;
      int rr = (v >> 11) & 31, gg = (v >> 5) & 63, bb = v & 31;
      return {double((rr << 3) | (rr >> 2)), double((gg << 2) | (gg >> 4)), double((bb << 3) | (bb >> 2))};
    }
  }
}

// Needed because valid YUV triples can lie outside the RGB cube, and a stored byte cannot.
double Clamp255(double v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// BT.601 studio-range YUV to RGB.
Rgb ToRgb(const Yuv& s) {
  const double c = 1.164 * (s.y - 16);
  return {Clamp255(c + 1.596 * (s.v - 128)), Clamp255(c - 0.813 * (s.v - 128) - 0.392 * (s.u - 128)),
          Clamp255(c + 2.018 * (s.u - 128))};
}

// Fills a picture with a smooth colour field in its own format.
void Fill(ColorFormats_tImage& p) {
  const int w = abs(p.Width), h = abs(p.Height);
  // All six fields are slow ramps that stay inside a byte; luma runs from 60 to below 190. The
  // gentle slope matters, because the tolerances for scaled steps grow with the largest difference
  // between neighbouring pixels.
  auto Y = [&](int r, int c) { return uint8_t(60 + (100 * c) / w + (30 * r) / h); };
  auto U = [&](int r, int c) { return uint8_t(100 + (12 * r) / h + (10 * c) / w); };
  auto V = [&](int r, int c) { return uint8_t(150 - (20 * c) / w); };
  auto R = [&](int r, int c) { return uint8_t(30 + (190 * c) / w); };
  auto G = [&](int r, int c) { return uint8_t(60 + (150 * r) / h); };
  auto B = [&](int r, int c) { return uint8_t(200 - (100 * (r + c)) / (w + h)); };
  auto put = [&](int plane, int row, int col, uint8_t v) { p.Plane[plane][ptrdiff_t(row) * p.Pitch[plane] + col] = v; };
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) switch (p.Format) {
        case 0: case 14: case 16: case 17: case 1: case 2: case 12: case 13:
          if (p.Format != 12 && p.Format != 13) put(0, r, c, Y(r, c));
          if (p.Format == 2) put(1, r, c, U(r, c)), put(2, r, c, V(r, c));
          // Reduced chroma takes the field's value at the even column, and for 4:2:0 at the even
          // row too, with no averaging.
          if (p.Format == 1 && c % 2 == 0) put(1, r, c / 2, U(r, c)), put(2, r, c / 2, V(r, c));
          if ((p.Format == 0 || p.Format == 14) && r % 2 == 0 && c % 2 == 0)
            put(p.Format == 0 ? 1 : 2, r / 2, c / 2, U(r, c)), put(p.Format == 0 ? 2 : 1, r / 2, c / 2, V(r, c));
          if ((p.Format == 16 || p.Format == 17) && r % 2 == 0 && c % 2 == 0) {
            // The column is even here, so adding the comparison result picks the byte of the pair:
            // for format 16 U goes to the odd byte and V to the even one, for format 17 the other
            // way round.
            put(1, r / 2, c + (p.Format == 16), U(r, c));
            put(1, r / 2, c + (p.Format == 17), V(r, c));
          }
          // A group is written at its even column and also sets the luma of the next one, so the
          // width must be even or the last group would run past the row.
          if (p.Format == 12 && c % 2 == 0) {
            put(0, r, 2 * c, Y(r, c)), put(0, r, 2 * c + 1, U(r, c)), put(0, r, 2 * c + 2, Y(r, c + 1));
            put(0, r, 2 * c + 3, V(r, c));
          }
          if (p.Format == 13 && c % 2 == 0) {
            put(0, r, 2 * c, U(r, c)), put(0, r, 2 * c + 1, Y(r, c)), put(0, r, 2 * c + 2, V(r, c));
            put(0, r, 2 * c + 3, Y(r, c + 1));
          }
          break;
        case 5: put(0, r, 3 * c, B(r, c)), put(0, r, 3 * c + 1, G(r, c)), put(0, r, 3 * c + 2, R(r, c)); break;
        case 6: put(0, r, 3 * c, R(r, c)), put(0, r, 3 * c + 1, G(r, c)), put(0, r, 3 * c + 2, B(r, c)); break;
        case 7:
          put(0, r, 4 * c, B(r, c)), put(0, r, 4 * c + 1, G(r, c)), put(0, r, 4 * c + 2, R(r, c));
          put(0, r, 4 * c + 3, 255);
          break;
        case 8: {
          int v = ((R(r, c) >> 3) << 11) | ((G(r, c) >> 2) << 5) | (B(r, c) >> 3);
          // Low byte first, as Sample and RgbAt read it back.
          put(0, r, 2 * c, uint8_t(v)), put(0, r, 2 * c + 1, uint8_t(v >> 8));
          break;
        }
        default: put(0, r, 2 * c, Y(r, c)), put(0, r, 2 * c + 1, 128); break;
      }
}

// Where destination pixel (r, c) comes from, for rotation and mirror codes.
void SourceOf(int r, int c, int dw, int dh, int rot, int mir, int* sr, int* sc) {
  // Works backwards from the destination: the mirror is undone first, because it applies to the
  // turned picture. For a 32 x 24 source turned by code 2 the destination is 24 wide, and its
  // pixel (0, 0) comes from row 23, column 0, the bottom left corner.
  if (mir == 2) c = dw - 1 - c;
  if (mir == 4) r = dh - 1 - r;
  if (rot == 2) *sr = dw - 1 - c, *sc = r;
  else if (rot == 4) *sr = dh - 1 - r, *sc = dw - 1 - c;
  else if (rot == 8) *sr = c, *sc = dh - 1 - r;
  else *sr = r, *sc = c;
}

// Gives the lowest of the codes 2, 4 and 8 that the mask allows, so a mask of 6 gives 2. Without
// the preference the mask is not looked at and the answer is 1.
uint32_t Lowest(uint32_t mask, bool preferNot1) {
  if (preferNot1) for (uint32_t b = 2; b <= 8; b <<= 1) if (mask & b) return b;
  return 1;
}

// Runs table entries one by one on a smooth 32 x 24 picture and compares each output pixel with a
// value worked out from an untouched copy of the source. The largest luma and chroma errors of an
// entry are then held against limits that depend on what kind of step it is.
TEST(ColourRegistry, EveryRegisteredStepAgainstTheReference) {
  int checked = 0;
  for (uint32_t i = 1; i < ColorFormats_ConversionTableCount; ++i) {
    const ColorFormats_tConversionEntry& e = ColorFormats_ConversionTable[i];
    if (e.SrcFormat == 4 || e.DstFormat == 4) continue;  // I411 has no layout here
    // Each entry's own operation: the first code it can perform beside 1.
    uint32_t rot = Lowest(e.RotateMask, e.RotateMask != 15 && e.RotateMask != 1);
    // The masks 15 for turns and 7 for mirrors allow every code, and such an entry is run with
    // code 1. Others are run with their lowest code above 1, if they have one.
    uint32_t mir = Lowest(e.MirrorMask, e.MirrorMask != 7 && e.MirrorMask != 1);
    // A full scale mask means any size, so the free scaling code is tested instead of the lowest
    // one.
    uint32_t scale = e.ScaleMask == 15 ? 8 : Lowest(e.ScaleMask, e.ScaleMask != 1);
    const int sw = 32, sh = 24;
    int dw = (rot == 2 || rot == 8) ? sh : sw, dh = (rot == 2 || rot == 8) ? sw : sh;
    if (scale == 2) dw /= 2, dh /= 2;
    if (scale == 4) dw /= 4, dh /= 4;
    // Free scaling is tried at exactly half the source size, which is why the factor below is 2
    // for code 8 as well.
    if (scale == 8) dw = 16, dh = 12;
    // This step is given a quarter turn by name, whatever its masks led to, and the destination
    // sides are swapped to match.
    if (std::string(e.Name) == "Rotate_LibY") rot = 2, dw = sh, dh = sw;
    Image s(e.SrcFormat, sw, sh), d(e.DstFormat, dw, dh);
    Fill(s.img);
    // Taken before the step runs, because in-place steps overwrite the source they are compared
    // with.
    const Image original = s;
    // The step itself, called as the converter calls it. Code 6 has no
    // libyuv FourCC: its bridge entries refuse.
    if (e.Mode == 2 && (e.SrcFormat == 6 || e.DstFormat == 6)) {
      EXPECT_EQ(reinterpret_cast<ColorFormats_tStep2>(e.Function)(&s.img, &d.img, 0, 0, sw, sh, 1, 1, 1), -1) << i;
      ++checked;
      continue;
    }
    // The mode decides the signature behind the stored function pointer: 0 takes both images, 1
    // takes the source alone, 2 also takes the source rectangle and the three operation codes. A
    // call through the wrong type would be undefined.
    if (e.Mode == 0) {
      reinterpret_cast<ColorFormats_tStep0>(e.Function)(&s.img, &d.img);
    } else if (e.Mode == 1) {
      EXPECT_EQ(reinterpret_cast<ColorFormats_tStep1>(e.Function)(&s.img), 0) << e.Name;
    } else {
      ASSERT_EQ(reinterpret_cast<ColorFormats_tStep2>(e.Function)(&s.img, &d.img, 0, 0, sw, sh, int(rot), int(mir),
                                                                  int(scale)), 0)
          << i << " " << e.Name << " " << e.SrcFormat << "->" << e.DstFormat;
    }
    const ColorFormats_tImage& out = e.Mode == 1 ? s.img : d.img;  // in-place steps change the source
    ColorFormats_tImage ref = original.img;
    // The copied image still points at the buffer the step worked on. It is aimed at the saved
    // bytes, and the next call lays out the remaining planes from there; nothing writes through
    // it, so dropping const does no harm.
    ref.Plane[0] = const_cast<uint8_t*>(original.buf.data());
    ColorFormats_SetImageBuffer(&ref, ref.Plane[0], sw, sh, e.SrcFormat);
    // Scaled steps: the library's own halving steps average each block of
    // source samples; the libyuv scaler picks one sample per block.
    const int factor = scale == 2 ? 2 : (scale == 4 ? 4 : (scale == 8 ? 2 : 1));
    const bool pointSampled = std::string(e.Name) == "Scale_LibY";
    const int ow = abs(out.Width), oh = abs(out.Height);
    // The source pixels behind output pixel (r, c).
    auto behind = [&](int r, int c) {
      int sr, sc;
      // The turn is resolved at the output's size, so the result counts blocks of the source. With
      // factor 2, block (3, 5) stands for rows 6 and 7 and columns 10 and 11; the point sampler
      // takes pixel (7, 11) of them.
      SourceOf(r, c, ow, oh, int(rot), int(mir), &sr, &sc);
      std::vector<std::pair<int, int>> from;
      if (factor == 1) {
        from.push_back({sr, sc});
      } else if (pointSampled) {
        from.push_back({sr * factor + factor / 2, sc * factor + factor / 2});
      } else {
        for (int dr = 0; dr < factor; ++dr)
          for (int dc = 0; dc < factor; ++dc) from.push_back({sr * factor + dr, sc * factor + dc});
      }
      return from;
    };
    auto rgbOf = [&](int r, int c) { return IsRgb(e.SrcFormat) ? RgbAt(ref, r, c) : ToRgb(Sample(ref, r, c)); };
    auto yuvOf = [&](int r, int c) {
      if (!IsRgb(e.SrcFormat)) return Sample(ref, r, c);
      const Rgb x = RgbAt(ref, r, c);
      return FromRgb(x.r, x.g, x.b);
    };
    const bool blockChroma = e.DstFormat == 0 || e.DstFormat == 14 || e.DstFormat == 16 || e.DstFormat == 17;
    double worstY = 0, worstC = 0;
    for (int r = 0; r < oh; ++r)
      for (int col = 0; col < ow; ++col) {
        const auto from = behind(r, col);
        if (IsRgb(e.DstFormat)) {
          const Rgb a = RgbAt(out, r, col), b = rgbOf(from[0].first, from[0].second);
          // A stored channel has 5 or 6 bits, so both sides are brought to those units and the
          // limit of 1 means one step of the stored value. The reference is rounded to a byte
          // first and then cut down.
          if (e.DstFormat == 8) {  // 5-6-5 samples: compared in their own steps
            worstY = std::max({worstY, fabs(floor(a.r / 8) - floor(lrint(b.r) / 8.0)),
                               fabs(floor(a.g / 4) - floor(lrint(b.g) / 4.0)),
                               fabs(floor(a.b / 8) - floor(lrint(b.b) / 8.0))});
          } else {
            worstY = std::max({worstY, fabs(a.r - b.r), fabs(a.g - b.g), fabs(a.b - b.b)});
          }
          continue;
        }
        const Yuv a = Sample(out, r, col);
        double y = 0;
        for (auto& f : from) y += yuvOf(f.first, f.second).y / double(from.size());
        worstY = std::max(worstY, fabs(a.y - y));
        // Four output pixels share one chroma pair, so it is compared once, at the even row and
        // column.
        if (blockChroma && (r % 2 || col % 2)) continue;
        // Chroma: per block of 2 x 2 output pixels for 4:2:0 destinations.
        std::vector<std::pair<int, int>> area;
        const int n = blockChroma ? 2 : 1;
        for (int dr = 0; dr < n && r + dr < oh; ++dr)
          for (int dc = 0; dc < n && col + dc < ow; ++dc) {
            const auto f = behind(r + dr, col + dc);
            area.insert(area.end(), f.begin(), f.end());
          }
        // The scaler samples the chroma plane by itself. For the output block at (0, 0) with
        // factor 2, output pixel (1, 1) leads to source pixel (3, 3), whose chroma sample is (1,
        // 1), the one a sampler of the half-size plane picks.
        if (pointSampled) area.assign(1, behind(std::min(r + 1, oh - 1), std::min(col + 1, ow - 1))[0]);
        if (IsRgb(e.SrcFormat)) {
          // A packed RGB source: the chroma of the mean colour of the block.
          Rgb m{0, 0, 0};
          for (auto& f : area) {
            const Rgb x = RgbAt(ref, f.first, f.second);
            m.r += x.r / double(area.size()), m.g += x.g / double(area.size()), m.b += x.b / double(area.size());
          }
          const Yuv c = FromRgb(m.r, m.g, m.b);
          worstC = std::max({worstC, fabs(a.u - c.u), fabs(a.v - c.v)});
        } else {
          double u = 0, v = 0;
          for (auto& f : area) {
            const Yuv x = Sample(ref, f.first, f.second);
            u += x.u / double(area.size()), v += x.v / double(area.size());
          }
          worstC = std::max({worstC, fabs(a.u - u), fabs(a.v - v)});
        }
      }
    // Every unscaled step follows an exact formula: within 1 of the
    // reference, borders included. Two kinds of output are reduced and need
    // more room, bounded by the field's largest change between neighbouring
    // pixels (g): the scaled steps sample or average a window of up to
    // 2 x factor source pixels around their block (within 2 x factor x g of
    // the block mean), and 4:2:0 chroma from packed RGB comes from the
    // block's colours (within g of the chroma of their mean).
    double gY = 0, gC = 0;
    for (int r = 0; r < sh; ++r)
      for (int c = 0; c < sw; ++c) {
        const Yuv a = yuvOf(r, c);
        // The neighbours below and to the right are enough, since each adjacent pair is then met
        // once.
        for (auto [nr, nc] : {std::pair<int, int>{r + 1, c}, {r, c + 1}}) {
          if (nr >= sh || nc >= sw) continue;
          const Yuv b = yuvOf(nr, nc);
          gY = std::max(gY, fabs(a.y - b.y));
          gC = std::max({gC, fabs(a.u - b.u), fabs(a.v - b.v)});
        }
      }
    // One level covers the rounding of a step's result, and the small addition covers
    // floating-point error in the reference sums.
    const double exact = 1.0 + 1e-6;
    // For a halving step this allows 1 + 4 x the steepest luma change. An unscaled step gets no
    // such allowance, so a shift by a pixel is not hidden there.
    const double tolY = scale == 1 ? exact : exact + 2 * factor * gY;
    const double tolC = scale != 1 ? exact + 2 * factor * gC : (IsRgb(e.SrcFormat) && blockChroma ? exact + gC : exact);
    EXPECT_LE(worstY, tolY) << i << " " << e.Name << " " << e.SrcFormat << "->" << e.DstFormat;
    EXPECT_LE(worstC, tolC) << i << " " << e.Name << " " << e.SrcFormat << "->" << e.DstFormat;
    ++checked;
  }
  // Fixes how many entries were really tried, refusing ones included. An entry added to or removed
  // from the table changes this number, unless it is of the format skipped above.
  EXPECT_EQ(checked, 64);
  EXPECT_EQ(g_allocs, 0);
}

TEST(LibyuvBridges, FlipRotateAndPointScaling) {
  // Mirror code 4 through the conversion bridge: upside down.
  Image s(0, 16, 8), d(7, 16, 8);
  Fill(s.img);
  ASSERT_EQ(Convert_LibY(&s.img, &d.img, 0, 0, 16, 8, 1, 4, 1), 0);
  Image up(7, 16, 8);
  ASSERT_EQ(Convert_LibY(&s.img, &up.img, 0, 0, 16, 8, 1, 1, 1), 0);
  // A row of 16 four-byte pixels has 64 bytes: the first row of the flipped picture must equal row
  // 7 of the upright one.
  for (int c = 0; c < 64; ++c) ASSERT_EQ(d.buf[size_t(c)], up.buf[size_t(7 * 64 + c)]);
  // 90 and 270 degrees are opposite turns.
  Image a(0, 16, 8), b(0, 8, 16), back(0, 16, 8);
  Fill(a.img);
  ASSERT_EQ(Rotate_LibY(&a.img, &b.img, 0, 0, 16, 8, 2, 1, 1), 0);
  ASSERT_EQ(Rotate_LibY(&b.img, &back.img, 0, 0, 8, 16, 8, 1, 1), 0);
  // Whole buffers are compared, so the chroma planes have to survive both turns as well.
  EXPECT_EQ(back.buf, a.buf);
  // Point sampling: every output sample is one of the source's.
  Image big(0, 64, 36), small(0, 16, 9);
  // Columns alternate between 10 and 200. A scaler that averaged neighbours would give values in
  // between, such as 105, and fail the check below.
  for (size_t k = 0; k < 64 * 36; ++k) big.buf[k] = uint8_t(k % 2 ? 200 : 10);
  ASSERT_EQ(Scale_LibY(&big.img, &small.img, 0, 0, 64, 36, 1, 1, 8), 0);
  for (size_t k = 0; k < 16 * 9; ++k) ASSERT_TRUE(small.buf[k] == 200 || small.buf[k] == 10);
  Image nv(17, 16, 8);
  EXPECT_EQ(Scale_LibY(&nv.img, &small.img, 0, 0, 16, 8, 1, 1, 8), -1);
  Image i420(0, 16, 8), nv12(17, 16, 8);
  Fill(i420.img);
  ASSERT_EQ(Convert_LibY(&i420.img, &nv12.img, 0, 0, 16, 8, 1, 1, 1), 0);
  // Luma takes 16 x 8 = 128 bytes in both layouts, and the planar U plane takes 32 more, so the
  // first V is at 160 there and at 129 in the interleaved picture.
  EXPECT_EQ(nv12.buf[128], i420.buf[128]);       // first U after the luma
  EXPECT_EQ(nv12.buf[129], i420.buf[128 + 32]);  // then V
}

// ARGB to NV12 and NV21 against the per-pixel sums written out here: a
// picture whose groups of 64, 32 and 16 and ragged edges (101 x 7, 53 x 7) all occur.
TEST(ColourKernels, ArgbToSemiPlanarEveryPixel) {
  for (int w : {53, 101})
  for (bool nv21 : {false, true}) {
    const int h = 7;
    // One more column and row make both destination sides even, so the last odd column and row of
    // the source get a chroma pair too. The next test uses odd destinations, where they get none.
    Image s(7, w, h), d(nv21 ? 16 : 17, w + 1, h + 1);
    // A fixed seed per case keeps the picture the same from run to run, so a reported position can
    // be looked up again.
    std::mt19937 rng(uint32_t(w) + (nv21 ? 3 : 4));
    for (auto& b : s.buf) b = uint8_t(rng());
    // The first 64 pixels are 32 white and 32 black ones, to put both ends of the range into the
    // vector groups, where random bytes would rarely reach them.
    for (int k = 0; k < 64; ++k)
      s.buf[size_t(4 * k)] = s.buf[size_t(4 * k + 1)] = s.buf[size_t(4 * k + 2)] = uint8_t(k < 32 ? 255 : 0);
    (nv21 ? ConvertRGB32ToYVU420i : ConvertRGB32ToYUV420i)(&s.img, &d.img);
    const int sp = s.img.Pitch[0];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &s.buf[size_t(y * sp + 4 * x)];
        const int r = p[2], g = p[1], b = p[0];
        // The weights are scaled by 8192, and 135168 is 16.5 x 8192: the offset of 16 plus a half
        // for rounding. The limit 1925120 is 235 x 8192.
        const int sum = 2104 * r + 4130 * g + 802 * b + 135168;
        ASSERT_EQ(d.img.Plane[0][y * d.img.Pitch[0] + x], sum >= 1925120 ? 235 : sum >> 13) << x << "," << y;
        if (x % 2 || y % 2) continue;
        // The offset is 128.5 x 8192. Chroma comes from the top left pixel of each 2 x 2 block
        // alone, with no averaging. The negative weights add up to 3598, so the lowest sum is
        // 135182 and the shift never meets a negative number.
        const int u = std::min((-1214 * r - 2384 * g + 3598 * b + 1052672) >> 13, 240);
        const int v = std::min((3598 * r - 3013 * g - 585 * b + 1052672) >> 13, 240);
        const uint8_t* c = d.img.Plane[1] + (y / 2) * d.img.Pitch[1] + x;
        ASSERT_EQ(c[nv21 ? 1 : 0], u) << x << "," << y;
        ASSERT_EQ(c[nv21 ? 0 : 1], v) << x << "," << y;
      }
  }
}

// Sizes odd and even on both sides of the 16-, 32- and 64-pixel groups,
// with source and destination rows longer than the picture: every luma
// sample and chroma pair against the per-pixel sums, and every byte
// outside the picture left as it was.
TEST(ColourKernels, ArgbToSemiPlanarSizesAndPitches) {
  struct Case {
    int w, h, srcPad, dstPad;
  };
  const Case cases[] = {{1, 1, 0, 0},  {2, 2, 4, 3},    {3, 3, 36, 0}, {15, 4, 0, 1},
                        {16, 2, 8, 0}, {31, 5, 4, 17},  {32, 2, 0, 0}, {33, 4, 12, 5},
                        {63, 3, 0, 2}, {64, 6, 36, 0},  {65, 7, 4, 3}, {96, 2, 0, 31},
                        {97, 9, 8, 1}, {130, 4, 64, 7}, {160, 3, 0, 0}};
  std::mt19937 rng(17);
  for (const Case& k : cases)
    for (bool nv21 : {false, true}) {
      // Chroma rows have room for a rounded-up number of pairs, though the odd last one is not
      // written. For 3 x 3 with paddings 36 and 0 the pitches are 48, 3 and 4 bytes.
      const int sp = 4 * k.w + k.srcPad, dp = k.w + k.dstPad, cp = 2 * ((k.w + 1) / 2) + k.dstPad;
      std::vector<uint8_t> src(size_t(sp) * k.h);
      for (auto& b : src) b = uint8_t(rng());
      // Every destination byte starts as 0xA5, so a vector write that runs past the end of a row
      // shows in the padding.
      std::vector<uint8_t> luma(size_t(dp) * k.h, 0xA5), chroma(size_t(cp) * ((k.h + 1) / 2), 0xA5);
      // The images are described by hand, because the library's own layout would not give these
      // padded pitches.
      ColorFormats_tImage s = {{src.data(), nullptr, nullptr}, {sp, 0, 0}, k.w, k.h, CF_ARGB};
      ColorFormats_tImage d = {
          {luma.data(), chroma.data(), nullptr}, {dp, cp, 0}, k.w, k.h, nv21 ? CF_NV21 : CF_NV12};
      // Success is reported by returning the destination pointer; a refused picture gives null.
      ASSERT_EQ((nv21 ? ConvertRGB32ToYVU420i : ConvertRGB32ToYUV420i)(&s, &d), &d);
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < dp; ++x) {
          const uint8_t got = luma[size_t(y) * dp + x];
          if (x >= k.w) {
            ASSERT_EQ(got, 0xA5) << k.w << "x" << k.h << " luma padding " << x << "," << y;
            continue;
          }
          const uint8_t* p = &src[size_t(y) * sp + 4 * x];
          const int sum = 2104 * p[2] + 4130 * p[1] + 802 * p[0] + 135168;
          ASSERT_EQ(got, sum >= 1925120 ? 235 : sum >> 13)
              << k.w << "x" << k.h << " luma " << x << "," << y;
        }
      for (int r = 0; r < (k.h + 1) / 2; ++r)
        for (int x = 0; x < cp; x += 2) {
          const uint8_t* c = &chroma[size_t(r) * cp + x];
          // Pairs exist for complete 2 x 2 blocks here, as the halves round down: a 3 x 3 picture
          // has a single pair, and its second column and second row must keep their marker.
          if (r >= k.h / 2 || x / 2 >= k.w / 2) {
            ASSERT_EQ(c[0], 0xA5) << k.w << "x" << k.h << " chroma padding " << x << "," << r;
            // An odd padding leaves one lone byte at the end of the row. For 15 x 4 with padding 1
            // the row has 17 bytes and the last step looks at byte 16 alone.
            if (x + 1 < cp)
              ASSERT_EQ(c[1], 0xA5) << k.w << "x" << k.h << " chroma padding " << x << "," << r;
            continue;
          }
          const uint8_t* p = &src[size_t(2 * r) * sp + 4 * x];
          const int red = p[2], g = p[1], b = p[0];
          const int u = std::min((-1214 * red - 2384 * g + 3598 * b + 1052672) >> 13, 240);
          const int v = std::min((3598 * red - 3013 * g - 585 * b + 1052672) >> 13, 240);
          ASSERT_EQ(c[nv21 ? 1 : 0], u) << k.w << "x" << k.h << " U " << x << "," << r;
          ASSERT_EQ(c[nv21 ? 0 : 1], v) << k.w << "x" << k.h << " V " << x << "," << r;
        }
    }
}

// Every RGB colour once at an even row and column, so that the vector
// groups give luma and chroma of all 2^24 colours.
TEST(ColourKernels, ArgbToSemiPlanarAllColours) {
  // Blocks of 2 x 2 pixels give 256 x 256 chroma pairs, one for each green and blue value. One
  // conversion per red value then covers all colours without a picture of 2^24 pixels.
  const int w = 512, h = 512;
  Image s(7, w, h), d(17, w, h);
  const int sp = s.img.Pitch[0];
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        uint8_t* p = &s.buf[size_t(2 * g * sp + 8 * b)];
        // The fourth byte changes from pixel to pixel and has no part in the expected values, so a
        // kernel that let it into a sum would be caught.
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = uint8_t(b ^ g);
      }
    ConvertRGB32ToYUV420i(&s.img, &d.img);
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const int sum = 2104 * r + 4130 * g + 802 * b + 135168;
        ASSERT_EQ(d.img.Plane[0][2 * g * d.img.Pitch[0] + 2 * b], sum >= 1925120 ? 235 : sum >> 13)
            << r << "," << g << "," << b;
        const uint8_t* c = d.img.Plane[1] + g * d.img.Pitch[1] + 2 * b;
        ASSERT_EQ(c[0], std::min((-1214 * r - 2384 * g + 3598 * b + 1052672) >> 13, 240)) << r << "," << g << "," << b;
        ASSERT_EQ(c[1], std::min((3598 * r - 3013 * g - 585 * b + 1052672) >> 13, 240)) << r << "," << g << "," << b;
      }
  }
}

// A quarter turn of NV12 at sizes with whole tiles, ragged edges and odd
// dimensions, against the map of each luma sample and chroma pair.
TEST(ColourKernels, QuarterTurnEverySample) {
  struct Size {
    int w, h;
  } sizes[] = {{16, 8}, {40, 26}, {37, 21}, {8, 64}, {64, 32}, {99, 50}, {56, 40}};
  for (const Size& z : sizes) {
    Image s(17, z.w, z.h), d(17, z.h, z.w);
    std::mt19937 rng(uint32_t(z.w * 100 + z.h));
    for (auto& b : s.buf) b = uint8_t(rng());
    ColorFormats_Rotate90_YUV420i(&s.img, &d.img);
    // The destination has the source's width as its number of rows. Its row r is the source's
    // column r read from the bottom up, which is a clockwise turn.
    for (int r = 0; r < z.w; ++r)
      for (int c = 0; c < z.h; ++c)
        ASSERT_EQ(d.img.Plane[0][r * d.img.Pitch[0] + c], s.img.Plane[0][(z.h - 1 - c) * s.img.Pitch[0] + r])
            << z.w << "x" << z.h << " at " << r << "," << c;
    // Odd sides round down: 37 x 21 has 18 rows of 10 turned pairs. Both counts taken from the
    // height are equal, so the column offset below is zero.
    const int cw = z.w / 2, ch = z.h / 2, dcw = z.h / 2;
    for (int r = 0; r < cw; ++r)
      for (int c = 0; c < ch; ++c)
        for (int k = 0; k < 2; ++k)
          ASSERT_EQ(d.img.Plane[1][r * d.img.Pitch[1] + 2 * (dcw - ch + c) + k],
                    s.img.Plane[1][(ch - 1 - c) * s.img.Pitch[1] + 2 * r + k])
              << z.w << "x" << z.h << " chroma " << r << "," << c;
  }
}

TEST(ColourKernels, HandWorkedValues) {
  struct Case {
    uint8_t r, g, b, y, u, v;
  } cases[] = {{255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {255, 0, 0, 81, 90, 240}, {0, 0, 255, 41, 240, 110}};
  // For pure red the luma sum is 2104 x 255 + 135168 = 671688, which shifts down to 81, and the U
  // sum is 743102, which gives 90. In a 2 x 2 picture the four luma bytes come first, so U is at
  // index 4 and V at 5.
  for (const Case& k : cases) {
    Image s(7, 2, 2), d(17, 2, 2);
    for (int p = 0; p < 4; ++p) s.buf[4 * p] = k.b, s.buf[4 * p + 1] = k.g, s.buf[4 * p + 2] = k.r;
    ConvertRGB32ToYUV420i(&s.img, &d.img);
    EXPECT_EQ(d.buf[0], k.y);
    EXPECT_EQ(d.buf[4], k.u);
    EXPECT_EQ(d.buf[5], k.v);
  }
  // 8 x 6 ARGB into 6 x 8 NV12: the common 6 x 6 area.
  Image s(7, 8, 6), d(17, 6, 8);
  // The value 7 marks bytes that the conversion must leave alone. The source is black, so
  // converted luma is 16.
  std::fill(d.buf.begin(), d.buf.end(), 7);
  ConvertRGB32ToYUV420i(&s.img, &d.img);
  EXPECT_EQ(d.buf[5 * 6 + 5], 16);
  // Row 6 lies below the six rows that source and destination share.
  EXPECT_EQ(d.buf[6 * 6], 7);
  ColorFormats_tImage neg = s.img;
  // This kernel does not read a negative width as a mirrored picture; it refuses it.
  neg.Width = -8;
  EXPECT_EQ(ConvertRGB32ToYUV420i(&neg, &d.img), nullptr);
  // NV12 4 x 2 turned: top-right luma is the source's top-left.
  Image n(17, 4, 2), t(17, 2, 4);
  for (int k = 0; k < 8; ++k) n.buf[k] = uint8_t(k + 1);
  ColorFormats_Rotate90_YUV420i(&n.img, &t.img);
  EXPECT_EQ(t.buf[1], 1);
  Image half(17, 4, 2), twice(17, 4, 2);
  ColorFormats_Rotate180_YUV420i(&n.img, &half.img);
  // Luma was numbered 1 to 8, so a half turn brings the last sample to the front.
  EXPECT_EQ(half.buf[0], 8);
  ColorFormats_Rotate180_YUV420i(&half.img, &twice.img);
  // The 12 bytes are 8 luma and 4 chroma, the whole 4 x 2 picture without the spare bytes behind
  // it. Two half turns must restore it exactly.
  EXPECT_EQ(std::vector<uint8_t>(twice.buf.begin(), twice.buf.begin() + 12), std::vector<uint8_t>(n.buf.begin(), n.buf.begin() + 12));
  // A single column has nothing to swap with, and the in-place loop must leave it as it is.
  Image one(17, 1, 4);
  one.buf[0] = 9;
  MirrorYUV420i_AroundVert_Inplace(&one.img);
  EXPECT_EQ(one.buf[0], 9);
  EXPECT_EQ(ColorFormats_FlipVertical(&n.img), -2);
}

TEST(ColourCpuFlags, WordAndLevel) {
  // The register values are written by hand, so the expected flags do not depend on the processor
  // that runs the test.
  vcCpuRegisters r = {};
  r.maxLeaf = 1;
  strcpy(r.vendor, "GenuineIntel");
  // Bits 23, 25 and 26 of this register report MMX, SSE and SSE2.
  r.leaf1Edx = (1u << 23) | (1u << 25) | (1u << 26);
  // Bit 0 is SSE3, 9 is SSSE3, and 19 and 20 are SSE4.1 and SSE4.2. The last term sets bits 27 and
  // 28 together: the operating system's use of extended state saving, and AVX.
  r.leaf1Ecx = 1 | (1u << 9) | (1u << 19) | (1u << 20) | (3u << 27);
  EXPECT_EQ(ColorFormats_CpuFlagsFrom(r), 0x2u | 0x4 | 0x8 | 0x10 | 0x80 | 0x100 | 0x200 | 0x400 | 0x2000);
  // AVX alone, without the bit that says the system saves the wider registers, must not set the
  // AVX flag.
  r.leaf1Ecx = 1u << 28;
  EXPECT_EQ(ColorFormats_CpuFlagsFrom(r) & 0x2000, 0u);
  // With this register empty the whole word is zero, including the flag that was set whenever
  // features were found above.
  r.leaf1Edx = 0;
  EXPECT_EQ(ColorFormats_CpuFlagsFrom(r), 0u);
  EXPECT_EQ(ColorFormats_SimdLevel(0), 0);
  // With both flags present the higher level wins; 0x800 alone gives 1.
  EXPECT_EQ(ColorFormats_SimdLevel(0x1000 | 0x800), 2);
  EXPECT_EQ(ColorFormats_SimdLevel(0x800), 1);
  EXPECT_EQ(ColorFormats_SimdLevel(0x2), 3);
  // This line depends on the machine: the test passes on processors that reach level 4.
  EXPECT_EQ(ColorFormats_SimdLevel(ColorFormats_GetCpuFlags()), 4);
  EXPECT_EQ(ColorFormats_GetCpuFlags(), ColorFormats_GetCpuFlags());
}

}  // namespace
