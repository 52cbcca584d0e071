// The camera object and the fake camera's frames.

#include "engine/media/manager/media_camera.h"

#include <algorithm>
#include <cstring>

#include "engine/media/manager/main_thread_call.h"

namespace Norvan {

namespace {

std::mutex g_previousLock;
std::string g_previousName;

tCaptureInputCallback* g_lastCallback = nullptr;

// The engine lists capture devices as "N. name".
std::string DeviceName(const char* listed) {
    const char* dot = std::strstr(listed, ". ");
    if (dot && dot != listed && std::all_of(listed, dot, [](char c) { return c >= '0' && c <= '9'; })) return dot + 2;
    return listed;
}

// The engine's listed name of a camera, empty when it has none such.
std::string ListedName(const std::string& name) {
    uint32_t count = 0;
    if (HXVideo_GetDeviceCount(&count) != HX_OK) return std::string();
    for (uint32_t i = 0; i < count; ++i) {
        char buffer[257] = {};
        uint32_t length = 0;
        if (HXVideo_EnumCaptureDevices(i, buffer, sizeof buffer - 1, &length) != HX_OK) continue;
        if (DeviceName(buffer) == name) return buffer;
    }
    return std::string();
}

}  // namespace

bool tCamera::IsHidden(const std::string& name) {
    return name.rfind("Google Camera Adapter ", 0) == 0 || name.rfind("NORVAN VCam Adapter #", 0) == 0 ||
           name.rfind("ItlVirtualCam", 0) == 0 || name == kScreenSharingCameraName;
}

void tCamera::GetNames(std::vector<std::string>& names) {
    names.clear();
    uint32_t count = 0;
    if (HXVideo_GetDeviceCount(&count) != HX_OK) return;
    for (uint32_t i = 0; i < count; ++i) {
        char buffer[257] = {};
        uint32_t length = 0;
        if (HXVideo_EnumCaptureDevices(i, buffer, sizeof buffer - 1, &length) != HX_OK) continue;
        std::string name = DeviceName(buffer);
        if (!IsHidden(name)) names.push_back(name);
    }
}

std::string tCamera::Current() {
    char buffer[257] = {};
    uint32_t length = 0;
    if (HXVideo_GetCaptureDevice(buffer, sizeof buffer - 1, &length) != HX_OK) return std::string();
    return DeviceName(buffer);
}

bool tCamera::HasDefault() {
    void* source = nullptr;
    return HXVideoSource_GetDefault(&source) == HX_OK && source;
}

unsigned tCamera::Select(const std::string& wanted) {
    const std::string name = wanted.empty() ? std::string(kFakeCameraName) : wanted;
    const std::string listed = ListedName(name);
    if (listed.empty()) return 3;
    uint8_t running = 0;
    const bool wasRunning = HXVideo_GetCaptureState(&running) == HX_OK && running;
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetCaptureDevice(listed.c_str()); });
    if (rc != HX_OK) {
        if (IsCallbackCamera(name) || !wasRunning) return 1;
        // A camera that cannot start gives way to the fake one.
        const std::string fake = ListedName(kFakeCameraName);
        if (!fake.empty()) MainThreadRun([&] { HXVideo_SetCaptureDevice(fake.c_str()); });
        return 4;
    }
    std::lock_guard<std::mutex> hold(g_previousLock);
    g_previousName = name;
    return 0;
}

void tCamera::SelectDefault() {
    std::vector<std::string> names;
    GetNames(names);
    for (const std::string& name : names)
        if (!IsCallbackCamera(name) && Select(name) == 0) return;
    Select(kFakeCameraName);
}

std::string tCamera::PreviousName() {
    std::lock_guard<std::mutex> hold(g_previousLock);
    return g_previousName;
}

unsigned tCamera::SetFrameSize(unsigned width, unsigned height) {
    if (!HasDefault()) return 4;
    const _HX_tSize size{width, height};
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetCaptureFrameSize(&size); });
    return rc == HX_OK ? 0 : 1;
}

unsigned tCamera::GetFrameSize(unsigned& width, unsigned& height) {
    if (!HasDefault()) return 4;
    _HX_tSize size{};
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_GetCaptureFrameSize(&size); });
    if (rc != HX_OK) return 1;
    width = size.width, height = size.height;
    return 0;
}

unsigned tCamera::SetFrameRate(float rate) {
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetCaptureFrameRate(rate); });
    return rc == HX_OK ? 0 : 1;
}

unsigned tCamera::GetFrameRate(float& rate) {
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_GetCaptureFrameRate(&rate); });
    return rc == HX_OK ? 0 : 1;
}

// ---------------------------------------------------------------- fake camera

tCaptureInputCallback::tCaptureInputCallback(const char* name)
    : name_(std::string(name).substr(0, 254)), picture_(kPictureBytes) {
    // The camera-off picture: dark grey with a lighter frame.
    for (unsigned y = 0; y < kPictureHeight; ++y)
        for (unsigned x = 0; x < kPictureWidth; ++x) {
            const bool edge = x < 8 || y < 8 || x >= kPictureWidth - 8 || y >= kPictureHeight - 8;
            std::memset(&picture_[(y * kPictureWidth + x) * 3], edge ? 0x90 : 0x30, 3);
        }
}

tCaptureInputCallback::~tCaptureInputCallback() { Release(); }

HX_RESULT tCaptureInputCallback::Init() {
    if (active_) Release();
    g_lastCallback = this;
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetCaptureDeviceInputCallback(name_.c_str(), &Procedure, this); });
    active_ = true;
    return rc;
}

void tCaptureInputCallback::Release() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        active_ = false;
    }
    if (g_lastCallback == this) {
        MainThreadRun([&] { HXVideo_SetCaptureDeviceInputCallback("", nullptr, nullptr); });
        g_lastCallback = nullptr;
    }
    std::lock_guard<std::mutex> hold(lock_);
    frame_.clear();
    width_ = height_ = 0;
}

void tCaptureInputCallback::SetImage(const unsigned char* data, unsigned length) {
    if (!data || !length) return;
    std::lock_guard<std::mutex> hold(lock_);
    std::memcpy(picture_.data(), data, std::min(length, kPictureBytes));
    changed_ = true;
}

void tCaptureInputCallback::Procedure(void* context, _HX_tImage* image) {
    if (context && image) static_cast<tCaptureInputCallback*>(context)->OnFrame(image);
}

void tCaptureInputCallback::OnFrame(_HX_tImage* image) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!active_) return;
    const unsigned w = image->size.width, h = image->size.height;
    bool changed = changed_;
    if (frame_.empty() || w != width_ || h != height_) {
        width_ = w, height_ = h;
        stride_ = (w * 3 + 3) & ~3u;
        frame_.assign((h + 1) * static_cast<size_t>(stride_), 0);
        changed = true;
    }
    if (changed && w && h) Fill(picture_.data(), frame_.data(), stride_, w, h);
    changed_ = false;
    image->format = 3;
    image->planes[0] = frame_.data();
    image->pitches[0] = stride_;
    image->planes[1] = image->planes[2] = nullptr;
    image->pitches[1] = image->pitches[2] = 0;
}

void tCaptureInputCallback::Fill(const uint8_t* picture, uint8_t* frame, unsigned stride, unsigned width,
                                 unsigned height) {
    if (!width || !height) return;
    if (width == kPictureWidth && height == kPictureHeight) {
        for (unsigned i = 0; i < height; ++i)
            std::memcpy(frame + i * stride, picture + (239 - i) * kPictureWidth * 3, kPictureWidth * 3);
        return;
    }
    unsigned rows = kPictureHeight, columns = kPictureWidth, firstRow = 0, firstColumn = 0, step;
    if (width * 240 > height * 320) {
        rows = height * 320 / width;
        firstRow = (240 - rows) / 2;
        step = 5120 / width;
    } else if (width * 240 < height * 320) {
        columns = width * 240 / height;
        firstColumn = (320 - columns) / 2;
        step = columns * 16 / width;
    } else {
        step = 5120 / width;
    }
    if (step * height > rows * 16) step = rows * 16 / height;
    for (unsigned i = 0; i < height; ++i) {
        const unsigned row = firstRow + (rows - 1 - (i * step) / 16);
        const uint8_t* src = picture + row * kPictureWidth * 3;
        uint8_t* dst = frame + i * stride;
        for (unsigned j = 0; j < width; ++j) {
            const unsigned column = std::min(firstColumn + (j * step) / 16, kPictureWidth - 1);
            std::memcpy(dst + j * 3, src + column * 3, 3);
        }
    }
}

}  // namespace Norvan
