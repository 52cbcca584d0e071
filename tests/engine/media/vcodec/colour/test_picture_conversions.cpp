// Every pair of the picture conversion table against a straightforward
// floating-point BT.601 reference computed here (at most 1 off per sample),
// the table's holes, and MJPEG input checked against ffmpeg's own decoding.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/media/vcodec/colour/picture_conversions.h"
#include "tests/engine/media/vcodec/video_test_signal.h"

namespace {

// Owns one picture aligned to 4 bytes and destroys it at scope end. Pass it by reference: a copy
// would hold the same pointer and destroy the picture twice. In at(), x counts bytes and not
// pixels, so packed formats must scale it first.
struct Pic {
  tPicture* p;
  Pic(int32_t f, uint32_t w, uint32_t h) : p(ColorFormats_CreatePicture(f, w, h, 4)) {}
  ~Pic() { ColorFormats_DestroyPicture(&p); }
  uint8_t* at(uint32_t plane, uint32_t x, uint32_t y) const { return p->plane[plane] + y * p->pitch[plane] + x; }
};

// Fills the whole buffer through plane 0, row padding included, relying on the planes being
// contiguous. Values run from 16 to 235 (16 + 0..219), and the fixed seed makes a failure
// repeatable.
void Fill(const Pic& pic, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t size = ColorFormats_GetPictureBufferSize(pic.p->format, pic.p->width, pic.p->height, 4);
  for (uint32_t i = 0; i < size; ++i) pic.p->plane[0][i] = uint8_t(16 + rng() % 220);  // studio-range samples
}

bool IsRgb(int32_t f) { return f >= 5 && f <= 8; }
// Codes 5 and 8 store blue first; 6 and 7 store red first. RgbOf uses this to put the bytes in one
// order.
bool IsBgr(int32_t f) { return f == 5 || f == 8; }
uint32_t Bpp(int32_t f) { return ColorFormats_GetBitsPerPixel(f) / 8; }

struct Rgb {
  double r, g, b;
};
struct Yuv {
  double y, u, v;
};

// What the source says about pixel (x, y), in its own colour model.
Rgb RgbOf(const Pic& s, uint32_t x, uint32_t y) {
  // The column is multiplied by the bytes per pixel because at() takes a byte offset. A fourth
  // byte, where the format has one, is not read.
  const uint8_t* p = s.at(0, x * Bpp(s.p->format), y);
  return IsBgr(s.p->format) ? Rgb{double(p[2]), double(p[1]), double(p[0])}
                            : Rgb{double(p[0]), double(p[1]), double(p[2])};
}

// Chroma is taken from the sample that covers the pixel, without interpolation, so neighbouring
// pixels of a block return the same U and V.
Yuv YuvOf(const Pic& s, uint32_t x, uint32_t y) {
  switch (s.p->format) {
    case 0: return {double(*s.at(0, x, y)), double(*s.at(1, x / 2, y / 2)), double(*s.at(2, x / 2, y / 2))};
    // Same layout as format 0 with the chroma planes exchanged: V is in plane 1 and U in plane 2.
    case 19: return {double(*s.at(0, x, y)), double(*s.at(2, x / 2, y / 2)), double(*s.at(1, x / 2, y / 2))};
    // Chroma is halved across but not down, hence y and not y / 2.
    case 1: return {double(*s.at(0, x, y)), double(*s.at(1, x / 2, y)), double(*s.at(2, x / 2, y))};
    case 12: {
      // Two pixels share four bytes in the order Y0 U Y1 V. Pixel x = 5 belongs to the group at
      // byte 8 and takes its luma from g[2].
      const uint8_t* g = s.at(0, (x / 2) * 4, y);
      return {double(g[(x & 1) ? 2 : 0]), double(g[1]), double(g[3])};
    }
    // The order here is U Y0 V Y1. Any unlisted code also ends up here and would be misread, so
    // callers test IsYuv first.
    default: {  // 13
      const uint8_t* g = s.at(0, (x / 2) * 4, y);
      return {double(g[(x & 1) ? 3 : 1]), double(g[0]), double(g[2])};
    }
  }
}

double Clamp(double v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Luma 16 maps to 0 and 235 to about 254.9. Random samples often combine into values outside
// 0..255, so each channel is clamped as a byte result must be.
Rgb ToRgb(const Yuv& c) {
  const double y = 1.164 * (c.y - 16);
  return {Clamp(y + 1.596 * (c.v - 128)), Clamp(y - 0.813 * (c.v - 128) - 0.392 * (c.u - 128)),
          Clamp(y + 2.018 * (c.u - 128))};
}
// The weights sum to 0.859, so white gives 16 + 0.859 * 255, about 235, and black gives 16.
double LumaOf(const Rgb& c) { return 16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b; }
// The weights of U and of V each sum to zero, so any grey gives exactly 128 in both.
double UOf(const Rgb& c) { return 128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b; }
double VOf(const Rgb& c) { return 128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b; }

// Gray (11) is left out: it has no chroma to read and takes the RGB route through SourceRgb.
bool IsYuv(int32_t f) { return f == 0 || f == 1 || f == 12 || f == 13 || f == 19; }

Rgb SourceRgb(const Pic& s, uint32_t x, uint32_t y) {
  if (IsRgb(s.p->format)) return RgbOf(s, x, y);
  // Gray is repeated into the three channels without range expansion, which is why Check can
  // demand exact equality for gray to RGB.
  if (s.p->format == 11) {
    double g = *s.at(0, x, y);
    return {g, g, g};
  }
  return ToRgb(YuvOf(s, x, y));
}

// Mean of the source's chroma (from RGB or from its own chroma) over a rectangle.
Yuv SourceChroma(const Pic& s, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  // Sums first and divides once, so no rounding enters the mean. The rectangle must be non-empty
  // and lie inside the picture.
  double u = 0, v = 0;
  for (uint32_t y = y0; y < y0 + h; ++y)
    for (uint32_t x = x0; x < x0 + w; ++x) {
      if (IsYuv(s.p->format)) {
        Yuv c = YuvOf(s, x, y);
        u += c.u, v += c.v;
      } else {
        Rgb c = SourceRgb(s, x, y);
        u += UOf(c), v += VOf(c);
      }
    }
  // The luma slot is a placeholder; callers read only u and v from this result.
  return {0, u / (w * h), v / (w * h)};
}

// YUV sources keep their own luma sample untouched. RGB and gray sources go through the
// limited-range formula, so a gray sample of 255 would become about 235.
double SourceLuma(const Pic& s, uint32_t x, uint32_t y) {
  return IsYuv(s.p->format) ? YuvOf(s, x, y).y : LumaOf(SourceRgb(s, x, y));
}

// Takes s, d, x and y from the surrounding scope, so it works only where those names exist. The
// wanted value stays unrounded, and a limit of 1.0 leaves room for integer rounding. A failed
// ASSERT returns from the enclosing function, which therefore must return void.
#define NEAR1(got, want, what)               \
  ASSERT_LE(fabs(double(got) - (want)), 1.0) \
      << what << " " << s.p->format << "->" << d.p->format << " at " << x << "," << y

// Checks every written sample of the destination against the source.
void Check(const Pic& s, const Pic& d) {
  // Both pictures must have the same size, since the source's width and height also bound the
  // reads of the destination.
  const uint32_t w = s.p->width, h = s.p->height;
  const int32_t df = d.p->format, sf = s.p->format;
  if (IsRgb(df)) {
    // RGB to RGB only reorders bytes and gray to RGB only repeats them, so no rounding error is
    // allowed there.
    const bool exact = IsRgb(sf) || sf == 11;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        Rgb want = SourceRgb(s, x, y), got = RgbOf(d, x, y);
        if (exact) {
          ASSERT_EQ(got.r, want.r) << sf << "->" << df;
          ASSERT_EQ(got.g, want.g) << sf << "->" << df;
          ASSERT_EQ(got.b, want.b) << sf << "->" << df;
        } else {
          NEAR1(got.r, want.r, "R");
          NEAR1(got.g, want.g, "G");
          NEAR1(got.b, want.b, "B");
        }
      }
    return;
  }
  if (df == 11) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // From format 0 the luma plane is expected as it stands. Other sources are read as packed
        // RGB with weights that sum to 1, so white gives 255 here and not the 235 of LumaOf. A
        // further non-RGB source would need its own branch.
        double want = sf == 0 ? *s.at(0, x, y) : [&] {
          Rgb c = RgbOf(s, x, y);
          return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
        }();
        NEAR1(*d.at(0, x, y), want, "gray");
      }
    return;
  }
  if (df == 12) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x + 1 < w; x += 2) {
        const uint8_t* g = d.at(0, x * 2, y);
        NEAR1(g[0], SourceLuma(s, x, y), "Y0");
        NEAR1(g[2], SourceLuma(s, x + 1, y), "Y1");
        // Chroma is the mean of the two pixels in this row alone, so U values 100 and 110 give
        // 105. In a format 0 source both pixels already share one sample, and a 1 x 1 rectangle is
        // enough.
        Yuv c = sf == 0 ? SourceChroma(s, x, y, 1, 1) : SourceChroma(s, x, y, 2, 1);
        NEAR1(g[1], c.u, "U");
        NEAR1(g[3], c.v, "V");
      }
    return;
  }
  // YUV420 planar or YV12.
  const uint32_t up = df == 19 ? 2 : 1, vp = 3 - up;
  // Every luma sample is checked, so a source in format 12 or 13 must come with an even width: its
  // converter leaves an unpaired last column unwritten.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) NEAR1(*d.at(0, x, y), SourceLuma(s, x, y), "Y");
  // Sources that pair pixels write whole pairs only; the packed RGB ones every block.
  const bool whole = sf == 12 || sf == 13;
  // For width 37 an RGB source yields (37 + 1) / 2 = 19 chroma columns, while paired sources count
  // by w / 2.
  for (uint32_t y = 0; y < (whole ? h / 2 : (h + 1) / 2); ++y)
    for (uint32_t x = 0; x < (whole ? w / 2 : (w + 1) / 2); ++x) {
      // Blocks at the right and bottom edge shrink to what exists: at width 37, column x = 18
      // covers pixel 36 alone, so the mean must not include a pixel past the edge.
      uint32_t bw = 2 * x + 1 < w ? 2 : 1;
      uint32_t bh = 2 * y + 1 < h ? 2 : 1;
      if (sf == 0 || sf == 19) bh = bw = 1;  // the same chroma moved
      Yuv c = SourceChroma(s, 2 * x, 2 * y, bw, bh);
      // up and vp exchange planes 1 and 2 for format 19, so the same two checks serve both planar
      // layouts.
      NEAR1(*d.at(up, x, y), c.u, "U");
      NEAR1(*d.at(vp, x, y), c.v, "V");
    }
}

TEST(PictureConversions, EveryPairAgainstTheReference) {
  const int32_t codes[] = {0, 1, 5, 6, 7, 8, 11, 12, 13, 19};
  int pairs = 0;
  for (int32_t sf : codes)
    for (int32_t df : codes) {
      ColorFormats_tConversion f = ColorFormats_GetConversionFunction(sf, df);
      // A null entry means the table offers no such pair. Skipping it would also hide an entry
      // lost by accident, which is what the count after the loops catches.
      if (!f) continue;
      ++pairs;
      // Odd sizes where the source format has a pixel grid that allows them.
      const bool odd = IsRgb(sf) || sf == 11;
      for (uint32_t size : {0u, 1u}) {
        // The first size is 37 x 11 or 36 x 10, whose widths are not multiples of 8 and so leave a
        // remainder for code working in blocks. The second, 48 x 32, divides evenly by 16.
        const uint32_t w = size ? 48 : (odd ? 37 : 36), h = size ? 32 : (odd ? 11 : 10);
        Pic s(sf, w, h), d(df, w, h);
        // Codes stay below 100, so each pair gets its own seed, such as 613 for 6 to 13.
        Fill(s, uint32_t(sf * 100 + df));
        // Success is reported by returning the destination pointer, and refusal by null.
        ASSERT_EQ(f(s.p, d.p), d.p) << sf << "->" << df;
        Check(s, d);
      }
    }
  EXPECT_EQ(pairs, 55);
}

TEST(PictureConversions, TableHolesAndSizeMismatches) {
  struct Hole {
    int32_t s, d;
  } holes[] = {{12, 13}, {13, 5}, {6, 6}, {0, 1}, {0xFFFF, 0}, {0, 0xFFFF}, {22, 0}, {11, 0}, {21, 11}, {15, 0}};
  // The list mixes pairs of known formats, a format paired with itself, and codes beyond the table
  // on either side; the lookup must answer null for them without reading out of bounds.
  for (const Hole& h : holes) EXPECT_EQ(ColorFormats_GetConversionFunction(h.s, h.d), nullptr) << h.s << "->" << h.d;
  Pic s(6, 16, 8), d(0, 16, 10);
  Fill(s, 1);
  // Width 16 needs no padding at alignment 4, so 16 * 10 bytes are exactly the luma plane.
  std::vector<uint8_t> before(d.p->plane[0], d.p->plane[0] + 16 * 10);
  // Heights 8 and 10 differ, and the refusal has to come before the first write, as the comparison
  // with the saved bytes shows.
  EXPECT_EQ(ColorFormats_RgbToI420(s.p, d.p), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(d.p->plane[0], d.p->plane[0] + 16 * 10), before);
}

TEST(PictureConversions, HandWorkedValuesAndUntouchedBytes) {
  // White and black RGB24 to YUV420 planar.
  for (uint8_t v : {uint8_t(255), uint8_t(0)}) {
    Pic s(6, 2, 2), d(0, 2, 2);
    memset(s.p->plane[0], v, s.p->pitch[0] * 2);
    ColorFormats_RgbToI420(s.p, d.p);
    // 16 + 0.859 * 255 rounds to 235 for white, and black stays at the offset 16. Chroma is 128 in
    // both cases.
    EXPECT_EQ(*d.at(0, 0, 0), v ? 235 : 16);
    EXPECT_EQ(*d.at(1, 0, 0), 128);
    EXPECT_EQ(*d.at(2, 0, 0), 128);
  }
  // GRAY8 to RGB32 keeps the fourth bytes.
  Pic g(11, 4, 2), r(7, 4, 2);
  memset(g.p->plane[0], 77, g.p->pitch[0] * 2);
  // 0xAA marks the fourth bytes, so a converter that wrote them would show up below.
  memset(r.p->plane[0], 0xAA, r.p->pitch[0] * 2);
  ColorFormats_GrayToRgb(g.p, r.p);
  EXPECT_EQ(r.p->plane[0][0], 77);
  EXPECT_EQ(r.p->plane[0][3], 0xAA);
  // A YUYV picture 3 wide: YUV420 planar leaves column 2, RGB24 gets 3 pixels.
  Pic y(12, 3, 2), i(0, 3, 2), rgb(6, 3, 2);
  Fill(y, 3);
  // 0xEE is 238, above the 235 that Fill can produce, so a copied luma sample can't be mistaken
  // for an untouched byte.
  memset(i.p->plane[0], 0xEE, i.p->pitch[0] * 2);
  memset(rgb.p->plane[0], 0xEE, rgb.p->pitch[0] * 2);
  ColorFormats_YuyvToI420(y.p, i.p);
  ColorFormats_YuyvToRgb(y.p, rgb.p);
  EXPECT_EQ(*i.at(0, 2, 0), 0xEE);
  EXPECT_NE(*i.at(0, 1, 0), 0xEE);
  // Byte 8 is the last byte of the third pixel (2 * 3 + 2), so the unpaired pixel is converted for
  // RGB.
  EXPECT_NE(rgb.p->plane[0][8], 0xEE);
  // Nine bytes of pixels are padded to a pitch of 12; the padding must stay as it was.
  if (rgb.p->pitch[0] > 9) EXPECT_EQ(rgb.p->plane[0][9], 0xEE);
}

// One JPEG made by the ffmpeg program from a picture of ours.
struct Jpeg {
  // Empty when the encoding failed, which callers check before using the result.
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> oracle;  // ffmpeg's own decoding, I420
};

// Writes a generated I420 frame, has ffmpeg encode it with the given pixel format and options,
// then has it decode the JPEG again as the reference. File names are fixed, so each call in the
// same directory overwrites the files of the one before.
Jpeg MakeJpeg(const TempDir& dir, uint32_t w, uint32_t h, const char* pixFmt, const char* extra = "") {
  I420Frame f = MakeTestFrame(w, h, 3);
  std::vector<uint8_t> raw(f.y);
  raw.insert(raw.end(), f.u.begin(), f.u.end());
  raw.insert(raw.end(), f.v.begin(), f.v.end());
  WriteFile(dir.File("in.yuv"), raw);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  std::string cmd = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " + size + " -i '" + dir.File("in.yuv") +
                    "' -frames:v 1 -pix_fmt " + pixFmt + " " + extra + " -f mjpeg '" + dir.File("out.jpg") + "'";
  Jpeg j;
  // Returning early leaves both vectors empty and avoids reading an out.jpg left by an earlier
  // call.
  if (system(cmd.c_str()) != 0) return j;
  std::ifstream in(dir.File("out.jpg"), std::ios::binary);
  j.bytes.assign(std::istreambuf_iterator<char>(in), {});
  // The reference is 4:2:0 even for a 4:2:2 JPEG, so its chroma rows are halved by ffmpeg in that
  // case.
  cmd = "ffmpeg -loglevel error -y -f mjpeg -i '" + dir.File("out.jpg") + "' -f rawvideo -pix_fmt yuvj420p '" +
        dir.File("dec.yuv") + "'";
  if (system(cmd.c_str()) != 0) return j;
  std::ifstream dec(dir.File("dec.yuv"), std::ios::binary);
  j.oracle.assign(std::istreambuf_iterator<char>(dec), {});
  return j;
}

// Wraps compressed bytes as an MJPEG picture: plane 0 is the first byte and plane 1 the position
// just past the last. The picture borrows the vector's memory, so the vector must outlive it and
// must not be resized afterwards. Width and height stay 0.
tPicture Compressed(std::vector<uint8_t>& bytes) {
  tPicture p = {};
  p.format = 21;
  p.plane[0] = bytes.data();
  p.plane[1] = bytes.data() + bytes.size();
  return p;
}

TEST(PictureConversions, MjpegDecodesAsFfmpegDoes) {
  TempDir dir;
  for (const char* fmt : {"yuvj420p", "yuvj422p"}) {
    Jpeg j = MakeJpeg(dir, 64, 48, fmt);
    ASSERT_FALSE(j.bytes.empty()) << "ffmpeg could not make the " << fmt << " JPEG";
    // 64 * 48 * 3 / 2 = 4608 bytes; a failed decoding leaves the reference empty and stops here.
    ASSERT_EQ(j.oracle.size(), 64u * 48 * 3 / 2);
    tPicture src = Compressed(j.bytes);
    Pic d(0, 64, 48);
    ASSERT_EQ(ColorFormats_MjpegToPicture(&src, d.p), d.p) << fmt;
    int worst = 0;
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < 64; ++x) worst = std::max(worst, abs(*d.at(0, x, y) - j.oracle[y * 64 + x]));
    for (uint32_t y = 0; y < 24; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        // The reference has no row padding: U starts at 64 * 48 = 3072 and V at 3072 * 5 / 4 =
        // 3840, each with rows of 32 bytes.
        worst = std::max(worst, abs(*d.at(1, x, y) - j.oracle[64 * 48 + y * 32 + x]));
        worst = std::max(worst, abs(*d.at(2, x, y) - j.oracle[64 * 48 * 5 / 4 + y * 32 + x]));
      }
    EXPECT_LE(worst, 1) << fmt;  // 4:2:2 halves its chroma rows by truncation
    // Into a packed format the decoded picture goes through the table.
    Pic rgb(8, 64, 48);
    EXPECT_EQ(ColorFormats_MjpegToPicture(&src, rgb.p), rgb.p) << fmt;
    Pic wrong(0, 32, 48), uyvy(13, 64, 48);
    // The destination's size must equal the size coded in the JPEG; the decoder does not crop or
    // scale.
    EXPECT_EQ(ColorFormats_MjpegToPicture(&src, wrong.p), nullptr);
    EXPECT_EQ(ColorFormats_MjpegToPicture(&src, uyvy.p), nullptr);  // no conversion
  }
  // A size that is not a multiple of 4 fails even when the destination matches.
  Jpeg odd = MakeJpeg(dir, 642, 480, "yuvj420p");
  ASSERT_FALSE(odd.bytes.empty());
  tPicture src = Compressed(odd.bytes);
  // 642 leaves a remainder of 2 when divided by 4. The destination has the same size, so a
  // mismatch can't be the cause of the refusal.
  Pic d(0, 642, 480);
  EXPECT_EQ(ColorFormats_MjpegToPicture(&src, d.p), nullptr);
  // Limited range (the encoder marks it "CS=ITU601") is refused.
  Jpeg limited = MakeJpeg(dir, 64, 48, "yuv420p", "-strict -1");
  ASSERT_FALSE(limited.bytes.empty());
  src = Compressed(limited.bytes);
  Pic l(0, 64, 48);
  EXPECT_EQ(ColorFormats_MjpegToPicture(&src, l.p), nullptr);
  // Garbage and a cut frame fail.
  std::vector<uint8_t> junk(300, 0x5A);
  // 300 bytes of 0x5A contain no 0xFF, so there is no JPEG marker to find.
  src = Compressed(junk);
  EXPECT_EQ(ColorFormats_MjpegToPicture(&src, l.p), nullptr);
  Jpeg good = MakeJpeg(dir, 64, 48, "yuvj420p");
  good.bytes.resize(good.bytes.size() / 3);
  // The wrapper is made after the resize because it stores the end of the data; an earlier one
  // would still cover the cut part.
  src = Compressed(good.bytes);
  EXPECT_EQ(ColorFormats_MjpegToPicture(&src, l.p), nullptr);
}

}  // namespace
