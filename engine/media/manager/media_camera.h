#pragma once

// The camera object over the engine's video sources, and the capture-input
// callback that feeds the fake camera with the camera-off picture.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/manager/media_devices.h"

namespace Norvan {

class tCamera : public tDevice {
public:
    // The camera fed by the capture-input callback.
    static const char* GetFakeCameraName() { return "NORVAN Tandemo Video Test"; }
    static constexpr const char* kScreenSharingCameraName = "NORVAN Screen Sharing";

    // Every camera but the hidden ones and the screen-sharing camera.
    void GetNames(std::vector<std::string>& names) override;
    // The default source's name, empty when none.
    std::string Current() override;
    static std::string sCurrent();
    // 0; 1 when the engine refuses; 3 for a name not listed; 4 when the
    // camera cannot start while capture runs (the fake camera then runs).
    unsigned Select(const std::string& name) override;
    // The first camera listed that is not the fake one, else the fake camera.
    void SelectDefault();
    static bool IsCallbackCamera(const std::string& name) { return name == GetFakeCameraName(); }
    static bool IsHidden(const std::string& name);
    // Of the default source, on the main thread: 0, 1 on an engine error, 4
    // without a default source.
    unsigned SetFrameSize(unsigned width, unsigned height);
    unsigned GetFrameSize(unsigned& width, unsigned& height);
    unsigned SetFrameRate(float rate);
    unsigned GetFrameRate(float& rate);
    static std::string PreviousName();
    static void SetPreviousName(const std::string& name);
    // The current camera's settings dialog over the window: the engine's code.
    unsigned Configure(void* window);
    // Capture pixel formats: 0, or 1 when the engine refuses.
    unsigned SetCaptureFormat(int format);
    unsigned GetCaptureFormat(int& format);
    unsigned GetCaptureFormats(std::vector<int>& formats, unsigned capacity);
    // Pan, tilt and zoom of the current camera: 0, or 4 when it takes none.
    unsigned UpdatePTZ(int pan, int tilt, int zoom);
    static bool IsPTZSupported();
    // The video source named as the screen-sharing camera, or null.
    static void* GetScreenSharingCameraHandle();

private:
    static bool HasDefault();
    // Set by every camera selection; guarded by a lock of its own.
    static std::string m_PrevCameraName;
};

// The pushed-frame camera's picture: 320x240, 3 bytes a pixel, bottom row
// first; a copy of defaultImageData until the application replaces it.
class ImageData {
public:
    static constexpr unsigned kBytes = 320 * 240 * 3;
    ImageData() : data_(defaultImageData()) {}
    const uint8_t* get() const { return data_.data(); }
    // Copies min(length, kBytes) bytes over its start; null or 0 does nothing.
    void setImage(const unsigned char* data, unsigned length);
    // The camera-off picture: dark grey with a lighter frame.
    static const std::vector<uint8_t>& defaultImageData();

private:
    std::vector<uint8_t> data_;
};

// Draws frames of any size the engine asks for from its ImageData, which
// the application may replace.
class CCaptureInputCallback {
public:
    static constexpr unsigned kPictureWidth = 320, kPictureHeight = 240;
    static constexpr unsigned kPictureBytes = ImageData::kBytes;

    explicit CCaptureInputCallback(const char* name);
    virtual ~CCaptureInputCallback();
    // Registers the callback with the engine under its name.
    HX_RESULT Init();
    void Release();
    // Copies up to kPictureBytes bytes over the picture; null or 0 is ignored.
    void SetImage(const unsigned char* data, unsigned length);
    // Draws the picture into an RGB frame of the size given.
    static void Fill(const uint8_t* picture, uint8_t* frame, unsigned stride, unsigned width, unsigned height);

protected:
    // Draws into the kept frame (3-byte pixels, zeroed when made); changed:
    // new frame or new picture. The default draws the picture.
    virtual void FillFrame(_HX_tImage* frame, bool changed);

private:
    static void Procedure(void* context, _HX_tImage* image);
    void GetNextFrame(_HX_tImage* image);

    // The callback registered last.
    static CCaptureInputCallback* m_pLast;

    std::string name_;
    bool active_ = false;
    std::mutex lock_;
    ImageData picture_;
    std::vector<uint8_t> frame_;
    unsigned width_ = 0, height_ = 0, stride_ = 0;
    bool changed_ = true;
};

}  // namespace Norvan
