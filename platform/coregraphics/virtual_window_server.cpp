// The scripted window server of the tests.

#include "platform/coregraphics/virtual_window_server.h"

#include <cmath>

namespace cg {

namespace {
// Keeps no pixels: only the size and the band height are fixed when the picture is made. Each read
// asks the server for the colours of that moment, so a later SetWindows shows in an older picture.
// The server is not owned and must outlive the image.
class tVirtualImage : public tiImage {
 public:
  tVirtualImage(tVirtualWindowServer* server, uint32_t w, uint32_t h, uint32_t bandRows)
      : server_(server), w_(w), h_(h), bandRows_(bandRows) {}
  uint32_t Width() override { return w_; }
  uint32_t Height() override { return h_; }
  bool ReadPixels(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* out,
                  uint32_t stride) override {
    if (!w || !h || x + w > w_ || y + h > h_) return false;
    for (uint32_t j = 0; j < h; ++j)
      for (uint32_t i = 0; i < w; ++i) {
        // ColourAt takes the server's lock for each pixel, and std::mutex is not recursive, so a
        // read must not run on a thread that already holds that lock.
        uint32_t c = server_->ColourAt(x + i, y + j);
        uint8_t* p = out + size_t(j) * stride + size_t(i) * 4;
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c >> 16);
        p[3] = 0;
      }
    return true;
  }
  bool ReadPixelsInBands(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* out,
                         uint32_t stride, const tRowsReady& ready) override {
    if (!bandRows_ || !w || !h || x + w > w_ || y + h > h_)
      return tiImage::ReadPixelsInBands(x, y, w, h, out, stride, ready);
    // With h = 10 and bands of 4 rows this reads rows 6-9, then 2-5, then 0-1: the topmost band
    // takes what is left. Each band is in out before ready hears of it.
    for (uint32_t end = h; end > 0;) {
      const uint32_t first = end > bandRows_ ? end - bandRows_ : 0;
      ReadPixels(x, y + first, w, end - first, out + size_t(first) * stride, stride);
      if (ready) ready(first, end - first);
      end = first;
    }
    return true;
  }

 private:
  tVirtualWindowServer* server_;
  uint32_t w_, h_, bandRows_;
};
}  // namespace

void tVirtualWindowServer::SetWindows(std::vector<tWindow> windows) {
  std::lock_guard<std::mutex> hold(lock_);
  windows_ = std::move(windows);
}
void tVirtualWindowServer::SetDisplays(std::vector<tRect> displays) {
  std::lock_guard<std::mutex> hold(lock_);
  displays_ = std::move(displays);
}
void tVirtualWindowServer::SetScale(double scale) {
  std::lock_guard<std::mutex> hold(lock_);
  scale_ = scale;
}
void tVirtualWindowServer::SetCursor(const tCursor& cursor) {
  std::lock_guard<std::mutex> hold(lock_);
  cursor_ = cursor;
  hasCursor_ = true;
}
void tVirtualWindowServer::SetMouse(tPoint location) {
  std::lock_guard<std::mutex> hold(lock_);
  mouse_ = location;
}
void tVirtualWindowServer::SetDesktopColour(uint32_t colour) {
  std::lock_guard<std::mutex> hold(lock_);
  desktop_ = colour;
}
void tVirtualWindowServer::FailImages(bool fail) {
  std::lock_guard<std::mutex> hold(lock_);
  fail_ = fail;
}
void tVirtualWindowServer::SetBandRows(uint32_t rows) {
  std::lock_guard<std::mutex> hold(lock_);
  bandRows_ = rows;
}

std::vector<tWindowInfo> tVirtualWindowServer::CopyWindowInfo(uint32_t options,
                                                              uint32_t relativeTo) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<tWindowInfo> out;
  // Windows are stored front first, so those met before relativeTo are above it and those after it
  // are below: among 5, 7 and 9 with relativeTo 7, the above list gives 5 and the below list 9.
  bool seen = false;
  const bool onScreenOnly =
      options & (kListOnScreenOnly | kListOnScreenAboveWindow | kListOnScreenBelowWindow);
  for (const tWindow& w : windows_) {
    const bool self = w.info.number == relativeTo;
    if (self) seen = true;
    // This option overrides the others: only the window itself is returned, even when it is off
    // screen.
    if (options & kListIncludingWindow) {
      if (self) out.push_back(w.info);
      continue;
    }
    if ((options & kListOnScreenAboveWindow) && (seen || self)) continue;
    if ((options & kListOnScreenBelowWindow) && (!seen || self)) continue;
    if (onScreenOnly && !w.info.onScreen) continue;
    if ((options & kListExcludeDesktopElements) && w.info.layer == kLayerDesktop) continue;
    out.push_back(w.info);
  }
  // Without a match every window was taken for one above, so the list is dropped. The below list
  // is empty by itself in that case, as seen stays false.
  if ((options & kListOnScreenAboveWindow) && !seen) out.clear();
  return out;
}

tImageRef tVirtualWindowServer::CreateImage(const tRect&, uint32_t) {
  std::lock_guard<std::mutex> hold(lock_);
  if (fail_) return nullptr;
  tRect all;
  for (const tRect& d : displays_) all = RectUnion(all, d);
  if (RectIsEmpty(all)) return nullptr;
  // The size is in pixels, rounded to the nearest: displays spanning 1280 x 800 at scale 2 give
  // 2560 x 1600.
  return std::make_shared<tVirtualImage>(this, uint32_t(all.width * scale_ + 0.5),
                                         uint32_t(all.height * scale_ + 0.5), bandRows_);
}

uint32_t tVirtualWindowServer::ColourAt(uint32_t x, uint32_t y) {
  std::lock_guard<std::mutex> hold(lock_);
  // The pixel's centre in the units of the window bounds: at scale 2, pixel 3 lies at 1.75. The
  // far edges are exclusive, so of two windows side by side only one claims it.
  const double px = (x + 0.5) / scale_, py = (y + 0.5) / scale_;
  for (const tWindow& w : windows_) {
    const tRect& b = w.info.bounds;
    if (w.info.onScreen && px >= b.x && px < b.x + b.width && py >= b.y && py < b.y + b.height)
      return w.colour;
  }
  return desktop_;
}

std::vector<tRect> tVirtualWindowServer::Displays() {
  std::lock_guard<std::mutex> hold(lock_);
  return displays_;
}
double tVirtualWindowServer::BackingScaleFactor() {
  std::lock_guard<std::mutex> hold(lock_);
  return scale_;
}
bool tVirtualWindowServer::CurrentCursor(tCursor* cursor) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!hasCursor_) return false;
  *cursor = cursor_;
  return true;
}
tPoint tVirtualWindowServer::MouseLocation() {
  std::lock_guard<std::mutex> hold(lock_);
  return mouse_;
}
bool tVirtualWindowServer::ActivateWindow(uint32_t number) {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < windows_.size(); ++i)
    if (windows_[i].info.number == number) {
      // Copied first because erase shifts the elements. Moving the window to the front changes
      // both the order CopyWindowInfo reports and the colours ColourAt finds.
      tWindow w = windows_[i];
      windows_.erase(windows_.begin() + i);
      windows_.insert(windows_.begin(), w);
      activated_ = number;
      return true;
    }
  return false;
}

}  // namespace cg
