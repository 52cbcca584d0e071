#pragma once

// The screen-sharing frame source: the screen-sharing camera's pictures
// taken from a screen capturer of the shared window or the desktop.

#include <atomic>
#include <chrono>
#include <mutex>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"
#include "engine/media/manager/media_camera.h"
#include "engine/media/manager/screen_capture/screen_capturer.h"

namespace Norvan {

class CScreenSharingCallback : public CCaptureInputCallback {
public:
    CScreenSharingCallback(tiTaskManager* taskManager, PLV_SS::tiScreenCapturerNotify* notify,
                           kelvo::intrusive_ptr<tNorvanLog> log);
    ~CScreenSharingCallback() override;

    // Makes this the screen-sharing camera's frame source (once); Unregister
    // removes the camera again.
    void Register();
    void Unregister();
    // A window (null: none) and the 16:9 letterbox; the same pair again
    // keeps the running capturer.
    void SetWindow(const PLV_SS::tHWnd* window, bool letterbox);
    // The capture size, widened to 16:9 in letterbox mode; 0 x 0 without capturer.
    void GetScreenDimension(_HX_tSize& size);
    // 16:9 size and picture offsets of a picture; false for an empty one.
    static bool Letterbox(uint32_t width, uint32_t height, _HX_tSize& size, uint32_t& offsetX, uint32_t& offsetY);

protected:
    void FillFrame(_HX_tImage* frame, bool changed) override;

private:
    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> LateCapturer();

    tiTaskManager* taskManager_;
    PLV_SS::tiScreenCapturerNotify* notify_;
    kelvo::intrusive_ptr<tNorvanLog> log_;
    std::mutex lock_;
    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> capturer_;
    PLV_SS::tHWnd window_;
    bool wanted_ = false;  // a window was chosen (its capturer may be missing)
    std::chrono::steady_clock::time_point lastTry_;
    bool letterbox_ = false;
    uint32_t offsetX_ = 0, offsetY_ = 0;
    std::atomic<bool> registered_{false};
};

}  // namespace Norvan
