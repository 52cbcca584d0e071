// The screen-sharing frame source and the media manager's sharing options:
// "vcam.screensharing" per sharing-video stream, the 16:9 fixed-size flag,
// and the capturer's size and close notifications.

#include "engine/media/manager/media_engine_sharing.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "engine/media/manager/main_thread_call.h"
#include "engine/media/manager/media_engine.h"

namespace Norvan {

namespace {

// Short form of a channel handle for log lines. On a 64-bit platform the upper half is cut off
// (0x100000005 becomes 5), so it must not be used to find a channel.
unsigned channel_id(void* handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }

// "0x" and hexadecimal digits, as "0x%p" reads them.
bool ParseWindowText(const char* text, void*& window) {
    // The prefix is checked first, so null and text such as "start" are refused without being
    // scanned. window is written only when the whole text was accepted.
    if (!text || std::strncmp(text, "0x", 2) != 0) return false;
    void* value = nullptr;
    int used = 0;
    // %n stores how many characters were read and is not counted in the result of sscanf, hence
    // the comparison with 1. The terminator must follow directly: "0x1a2b" passes with used = 6,
    // while "0x1a2b;" fails because text[6] is a semicolon.
    if (std::sscanf(text, "0x%p%n", &value, &used) != 1 || text[used] != 0) return false;
    window = value;
    return true;
}

// The lambda writes to a local variable by reference, so this relies on MainThreadRun returning
// after the call has run. The same holds for the other MainThreadRun calls here that fetch a
// result.
HX_RESULT SetVideoMute(void* handle, bool mute) {
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetMute(handle, mute ? 1 : 0); });
    return rc;
}

// A capturer made late announces the window's size, as its own size
// changes are announced (on the task manager, never the capture thread).
class tLateSizeTask : public tiTask {
public:
    // The owner is the frame source that queues the task. GetOwner returns it, which lets the
    // destructor of CScreenSharingCallback drop tasks that have not run yet.
    tLateSizeTask(void* owner, PLV_SS::tiScreenCapturerNotify* notify, PLV_SS::tHWnd window, _HX_tSize size)
        : tiTask("tSizeTask"), owner_(owner), notify_(notify), window_(window), size_(size) {}
    void OnTask() override { notify_->OnSize(window_, size_.width, size_.height); }
    void* GetOwner() override { return owner_; }

private:
    void* owner_;
    PLV_SS::tiScreenCapturerNotify* notify_;
    PLV_SS::tHWnd window_;
    _HX_tSize size_;
};

// A window not shown yet when its share starts is looked for again this often.
constexpr auto kCapturerRetry = std::chrono::milliseconds(250);

}  // namespace

// ---------------------------------------------------------------- frame source

CScreenSharingCallback::CScreenSharingCallback(tiTaskManager* taskManager, PLV_SS::tiScreenCapturerNotify* notify,
                                               kelvo::intrusive_ptr<tNorvanLog> log)
    : CCaptureInputCallback(tCamera::kScreenSharingCameraName),
      taskManager_(taskManager),
      notify_(notify),
      log_(std::move(log)) {}

// The window goes first: that clears wanted_ and destroys the capturer, so LateCapturer no longer
// queues a size task. Tasks already queued for this owner are removed after it; in the other order
// a late one could be left behind.
CScreenSharingCallback::~CScreenSharingCallback() {
    SetWindow(nullptr, false);
    if (taskManager_) taskManager_->RemoveTasksByOwner(this);
}

void CScreenSharingCallback::Register() {
    // The atomic exchange lets one caller through, so Init runs once although each start of a
    // window share calls Register.
    if (registered_.exchange(true)) return;
    HX_RESULT rc = Init();
    if (rc != HX_OK) {
        // Cleared again after a failed Init, so the next share makes another attempt.
        registered_ = false;
        if (log_) log_->Printf("MM: screen-sharing camera not registered: %d", static_cast<int>(rc));
    }
}

// Does nothing unless Register succeeded before. The exchange also keeps two callers from both
// releasing, and after it Register can be used again.
void CScreenSharingCallback::Unregister() {
    if (!registered_.exchange(false)) return;
    CCaptureInputCallback::Release();
    MainThreadRun([&] { HXVideo_SetCaptureDeviceInputCallback(tCamera::kScreenSharingCameraName, nullptr, nullptr); });
}

// A null window means nothing is shared. The new capturer is made before the lock is taken and the
// old one destroyed after it is released, so FillFrame and GetScreenDimension wait only for the
// swap of the fields.
void CScreenSharingCallback::SetWindow(const PLV_SS::tHWnd* window, bool letterbox) {
    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> next, old;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Choosing the same window with the same letterbox flag keeps the running capturer. A null
        // window never takes this way out, so a stop always goes through the swap.
        if (window && *window == window_ && letterbox == letterbox_) return;
    }
    PLV_SS::tHWnd chosen;
    if (window) {
        chosen = *window;
        // May give null for a window that cannot be captured yet. That is not an error here: the
        // window is remembered, and LateCapturer tries again from FillFrame.
        next = PLV_SS::tiScreenCapturer::Create(taskManager_, chosen, notify_, log_);
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        window_ = chosen;
        // Tells "no window chosen" from "window chosen, capturer still to come"; both have an
        // empty capturer_.
        wanted_ = window != nullptr;
        // The attempt just made counts as a try, so the first retry comes no sooner than 250 ms
        // from now.
        lastTry_ = std::chrono::steady_clock::now();
        letterbox_ = letterbox;
        // The old offsets belong to the old window. They stay zero until GetScreenDimension works
        // them out for the new one.
        offsetX_ = offsetY_ = 0;
        old = capturer_;
        capturer_ = next;
    }
    if (old) old->destroy();
}

// Grows a size to 16:9 by adding room on one axis and returns where the picture starts in it. 1000
// x 500 is too wide (640000 < 720000): the height becomes 562 and offsetY 31. 800 x 600 is too
// narrow: the width becomes 1066 and offsetX 133. 1920 x 1080 compares equal, takes the second
// branch and stays as it is.
bool CScreenSharingCallback::Letterbox(uint32_t width, uint32_t height, _HX_tSize& size, uint32_t& offsetX,
                                       uint32_t& offsetY) {
    offsetX = offsetY = 0;
    size = {width, height};
    // An empty size has no shape to fit: it is handed back unchanged with zero offsets, and false
    // tells the caller to keep its own size.
    if (!width || !height) return false;
    // Both ratios are compared by cross-multiplying in 64 bits, which avoids fractions and an
    // overflow of the 32-bit sizes.
    if (uint64_t(height) * 1280 < uint64_t(width) * 720) {
        size.height = uint32_t(uint64_t(width) * 720 / 1280);
        offsetY = (size.height - height) / 2;
    } else {
        // Dividing by 16 and then by 45 is dividing by 720, so this is height * 1280 / 720,
        // rounded down.
        size.width = uint32_t(uint64_t(height) * 1280 / 16 / 45);
        offsetX = (size.width - width) / 2;
    }
    return true;
}

// More than a getter: it also renews the offsets FillFrame uses, so it must be called again
// whenever the window's size changes. Without a capturer the size is 0 x 0, which
// ScreensharingStart replaces with a small one.
void CScreenSharingCallback::GetScreenDimension(_HX_tSize& size) {
    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> capturer;
    bool letterbox;
    {
        std::lock_guard<std::mutex> hold(lock_);
        offsetX_ = offsetY_ = 0;
        capturer = capturer_;
        letterbox = letterbox_;
    }
    size = {0, 0};
    if (!capturer) return;
    // The capturer is asked without the lock; the local reference keeps the object alive if
    // SetWindow replaces it meanwhile.
    capturer->GetSize(&size);
    if (!letterbox) return;
    uint32_t x, y;
    _HX_tSize wide;
    if (!Letterbox(size.width, size.height, wide, x, y)) return;
    size = wide;
    std::lock_guard<std::mutex> hold(lock_);
    offsetX_ = x, offsetY_ = y;
}

// Takes a copy of the capturer, flag and offsets under the lock and captures outside it, so a slow
// capture does not block a change of window.
void CScreenSharingCallback::FillFrame(_HX_tImage* frame, bool) {
    if (!frame || !frame->planes[0]) return;
    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> capturer;
    bool letterbox;
    uint32_t x, y;
    {
        std::lock_guard<std::mutex> hold(lock_);
        capturer = capturer_;
        letterbox = letterbox_;
        x = offsetX_, y = offsetY_;
    }
    if (!capturer) capturer = LateCapturer();
    if (!capturer) {
        // With no capturer the frame is zeroed over its full pitch, so no stale memory is sent as
        // a picture. This also covers the frame in which LateCapturer has just made one, as it
        // returns null then.
        std::memset(frame->planes[0], 0, size_t(frame->size.height) * frame->pitches[0]);
        return;
    }
    if (!letterbox) {
        capturer->Capture(frame);
        return;
    }
    // The offsets may already belong to a new size while this frame still has the old one. Without
    // this test the subtractions below would wrap round and the plane pointer would leave the
    // frame.
    if (x >= frame->size.width || y >= frame->size.height) return;
    _HX_tImage inner = *frame;
    // The copy shares the frame's memory and pitch; only its start moves, by y rows and x pixels
    // of three bytes. With x = 133 and y = 0 the picture starts 399 bytes into each row.
    inner.planes[0] = frame->planes[0] + size_t(y) * frame->pitches[0] + size_t(x) * 3;
    inner.size.width = frame->size.width - x;
    inner.size.height = frame->size.height - y;
    capturer->Capture(&inner);
}

// A window chosen before it was shown (just opened, or minimised) has no
// capturer: one is made once the window can be captured, and the share is
// set up again at its size.
kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> CScreenSharingCallback::LateCapturer() {
    PLV_SS::tHWnd window;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto now = std::chrono::steady_clock::now();
        // Called for every frame without a capturer, so most calls should end here. Returning
        // capturer_ rather than null hands over one that another thread has set since FillFrame
        // looked.
        if (!wanted_ || capturer_ || now - lastTry_ < kCapturerRetry) return capturer_;
        // Stamped before the attempt, while the lock is held, so a second caller in the same 250
        // ms does not make a capturer as well.
        lastTry_ = now;
        window = window_;
    }
    kelvo::intrusive_ptr<PLV_SS::tiScreenCapturer> made =
        PLV_SS::tiScreenCapturer::Create(taskManager_, window, notify_, log_);
    if (!made) return nullptr;
    _HX_tSize size{};
    made->GetSize(&size);
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Another window chosen meanwhile: this one is not wanted.
        if (!wanted_ || capturer_ || !(window_ == window)) {
            made->destroy();
            // What is current now is returned: the capturer of the newer choice, or null if there
            // is none.
            return capturer_;
        }
        capturer_ = made;
    }
    if (log_) log_->Printf("MM: shared window %#" PRIxPTR " shown, %ux%u", window.value, size.width, size.height);
    if (taskManager_ && notify_) taskManager_->AddTask(new tLateSizeTask(this, notify_, window, size), 0, true);
    return nullptr;  // this frame is not filled: the share is set up again first
}

// ---------------------------------------------------------------- options

unsigned tMediaEngine::OptVcamScreensharingSet(void* handle, const char* value) {
    const unsigned id = channel_id(handle);
    Log("MM: %s new #%u:[%s]", "OptVcamScreensharingSet", id, value);
    enum { eStop, eStart, eWindow } mode;
    void* window = nullptr;
    // value must not be null. The text is sorted into a mode before any lock is taken, and an
    // empty text means the same as "stop".
    if (!*value || !std::strcmp(value, "stop")) {
        mode = eStop;
    } else if (!std::strcmp(value, "start")) {
        mode = eStart;
    } else if (ParseWindowText(value, window)) {
        mode = eWindow;
    } else {
        Log("MM: %s failed: invalid format #%u:[%s]", "OptVcamScreensharingSet", id, value);
        return 2;
    }
    // Held to the end of the method, because info belongs to the channel table and
    // ScreensharingStart works on it as well.
    std::unique_lock<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = FindLocked(handle);
    if (!info || info->type != eMediaSharingVideo) {
        Log("MM: %s failed: channel #%u not found", "OptVcamScreensharingSet", id);
        return 3;
    }
    // A running share keeps its window: "start" (the own preview) and
    // another window change nothing.
    if (mode != eStop && info->sharingActive) return 0;
    PLV_SS::tHWnd shared;
    shared.value = reinterpret_cast<uintptr_t>(window);
    // Windows chosen through this option have kind 0, which SharingChannelsOf relies on when it
    // compares.
    shared.kind = 0;
    // Only a window text gives the frame source a window; "start" and "stop" take away the one it
    // had. This comes before ScreensharingStart, which asks the source for its size.
    sharing_.SetWindow(mode == eWindow ? &shared : nullptr, info->fixedSize);
    if (mode == eStop) {
        if (info->sharingActive) {
            HX_RESULT rc = SetVideoMute(info->handle, true);
            // A failed mute is only logged: the window is already gone from the frame source, and
            // the share is marked as stopped all the same.
            if (rc != HX_OK) Log("MM: HXVideo_SetMute(#%u) failed: %d", id, static_cast<int>(rc));
            info->sharingActive = false;
        }
    } else {
        // The second argument is true for "start", which leaves the stream muted and sets up
        // neither camera nor encoder.
        const unsigned rc = ScreensharingStart(info, mode == eStart);
        if (rc != 0) {
            Log("MM: sharing #%u[%s] failed: %d", id, value, static_cast<int>(rc));
            // Cleared so that a share that did not start is neither reported by the getter nor
            // found by SharingChannelsOf.
            info->sharingValue.clear();
            return rc;
        }
        info->sharingActive = true;
    }
    Log("MM: sharing #%u[%s] ok", id, value);
    // Only a window text is kept. After "start", "stop" or an empty text the value is empty, so
    // size and close notifications pass that channel by.
    info->sharingValue = mode == eWindow || !*value ? value : "";
    return 0;
}

unsigned tMediaEngine::OptVcamScreensharingGet(void* handle, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = FindLocked(handle);
    if (!info || info->type != eMediaSharingVideo) return 3;
    // The terminator needs room too: "0x1a2b" takes a buffer of at least 7 bytes, otherwise 6 is
    // returned and nothing is written.
    if (info->sharingValue.size() + 1 > length) return 6;
    std::memcpy(buffer, info->sharingValue.c_str(), info->sharingValue.size() + 1);
    return 0;
}

unsigned tMediaEngine::OptVcamScreensharingFixedSizeSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    // Changes the stored option and nothing else: a share reads the fixedSize of its own channel,
    // so one that is running does not change shape here.
    if (v != opt_.sharingFixedSize) {
        opt_.sharingFixedSize = v;
        Log("MM: %s new [%d]", "OptVcamScreensharingFixedSizeSet", v ? 1 : 0);
    }
    return 0;
}

unsigned tMediaEngine::OptVcamScreensharingFixedSizeGet(void*, char* buffer, size_t length) {
    // One digit and the terminator are written, hence at least two bytes.
    if (length < 2) return 6;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    buffer[0] = opt_.sharingFixedSize ? '1' : '0';
    buffer[1] = 0;
    return 0;
}

// The name cannot be set: this returns 7, while the getter succeeds with an empty text.
unsigned tMediaEngine::OptVcamNameSet(void*, const char*) { return 7; }

unsigned tMediaEngine::OptVcamNameGet(void*, char* buffer, size_t length) {
    if (length < 1) return 6;
    buffer[0] = 0;
    return 0;
}

// ---------------------------------------------------------------- start

_HX_tSize tMediaEngine::SharingFrameSize() {
    _HX_tSize size{};
    // Also renews the letterbox offsets in the frame source, so a call matters even where the size
    // itself is not needed.
    sharing_.GetScreenDimension(size);
    Log("MM: screen dimension is %ux%u", size.width, size.height);
    return size;
}

// Looks the camera up each time rather than keeping its handle. False means there is no camera or
// the engine refused the size; both are logged here, so callers need not log again.
bool tMediaEngine::SetSharingCameraSize(const _HX_tSize& size) {
    void* camera = nullptr;
    MainThreadRun([&] { camera = tCamera::GetScreenSharingCameraHandle(); });
    if (!camera) {
        Log("MM: screen capture handle is null");
        return false;
    }
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideoSource_SetFrameSize(camera, &size); });
    if (rc == HX_OK) return true;
    Log("MM: HXVideoSource_SetFrameSize(%p, %ux%u) failed: %d", camera, size.width, size.height,
        static_cast<int>(rc));
    return false;
}

// Returns nothing: a missing camera is passed over silently and a failed link is only logged, so
// the start of the share goes on in both cases.
void tMediaEngine::LinkSharingCamera(void* channel) {
    void* camera = nullptr;
    MainThreadRun([&] { camera = tCamera::GetScreenSharingCameraHandle(); });
    if (!camera) return;
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideoSource_Link(camera, channel); });
    if (rc != HX_OK) Log("MM: HXVideoSource_Link(%p, #%p) failed:\t%d", camera, channel, static_cast<int>(rc));
}

// Finds the payload type under which the channel's map lists its current codec. 255 stands for
// none; it cannot be a real one, as RTP payload types have seven bits.
uint8_t tMediaEngine::CurrentPayloadType(const tChannelInfo* info) {
    if (info->codecIndex < 0 || size_t(info->codecIndex) >= codecs_.size()) return 255;
    const tCodecInfo& codec = codecs_[info->codecIndex];
    // The map ends at its first entry without a name, or at its full size if all entries are used.
    for (size_t e = 0; e < info->map.size() && info->map[e].name; ++e) {
        const tsMediaRtpItem& item = info->map[e];
        bool match;
        // Numbers up to 95 are compared directly. Higher ones are dynamic in RTP and may differ
        // between the two tables, so name and clock rate decide: an entry 97 and a codec 126, both
        // the same H264 at 90000, match and 97 is returned.
        if (item.payloadType <= 95 && codec.payloadType <= 95) {
            match = item.payloadType == codec.payloadType;
        } else {
            match = strcasecmp(item.name, codec.encodingName) == 0 && item.clockRate == codec.clockRate;
            // One map can list H264 several times, so profile and packetization mode must agree as
            // well; otherwise the number of another variant could be returned.
            if (match && strcasecmp(codec.encodingName, "H264") == 0)
                match = item.h264Profile == static_cast<uint32_t>(codec.h264Profile) &&
                        item.h264PacketizationMode == static_cast<uint32_t>(codec.h264PacketizationMode);
        }
        if (match) return item.payloadType;
    }
    return 255;
}

// Mutes the stream, sets up camera and encoder, then unmutes, so nothing is sent while sizes
// change. An error on the way returns with the stream still muted. Both callers hold channelLock_,
// which keeps info valid. OnSize uses it again on a running share.
unsigned tMediaEngine::ScreensharingStart(tChannelInfo* info, bool startOnly) {
    const unsigned id = channel_id(info->handle);
    HX_RESULT rc = SetVideoMute(info->handle, true);
    if (rc != HX_OK) {
        Log("MM: HXVideo_SetMute(#%u) failed: %d", id, static_cast<int>(rc));
        return 4;
    }
    if (!startOnly) {
        // This manager's frame source feeds the screen-sharing camera, made
        // at the first share, and the camera feeds the stream.
        sharing_.Register();
        LinkSharingCamera(info->handle);
        _HX_tSize size = SharingFrameSize();
        // A window without a capturer reports 0 x 0. The small size lets the stream start, so that
        // frames are asked for and LateCapturer gets its turn; its size task then brings the real
        // size.
        if (!size.width || !size.height) size = {160, 88};
        SetSharingCameraSize(size);
        // The encoder is set up from the same screen size (1280 x 720 when fixed).
        const unsigned r = InitVideoEncoderParameters(info, CurrentPayloadType(info));
        if (r != 0) return r;
    }
    // startOnly doubles as the mute state: a window share is unmuted here, a plain "start" stays
    // muted.
    rc = SetVideoMute(info->handle, startOnly);
    if (rc != HX_OK) {
        Log("MM: HXVideo_SetMute(#%u) failed: %d", id, static_cast<int>(rc));
        return 4;
    }
    return 0;
}

// ---------------------------------------------------------------- capturer notifications

std::vector<tChannelInfo*> tMediaEngine::SharingChannelsOf(const PLV_SS::tHWnd& window, bool activeOnly) {
    // The pointers in the result are good only while channelLock_ is held, so the caller must take
    // it before the call and keep it while using them.
    std::vector<tChannelInfo*> found;
    for (auto& entry : channels_) {
        tChannelInfo* info = entry.second;
        if (info->type != eMediaSharingVideo || info->sharingValue.empty()) continue;
        if (activeOnly && !info->sharingActive) continue;
        void* shared = nullptr;
        if (!ParseWindowText(info->sharingValue.c_str(), shared)) continue;
        // The stored text is compared as a number, so differences in writing such as "0x1A" and
        // "0x1a" do not matter.
        if (reinterpret_cast<uintptr_t>(shared) == window.value && window.kind == 0) found.push_back(info);
    }
    return found;
}

// Stops nothing itself: it tells the listener which channels shared the window. The handles are
// copied under the lock and reported after it is released, so the listener is not called with
// channelLock_ held.
void tMediaEngine::OnClose(PLV_SS::tHWnd window) {
    std::vector<void*> handles;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (tChannelInfo* info : SharingChannelsOf(window, false)) handles.push_back(info->handle);
    }
    for (void* handle : handles) events_->OnSharedWindowClosed(handle);
}

// The width and height passed in are used for logging only; the size that is applied is asked from
// the frame source again.
void tMediaEngine::OnSize(PLV_SS::tHWnd window, uint32_t width, uint32_t height) {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (tChannelInfo* info : SharingChannelsOf(window, true)) {
        const unsigned id = channel_id(info->handle);
        // A fixed-size share keeps its encoder and stays unmuted: only the camera size and,
        // through SharingFrameSize, the offsets are renewed. Other shares run through the whole
        // start again, as their encoder follows the window's size.
        if (info->fixedSize) {
            if (SetSharingCameraSize(SharingFrameSize())) Log("MM: sharing #%u new size[%ux%u]", id, width, height);
            continue;
        }
        const unsigned rc = ScreensharingStart(info, false);
        if (rc != 0) {
            Log("MM: sharing #%u[%s] new size [%ux%u] failed: %d, sharing stopped", id, info->sharingValue.c_str(),
                width, height, static_cast<int>(rc));
        }
    }
}

// A sharing channel's renderer shows the channel's one remote stream, the
// last one the engine lists that has brought packets (a restarted share
// comes with a new one).
void tMediaEngine::ShowSharingStream(void* channel) {
    tLayoutRenderer* renderer;
    // Declared outside the locked block so that the hold on the renderer lasts to the end of the
    // method, while the engine calls below run without channelLock_.
    tRendererHolds held(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(channel);
        if (!ch || ch->type != eMediaSharingVideo || !ch->renderer) return;
        renderer = held.Take(ch->renderer);
    }
    uint32_t count = 0;
    if (HXVideo_GetParticipantCount(channel, &count) != HX_OK || count == 0) return;
    // Ten spare places for participants who join between the count and the listing.
    std::vector<uint64_t> ids(count + 10);
    uint32_t n = uint32_t(ids.size());
    if (HXVideo_EnumParticipants(channel, &n, ids.data(), 0) != HX_OK) return;
    // Keeps the loop inside the vector should the engine report more entries than it had room for.
    n = std::min<uint32_t>(n, uint32_t(ids.size()));
    // Through a conference focus the channel also lists the focus's own
    // leg, which sends reports and no pictures: a stream that has brought
    // packets comes first.
    uint64_t stream = 0, quiet = 0;
    _HX_tParticipantInfo pi{}, quietInfo{};
    // Walks from the last entry to the first and stops at the first stream with packets. For ids
    // 11, 12, 13 where only 11 and 12 have packets, 13 is noted as quiet and 12 is chosen.
    for (uint32_t i = n; i-- > 0 && !stream;) {
        if (ids[i] == 0) continue;
        _HX_tParticipantInfo q{};
        q.mask = 1;
        if (HX_RTP_GetParticipantInfo(channel, ids[i], &q) != HX_OK || q.ssrc == 0) continue;
        _HX_tIncomingStatistics in{};
        if (HXVideo_GetIncomingStatistics(channel, ids[i], &in) == HX_OK && in.packetsReceived > 0) {
            stream = ids[i];
            pi = q;
        } else if (!quiet) {
            quiet = ids[i];
            quietInfo = q;
        }
    }
    // No stream has brought packets yet, so the last listed one with an SSRC is shown for now; a
    // later call can replace it.
    if (!stream) {
        stream = quiet;
        pi = quietInfo;
    }
    if (!stream) return;
    uint64_t shown[4] = {};
    const unsigned showing = renderer->GetParticipants(shown, 4);
    // Already the only one shown: leaving here spares the picture a needless new layout.
    if (showing == 1 && shown[0] == stream) return;
    // showing is checked against 4 as well, because the array holds no more ids than that.
    for (unsigned i = 0; i < showing && i < 4; ++i)
        if (shown[i] != stream) renderer->RemoveParticipant(shown[i]);
    // The shared picture carries no name.
    if (!renderer->HasParticipant(stream) && !renderer->AddParticipant(stream, tParticipantInfo{""})) return;
    Log("MM: sharing stream %u shown (ssrc %u)", unsigned(stream), pi.ssrc);
    // The layout is made from this one stream, after the others were removed and it was added if
    // it was missing.
    renderer->RemakeLayout(&stream, 1);
}

}  // namespace Norvan
