#pragma once

// A host shows a layer tree somewhere: the host layer is the root, its
// bounds follow the place it is shown in, and a repaint composites the tree
// and shows the picture. Hosts show only settled trees (no transaction open).

#include <stdint.h>

#include <memory>
#include <mutex>

#include "platform/coreanimation/layer.h"

namespace ca {

class tiLayerHost {
 public:
  virtual ~tiLayerHost() = default;
  virtual tLayerRef Layer() = 0;
  // Composites the tree and shows it now; false when it could not be shown.
  virtual bool Repaint() = 0;
  // Repaint when the tree changed since the last one and is settled;
  // whether it repainted.
  virtual bool RepaintIfChanged() = 0;
  // The picture the last repaint showed.
  virtual tRGBAImage Picture() = 0;
  virtual uint64_t Repaints() = 0;
};

// The repaint logic shared by the hosts; Show puts a picture in place.
class tLayerHostBase : public tiLayerHost {
 public:
  explicit tLayerHostBase(tLayerRef layer) : layer_(std::move(layer)) {}
  tLayerRef Layer() override { return layer_; }
  bool Repaint() override;
  bool RepaintIfChanged() override;
  tRGBAImage Picture() override;
  uint64_t Repaints() override;

 protected:
  virtual bool Show(const tRGBAImage& picture) = 0;
  // Makes the next RepaintIfChanged repaint (the place lost its picture).
  void Invalidate();

 private:
  bool ShowLocked();
  tLayerRef layer_;
  std::mutex lock_;
  bool valid_ = false;
  uint64_t painted_ = 0;
  uint64_t repaints_ = 0;
  tRGBAImage picture_;
};

// A host in memory, as large as asked: for tests and for machines without a
// display. Show can be made to fail.
class tVirtualLayerHost : public tLayerHostBase {
 public:
  tVirtualLayerHost(uint32_t width, uint32_t height);
  // The place resized: the layer's bounds follow.
  void Resize(uint32_t width, uint32_t height);
  void SetFailing(bool failing) { failing_ = failing; }

 protected:
  bool Show(const tRGBAImage& picture) override;

 private:
  bool failing_ = false;
};

enum class tRepaintMode {
  kOnMainThread,  // every 16 ms on the main-loop timer's thread, when changed
  kOnRequest,     // only through Repaint and RepaintIfChanged
};

// Binds layer to an X window of the display (null: $DISPLAY): the layer's
// frame becomes the window's size and follows it; pictures are put into the
// window (TrueColor, 32 bits a pixel). Null when the display or the window
// cannot be used.
std::unique_ptr<tiLayerHost> BindXWindow(tLayerRef layer, const char* display, uint32_t window,
                                         tRepaintMode mode);

}  // namespace ca
