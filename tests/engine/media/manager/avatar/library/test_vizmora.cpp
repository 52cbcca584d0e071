// A stand-in avatar library for the tests: it paints the background colour
// and a white bar whose height follows the peak of the audio it was given
// (full scale = the whole frame height).
// VIZMORA_TEST_REFUSE=<id>: every parameter list holding that id is refused.
// VIZMORA_TEST_STALL=<id>: a list holding that id blocks until released.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/vizmora/vizmora.h"

#define VZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One avatar context. lock covers what svSetParameters writes and svProcessVideoData reads; level
// is atomic because the audio call sets it without taking the lock. out keeps the last painted
// frame, which the result callback gets by pointer.
struct tContext {
    std::mutex lock;
    // Negative means no format has been set yet, and svProcessVideoData paints nothing until one
    // is.
    int32_t format = -1;
    uint32_t width = 0, height = 0;
    uint8_t colour[3] = {0, 0, 0};
    SV_RESULT_FUNC result = nullptr;
    void* user = nullptr;
    bool floatSamples = false;
    std::atomic<float> level{0};
    std::vector<uint8_t> out;
};

std::atomic<int> g_refuse{-1};
std::mutex g_stallLock;
std::condition_variable g_stallWake;
// Guarded by g_stallLock; a negative value means no list is to be held.
int g_stall = -1;
std::atomic<int> g_done{0};
std::atomic<int> g_stalled{0};

// An unset or empty variable gives -1, which stands for no id.
int EnvId(const char* name) {
    const char* text = getenv(name);
    return text && *text ? atoi(text) : -1;
}

// Waits until g_stall turns negative; arming another id does not release a caller already held
// here. The wait lets go of g_stallLock, so vizmoraTestStall can take it meanwhile.
void Stall() {
    std::unique_lock<std::mutex> hold(g_stallLock);
    // Counted before the wait, so a test polling vizmoraTestStalled learns that a caller has
    // arrived while it is still held.
    ++g_stalled;
    // Bounded, so that a test that forgets to release still ends.
    g_stallWake.wait_for(hold, std::chrono::seconds(60), [] { return g_stall < 0; });
}

uint8_t Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(std::lround(v)); }

// Fills c.out with one whole frame in the context's format. The caller holds c.lock and has
// checked that format, width and height are set.
void Paint(tContext& c) {
    const uint32_t w = c.width, h = c.height;
    const uint8_t r = c.colour[0], g = c.colour[1], b = c.colour[2];
    float level = c.level.load();
    if (level > 1) level = 1;
    // Rows counted from the bottom: level 0.6 at height 240 gives 144, so the bar covers rows 96
    // to 239. Level is capped at 1 above, which keeps h - bar from wrapping below zero.
    const uint32_t bar = uint32_t(std::lround(level * h));
    // At width 320 the bar takes columns 40 to 79; the fixture measures it at 3 * 320 / 16 = 60,
    // the middle.
    const uint32_t x0 = w / 8, x1 = w / 4;
    auto inBar = [&](uint32_t x, uint32_t y) { return x >= x0 && x < x1 && y >= h - bar; };
    if (c.format == SV_FORMAT_I420) {
        const uint8_t Y = Clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b);
        const uint8_t U = Clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b);
        const uint8_t V = Clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b);
        // Full Y plane, then U and V at half width and half height: 320x240 needs 115200 bytes,
        // with U at 76800 and V at 96000.
        c.out.assign(size_t(w) * h * 3 / 2, 0);
        uint8_t* py = c.out.data();
        uint8_t* pu = py + size_t(w) * h;
        uint8_t* pv = pu + size_t(w / 2) * (h / 2);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) py[size_t(y) * w + x] = inBar(x, y) ? 235 : Y;
        for (uint32_t y = 0; y < h / 2; ++y)
            for (uint32_t x = 0; x < w / 2; ++x) {
                // A chroma sample covers a 2x2 block and follows that block's top left pixel.
                // Inside the bar it is 128, neutral, so the bar has no tint.
                const bool white = inBar(2 * x, 2 * y);
                pu[size_t(y) * (w / 2) + x] = white ? 128 : U;
                pv[size_t(y) * (w / 2) + x] = white ? 128 : V;
            }
        return;
    }
    const uint32_t pixel = c.format == SV_FORMAT_RGB32 ? 4 : 3;
    // Rows of 3-byte pixels are padded to a multiple of 4: width 321 needs 963 bytes and gets 964.
    const uint32_t stride = pixel == 4 ? w * 4 : (w * 3 + 3) & ~3u;
    c.out.assign(size_t(stride) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = c.out.data() + size_t(y) * stride + size_t(x) * pixel;
            const bool white = inBar(x, y);
            // Bytes go blue, green, red, the reverse of c.colour. With 4-byte pixels the last byte
            // keeps the zero from assign.
            p[0] = white ? 255 : b;
            p[1] = white ? 255 : g;
            p[2] = white ? 255 : r;
        }
}

}  // namespace

VZ_EXPORT int32_t svSetLoggerFunction(SV_LOG_FUNC callback, void* user, int32_t) {
    if (callback) callback(0, "test library", 12, user);
    return 0;
}

VZ_EXPORT int32_t svInitLibrary(void) {
    // The environment is read here and not per call, so a changed variable counts from the next
    // svInitLibrary on.
    g_refuse = EnvId("VIZMORA_TEST_REFUSE");
    std::lock_guard<std::mutex> hold(g_stallLock);
    g_stall = EnvId("VIZMORA_TEST_STALL");
    return 0;
}

VZ_EXPORT int32_t svDoneLibrary(void) {
    ++g_done;
    return 0;
}

VZ_EXPORT int32_t svCreateCtx(SV_CTX* context) {
    if (!context) return -1;
    *context = new tContext;
    return 0;
}

VZ_EXPORT int32_t svDestroyCtx(SV_CTX context) {
    delete static_cast<tContext*>(context);
    return 0;
}

VZ_EXPORT int32_t svCreateAvatarCtx(const void* bytes, size_t length, SV_AVATAR* avatar) {
    // The handle is a one-byte allocation that serves only as a token: the content is not looked
    // at, but empty input is refused.
    if (!bytes || !length || !avatar) return -1;
    *avatar = malloc(1);
    return 0;
}

VZ_EXPORT int32_t svDestroyAvatarCtx(SV_AVATAR avatar) {
    free(avatar);
    return 0;
}

VZ_EXPORT int32_t svCreateImageCtx(const void* bytes, size_t length, SV_IMAGE* image) {
    return svCreateAvatarCtx(bytes, length, image);
}

VZ_EXPORT int32_t svDestroyImageCtx(SV_IMAGE image) { return svDestroyAvatarCtx(image); }

VZ_EXPORT int32_t svSetParameters(SV_CTX context, SV_PARAM_LIST* list) {
    auto* c = static_cast<tContext*>(context);
    if (!c || !list || (list->count && !list->items)) return -1;
    bool stall = false;
    {
        // The lock must be dropped before Stall(), which takes the same non-recursive mutex
        // itself.
        std::lock_guard<std::mutex> hold(g_stallLock);
        for (uint32_t i = 0; i < list->count; ++i) stall = stall || list->items[i].id == g_stall;
    }
    // Held before c->lock is taken and before an item is applied: frames can still be painted with
    // the old parameters, and the list takes effect after the release.
    if (stall) Stall();
    int32_t rc = 0;
    std::lock_guard<std::mutex> hold(c->lock);
    for (uint32_t i = 0; i < list->count; ++i) {
        SV_PARAM& p = list->items[i];
        p.result = 0;
        // A refused item fails the whole call, yet the other items in the list are still applied.
        if (p.id == g_refuse) {
            p.result = -1;
            rc = -1;
            continue;
        }
        switch (p.id) {
        case SV_PARAM_BACKGROUND_COLOUR:
            // The value carries a pointer to three bytes in the order red, green, blue.
            if (p.value) memcpy(c->colour, reinterpret_cast<const void*>(uintptr_t(p.value)), 3);
            break;
        case SV_PARAM_VIDEO_FORMAT: c->format = int32_t(p.value); break;
        case SV_PARAM_WIDTH: c->width = uint32_t(p.value); break;
        case SV_PARAM_HEIGHT: c->height = uint32_t(p.value); break;
        case SV_PARAM_RESULT_FUNC: c->result = reinterpret_cast<SV_RESULT_FUNC>(uintptr_t(p.value)); break;
        case SV_PARAM_RESULT_USER: c->user = reinterpret_cast<void*>(uintptr_t(p.value)); break;
        case SV_PARAM_AUDIO_FORMAT:
            // Only the sample width matters: 32 bits are read as float, anything else as 16-bit
            // integers.
            if (p.value) c->floatSamples = reinterpret_cast<const SV_AUDIO_FORMAT*>(uintptr_t(p.value))->bitsPerSample == 32;
            break;
        default: break;
        }
    }
    return rc;
}

VZ_EXPORT int32_t svGetParameters(SV_CTX, SV_PARAM_LIST*) { return -1; }
VZ_EXPORT int32_t svGetPreviewImage(SV_AVATAR, void**, size_t*) { return -1; }
VZ_EXPORT int32_t svFreePreviewImage(void*) { return 0; }

VZ_EXPORT int32_t svProcessAudioData(SV_CTX context, const void* samples, size_t length, size_t* consumed) {
    auto* c = static_cast<tContext*>(context);
    if (!c) return -1;
    // Null samples mean silence: the bar drops to nothing with the next frame.
    if (!samples) {
        c->level = 0;
        return 0;
    }
    float peak = 0;
    if (c->floatSamples) {
        const float* s = static_cast<const float*>(samples);
        for (size_t i = 0; i < length / 4; ++i) peak = std::max(peak, std::fabs(s[i]));
    } else {
        const int16_t* s = static_cast<const int16_t*>(samples);
        // Scaled so that full scale is 1: a peak of 16384 gives 0.5, a bar of 120 rows at height
        // 240.
        for (size_t i = 0; i < length / 2; ++i) peak = std::max(peak, std::fabs(s[i] / 32768.f));
    }
    // Replaced by each block and not smoothed, so the bar shows the latest block's peak.
    c->level = peak;
    if (consumed) *consumed = length;
    return 0;
}

VZ_EXPORT int32_t svProcessVideoData(SV_CTX context, const void* pixels, size_t, void*) {
    auto* c = static_cast<tContext*>(context);
    if (!c || !pixels) return -1;
    std::lock_guard<std::mutex> hold(c->lock);
    // Not an error: frames that come before size, format and callback are set are dropped without
    // a result.
    if (!c->width || !c->height || !c->result || c->format < 0) return 0;
    Paint(*c);
    // Runs on the caller's thread with c->lock held, so the callback must not set parameters on
    // this context. The next frame overwrites the buffer.
    c->result(c->out.data(), int32_t(c->out.size()), c->user);
    return 0;
}

VZ_EXPORT int32_t svGetVersion(char* buffer, size_t length) {
    static const char kVersion[] = "test 1.0";
    // sizeof counts the terminating zero, so the buffer needs at least 9 bytes.
    if (!buffer || length < sizeof kVersion) return -1;
    memcpy(buffer, kVersion, sizeof kVersion);
    return 0;
}

// Test controls.
VZ_EXPORT void vizmoraTestStall(int id) {
    std::lock_guard<std::mutex> hold(g_stallLock);
    // A negative id releases the held callers; any other id arms the stall for lists that arrive
    // later.
    g_stall = id;
    g_stallWake.notify_all();
}
VZ_EXPORT int vizmoraTestStalled(void) { return g_stalled.load(); }
VZ_EXPORT int vizmoraTestDoneCount(void) { return g_done.load(); }
