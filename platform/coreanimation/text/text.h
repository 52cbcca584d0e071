#pragma once

// Text for the layers: fonts by family, weight and size (faces found through
// fontconfig; "Arial", "Times-Roman" and "Courier New" drawn with the
// Liberation Sans, Serif and Mono faces), text measured, and text drawn with
// cairo into premultiplied images that layers take as contents.

#include <stdint.h>

#include <memory>
#include <string>

#include "platform/coreanimation/image.h"
#include "platform/coreanimation/layer.h"

namespace ca {

struct tSize {
  double width = 0, height = 0;
};

// Weights on the font manager's scale 0 to 15: 5 regular, 9 bold.
class tFont {
 public:
  struct tFace;
  // The family's font, upright, of the weight and size (points); null when
  // no face of that family is installed.
  static std::shared_ptr<const tFont> Find(const std::string& family, int weight, double size);
  // Find, else "Courier New" of the same weight and size (null only when
  // that is missing too).
  static std::shared_ptr<const tFont> FindOrFallback(const std::string& family, int weight,
                                                     double size);

  const std::string& Family() const { return family_; }  // as asked
  const std::string& FaceName() const;                   // the face drawn
  int Weight() const { return weight_; }
  double Size() const { return size_; }
  // Distances above and below the baseline, and the line's height.
  double Ascent() const { return ascent_; }
  double Descent() const { return descent_; }

  tFont(std::string family, int weight, double size, std::shared_ptr<tFace> face);
  std::shared_ptr<tFace> Face() const { return face_; }

 private:
  std::string family_;
  int weight_;
  double size_;
  std::shared_ptr<tFace> face_;
  double ascent_ = 0, descent_ = 0;
};

using tFontRef = std::shared_ptr<const tFont>;

struct tTextStyle {
  tFontRef font;
  tColor foreground{0, 0, 0, 1};
  tColor background{0, 0, 0, 0};  // filled under the text's box
};

// The text's box (UTF-8): advance width by ascent plus descent. Zero
// without a font or text.
tSize MeasureText(const tTextStyle& style, const std::string& text);

// Pixels that text is drawn into, with the origin at the bottom-left.
class tTextCanvas {
 public:
  // Null when a side is 0 or too large.
  static std::unique_ptr<tTextCanvas> Create(uint32_t width, uint32_t height);
  ~tTextCanvas();
  // The text with its box's bottom-left corner at (x, y).
  void DrawText(const tTextStyle& style, const std::string& text, double x, double y);
  // The pixels so far, as an image of their own.
  tImageRef Image() const;
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

 private:
  struct tImpl;
  tTextCanvas(uint32_t w, uint32_t h, std::unique_ptr<tImpl> impl);
  uint32_t width_, height_;
  std::unique_ptr<tImpl> impl_;
};

// An image of the text's measured size (whole pixels, rounded up) with the
// text drawn at (0, 0); null when it measures empty.
tImageRef DrawTextImage(const tTextStyle& style, const std::string& text);

}  // namespace ca
