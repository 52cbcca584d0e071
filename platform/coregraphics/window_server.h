#pragma once

// Our stand-in for the window-server calls that window sharing makes: the
// window list with its descriptions, screen images, displays, the cursor
// and the mouse, and raising a window. Coordinates are as the callers
// expect them: window bounds and displays in points from the top-left of
// the main display, the mouse location in points from its bottom-left,
// image pixels = points x backing scale factor.

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cg {

struct tPoint {
  double x = 0, y = 0;
};

struct tRect {
  double x = 0, y = 0, width = 0, height = 0;
};

bool RectIsEmpty(const tRect& r);
bool RectIsNull(const tRect& r);
// The null rectangle (infinite origin) when the two do not meet.
tRect RectIntersection(const tRect& a, const tRect& b);
// An empty side is left out.
tRect RectUnion(const tRect& a, const tRect& b);
bool RectEqual(const tRect& a, const tRect& b);
// The rectangle that holds every display.
tRect RectInfinite();

// Window list options.
enum : uint32_t {
  kListAll = 0,
  kListOnScreenOnly = 1 << 0,
  kListOnScreenAboveWindow = 1 << 1,
  kListOnScreenBelowWindow = 1 << 2,
  kListIncludingWindow = 1 << 3,
  kListExcludeDesktopElements = 1 << 4,
};

// Window layers: ordinary application windows are on layer 0.
enum : int32_t {
  kLayerNormal = 0,
  kLayerUtility = 19,
  kLayerDock = 20,
  kLayerDesktop = -2147483623,
};

// One window's description.
struct tWindowInfo {
  uint32_t number = 0;
  int32_t layer = 0;
  bool onScreen = false;
  tRect bounds;  // points, top-left origin
  std::string name;
  std::string owner;
  int32_t pid = 0;
};

// Rows [first, first + count) of a read that have landed.
using tRowsReady = std::function<void(uint32_t first, uint32_t count)>;

// A screen picture: pixels read on demand, top row first.
class tiImage {
 public:
  virtual ~tiImage() = default;
  virtual uint32_t Width() = 0;
  virtual uint32_t Height() = 0;
  // Writes the rectangle (pixels, top-left origin, inside the image) as
  // bytes blue, green, red, pad per pixel, rows stride bytes apart.
  virtual bool ReadPixels(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* out,
                          uint32_t stride) = 0;
  // ReadPixels telling each band of rows as it lands (any order, every row
  // once on success) so the caller can work on one while the next comes.
  virtual bool ReadPixelsInBands(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* out,
                                 uint32_t stride, const tRowsReady& ready) {
    if (!ReadPixels(x, y, w, h, out, stride)) return false;
    if (ready) ready(0, h);
    return true;
  }
};
using tImageRef = std::shared_ptr<tiImage>;

// The current cursor: premultiplied 8-bit ARGB words, top row first; size
// and hot spot in points.
struct tCursor {
  uint32_t width = 0, height = 0;  // pixels
  double pointWidth = 0, pointHeight = 0;
  tPoint hotSpot;
  std::vector<uint32_t> argb;
};

// Pixel memory for bitmaps; a window server may hand out memory it can
// write pictures into directly.
class tiPixelMemory {
 public:
  virtual ~tiPixelMemory() = default;
  virtual uint8_t* Data() = 0;
};

// What a caller will ask right after a snapshot: the window it describes
// (alone and with the windows in front of it; 0 for none) and the pixels it
// reads (image pixels as for tiImage::ReadPixels of that snapshot).
struct tExpected {
  uint32_t window = 0;
  uint32_t x = 0, y = 0, width = 0, height = 0, stride = 0;
  uint8_t* out = nullptr;  // null: no read expected
};

class tiWindowServer {
 public:
  virtual ~tiWindowServer() = default;
  // Zeroed memory of the size; plain memory unless the server has better.
  virtual std::unique_ptr<tiPixelMemory> AllocatePixels(size_t bytes);
  // Windows front first; relativeTo for the above, below and including options.
  virtual std::vector<tWindowInfo> CopyWindowInfo(uint32_t options, uint32_t relativeTo) = 0;
  // A picture of the screens inside bounds (points), all windows, or null.
  virtual tImageRef CreateImage(const tRect& bounds, uint32_t options) = 0;
  // CreateImage, the expected requests sent along with the snapshot's own;
  // calls that match take their answers while the snapshot lives, the
  // others are asked as usual.
  virtual tImageRef CreateImageExpecting(const tRect& bounds, uint32_t options,
                                         const tExpected& next) {
    (void)next;
    return CreateImage(bounds, options);
  }
  // The window's own picture, whatever lies over it (the X server's
  // Composite extension), or null where the server cannot give it.
  virtual tImageRef CreateWindowImage(uint32_t number) {
    (void)number;
    return nullptr;
  }
  // Display bounds (points, top-left origin), the main display first.
  virtual std::vector<tRect> Displays() = 0;
  virtual double BackingScaleFactor() = 0;
  virtual bool CurrentCursor(tCursor* cursor) = 0;
  // Points from the bottom-left of the main display.
  virtual tPoint MouseLocation() = 0;
  // Asks the window manager to raise and focus the window.
  virtual bool ActivateWindow(uint32_t number) = 0;
};

// The process's window server: the one set, else the X server of $DISPLAY
// (made on first use; null without a display).
std::shared_ptr<tiWindowServer> WindowServer();
// Tests put a virtual one in place; null goes back to the X server.
void SetWindowServer(std::shared_ptr<tiWindowServer> server);

// An X window server on the display named (null: $DISPLAY); null when it
// cannot be reached.
std::shared_ptr<tiWindowServer> CreateXWindowServer(const char* display);

// The displays that bounds touches, at most max.
std::vector<uint32_t> GetDisplaysWithRect(tiWindowServer& server, const tRect& bounds,
                                          uint32_t max);

}  // namespace cg
