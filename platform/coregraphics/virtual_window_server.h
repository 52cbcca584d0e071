#pragma once

// A window server that tests script: windows with colours, several
// displays, a backing scale factor, the cursor and the mouse. Its pictures
// paint each pixel in the colour of the front-most on-screen window there,
// else the desktop colour.

#include <mutex>

#include "platform/coregraphics/window_server.h"

namespace cg {

class tVirtualWindowServer : public tiWindowServer {
 public:
  struct tWindow {
    tWindowInfo info;
    uint32_t colour = 0;  // 0xRRGGBB
  };

  // Front first.
  void SetWindows(std::vector<tWindow> windows);
  void SetDisplays(std::vector<tRect> displays);
  void SetScale(double scale);
  void SetCursor(const tCursor& cursor);
  void SetMouse(tPoint location);
  void SetDesktopColour(uint32_t colour);
  // The picture fails while set.
  void FailImages(bool fail);
  // Pictures land in bands of this many rows, the bottom band first (0:
  // in one go).
  void SetBandRows(uint32_t rows);
  uint32_t Activated() const { return activated_; }

  std::vector<tWindowInfo> CopyWindowInfo(uint32_t options, uint32_t relativeTo) override;
  tImageRef CreateImage(const tRect& bounds, uint32_t options) override;
  std::vector<tRect> Displays() override;
  double BackingScaleFactor() override;
  bool CurrentCursor(tCursor* cursor) override;
  tPoint MouseLocation() override;
  bool ActivateWindow(uint32_t number) override;

  // The colour the pictures give a pixel (image pixels from the top-left).
  uint32_t ColourAt(uint32_t x, uint32_t y);

 private:
  std::mutex lock_;
  std::vector<tWindow> windows_;
  std::vector<tRect> displays_{tRect{0, 0, 1280, 800}};
  double scale_ = 1;
  tCursor cursor_;
  bool hasCursor_ = false;
  tPoint mouse_;
  uint32_t desktop_ = 0x204060;
  bool fail_ = false;
  uint32_t bandRows_ = 0;
  uint32_t activated_ = 0;
};

}  // namespace cg
