// Fonts through fontconfig, measured and drawn with cairo's FreeType faces.

#include "platform/coreanimation/text/text.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

// Turns a family, weight and size into a font, measures text with it and draws text into pixel
// buffers. A lookup swaps in a substitute family, asks fontconfig for a match and shares one cairo
// face among the fonts that resolve to it. Measuring and drawing use the same face, size and font
// options, so the measured box fits what is drawn. DrawTextImage chains the steps: measure, create
// a canvas of that size, draw, copy the pixels out.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "cairo's ARGB32 read as bytes B, G, R, A");

namespace ca {

struct tFont::tFace {
  std::string name;  // the face's family
  cairo_font_face_t* face = nullptr;
  ~tFace() { cairo_font_face_destroy(face); }
};

namespace {

const char kFallbackFamily[] = "Courier New";

// Families the overlays ask for, and the installed faces that stand in.
const struct {
  const char* family;
  const char* face;
} kSubstitutes[] = {
    {"Arial", "Liberation Sans"},
    {"Times-Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
};

// Family names compare as fontconfig compares them: case and blanks aside.
bool SameFamily(const std::string& a, const std::string& b) {
  auto fold = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s)
      if (c != ' ') out += char(std::tolower(c));
    return out;
  };
  return fold(a) == fold(b);
}

// The font manager's weight on fontconfig's scale.
int FcWeight(int weight) {
  static const int kWeights[16] = {
      FC_WEIGHT_THIN,     FC_WEIGHT_EXTRALIGHT, FC_WEIGHT_EXTRALIGHT, FC_WEIGHT_LIGHT,
      FC_WEIGHT_BOOK,     FC_WEIGHT_REGULAR,    FC_WEIGHT_MEDIUM,     FC_WEIGHT_DEMIBOLD,
      FC_WEIGHT_DEMIBOLD, FC_WEIGHT_BOLD,       FC_WEIGHT_EXTRABOLD,  FC_WEIGHT_HEAVY,
      FC_WEIGHT_BLACK,    FC_WEIGHT_BLACK,      FC_WEIGHT_EXTRABLACK, FC_WEIGHT_EXTRABLACK};
  // Out-of-range weights are clamped so the index stays in the table: -3 reads entry 0 (thin), 20
  // reads entry 15 (extra black), and 9 gives bold.
  return kWeights[weight < 0 ? 0 : weight > 15 ? 15 : weight];
}

cairo_font_options_t* Options() {
  // Built once and shared by ScaledFont and the canvases; different options in either place could
  // make measured advances differ from drawn ones.
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    return o;
  }();
  return options;
}

// Guards the face map in FindFace; the fontconfig match runs before it is taken.
std::mutex g_facesLock;

// The face of the family at the fontconfig weight, shared by every font of it.
std::shared_ptr<tFont::tFace> FindFace(const std::string& family, int fcWeight) {
  static std::once_flag init;
  std::call_once(init, [] { FcInit(); });
  // Faces live as long as the process (cairo's own caches hold them too).
  static auto& faces =
      *new std::map<std::tuple<std::string, int, int, bool>, std::shared_ptr<tFont::tFace>>;

  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions have to run before FcFontMatch, which expects a pattern completed by the
  // configuration's rules and the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;

  // fontconfig always answers with some face; only one of the family counts.
  bool found = false;
  FcChar8* name = nullptr;
  // A face can carry several family names, such as localized ones, so each is tried until one
  // fits.
  for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    found = SameFamily(reinterpret_cast<const char*>(name), family);
  // file points into match, as name does, so match has to outlive the copy made for the key.
  FcChar8* file = nullptr;
  int index = 0;
  FcBool embolden = FcFalse;
  if (!found || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    FcPatternDestroy(match);
    return nullptr;
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);

  std::lock_guard<std::mutex> hold(g_facesLock);
  // The key holds the requested weight on fontconfig's scale, not the matched face's. Weights 1
  // and 2 both become extra light and share an entry, while regular and bold requests answered by
  // the same file stay apart.
  auto key = std::make_tuple(std::string(reinterpret_cast<const char*>(file)), index, fcWeight,
                             embolden == FcTrue);
  // A missing key inserts a null pointer here, which the next lines fill while the lock is still
  // held. The name stays as spelled by the request that created the entry.
  auto& face = faces[key];
  if (!face) {
    face = std::make_shared<tFont::tFace>();
    face->name = family;
    face->face = cairo_ft_font_face_create_for_pattern(match);  // keeps match
  }
  FcPatternDestroy(match);
  return face;
}

cairo_scaled_font_t* ScaledFont(const tFont& font) {
  cairo_matrix_t size, identity;
  cairo_matrix_init_scale(&size, font.Size(), font.Size());
  cairo_matrix_init_identity(&identity);
  // The identity matrix keeps metrics in the canvas's own units: size 12 gives a 12-unit em. The
  // caller owns the returned reference and must destroy it.
  return cairo_scaled_font_create(font.Face()->face, &size, &identity, Options());
}

}  // namespace

tFont::tFont(std::string family, int weight, double size, std::shared_ptr<tFace> face)
    : family_(std::move(family)), weight_(weight), size_(size), face_(std::move(face)) {
  // ScaledFont reads size_ and face_ through this object, so both must already be set; the
  // initializer list does that.
  cairo_scaled_font_t* scaled = ScaledFont(*this);
  cairo_font_extents_t extents{};
  cairo_scaled_font_extents(scaled, &extents);
  cairo_scaled_font_destroy(scaled);
  ascent_ = extents.ascent;
  descent_ = extents.descent;
}

const std::string& tFont::FaceName() const { return face_->name; }

tFontRef tFont::Find(const std::string& family, int weight, double size) {
  // Written as a negation so that a NaN size is refused along with zero and negative ones.
  if (family.empty() || !(size > 0)) return nullptr;
  std::string faceFamily = family;
  // The comparison is with the family as asked, not with faceFamily, so one substitution never
  // leads to another.
  for (const auto& s : kSubstitutes)
    if (SameFamily(family, s.family)) faceFamily = s.face;
  std::shared_ptr<tFace> face = FindFace(faceFamily, FcWeight(weight));
  // cairo reports a failed creation through the face's status rather than a null pointer, so the
  // status is checked before the constructor measures with it.
  if (!face || cairo_font_face_status(face->face) != CAIRO_STATUS_SUCCESS) return nullptr;
  return std::make_shared<tFont>(family, weight, size, std::move(face));
}

tFontRef tFont::FindOrFallback(const std::string& family, int weight, double size) {
  if (tFontRef font = Find(family, weight, size)) return font;
  // The fallback name goes through the substitutes too, so this looks for Liberation Mono. A size
  // that Find refuses gives null here as well.
  return Find(kFallbackFamily, weight, size);
}

tSize MeasureText(const tTextStyle& style, const std::string& text) {
  if (!style.font || text.empty()) return {};
  cairo_scaled_font_t* scaled = ScaledFont(*style.font);
  cairo_text_extents_t extents{};
  cairo_scaled_font_text_extents(scaled, text.c_str(), &extents);
  cairo_scaled_font_destroy(scaled);
  // The advance counts trailing blanks, which the ink width would miss. The height comes from the
  // font and not the glyphs: ascent 11 and descent 3 give 14 for any text.
  return {extents.x_advance, style.font->Ascent() + style.font->Descent()};
}

struct tTextCanvas::tImpl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~tImpl() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

tTextCanvas::tTextCanvas(uint32_t w, uint32_t h, std::unique_ptr<tImpl> impl)
    : width_(w), height_(h), impl_(std::move(impl)) {}
tTextCanvas::~tTextCanvas() = default;

std::unique_ptr<tTextCanvas> tTextCanvas::Create(uint32_t width, uint32_t height) {
  // The upper limit bounds the buffer: 16384 by 16384 pixels of 4 bytes take 1 GiB.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return nullptr;
  auto impl = std::make_unique<tImpl>();
  impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  impl->cr = cairo_create(impl->surface);
  // A context made on a failed surface takes over its error, so this one check covers both calls;
  // impl releases them on return.
  if (cairo_status(impl->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_set_font_options(impl->cr, Options());
  return std::unique_ptr<tTextCanvas>(new tTextCanvas(width, height, std::move(impl)));
}

void tTextCanvas::DrawText(const tTextStyle& style, const std::string& text, double x, double y) {
  if (!style.font || text.empty()) return;
  cairo_t* cr = impl_->cr;
  const tSize box = MeasureText(style, text);
  // On a canvas 20 high with y 0, ascent 11 and descent 3, bottom is 20, the background spans rows
  // 6 to 20 and the baseline lies at 17.
  const double bottom = double(height_) - y;  // cairo's y runs downward
  if (style.background.alpha > 0) {
    cairo_set_source_rgba(cr, style.background.red, style.background.green, style.background.blue,
                          style.background.alpha);
    cairo_rectangle(cr, x, bottom - box.height, box.width, box.height);
    cairo_fill(cr);
  }
  cairo_set_font_face(cr, style.font->Face()->face);
  cairo_set_font_size(cr, style.font->Size());
  cairo_set_source_rgba(cr, style.foreground.red, style.foreground.green, style.foreground.blue,
                        style.foreground.alpha);
  cairo_move_to(cr, x, bottom - style.font->Descent());
  cairo_show_text(cr, text.c_str());
}

tImageRef tTextCanvas::Image() const {
  // Pending drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(impl_->surface);
  return tImage::Copy(width_, height_, uint32_t(cairo_image_surface_get_stride(impl_->surface)),
                      tPixelFormat::kBGRAPremultiplied,
                      cairo_image_surface_get_data(impl_->surface));
}

tImageRef DrawTextImage(const tTextStyle& style, const std::string& text) {
  const tSize size = MeasureText(style, text);
  // Rounding up keeps the last fraction of the advance: 37.2 becomes 38. An empty measure gives 0
  // by 0, which Create refuses.
  auto canvas =
      tTextCanvas::Create(uint32_t(std::ceil(size.width)), uint32_t(std::ceil(size.height)));
  if (!canvas) return nullptr;
  canvas->DrawText(style, text, 0, 0);
  return canvas->Image();
}

}  // namespace ca
