// The screen capturer: snapshots, the shared rectangle, the frame copy from
// the window's own contents or the screen, with the cursor, the blanking of
// windows in front on the screen, and the size and close notifications.

#include "engine/media/manager/screen_capture/capture_image.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace PLV_SS {

namespace {

// Base options of each snapshot; tScreenCapturer adds the exclusion of desktop elements when a
// single window is shared.
const uint32_t kSnapshotOptions = cg::kListOnScreenOnly;
const uint32_t kMaxDisplays = 10;

// Statistics lines: frames captured and lines written, process-wide.
std::atomic<uint32_t> g_frames{0};
std::atomic<uint32_t> g_lines{0};

// A window's bounds on the displays it touches, united.
cg::tRect OnDisplays(cg::tiWindowServer& server, const cg::tRect& bounds) {
    // GetDisplaysWithRect answers with indexes into this list. A window lying on no display leaves
    // the result empty, which later gives a size of 0 x 0.
    std::vector<cg::tRect> displays = server.Displays();
    cg::tRect united;
    for (uint32_t index : cg::GetDisplaysWithRect(server, bounds, kMaxDisplays)) {
        cg::tRect part = cg::RectIntersection(bounds, displays[index]);
        if (!cg::RectIsEmpty(part)) united = cg::RectUnion(united, part);
    }
    return united;
}

// Window bounds become snapshot pixels here: with a scale of 2, a window 400 wide at x 50 becomes
// 800 wide at x 100.
cg::tRect Scaled(const cg::tRect& r, double scale) {
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// Carries a notification out of Capture, which holds the section, to the task manager. The counted
// pointer keeps the capturer alive until the task is gone, and GetOwner lets destroy() withdraw
// tasks still queued.
class tNotifyTask : public Norvan::tiTask {
public:
    tNotifyTask(CCaptureImage* owner, bool close, uint32_t width, uint32_t height)
        : Norvan::tiTask(close ? "tCloseTask" : "tSizeTask"),
          owner_(owner),
          close_(close),
          width_(width),
          height_(height) {}
    void OnTask() override { owner_->Notify(close_, width_, height_); }
    void* GetOwner() override { return owner_.get(); }

private:
    kelvo::intrusive_ptr<CCaptureImage> owner_;
    bool close_;
    uint32_t width_, height_;
};

}  // namespace

// Rounds halves up, so 10.4 gives 10 and 10.5 gives 11. Zero, negative and NaN sides give 0, which
// callers treat as nothing to show.
uint32_t WholePixels(double side) { return side > 0 ? uint32_t(side + 0.5) : 0; }

// Failure is not thrown: without a server or a picture image_ stays null, so callers must test
// Empty() before they use Image() or Server().
tScreenCapturer::tScreenCapturer(bool desktop, Norvan::tNorvanLog* log, const cg::tExpected* expected)
    : server_(cg::WindowServer()) {
    const uint32_t options = kSnapshotOptions | (desktop ? 0u : uint32_t(cg::kListExcludeDesktopElements));
    if (server_)
        image_ = expected ? server_->CreateImageExpecting(cg::RectInfinite(), options, *expected)
                          : server_->CreateImage(cg::RectInfinite(), options);
    if (!image_ && log) log->Printf("PLV_SS: can`t capture screen");
}

cg::tRect tScreenCapturer::Bounds() const {
    if (!image_) return {};
    return {0, 0, double(image_->Width()), double(image_->Height())};
}

// Works in snapshot pixels with y counted downwards from the top. windowBounds is written only for
// an ordinary window that is on screen; otherwise it keeps the caller's value.
cg::tRect DoCalculateSharedWindowRect(cg::tiWindowServer& server, uint32_t window, bool desktop,
                                      const cg::tRect& snapshot, double scale, cg::tRect* windowBounds) {
    if (desktop) return snapshot;
    std::vector<cg::tWindowInfo> found = server.CopyWindowInfo(cg::kListIncludingWindow, window);
    if (found.empty() || found[0].layer != cg::kLayerNormal || !found[0].onScreen) return {};
    if (windowBounds) *windowBounds = Scaled(found[0].bounds, scale);
    cg::tRect shared = Scaled(OnDisplays(server, found[0].bounds), scale);
    cg::tRect inside = cg::RectIntersection(shared, snapshot);
    // A window on a display but outside the snapshot keeps its size and gets an origin off the
    // picture: 800 x 600 gives (-800, -600, 800, 600). The stream size thus stays the same, and
    // Capture tells the case by the negative origin.
    if (cg::RectIsEmpty(inside)) return {-shared.width, -shared.height, shared.width, shared.height};
    return inside;
}

kelvo::intrusive_ptr<tiScreenCapturer> tiScreenCapturer::Create(Norvan::tiTaskManager* taskManager, tHWnd window,
                                                                tiScreenCapturerNotify* notify,
                                                                kelvo::intrusive_ptr<Norvan::tNorvanLog> log) {
    // The count starts at 0 and this pointer takes the first reference. If Start fails, dropping
    // the pointer destroys the capturer.
    kelvo::intrusive_ptr<tiScreenCapturer> capturer(new CCaptureImage(taskManager, log));
    if (!capturer->Start(window, notify)) return nullptr;
    return capturer;
}

CCaptureImage::CCaptureImage(Norvan::tiTaskManager* taskManager, kelvo::intrusive_ptr<Norvan::tNorvanLog> log)
    : taskManager_(taskManager), log_(std::move(log)), section_(CriticalSection_Create()) {}

CCaptureImage::~CCaptureImage() {
    if (section_) destroy();
}

void CCaptureImage::AddRef() {
    kelvo::scoped_lock hold(refLock_);
    ++refs_;
}

// The last release parks the count at 0x8000, so that references taken and dropped during
// destroy() cannot bring it back to 1 and delete the object twice. The deletion waits until
// refLock_ is released, because the lock is a member of the object.
void CCaptureImage::Release() {
    bool last = false;
    {
        kelvo::scoped_lock hold(refLock_);
        if (refs_ == 1) {
            refs_ = 0x8000;
            last = true;
        } else {
            --refs_;
        }
    }
    if (last) {
        destroy();
        delete this;
    }
}

// Can be called repeatedly: a null section_ marks a destroyed capturer, and Capture, GetSize and
// Notify return early on it. Queued notifications are withdrawn before the task manager pointer is
// dropped.
void CCaptureImage::destroy() {
    if (!section_) return;
    CriticalSection_Lock(section_);
    if (taskManager_) taskManager_->RemoveTasksByOwner(this);
    taskManager_ = nullptr;
    notify_ = nullptr;
    started_ = false;
    bitmap_.reset();
    expected_ = cg::tExpected();
    CriticalSection_Unlock(section_);
    CriticalSection_Destroy(section_);
    section_ = nullptr;
}

// Returns false when no snapshot can be made or the shared picture has no area, as with a hidden
// window. The size stored here is the one Capture compares each frame with.
bool CCaptureImage::Start(tHWnd window, tiScreenCapturerNotify* notify) {
    const bool desktop = window.Number() == 0;
    tScreenCapturer snapshot(desktop, log_.get());
    if (snapshot.Empty()) return false;
    cg::tiWindowServer& server = *snapshot.Server();
    cg::tRect shared =
        DoCalculateSharedWindowRect(server, window.Number(), desktop, snapshot.Bounds(), server.BackingScaleFactor());
    CriticalSection_Lock(section_);
    notify_ = notify;
    window_ = window;
    started_ = true;
    width_ = WholePixels(shared.width);
    height_ = WholePixels(shared.height);
    const bool ok = width_ > 0 && height_ > 0;
    CriticalSection_Unlock(section_);
    return ok;
}

// Leaves size untouched if the snapshot fails. The section is held throughout, so a concurrent
// Capture sees the stored width and height change together.
void CCaptureImage::GetSize(_HX_tSize* size) {
    if (!size || !section_) return;
    CriticalSection_Lock(section_);
    const bool desktop = window_.Number() == 0;
    tScreenCapturer snapshot(desktop, log_.get());
    if (!snapshot.Empty()) {
        cg::tiWindowServer& server = *snapshot.Server();
        cg::tRect shared = DoCalculateSharedWindowRect(server, window_.Number(), desktop, snapshot.Bounds(),
                                                       server.BackingScaleFactor());
        size->width = WholePixels(shared.width);
        size->height = WholePixels(shared.height);
        // The size told is the one the stream is set up at: a capture of
        // another (the window unseen a moment, 0 x 0) is announced.
        width_ = size->width;
        height_ = size->height;
    }
    CriticalSection_Unlock(section_);
}

void CCaptureImage::Capture(_HX_tImage* image) {
    if (!image || !image->planes[0] || !image->size.width || !image->size.height || !section_) return;
    CriticalSection_Lock(section_);
    // Releases the section on each of the early returns below.
    struct tUnlock {
        CriticalSection_Handle s;
        ~tUnlock() { CriticalSection_Unlock(s); }
    } unlock{section_};
    if (!started_) return;
    const uint32_t number = window_.Number();
    const bool desktop = number == 0;
    // expected_ still describes the previous frame's read; with the window number it tells the new
    // snapshot what will be asked of it.
    expected_.window = desktop ? 0 : number;
    tScreenCapturer snapshot(desktop, log_.get(), &expected_);
    if (snapshot.Empty()) return;
    cg::tiWindowServer& server = *snapshot.Server();
    const double scale = server.BackingScaleFactor();
    cg::tRect windowBounds;
    const cg::tRect shared =
        DoCalculateSharedWindowRect(server, number, desktop, snapshot.Bounds(), scale, &windowBounds);
    const uint32_t w = WholePixels(shared.width), h = WholePixels(shared.height);

    // No area means the window is closed or just not shown. Only a window missing from the full
    // list is reported as closed; a hidden one leaves the image and the stored size alone, so it
    // can reappear at the old size without an OnSize.
    if (!w || !h) {
        bool listed = false;
        for (const cg::tWindowInfo& info : server.CopyWindowInfo(cg::kListAll, 0)) listed |= info.number == number;
        if (!listed) PostTask(true, 0, 0);
        return;
    }
    // A frame of a new size is announced, not drawn: when 800 x 600 becomes 1024 x 768, this call
    // leaves the image as it was and the next one draws into a new bitmap. The read target in
    // expected_ is dropped along with the old bitmap.
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        PostTask(false, w, h);
        bitmap_.reset();
        expected_.out = nullptr;
        forceStatistics_ = true;
        return;
    }

    cg::tCursor cursor;
    const bool hasCursor = server.CurrentCursor(&cursor);
    const cg::tPoint mouse = server.MouseLocation();
    if (!bitmap_) {
        bitmap_ = cg::tBitmap::Create(w, h, &server);
        if (!bitmap_) {
            if (log_) log_->Printf("PLV_SS: new bitmap failed");
            return;
        }
    }
    // Turns the top-down rectangle into one counted from the bottom: in a picture 1000 high, y 100
    // and height 300 give 1000 - 100 - 300 = 600.
    const cg::tRect source{shared.x, snapshot.Bounds().height - shared.y - h, double(w), double(h)};
    // A window's own contents hold only its own pixels, whatever covers it
    // on the screen: the shared rectangle's part of them is read instead.
    cg::tImageRef own;
    // A negative origin marks a window outside the snapshot, which has no visible part to look up
    // in its own contents.
    if (!desktop && shared.x >= 0 && shared.y >= 0) own = server.CreateWindowImage(number);
    cg::tRect ownSource;
    if (own)
        ownSource = {shared.x - windowBounds.x, double(own->Height()) - (shared.y - windowBounds.y) - h, double(w),
                     double(h)};
    const double cursorX = mouse.x * scale - cursor.hotSpot.x * scale - shared.x;
    // The cursor's lower edge, counted from the bottom of the bitmap. With scale 2, mouse y 300,
    // cursor height 16 and hot spot y 4 it is 600 - 32 + 8 = 576, less source.y. The screen
    // position in source counts even when the pixels come from the window's own contents.
    const double cursorY =
        mouse.y * scale - cursor.pointHeight * scale + cursor.hotSpot.y * scale - double(int64_t(source.y));
    // Each band of rows gets the cursor and goes out as it lands, while the
    // server copies the next; what windows in front cover is not copied.
    const bool packed = bitmap_->BitsPerPixel() == 32;
    const uint32_t rows = std::min(h, image->size.height), columns = std::min(w, image->size.width);
    // The blanks must be ready before DrawImage, since its callback packs rows around them. The
    // desktop and a window's own contents need none.
    blanks_.clear();
    if (!desktop && packed && !own) FindWindowsInFront(server, shared, scale, *image);
    const bool drawn = bitmap_->DrawImage(
        own ? *own : *snapshot.Image(), own ? ownSource : source, cg::tRect{0, 0, double(w), double(h)},
        [&](uint32_t first, uint32_t count) {
            // The cursor goes in before the band is packed, or it would be missing from the
            // output.
            if (hasCursor) bitmap_->DrawCursor(cursor, cursorX, cursorY, scale, first, first + count);
            // Rows beyond the output image are dropped: with 480 rows, a band of 100 from row 450
            // packs 30. Testing first < rows also keeps the unsigned subtraction from wrapping.
            if (packed && first < rows) PackRows(*image, first, std::min(count, rows - first), columns);
        });
    // The next snapshot reads ahead only what this one read from the screen.
    expected_ = own ? cg::tExpected() : bitmap_->LastRead();
    // The assignment above replaced the whole structure, so the window number is set again.
    expected_.window = desktop ? 0 : number;
    if (!drawn) {
        if (log_) log_->Printf("PLV_SS: create image failed");
        return;
    }

    const uint32_t frame = g_frames.fetch_add(1) + 1;
    // Writes a line for each 50th drawn frame, counted over all capturers, and for the first one
    // drawn after a size change.
    if (forceStatistics_ || frame % 50 == 0) {
        forceStatistics_ = false;
        if (log_)
            log_->Printf("PLV_SS: #%x:%c %dx%dx%d:%d (%f:%f+%fx%f %fx%f) (%f:%f %fx%f %f)", g_lines.fetch_add(1) + 1,
                         desktop ? 'd' : 'w', int(bitmap_->Width()), int(bitmap_->Height()),
                         int(bitmap_->BitsPerPixel()), int(bitmap_->BytesPerRow()), mouse.x, mouse.y,
                         cursor.hotSpot.x * scale, cursor.hotSpot.y * scale, cursor.pointWidth * scale,
                         cursor.pointHeight * scale, shared.x, shared.y, shared.width, shared.height, scale);
    }

    if (!packed) {
        if (log_) log_->Printf("PLV_SS: unsupported pixel format (%d)", int(bitmap_->BitsPerPixel()));
        return;
    }
    // PackRows left these pixels untouched, so they are filled here with grey, three bytes to a
    // pixel.
    for (const tBlank& b : blanks_)
        for (int64_t y = b.top; y < b.bottom; ++y)
            std::memset(image->planes[0] + size_t(y) * image->pitches[0] + b.left * 3, 0xcc, (b.right - b.left) * 3);
}

void CCaptureImage::FindWindowsInFront(cg::tiWindowServer& server, const cg::tRect& shared, double scale,
                                       const _HX_tImage& image) {
    const uint32_t options = cg::kListOnScreenAboveWindow | cg::kListExcludeDesktopElements;
    for (const cg::tWindowInfo& info : server.CopyWindowInfo(options, window_.Number())) {
        if (info.layer != cg::kLayerNormal || !info.onScreen) continue;
        cg::tRect overlap = cg::RectIntersection(Scaled(OnDisplays(server, info.bounds), scale), shared);
        if (cg::RectIsEmpty(overlap)) continue;
        // Relative to the shared rectangle, clipped to the output image.
        const int64_t left = int64_t(overlap.x - shared.x + 0.5), top = int64_t(overlap.y - shared.y + 0.5);
        // With the shared rectangle at x 100, an overlap at x 150 and 60 wide covers columns 50 to
        // 110, the right edge excluded; an image 80 wide cuts that to 80.
        const tBlank b{std::max<int64_t>(left, 0), std::max<int64_t>(top, 0),
                       std::min<int64_t>(left + WholePixels(overlap.width), image.size.width),
                       std::min<int64_t>(top + WholePixels(overlap.height), image.size.height)};
        if (b.right > b.left && b.bottom > b.top) blanks_.push_back(b);
    }
}

// Without blanks the band is packed in one call. Otherwise each row is packed in pieces between
// the blanks, so covered pixels never reach the image.
void CCaptureImage::PackRows(const _HX_tImage& image, uint32_t first, uint32_t count, uint32_t columns) {
    const uint8_t* from = bitmap_->Data() + size_t(first) * bitmap_->BytesPerRow();
    uint8_t* to = image.planes[0] + size_t(first) * image.pitches[0];
    if (blanks_.empty())
        return cg::PackBgrRows(from, bitmap_->BytesPerRow(), to, image.pitches[0], columns, count);
    for (uint32_t y = first; y < first + count; ++y, from += bitmap_->BytesPerRow(), to += image.pitches[0]) {
        skipped_.clear();
        for (const tBlank& b : blanks_)
            if (int64_t(y) >= b.top && int64_t(y) < b.bottom) skipped_.push_back({b.left, b.right});
        // Sorting by left edge lets x, the first column not yet dealt with, move only to the
        // right. With 100 columns and spans 10-30 and 20-50, columns 0-10 are packed, x goes to 30
        // and then 50, and 50-100 follow after the loop.
        std::sort(skipped_.begin(), skipped_.end());
        int64_t x = 0;
        for (const auto& span : skipped_) {
            const int64_t end = std::min<int64_t>(span.first, columns);
            if (end > x) cg::PackBgrRows(from + x * 4, 0, to + x * 3, 0, uint32_t(end - x), 1);
            x = std::max(x, span.second);
        }
        if (x < int64_t(columns)) cg::PackBgrRows(from + x * 4, 0, to + x * 3, 0, uint32_t(columns - x), 1);
    }
}

// Does nothing once destroy() has cleared the task manager.
void CCaptureImage::PostTask(bool close, uint32_t width, uint32_t height) {
    if (taskManager_) taskManager_->AddTask(new tNotifyTask(this, close, width, height), 0, true);
}

// Copies the receiver and window under the section but calls out after leaving it, so the
// receiver's code does not run with the section held. After destroy() nothing is told.
void CCaptureImage::Notify(bool close, uint32_t width, uint32_t height) {
    if (!section_) return;
    CriticalSection_Lock(section_);
    tiScreenCapturerNotify* notify = notify_;
    const tHWnd window = window_;
    CriticalSection_Unlock(section_);
    if (!notify) return;
    if (close)
        notify->OnClose(window);
    else
        notify->OnSize(window, width, height);
}

}  // namespace PLV_SS
