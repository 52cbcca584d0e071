#pragma once

// Our stand-in for the platform's layer trees: layers with a frame in their
// superlayer's space (origin at the bottom-left, y upward), contents placed
// by a gravity, background and border colours, an affine transform about the
// layer's centre, and sublayers drawn in order above their layer. Changes are
// never animated. Every layer of the process shares one tree lock; changes
// made inside a transaction are shown together when its outermost level
// commits (see tTransaction). The compositor draws a tree into an RGBA image.

#include <stdint.h>

#include <memory>
#include <vector>

#include "platform/coreanimation/image.h"

namespace ca {

struct tRect {
  double x = 0, y = 0, width = 0, height = 0;
};

bool operator==(const tRect& a, const tRect& b);
inline bool operator!=(const tRect& a, const tRect& b) { return !(a == b); }

// Components 0..1, not premultiplied.
struct tColor {
  double red = 0, green = 0, blue = 0, alpha = 0;
};
bool operator==(const tColor& a, const tColor& b);

// x' = a x + c y + tx, y' = b x + d y + ty.
struct tAffine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  static tAffine Identity() { return {}; }
  static tAffine FlipHorizontal() { return {-1, 0, 0, 1, 0, 0}; }
  bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};
bool operator==(const tAffine& a, const tAffine& b);

enum class tGravity {
  kCenter,
  kTop,
  kBottom,
  kLeft,
  kRight,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kResize,            // stretched over the bounds (the default)
  kResizeAspect,      // as large as fits, aspect kept, centred
  kResizeAspectFill,  // covers the bounds, aspect kept, centred
};

class tLayer;
using tLayerRef = std::shared_ptr<tLayer>;

class tLayer : public std::enable_shared_from_this<tLayer> {
 public:
  static tLayerRef Create();
  ~tLayer();
  // Whether the pointer is a layer that is alive now (a view handed over
  // as a plain pointer may also be a native window's number).
  static bool IsLayer(const void* pointer);

  // A frame with a negative side is stored standardised (same area).
  void SetFrame(const tRect& frame);
  tRect Frame() const;
  // Bounds are (0, 0, width, height); setting them keeps the centre.
  void SetBounds(const tRect& bounds);
  tRect Bounds() const;

  void SetContents(tImageRef image);
  tImageRef Contents() const;
  void SetContentsGravity(tGravity gravity);
  tGravity ContentsGravity() const;
  // Image pixels per point for the gravities that keep the image's size.
  void SetContentsScale(double scale);
  double ContentsScale() const;

  void SetBackgroundColor(const tColor& color);
  tColor BackgroundColor() const;
  void SetBorderColor(const tColor& color);
  tColor BorderColor() const;
  // Drawn inside the bounds, above the contents and the sublayers.
  void SetBorderWidth(double width);
  double BorderWidth() const;
  void SetHidden(bool hidden);
  bool IsHidden() const;
  // About the centre of the bounds.
  void SetAffineTransform(const tAffine& transform);
  tAffine AffineTransform() const;

  // A layer in another superlayer is taken out of it first.
  void AddSublayer(const tLayerRef& layer);
  // index past the end appends.
  void InsertSublayer(const tLayerRef& layer, size_t index);
  void RemoveFromSuperlayer();
  std::vector<tLayerRef> Sublayers() const;
  tLayerRef Superlayer() const;

  tLayer(const tLayer&) = delete;
  tLayer& operator=(const tLayer&) = delete;

 private:
  tLayer() = default;
  void DetachLocked();
  friend struct tCompositor;
  friend void Composite(const tLayerRef& root, tRGBAImage* out);

  tRect frame_;
  tImageRef contents_;
  tGravity gravity_ = tGravity::kResize;
  double contentsScale_ = 1;
  tColor background_;
  tColor borderColor_{0, 0, 0, 1};
  double borderWidth_ = 0;
  bool hidden_ = false;
  tAffine transform_;
  std::vector<tLayerRef> sublayers_;
  std::weak_ptr<tLayer> superlayer_;
};

// Groups changes: nested levels on a thread count as one; hosts show no
// tree while any thread's transaction is open, so a committed transaction
// appears whole. Outside one every change commits at once.
class tTransaction {
 public:
  static void Begin();
  static void Commit();
  // Commits pending changes of implicit transactions (all are committed at once).
  static void Flush();
  // Kept for callers that ask; there are no animations to disable.
  static void SetDisableActions(bool disable);
  static bool DisableActions();
  // Holds the tree lock across calls (recursive): no other thread changes
  // or draws a layer meanwhile.
  static void Lock();
  static void Unlock();
};

// Begins on construction, commits on destruction.
class tScopedTransaction {
 public:
  tScopedTransaction() {
    tTransaction::Begin();
    tTransaction::SetDisableActions(true);
  }
  ~tScopedTransaction() { tTransaction::Commit(); }
  tScopedTransaction(const tScopedTransaction&) = delete;
  tScopedTransaction& operator=(const tScopedTransaction&) = delete;
};

// Counts committed changes of every layer; a host repaints when it moved.
// settled: no transaction is open on any thread.
uint64_t TreeGeneration(bool* settled);

// Draws root and its visible sublayers into an image of root's bounds
// (rounded to whole pixels), over transparent black. Root's own frame origin
// and transform are not applied.
void Composite(const tLayerRef& root, tRGBAImage* out);

}  // namespace ca
