#pragma once

// Views of our own for OpenGL drawing: a view is an X11 window id; a GL view
// is a child window of it with a GLX context of its own that follows the
// parent's size. Views are made, drawn and removed on the main thread (the
// main-loop timer's thread); setNeedsDisplay may be called from any thread.
// A virtual back-end stands in where there is no display (tests).

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace ak {

struct tSize {
  uint32_t width, height;
  bool operator==(const tSize& o) const { return width == o.width && height == o.height; }
  bool operator!=(const tSize& o) const { return !(*this == o); }
};

class tGLView {
 public:
  virtual ~tGLView();

  // drawRect: run by the display cycle on the main thread while the view
  // needs display (cleared before the call).
  void SetDrawRect(std::function<void()> draw);
  void setNeedsDisplay() { needsDisplay_.store(true); }
  bool NeedsDisplay() const { return needsDisplay_.load(); }

  // Main thread only.
  virtual bool MakeCurrent() = 0;
  virtual void clearCurrentContext() = 0;
  virtual void flushBuffer() = 0;
  virtual tSize Bounds() = 0;
  virtual bool inLiveResize() { return false; }
  // resizeView: the parent takes the size; the view follows it.
  virtual void ResizeSuperview(tSize size) = 0;
  // The view leaves its parent for good; it draws no more.
  virtual void RemoveFromSuperview() = 0;
  virtual bool HasExtension(const char* name) = 0;
  // One display cycle: events, then drawRect: when needed.
  void Display();

 protected:
  tGLView();
  // Events of the place (geometry, exposure).
  virtual void Poll() {}

 private:
  std::atomic<bool> needsDisplay_{true};
  std::function<void()> draw_;
};

// Makes views; one maker serves the process.
class tiGLViewMaker {
 public:
  virtual ~tiGLViewMaker() = default;
  // Whether views can be made at all (a display with a GLX visual).
  virtual bool Available() = 0;
  // A view over the whole parent, or null. Main thread only.
  virtual std::unique_ptr<tGLView> Create(uintptr_t parent) = 0;
};

// The maker in force: the one set, else the X11 maker on $DISPLAY.
tiGLViewMaker* GLViewMaker();
// Sets a maker (null: back to X11); answers the previous one.
tiGLViewMaker* SetGLViewMaker(tiGLViewMaker* maker);
// The X11 maker on a display (null: $DISPLAY).
std::unique_ptr<tiGLViewMaker> CreateXGLViewMaker(const char* display);

// Parents are sizes by id; views draw nothing and count their calls.
class tVirtualGLViewMaker : public tiGLViewMaker {
 public:
  tVirtualGLViewMaker();
  ~tVirtualGLViewMaker() override;
  bool Available() override { return true; }
  std::unique_ptr<tGLView> Create(uintptr_t parent) override;
  void SetParentSize(uintptr_t parent, tSize size);
  tSize ParentSize(uintptr_t parent);
  int Views();
  int Flushes();
  int Removed();

  struct tState;
  std::shared_ptr<tState> state_;
};

// Runs work on the main thread, in order with the display cycles.
void PerformOnMainThread(std::function<void()> work, bool wait);
bool IsMainThread();
// Views the display cycle draws (added by the makers).
void AddToDisplayCycle(tGLView* view);
void RemoveFromDisplayCycle(tGLView* view);

}  // namespace ak
