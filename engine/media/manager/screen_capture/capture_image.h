#pragma once

#include <vector>

// The capturer over the window-server layer: each frame takes a snapshot
// and crops the shared window's rectangle; a shared window is read from its
// own contents where the server keeps them, else from the screen with the
// windows in front blanked; then the cursor is drawn.

#include <memory>

#include "engine/base/system/system_layer.h"
#include "engine/media/manager/screen_capture/screen_capturer.h"
#include "platform/coregraphics/bitmap.h"
#include "platform/coregraphics/window_server.h"

namespace PLV_SS {

// One snapshot of the screens (without desktop elements unless the desktop
// is shared).
class tScreenCapturer {
public:
    // expected: what the caller will ask of this snapshot (may be null).
    tScreenCapturer(bool desktop, Norvan::tNorvanLog* log, const cg::tExpected* expected = nullptr);
    bool Empty() const { return !image_; }
    cg::tiImage* Image() const { return image_.get(); }
    // (0, 0, width, height) of the picture.
    cg::tRect Bounds() const;
    cg::tiWindowServer* Server() const { return server_.get(); }

private:
    std::shared_ptr<cg::tiWindowServer> server_;
    cg::tImageRef image_;
};

// The shared rectangle in snapshot pixels: the whole picture for the
// desktop; for a window its bounds on the displays it touches, scaled; the
// zero rectangle for a window that is missing, hidden or not ordinary.
// windowBounds, when given, gets the window's whole bounds, scaled.
cg::tRect DoCalculateSharedWindowRect(cg::tiWindowServer& server, uint32_t window, bool desktop,
                                      const cg::tRect& snapshot, double scale,
                                      cg::tRect* windowBounds = nullptr);
// A rectangle side in whole pixels.
uint32_t WholePixels(double side);

class CCaptureImage : public tiScreenCapturer {
public:
    CCaptureImage(Norvan::tiTaskManager* taskManager, kelvo::intrusive_ptr<Norvan::tNorvanLog> log);

    void destroy() override;
    bool Start(tHWnd window, tiScreenCapturerNotify* notify) override;
    void Capture(_HX_tImage* image) override;
    void GetSize(_HX_tSize* size) override;
    ~CCaptureImage() override;
    void AddRef() override;
    void Release() override;

    // Runs a posted notification (the size or close task).
    void Notify(bool close, uint32_t width, uint32_t height);

private:
    void PostTask(bool close, uint32_t width, uint32_t height);
    // The parts of the output image under windows in front, clipped to it.
    struct tBlank {
        int64_t left, top, right, bottom;
    };
    void FindWindowsInFront(cg::tiWindowServer& server, const cg::tRect& shared, double scale, const _HX_tImage& image);
    // Rows of the bitmap to the image, leaving out what gets blanked.
    void PackRows(const _HX_tImage& image, uint32_t first, uint32_t count, uint32_t columns);

    Norvan::tiTaskManager* taskManager_;
    kelvo::intrusive_ptr<Norvan::tNorvanLog> log_;
    tiScreenCapturerNotify* notify_ = nullptr;
    tHWnd window_;
    uint32_t width_ = 0, height_ = 0;
    std::unique_ptr<cg::tBitmap> bitmap_;
    // The last frame's window lookups and read, asked again with the next snapshot.
    cg::tExpected expected_;
    // This frame's blanks, and the spans of one row left out (kept between frames).
    std::vector<tBlank> blanks_;
    std::vector<std::pair<int64_t, int64_t>> skipped_;
    bool started_ = false;
    bool forceStatistics_ = false;
    CriticalSection_Handle section_;
    kelvo::mutex refLock_;
    int refs_ = 0;
};

}  // namespace PLV_SS
