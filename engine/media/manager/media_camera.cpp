// The camera object and the fake camera's frames.

#include "engine/media/manager/media_camera.h"

#include <algorithm>
#include <cstring>

#include "engine/media/manager/main_thread_call.h"

namespace Norvan {

// Select writes it only on success, so a failed switch leaves the earlier name; every access here
// takes g_previousLock.
std::string tCamera::m_PrevCameraName;
CCaptureInputCallback* CCaptureInputCallback::m_pLast = nullptr;

namespace {

std::mutex g_previousLock;

// The engine names its cameras "N. name".
std::string DeviceName(const char* listed) {
    // Only an all-digit number is cut: "12. Front camera" gives "Front camera", while "Cam 2. HD"
    // comes back whole.
    const char* dot = std::strstr(listed, ". ");
    if (dot && dot != listed && std::all_of(listed, dot, [](char c) { return c >= '0' && c <= '9'; })) return dot + 2;
    return listed;
}

// Every video source with its name, in the engine's order.
std::vector<std::pair<void*, std::string>> Sources() {
    std::vector<std::pair<void*, std::string>> list;
    void* source = nullptr;
    // Zeroed and offered one byte short, so a name that fills all 256 bytes still ends in a zero.
    char buffer[257] = {};
    while (HXVideoSource_GetNext(&source, buffer, sizeof buffer - 1) == HX_OK && source)
        list.emplace_back(source, DeviceName(buffer));
    return list;
}

void* FindSource(const std::string& name) {
    for (const auto& s : Sources())
        if (s.second == name) return s.first;
    return nullptr;
}

bool CaptureRunning() {
    uint8_t running = 0;
    return HXVideo_GetCaptureState(&running) == HX_OK && running;
}

}  // namespace

bool tCamera::IsHidden(const std::string& name) {
    // The first three match as prefixes, the screen-sharing name in full. The fake camera is not
    // hidden, so SelectDefault has to skip it itself.
    return name.rfind("Google Camera Adapter ", 0) == 0 || name.rfind("NORVAN VCam Adapter #", 0) == 0 ||
           name.rfind("ItlVirtualCam", 0) == 0 || name == kScreenSharingCameraName;
}

void tCamera::GetNames(std::vector<std::string>& names) {
    names.clear();
    for (const auto& s : Sources())
        if (!IsHidden(s.second)) names.push_back(s.second);
}

std::string tCamera::Current() { return sCurrent(); }

std::string tCamera::sCurrent() {
    void* current = nullptr;
    if (HXVideoSource_GetDefault(&current) != HX_OK || !current) return std::string();
    for (const auto& s : Sources())
        if (s.first == current) return s.second;
    return std::string();
}

bool tCamera::HasDefault() {
    void* source = nullptr;
    return HXVideoSource_GetDefault(&source) == HX_OK && source;
}

// While capture runs, a real camera is started before it becomes the default, so one that cannot
// start is caught before the switch. The fake camera skips that trial, and an empty name stands
// for it.
unsigned tCamera::Select(const std::string& wanted) {
    const std::string name = wanted.empty() ? std::string(GetFakeCameraName()) : wanted;
    void* source = FindSource(name);
    if (!source) return 3;
    const bool callback = IsCallbackCamera(name);
    const bool wasRunning = CaptureRunning();
    if (!callback && wasRunning) {
        HX_RESULT rc = HX_E_FAIL;
        MainThreadRun([&] { rc = HXCamera_Start(source); });
        if (rc != HX_OK) {
            // A camera that cannot start gives way to the fake one.
            void* fake = FindSource(GetFakeCameraName());
            // One main-thread call keeps the steps together. The default is read back because the
            // fake source may be missing or refused, and whatever is then the default gets
            // started.
            MainThreadRun([&] {
                HXCamera_Stop(source);
                if (fake) HXVideoSource_SetDefault(fake);
                void* current = nullptr;
                if (HXVideoSource_GetDefault(&current) == HX_OK && current) HXCamera_Start(current);
            });
            return 4;
        }
    }
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideoSource_SetDefault(source); });
    if (rc != HX_OK) return 1;
    MainThreadRun([&] {
        // count goes in as room and comes back as the number of formats; a refusal here does not
        // fail the selection.
        uint32_t formats[8] = {};
        uint32_t count = 8;
        if (HXVideo_EnumFrameFormats(formats, &count) == HX_OK && count) HXVideo_SetCaptureFrameFormat(formats[0]);
    });
    if (!callback && wasRunning && !CaptureRunning()) return 4;
    std::lock_guard<std::mutex> hold(g_previousLock);
    tCamera::m_PrevCameraName = name;
    return 0;
}

void tCamera::SelectDefault() {
    std::vector<std::string> names;
    GetNames(names);
    // A camera that is listed but cannot be selected does not end the search; the next one is
    // tried.
    for (const std::string& name : names)
        if (!IsCallbackCamera(name) && Select(name) == 0) return;
    Select(GetFakeCameraName());
}

std::string tCamera::PreviousName() {
    std::lock_guard<std::mutex> hold(g_previousLock);
    return tCamera::m_PrevCameraName;
}

void tCamera::SetPreviousName(const std::string& name) {
    std::lock_guard<std::mutex> hold(g_previousLock);
    tCamera::m_PrevCameraName = name;
}

unsigned tCamera::SetFrameSize(unsigned width, unsigned height) {
    if (!HasDefault()) return 4;
    const _HX_tSize size{width, height};
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetCaptureFrameSize(&size); });
    return rc == HX_OK ? 0 : 1;
}

// width and height are written only on success.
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

// Returns the engine's own code, not the 0 or 1 of the setters around it.
unsigned tCamera::Configure(void* window) {
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_ShowCameraConfigDlg(window); });
    return static_cast<unsigned>(rc);
}

unsigned tCamera::SetCaptureFormat(int format) {
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetCaptureFrameFormat(static_cast<uint32_t>(format)); });
    return rc == HX_OK ? 0 : 1;
}

unsigned tCamera::GetCaptureFormat(int& format) {
    uint32_t value = 0;
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_GetCaptureFrameFormat(&value); });
    if (rc != HX_OK) return 1;
    format = static_cast<int>(value);
    return 0;
}

unsigned tCamera::GetCaptureFormats(std::vector<int>& formats, unsigned capacity) {
    std::vector<uint32_t> values(capacity);
    uint32_t count = capacity;
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_EnumFrameFormats(values.data(), &count); });
    if (rc != HX_OK) return 1;
    formats.assign(values.begin(), values.begin() + std::min(count, capacity));
    return 0;
}

unsigned tCamera::UpdatePTZ(int pan, int tilt, int zoom) {
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_UpdatePTZ(pan, tilt, zoom); });
    return rc == HX_OK ? 0 : 4;
}

void* tCamera::GetScreenSharingCameraHandle() { return FindSource(kScreenSharingCameraName); }

bool tCamera::IsPTZSupported() { return HXVideo_IsPTZSupported() == HX_OK; }

// ---------------------------------------------------------------- fake camera

const std::vector<uint8_t>& ImageData::defaultImageData() {
    // Built once, on first use; each ImageData starts with its own copy.
    static const std::vector<uint8_t> picture = [] {
        const unsigned w = CCaptureInputCallback::kPictureWidth, h = CCaptureInputCallback::kPictureHeight;
        std::vector<uint8_t> p(kBytes);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                // The border is 8 pixels wide: in a middle row, x 0 to 7 and 312 to 319 get 0x90
                // and x 8 to 311 get 0x30.
                const bool edge = x < 8 || y < 8 || x >= w - 8 || y >= h - 8;
                std::memset(&p[(y * w + x) * 3], edge ? 0x90 : 0x30, 3);
            }
        return p;
    }();
    return picture;
}

void ImageData::setImage(const unsigned char* data, unsigned length) {
    // A shorter picture replaces the start and leaves the rest as it was; bytes past 230400 are
    // dropped.
    if (data && length) std::memcpy(data_.data(), data, std::min(length, kBytes));
}

CCaptureInputCallback::CCaptureInputCallback(const char* name) : name_(std::string(name).substr(0, 254)) {}

CCaptureInputCallback::~CCaptureInputCallback() { Release(); }

// The engine gets this object as its context, so it must stay in place until Release. active_ is
// set even when the engine refuses; the caller learns that from the result.
HX_RESULT CCaptureInputCallback::Init() {
    if (active_) Release();
    m_pLast = this;
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetCaptureDeviceInputCallback(name_.c_str(), &Procedure, this); });
    active_ = true;
    return rc;
}

void CCaptureInputCallback::Release() {
    {
        // Stops new frames first. lock_ is let go before the wait for the main thread, so a frame
        // request that needs it is not held up meanwhile.
        std::lock_guard<std::mutex> hold(lock_);
        active_ = false;
    }
    // A callback registered later owns the engine's slot, and releasing an older one must not
    // clear it.
    if (m_pLast == this) {
        MainThreadRun([&] { HXVideo_SetCaptureDeviceInputCallback("", nullptr, nullptr); });
        m_pLast = nullptr;
    }
    std::lock_guard<std::mutex> hold(lock_);
    frame_.clear();
    width_ = height_ = 0;
}

void CCaptureInputCallback::SetImage(const unsigned char* data, unsigned length) {
    if (!data || !length) return;
    std::lock_guard<std::mutex> hold(lock_);
    picture_.setImage(data, length);
    changed_ = true;
}

void CCaptureInputCallback::Procedure(void* context, _HX_tImage* image) {
    if (context && image) static_cast<CCaptureInputCallback*>(context)->GetNextFrame(image);
}

// Hands the engine pointers into frame_, not a copy; they last until a request for another size or
// a Release. While inactive, the image is left as it came.
void CCaptureInputCallback::GetNextFrame(_HX_tImage* image) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!active_) return;
    const unsigned w = image->size.width, h = image->size.height;
    bool changed = changed_;
    if (frame_.empty() || w != width_ || h != height_) {
        width_ = w, height_ = h;
        // Rows are padded to a multiple of 4 bytes: 321 pixels take 963 bytes and get 964.
        stride_ = (w * 3 + 3) & ~3u;
        frame_.assign((h + 1) * static_cast<size_t>(stride_), 0);
        changed = true;
    }
    if (w && h) {
        _HX_tImage frame{};
        frame.format = 3;
        frame.size = {w, h};
        frame.planes[0] = frame_.data();
        frame.pitches[0] = stride_;
        FillFrame(&frame, changed);
    }
    // Cleared under the lock held since the drawing, so a SetImage waiting on it marks the next
    // frame.
    changed_ = false;
    image->format = 3;
    image->planes[0] = frame_.data();
    image->pitches[0] = stride_;
    image->planes[1] = image->planes[2] = nullptr;
    image->pitches[1] = image->pitches[2] = 0;
}

void CCaptureInputCallback::FillFrame(_HX_tImage* frame, bool changed) {
    if (changed) Fill(picture_.get(), frame->planes[0], frame->pitches[0], frame->size.width, frame->size.height);
}

// Takes one picture pixel for each frame pixel and crops what does not fit the shape. The picture
// is stored bottom row first, so rows are read in reverse to put the top first.
void CCaptureInputCallback::Fill(const uint8_t* picture, uint8_t* frame, unsigned stride, unsigned width,
                                 unsigned height) {
    if (!width || !height) return;
    if (width == kPictureWidth && height == kPictureHeight) {
        for (unsigned i = 0; i < height; ++i)
            std::memcpy(frame + i * stride, picture + (239 - i) * kPictureWidth * 3, kPictureWidth * 3);
        return;
    }
    unsigned rows = kPictureHeight, columns = kPictureWidth, firstRow = 0, firstColumn = 0, step;
    if (width * 240 > height * 320) {
        // Wider than 4:3, so a middle band of rows is used; step counts sixteenths of a picture
        // pixel. At 640x360, rows is 180, firstRow 30 and step 8, and frame rows 0 to 359 read
        // picture rows 209 down to 30.
        rows = height * 320 / width;
        firstRow = (240 - rows) / 2;
        step = 5120 / width;
    } else if (width * 240 < height * 320) {
        // Narrower than 4:3, so a middle band of columns is used: at 240x320, columns is 180,
        // firstColumn 70 and step 12, which reads columns 70 to 249.
        columns = width * 240 / height;
        firstColumn = (320 - columns) / 2;
        step = columns * 16 / width;
    } else {
        step = 5120 / width;
    }
    // Rounding could run past the band and wrap the unsigned row. At 1280x722, rows is 180 and
    // step 4, so frame row 721 would ask for offset 180, beyond the last, 179; step drops to 3.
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
