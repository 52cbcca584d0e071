/*
 * Loads an avatar and background effects library at run time and passes the host's video frames
 * and audio through it. Control calls from the wrapper change shared state and queue commands,
 * which one worker thread carries out in order, while the HX hooks bring in media. Video is
 * processed inside the hook and written back over the frame; audio is copied and left to the
 * worker. state_ guards settings and library handles, and queueLock_ guards the command queue.
 * init has to succeed before start can do its work, and done stops the hooks, ends the worker and
 * unloads the library.
 */
#include "engine/media/manager/avatar/sv_wrapper.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/system/kdl_system.h"
#include "engine/media/core/hx.h"
#include "platform/vizmora/vizmora.h"

namespace Norvan {

namespace {

const char* const kLibraryNames[] = {"libvizmora.so", "vizmora_gcc.x86.d.dylib", "vizmora_gcc.x86.dylib"};

// Commands for the worker, except kCmdQuitMark, which the worker leaves in the queue as its answer
// to kCmdQuit and which is not run as a command.
enum : int {
    kCmdStart = 0, kCmdStop = 1, kCmdQuit = 2, kCmdGeometry = 3, kCmdImages = 5, kCmdRender = 6,
    kCmdAudioFormat = 7, kCmdAudioData = 8, kCmdQuitMark = 9, kCmdFast = 10, kCmdAudioReset = 11,
    kCmdVideoFormat = 12
};
// Frame format codes kept as last seen.
enum : int { kFrameI420 = 1, kFrame24 = 4, kFrame32 = 5 };

// Looked up with the hook's rate code minus one: code 9 gives 48000 and code 11 gives 96000. Codes
// 10 and 12 land on a 0 entry, and codes outside 1 to 13 are turned into 0 before the lookup.
const uint32_t kRates[] = {5512, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 0, 96000, 0, 192000};

// Tries the names in order and returns the first handle that opens, or null. The caller owns the
// handle and must dlclose it.
void* OpenLibrary(std::string* error) {
    void* handle = nullptr;
    for (const char* name : kLibraryNames) {
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols out of the lookup for other libraries.
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle) return handle;
        const char* text = dlerror();
        // Only the first failure is kept, so a later name's error does not hide it. The text is
        // copied because the next dl call may overwrite dlerror's buffer.
        if (error && error->empty() && text) *error = text;
    }
    return nullptr;
}

// Bytes of one frame: I420, 32-bit, or 24-bit rows padded to 4 bytes.
size_t FrameBytes(int format, uint32_t width, uint32_t height) {
    switch (format) {
    case kFrameI420: return size_t(width) * height * 3 / 2;
    case kFrame32: return size_t(width) * height * 4;
    // The row is rounded up to a multiple of 4: a width of 5 takes 15 bytes of pixels and (15 + 3)
    // & ~3 = 16 bytes of row.
    case kFrame24: return size_t((width * 3 + 3) & ~3u) * height;
    default: return 0;
    }
}

class tSVCore;

// Audio blocks on their way to the worker, and spent ones kept for reuse.
class tBytesStorageLocked {
public:
    void Push(const void* data, size_t bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<uint8_t> block;
        // Taking a spent block lets assign() reuse its capacity, so a steady flow of equal sized
        // blocks soon stops allocating on the audio hook's thread.
        if (!free_.empty()) {
            block = std::move(free_.front());
            free_.pop_front();
        }
        block.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        filled_.push_back(std::move(block));
    }
    // The oldest filled block; false when there is none.
    bool Pop(std::vector<uint8_t>* block) {
        std::lock_guard<std::mutex> hold(lock_);
        if (filled_.empty()) return false;
        *block = std::move(filled_.front());
        filled_.pop_front();
        return true;
    }
    // Hands a popped block back for reuse. The free list is not trimmed, so the store holds on to
    // as many buffers as were once in use together.
    void Recycle(std::vector<uint8_t>&& block) {
        std::lock_guard<std::mutex> hold(lock_);
        free_.push_back(std::move(block));
    }
    // Every filled block becomes free.
    void Drop() {
        std::lock_guard<std::mutex> hold(lock_);
        while (!filled_.empty()) {
            free_.push_back(std::move(filled_.front()));
            filled_.pop_front();
        }
    }

private:
    std::mutex lock_;
    std::deque<std::vector<uint8_t>> filled_, free_;
};

// Entry points looked up by Init. They point into the loaded library, so Unload clears them
// together with the handle.
struct tEntries {
    svSetLoggerFunction_t setLogger = nullptr;
    svInitLibrary_t initLibrary = nullptr;
    svDoneLibrary_t doneLibrary = nullptr;
    svCreateAvatarCtx_t createAvatar = nullptr;
    svDestroyAvatarCtx_t destroyAvatar = nullptr;
    svCreateImageCtx_t createImage = nullptr;
    svDestroyImageCtx_t destroyImage = nullptr;
    svCreateCtx_t createCtx = nullptr;
    svDestroyCtx_t destroyCtx = nullptr;
    svSetParameters_t setParameters = nullptr;
    svGetParameters_t getParameters = nullptr;
    svGetPreviewImage_t getPreview = nullptr;
    svFreePreviewImage_t freePreview = nullptr;
    svProcessAudioData_t processAudio = nullptr;
    svProcessVideoData_t processVideo = nullptr;
};

// The state the worker shares: it outlives the wrapper while a worker that
// did not answer in time still runs.
class tSVCore : public std::enable_shared_from_this<tSVCore> {
public:
    explicit tSVCore(kelvo::intrusive_ptr<tNorvanLog> log) : log_(std::move(log)) { ResetApplied(); }
    // With a detached worker, the worker's own reference can be the last one, and then this runs
    // on the worker's thread.
    ~tSVCore() { Unload(); }

    int Init(const tSVWrapper::SInitParam& params);
    int Done();
    int Update(const tSVWrapper::SInitParam& params);
    int LoadFile(const char* path, bool avatar);
    // Only records the colour. It reaches the library when kCmdImages runs, which Update queues
    // after calling this.
    int LoadColour(uint32_t colour) {
        std::lock_guard<std::recursive_mutex> hold(state_);
        colour_ = colour;
        return 0;
    }
    int Start();
    int Stop();
    int SetValue(const char* text);

private:
    template <typename T>
    void Log(const char* format, T value) { if (log_) log_->Printf(format, value); }
    void Log(const char* text) { if (log_) log_->Printf("%s", text); }
    void ResetApplied();
    void Unload();
    // Parameters as one call: true when the call and every item succeed.
    bool Set(std::initializer_list<std::pair<int32_t, uint64_t>> items);
    void Queue(int command, bool front);
    void ThreadProc();
    void Run(int command);
    void StopHooks();
    void DropAudio();
    // Drops the queued audio and resets the library's audio state.
    void ResetAudio();
    svProcessAudioData_t AudioEntry(SV_CTX* context);
    // Waits for done() true with the queue's lock released; false on time-out.
    bool WaitFor(const std::function<bool()>& done);

    static void LogCallbackFunc(int32_t level, const char* text, int32_t length, void* user);
    static void ResultCallback(const void* bytes, int32_t length, void* user);
    static void VideoHook(_HX_tVideoDataHookParams* params);
    static void AudioHook(_HX_tAudioDataHookParams* params);
    void OnVideo(_HX_tImage& image);
    void OnAudio(const _HX_tAudioDataHookParams& params);

    kelvo::intrusive_ptr<tNorvanLog> log_;
    // Recursive because locked code calls back into locking code: Start holds it across LoadFile,
    // Init across Done, and OnVideo while ResultCallback takes it again.
    std::recursive_mutex state_;
    void* library_ = nullptr;
    tEntries sv_;
    SV_CTX context_ = nullptr;
    SV_AVATAR avatarCtx_ = nullptr;
    SV_IMAGE imageCtx_ = nullptr;
    // Atomic because waits and the worker read it without state_. It turns true only after both
    // hooks are registered.
    std::atomic<bool> running_{false};
    // True from the first step of a reconfiguration until its last step succeeds. Both hooks
    // return early while it is set, so frames pass unchanged and audio is not queued. Guarded by
    // state_.
    bool busy_ = false;
    std::atomic<int> startError_{0};
    std::string avatar_, background_;
    bool useColour_ = false;
    uint32_t colour_ = 0xFFFFFFFFu;
    int32_t quality_ = 0, debug_ = 0;
    bool lsFast_ = false;
    uint32_t audioRate_ = 0;
    bool audioFloat_ = false;
    uint32_t width_ = 0, height_ = 0;
    int format_ = 0;
    std::vector<uint8_t> output_;
    // Bytes the library delivered for the current frame. OnVideo zeroes it before processing, so
    // zero afterwards means that no result came.
    size_t outputLength_ = 0;
    // This and audioFormat_ are members because their addresses are handed to the library as
    // parameters, and as members they stay valid after the Set call returns.
    uint8_t colourBytes_[4] = {};
    SV_AUDIO_FORMAT audioFormat_{};

    tBytesStorageLocked audio_;

    // Lock order is state_ first, then queueLock_: both hooks call Queue while holding state_.
    // Taking state_ with queueLock_ held could deadlock against them.
    std::mutex queueLock_;
    std::condition_variable wake_;     // the worker waits on it
    std::condition_variable changed_;  // start, stop and done wait on it
    std::deque<int> queue_;
    std::thread thread_;
    bool threadRuns_ = false;
    bool detached_ = false;
};

// The zeroed format, size and rate match no usable input, so the first frame or audio block after
// a reset counts as a change and triggers a full setup. avatar_ and background_ are left as they
// were.
void tSVCore::ResetApplied() {
    useColour_ = false;
    colour_ = 0xFFFFFFFFu;
    quality_ = debug_ = 0;
    width_ = height_ = 0;
    format_ = 0;
    audioRate_ = 0;
    audioFloat_ = false;
    running_ = false;
}

bool tSVCore::Set(std::initializer_list<std::pair<int32_t, uint64_t>> items) {
    SV_CTX context;
    svSetParameters_t set;
    {
        // The context and entry are copied under the lock but the library is called without it, so
        // the hooks can still take state_ while parameters are being applied.
        std::lock_guard<std::recursive_mutex> hold(state_);
        context = context_;
        set = sv_.setParameters;
    }
    if (!context || !set) return false;
    std::vector<SV_PARAM> list(items.size());
    size_t i = 0;
    for (const auto& item : items) {
        list[i] = SV_PARAM{};
        list[i].id = item.first;
        list[i].value = item.second;
        ++i;
    }
    SV_PARAM_LIST header{static_cast<uint32_t>(list.size()), list.data()};
    if (set(context, &header) < 0) return false;
    // The call can succeed as a whole while one item is refused, so the items' own results are
    // checked too.
    for (const SV_PARAM& p : list)
        if (p.result < 0) return false;
    return true;
}

int tSVCore::Init(const tSVWrapper::SInitParam& params) {
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        // A loaded library counts as initialised: a second call returns 0 and ignores its params.
        // New settings go through Update.
        if (library_) return 0;
        std::string error;
        library_ = OpenLibrary(&error);
        if (!library_) {
            Log("sv_sdk: dlopen() return error [%s]", error.c_str());
            return 3;
        }
#define LC_SV_ENTRY(field, name) sv_.field = reinterpret_cast<name##_t>(dlsym(library_, #name))
        LC_SV_ENTRY(setLogger, svSetLoggerFunction);
        LC_SV_ENTRY(initLibrary, svInitLibrary);
        LC_SV_ENTRY(doneLibrary, svDoneLibrary);
        LC_SV_ENTRY(createAvatar, svCreateAvatarCtx);
        LC_SV_ENTRY(destroyAvatar, svDestroyAvatarCtx);
        LC_SV_ENTRY(createImage, svCreateImageCtx);
        LC_SV_ENTRY(destroyImage, svDestroyImageCtx);
        LC_SV_ENTRY(createCtx, svCreateCtx);
        LC_SV_ENTRY(destroyCtx, svDestroyCtx);
        LC_SV_ENTRY(setParameters, svSetParameters);
        LC_SV_ENTRY(getParameters, svGetParameters);
        LC_SV_ENTRY(getPreview, svGetPreviewImage);
        LC_SV_ENTRY(freePreview, svFreePreviewImage);
        LC_SV_ENTRY(processAudio, svProcessAudioData);
        LC_SV_ENTRY(processVideo, svProcessVideoData);
#undef LC_SV_ENTRY
        // A library lacking one of the entries is refused as a whole, so later code can count on
        // the full set once a context exists.
        if (!sv_.setLogger || !sv_.initLibrary || !sv_.doneLibrary || !sv_.createAvatar || !sv_.destroyAvatar ||
            !sv_.createImage || !sv_.destroyImage || !sv_.createCtx || !sv_.destroyCtx || !sv_.setParameters ||
            !sv_.getParameters || !sv_.getPreview || !sv_.freePreview || !sv_.processAudio || !sv_.processVideo) {
            Log("tSVWrapperImpl::init error [function not found].");
            Done();
            return 3;
        }
        sv_.setLogger(&LogCallbackFunc, this, 2);
        if (sv_.initLibrary() < 0 || sv_.createCtx(&context_) < 0 || !context_) {
            // With the context null, Done skips Stop and Unload skips destroyCtx. Done runs here
            // with state_ held, which works because no worker has been started that it would have
            // to wait for.
            context_ = nullptr;
            Log("tSVWrapperImpl::init error [svCreateCtx].");
            Done();
            return 6;
        }
    }
    if (!Set({{SV_PARAM_VIDEO_FORMAT, 0}, {SV_PARAM_OUT_FORMAT, 0}, {SV_PARAM_START_6, 1}, {SV_PARAM_START_5, 0}})) {
        Log("tSVWrapperImpl::init error [svSetParameters].");
        Done();
        return 2;
    }
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        // Leftovers from an earlier run go, so the new worker begins with what Update queues
        // below.
        queue_.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        // Each stored setting is made to differ from the requested one, so Update sees a change
        // and queues everything. With quality 2 the stored value becomes 0, and with quality 0 it
        // becomes 1; ~colour differs from colour in every bit.
        colour_ = ~params.colour;
        quality_ = !params.quality;
        debug_ = !params.debug;
        lsFast_ = !params.lsFast;
    }
    if (Update(params) != 0) {
        Log("tSVWrapperImpl::init update() failed.");
        Done();
        return 2;
    }
    try {
        // The thread keeps its own reference, so the core stays alive while ThreadProc runs even
        // if the wrapper is gone. This needs a core made by make_shared, as tSVWrapperImpl does.
        std::shared_ptr<tSVCore> self = shared_from_this();
        std::lock_guard<std::mutex> hold(queueLock_);
        thread_ = std::thread([self] { self->ThreadProc(); });
        threadRuns_ = true;
    } catch (...) {
        Log("tSVWrapperImpl::init m_thread.run() failed.");
        Done();
        return 6;
    }
    return 0;
}

// Works out the differences under the lock, loads what changed, stores the new values and then
// queues the matching commands. A failed load returns before the params are stored and before
// anything is queued.
int tSVCore::Update(const tSVWrapper::SInitParam& params) {
    bool render, background, plain, avatar, fast;
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        if (!context_) return 4;
        render = params.quality != quality_ || params.debug != debug_;
        background = params.useColour != useColour_ || params.background != background_ || params.colour != colour_;
        plain = params.useColour || params.background.empty();
        // An empty avatar path means no change: the avatar already loaded stays in use.
        avatar = !params.avatar.empty() && params.avatar != avatar_;
        fast = params.lsFast != lsFast_;
    }
    if (background) {
        int rc = plain ? LoadColour(params.colour) : LoadFile(params.background.c_str(), false);
        if (rc != 0) return rc;
    }
    if (avatar) {
        int rc = LoadFile(params.avatar.c_str(), true);
        if (rc != 0) return rc;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        avatar_ = params.avatar;
        background_ = params.background;
        lsFast_ = params.lsFast;
        useColour_ = params.useColour;
        colour_ = params.colour;
        quality_ = params.quality;
        debug_ = params.debug;
    }
    // Queued after the values are stored, because the worker reads the stored members when it runs
    // the command, not when it was queued.
    if (fast) Queue(kCmdFast, false);
    if (render) Queue(kCmdRender, false);
    if (background || avatar) Queue(kCmdImages, false);
    return 0;
}

// Loads an avatar or a background image and swaps it in. Returns 4 for missing entries or an empty
// file, 3 when the file cannot be found or opened, and 2 for a null path or content the library
// rejects.
int tSVCore::LoadFile(const char* path, bool avatar) {
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        if (avatar ? !sv_.createAvatar || !sv_.destroyAvatar : !sv_.createImage || !sv_.destroyImage) return 4;
    }
    if (!path) return 2;
    std::string resolved;
    int rc = tSVWrapper::ResolveContentFile(path, avatar ? "avatars" : "backgrounds", &resolved);
    if (rc != 0) return rc;
    std::ifstream in(resolved, std::ios::binary);
    if (!in) return 3;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return 4;
    std::lock_guard<std::recursive_mutex> hold(state_);
    void* made = nullptr;
    if (avatar) {
        // The new object is made before the old one is destroyed, so a file the library rejects
        // leaves the previous avatar in place.
        if (sv_.createAvatar(bytes.data(), bytes.size(), &made) < 0 || !made) return 2;
        if (avatarCtx_) sv_.destroyAvatar(avatarCtx_);
        avatarCtx_ = made;
        // Kept as the caller gave it, not resolved, since Update compares it with the path in its
        // next params.
        avatar_ = path;
    } else {
        if (sv_.createImage(bytes.data(), bytes.size(), &made) < 0 || !made) return 2;
        if (imageCtx_) sv_.destroyImage(imageCtx_);
        imageCtx_ = made;
        background_ = path;
    }
    return 0;
}

bool tSVCore::WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(queueLock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(tSVWrapper::kWaitMs), done);
}

// Returns only once the worker has registered the hooks, reported an error or run out of time. The
// wait happens without state_, which the worker needs for the commands ahead of this one.
int tSVCore::Start() {
    std::string name;
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        if (!context_) return 4;
        if (running_) return 0;
        name = avatar_;
        // Update loads an avatar only when its path differs from avatar_, and Unload keeps avatar_
        // while destroying the context. After a done and init with the same path the avatar is
        // therefore loaded here.
        if (!avatarCtx_) {
            if (name.empty() || LoadFile(name.c_str(), true) != 0) return 2;
        }
        // Cleared before queuing, or an error from an earlier start would end the wait below at
        // once.
        startError_ = 0;
    }
    Queue(kCmdStart, false);
    WaitFor([this] { return running_ || startError_ != 0; });
    // running_ alone decides the result, so a time-out and a failed registration both give 4.
    return running_ ? 0 : 4;
}

int tSVCore::Stop() {
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        if (!context_) return 4;
        if (!running_) return 0;
    }
    Queue(kCmdStop, false);
    return WaitFor([this] { return !running_; }) ? 0 : 4;
}

int tSVCore::SetValue(const char* text) {
    if (!text) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        if (!sv_.setParameters || !context_) return 4;
    }
    // The pointer travels as a 64-bit value, so text has to stay valid at least until Set returns.
    return Set({{SV_PARAM_VALUE, reinterpret_cast<uintptr_t>(text)}}) ? 0 : 1;
}

// Stops the hooks, then asks the worker to quit and waits up to kWaitMs for its mark before
// joining and unloading. Returns 4 if the stop or the quit did not finish in time; after a quit
// time-out, later calls return 4 straight away.
int tSVCore::Done() {
    int result = 0;
    bool hasContext;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        // A worker that did not answer owns the rest; it unloads when it ends.
        if (detached_) return 4;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        hasContext = context_ != nullptr;
    }
    if (hasContext && Stop() != 0) result = 4;
    std::thread worker;
    {
        std::unique_lock<std::mutex> hold(queueLock_);
        if (threadRuns_) {
            // Goes to the back, so commands already waiting are run first.
            queue_.push_back(kCmdQuit);
            wake_.notify_all();
            const bool quit = changed_.wait_for(hold, std::chrono::milliseconds(tSVWrapper::kWaitMs),
                                                [this] { return !queue_.empty() && queue_.front() == kCmdQuitMark; });
            threadRuns_ = false;
            // Moved out under the lock, so thread_ is empty whether the worker is then joined or
            // detached. A std::thread destroyed while still joinable would end the process.
            worker = std::move(thread_);
            if (!quit) {
                // The worker still holds this state and unloads it when it ends.
                worker.detach();
                detached_ = true;
                return 4;
            }
            // Removes the mark. A worker does not wake for a queue headed by it.
            queue_.clear();
        }
    }
    if (worker.joinable()) worker.join();
    Unload();
    return result;
}

// Releases everything in dependency order and may run twice, after Done and again from the
// destructor: the second time the handles are null and only the reset remains.
void tSVCore::Unload() {
    // Done before taking state_, because the hook threads take that lock and the hooks must change
    // without it.
    if (running_) StopHooks();
    std::lock_guard<std::recursive_mutex> hold(state_);
    if (imageCtx_ && sv_.destroyImage) sv_.destroyImage(imageCtx_);
    if (avatarCtx_ && sv_.destroyAvatar) sv_.destroyAvatar(avatarCtx_);
    if (context_ && sv_.destroyCtx) sv_.destroyCtx(context_);
    // The objects are destroyed while the library is still loaded, since their destroy functions
    // live in it; doneLibrary and dlclose follow.
    imageCtx_ = avatarCtx_ = context_ = nullptr;
    if (library_) {
        if (sv_.doneLibrary) sv_.doneLibrary();
        dlclose(library_);
        library_ = nullptr;
    }
    sv_ = tEntries{};
    ResetApplied();
}

// The front is for steps that must come before waiting work, such as the next step of a
// reconfiguration or a stop after a failure. The back keeps arrival order.
void tSVCore::Queue(int command, bool front) {
    std::lock_guard<std::mutex> hold(queueLock_);
    if (front) queue_.push_front(command);
    else queue_.push_back(command);
    wake_.notify_all();
}

void tSVCore::ThreadProc() {
    KDL_Thread_SetName("ME:sv_wrapper");
    for (;;) {
        int command;
        {
            std::unique_lock<std::mutex> hold(queueLock_);
            wake_.wait(hold, [this] { return !queue_.empty() && queue_.front() != kCmdQuitMark; });
            command = queue_.front();
            queue_.pop_front();
        }
        // Quit ends the loop here and not in Run, so that nothing else is taken from the queue
        // once the mark is placed.
        if (command == kCmdQuit) {
            if (running_) StopHooks();
            std::lock_guard<std::mutex> hold(queueLock_);
            queue_.push_back(kCmdQuitMark);
            // Only the mark stays: done() sees it at the front.
            while (queue_.front() != kCmdQuitMark) queue_.pop_front();
            changed_.notify_all();
            return;
        }
        Run(command);
    }
}

// The hooks come off before the audio is dropped, since a hook still registered could push new
// blocks after the drop.
void tSVCore::StopHooks() {
    HXVideo_VideoDataHook_Unregister(nullptr, 1, &VideoHook, this);
    HXVoice_AudioDataHook_Unregister(nullptr, 5, &AudioHook, this);
    running_ = false;
    ResetAudio();
}

// Fetches the context and function as a pair under the lock, so the caller can make the long audio
// call without holding up the video hook. Null means there is no context.
svProcessAudioData_t tSVCore::AudioEntry(SV_CTX* context) {
    std::lock_guard<std::recursive_mutex> hold(state_);
    *context = context_;
    return context_ ? sv_.processAudio : nullptr;
}

void tSVCore::ResetAudio() {
    DropAudio();
    SV_CTX context;
    if (svProcessAudioData_t process = AudioEntry(&context)) process(context, nullptr, 0, nullptr);
}

void tSVCore::DropAudio() { audio_.Drop(); }

void tSVCore::Run(int command) {
    auto signal = [this] {
        // The lock is taken although running_ is atomic: a waiter tests its condition under it, so
        // the notification cannot fall between that test and the moment it goes to sleep.
        std::lock_guard<std::mutex> hold(queueLock_);
        changed_.notify_all();
    };
    auto busy = [this](bool on) {
        std::lock_guard<std::recursive_mutex> hold(state_);
        busy_ = on;
    };
    switch (command) {
    case kCmdStart: {
        // A second start finds the hooks in place and only wakes the waiter.
        if (running_) {
            signal();
            break;
        }
        // Hooks change without the state lock: the hook threads take it.
        HX_RESULT rc = HXVideo_VideoDataHook_Register(nullptr, 1, &VideoHook, this);
        if (rc != HX_OK) {
            Log("tSVWrapperImpl::start HXVideo_VideoDataHook_Register error [%d].", int(rc));
        } else {
            rc = HXVoice_AudioDataHook_Register(nullptr, 5, &AudioHook, this, 2);
            if (rc != HX_OK) {
                Log("tSVWrapperImpl::start HXVoice_AudioDataHook_Register error [%d].", int(rc));
                // Both hooks or neither: when audio fails, the video hook that was just added
                // comes off again.
                HXVideo_VideoDataHook_Unregister(nullptr, 1, &VideoHook, this);
            }
        }
        if (rc == HX_OK) {
            running_ = true;
        } else {
            Queue(kCmdStop, true);
            startError_ = int(rc);
        }
        signal();
        break;
    }
    case kCmdStop: {
        StopHooks();
        signal();
        break;
    }
    // Middle step of a reconfiguration. kCmdRender and kCmdVideoFormat lead here, and this leads
    // to kCmdImages, which clears busy_. The next step goes to the front of the queue so waiting
    // commands do not run in between.
    case kCmdGeometry: {
        busy(true);
        uint32_t w, h;
        int format, debug;
        {
            std::lock_guard<std::recursive_mutex> hold(state_);
            w = width_, h = height_, format = format_, debug = debug_;
        }
        // Before the first frame there is no size to apply, so the chain goes straight on to the
        // images. OnVideo queues this command again once a size is known.
        if (!w || !h || !format) {
            Queue(kCmdImages, true);
            break;
        }
        // With bit 0 of debug set, the output for 24-bit and 32-bit frames has double height. A
        // 1280x720 frame at 32 bits then needs 7,372,800 bytes instead of 3,686,400, and OnVideo
        // folds it back to 720 rows.
        if (format != kFrameI420 && (debug & 1)) h *= 2;
        {
            std::lock_guard<std::recursive_mutex> hold(state_);
            const size_t need = FrameBytes(format, w, h);
            if (output_.size() < need) output_.resize(need);
        }
        if (Set({{SV_PARAM_WIDTH, w}, {SV_PARAM_HEIGHT, h}, {SV_PARAM_OUT_WIDTH, w}, {SV_PARAM_OUT_HEIGHT, h},
                 {SV_PARAM_RESULT_FUNC, reinterpret_cast<uintptr_t>(&ResultCallback)},
                 {SV_PARAM_RESULT_USER, reinterpret_cast<uintptr_t>(this)}}))
            Queue(kCmdImages, true);
        else
            Queue(kCmdStop, true);
        break;
    }
    case kCmdImages: {
        busy(true);
        uint64_t avatar, image;
        bool plain;
        {
            std::lock_guard<std::recursive_mutex> hold(state_);
            avatar = reinterpret_cast<uintptr_t>(avatarCtx_);
            image = reinterpret_cast<uintptr_t>(imageCtx_);
            plain = useColour_ || !imageCtx_;
            // Lowest byte first: colour 0x112233 is stored as 0x33, 0x22, 0x11. The fourth byte
            // stays 0.
            colourBytes_[0] = uint8_t(colour_);
            colourBytes_[1] = uint8_t(colour_ >> 8);
            colourBytes_[2] = uint8_t(colour_ >> 16);
        }
        const bool ok = plain ? Set({{SV_PARAM_AVATAR, avatar},
                                     {SV_PARAM_BACKGROUND_COLOUR, reinterpret_cast<uintptr_t>(colourBytes_)}})
                              : Set({{SV_PARAM_AVATAR, avatar}, {SV_PARAM_BACKGROUND_IMAGE, image}});
        if (ok) busy(false);
        else Queue(kCmdStop, true);
        break;
    }
    case kCmdRender: {
        busy(true);
        int32_t quality, debug;
        int format;
        {
            std::lock_guard<std::recursive_mutex> hold(state_);
            quality = quality_, debug = debug_, format = format_;
        }
        // Values outside 1 to 3 fall back to 0 for the library; the stored settings are not
        // altered.
        if (quality < 1 || quality > 3) quality = 0;
        if (debug < 1 || debug > 3) debug = 0;
        // I420 output is not doubled in height, so bit 0 is removed for it: 3 becomes 2 and 1
        // becomes 0.
        if (format == kFrameI420) debug &= 2;
        if (Set({{SV_PARAM_QUALITY, uint64_t(quality)}, {SV_PARAM_DEBUG, uint64_t(debug)}}))
            Queue(kCmdGeometry, true);
        else
            Queue(kCmdStop, true);
        break;
    }
    case kCmdAudioFormat: {
        busy(true);
        uint32_t rate;
        {
            std::lock_guard<std::recursive_mutex> hold(state_);
            rate = audioRate_ >= 1 && audioRate_ <= 13 ? kRates[audioRate_ - 1] : 0;
            audioFormat_ = SV_AUDIO_FORMAT{};
            audioFormat_.bitsPerSample = audioFloat_ ? 32 : 16;
        }
        if (Set({{SV_PARAM_AUDIO_RATE, rate}, {SV_PARAM_AUDIO_FORMAT, reinterpret_cast<uintptr_t>(&audioFormat_)}}))
            Queue(kCmdAudioReset, false);
        else
            Queue(kCmdStop, true);
        break;
    }
    case kCmdAudioData: {
        std::vector<uint8_t> block;
        // ResetAudio empties the store but leaves the data commands in the queue, so a command may
        // find no block. That is normal and not an error.
        if (!audio_.Pop(&block)) break;
        SV_CTX context;
        svProcessAudioData_t process = AudioEntry(&context);
        size_t offset = 0;
        // The library may take a block in several parts: if 4096 bytes are offered and 1024
        // consumed, the next call gets the remaining 3072. An error or zero progress drops the
        // rest, which also keeps the loop from spinning.
        while (process && offset < block.size()) {
            size_t consumed = 0;
            if (process(context, block.data() + offset, block.size() - offset, &consumed) < 0 || consumed == 0)
                break;
            offset += consumed;
        }
        audio_.Recycle(std::move(block));
        break;
    }
    case kCmdFast: {
        busy(true);
        bool fast;
        {
            std::lock_guard<std::recursive_mutex> hold(state_);
            fast = lsFast_;
        }
        if (Set({{SV_PARAM_FAST, fast ? 1u : 0u}})) busy(false);
        else Queue(kCmdStop, true);
        break;
    }
    case kCmdAudioReset: {
        ResetAudio();
        busy(false);
        break;
    }
    case kCmdVideoFormat: {
        busy(true);
        int format;
        {
            std::lock_guard<std::recursive_mutex> hold(state_);
            format = format_;
        }
        const int32_t code = format == kFrameI420 ? SV_FORMAT_I420
                             : format == kFrame24 ? SV_FORMAT_RGB24
                             : format == kFrame32 ? SV_FORMAT_RGB32
                                                  : SV_FORMAT_OTHER;
        // The cast through int64_t sign-extends, so a negative format code keeps its value in the
        // 64-bit field.
        if (Set({{SV_PARAM_VIDEO_FORMAT, uint64_t(int64_t(code))}, {SV_PARAM_OUT_FORMAT, uint64_t(int64_t(code))}}))
            Queue(kCmdGeometry, true);
        else
            Queue(kCmdStop, true);
        break;
    }
    default: break;
    }
}

void tSVCore::LogCallbackFunc(int32_t level, const char* text, int32_t length, void* user) {
    static const char* const kLevels[] = {"info", "warn", "error", "fatal"};
    auto* self = static_cast<tSVCore*>(user);
    if (!self || !self->log_) return;
    // A length that is not positive means the text is zero-terminated; otherwise the text may lack
    // a terminator and exactly length characters are copied.
    std::string line = text ? std::string(text, length > 0 ? size_t(length) : strlen(text)) : std::string();
    self->log_->Printf("sv_sdk: %s:\t%s", level >= 0 && level <= 3 ? kLevels[level] : "", line.c_str());
}

void tSVCore::ResultCallback(const void* bytes, int32_t length, void* user) {
    auto* self = static_cast<tSVCore*>(user);
    if (!self || !bytes || length <= 0) return;
    // OnVideo already holds this lock when the library calls back on the same thread during
    // processVideo.
    std::lock_guard<std::recursive_mutex> hold(self->state_);
    // Grows only, so the buffer settles at the largest frame seen. outputLength_ tells how much of
    // it is current.
    if (self->output_.size() < size_t(length)) self->output_.resize(size_t(length));
    memcpy(self->output_.data(), bytes, size_t(length));
    self->outputLength_ = size_t(length);
}

void tSVCore::VideoHook(_HX_tVideoDataHookParams* params) {
    if (params && params->user) static_cast<tSVCore*>(params->user)->OnVideo(params->image);
}

void tSVCore::AudioHook(_HX_tAudioDataHookParams* params) {
    if (params && params->userData) static_cast<tSVCore*>(params->userData)->OnAudio(*params);
}

// Runs on the hook's thread and replaces the picture in place. On an early return before the copy
// the frame goes on unchanged.
void tSVCore::OnVideo(_HX_tImage& image) {
    std::lock_guard<std::recursive_mutex> hold(state_);
    if (busy_ || !running_ || !context_ || !sv_.processVideo) return;
    // Turns the hook's codes 0, 3 and 4 into the local ones; other codes become 0, which is
    // tracked like a format but not processed.
    const int format = image.format == 0 ? kFrameI420 : image.format == 3 ? kFrame24 : image.format == 4 ? kFrame32 : 0;
    const uint32_t w = image.size.width, h = image.size.height;
    if (format != format_ || w != width_ || h != height_) {
        const bool formatChanged = format != format_;
        // Stored at once, so the following frames of the same shape do not queue the change again.
        // Going from 640x480 to 1280x720 in one format queues kCmdGeometry; a new format queues
        // kCmdVideoFormat, which leads on to the geometry itself.
        format_ = format, width_ = w, height_ = h;
        Queue(formatChanged ? kCmdVideoFormat : kCmdGeometry, true);
        return;
    }
    if (!format || !image.planes[0]) return;
    const size_t length = FrameBytes(format, w, h);
    outputLength_ = 0;
    sv_.processVideo(context_, image.planes[0], length, nullptr);
    // Less than a full frame, including no result at all, is not copied, as the loops below would
    // read beyond what was delivered.
    if (outputLength_ < length) return;
    const uint8_t* out = output_.data();
    if (format != kFrameI420 && (debug_ & 1)) {
        if (outputLength_ != 2 * length) return;
        const uint32_t stride = image.pitches[0];
        const int bytesPerPixel = format == kFrame32 ? 4 : 3;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* a = out + size_t(2 * y) * stride;
            const uint8_t* b = a + stride;
            uint8_t* row = image.planes[0] + size_t(y) * stride;
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t at = size_t(x) * bytesPerPixel + c;
                    // Output rows 2y and 2y + 1 are averaged into row y, so 100 and 103 give 101.
                    // The sum is done in int and cannot overflow a byte. In 32-bit pixels the
                    // fourth byte keeps the frame's own value.
                    row[at] = uint8_t((a[at] + b[at]) / 2);
                }
        }
        return;
    }
    if (format != kFrameI420) {
        memcpy(image.planes[0], out, length);
        return;
    }
    // The output planes are packed without padding while the frame has its own pitch for each
    // plane, so the copy goes row by row.
    for (uint32_t y = 0; y < h; ++y) memcpy(image.planes[0] + size_t(y) * image.pitches[0], out + size_t(y) * w, w);
    const uint8_t* u = out + size_t(w) * h;
    // U follows w * h bytes of Y, and V follows (w / 2) * (h / 2) bytes of U. For 640x480, U
    // starts at 307200 and V at 384000, and the frame ends at 460800.
    const uint8_t* v = u + size_t(w / 2) * (h / 2);
    for (uint32_t y = 0; y < h / 2; ++y) {
        memcpy(image.planes[1] + size_t(y) * image.pitches[1], u + size_t(y) * (w / 2), w / 2);
        memcpy(image.planes[2] + size_t(y) * image.pitches[2], v + size_t(y) * (w / 2), w / 2);
    }
}

void tSVCore::OnAudio(const _HX_tAudioDataHookParams& params) {
    {
        std::lock_guard<std::recursive_mutex> hold(state_);
        if (busy_) return;
        const bool isFloat = params.format == 1;
        if (params.rate != audioRate_ || isFloat != audioFloat_) {
            audioRate_ = params.rate;
            audioFloat_ = isFloat;
            // Queued ahead of this block's own data command, so the worker applies the new format
            // before it reaches the block.
            Queue(kCmdAudioFormat, false);
        }
    }
    if (!(params.flags & 2) || !params.samples) return;
    // Float samples take 4 bytes and the others 2: a count of 480 gives 1920 or 960 bytes.
    const size_t bytes = size_t(params.count) * (params.format == 1 ? 4 : 2);
    // The samples are copied before the hook returns, and the block is stored before its command
    // is queued, so the worker finds it when it gets there.
    audio_.Push(params.samples, bytes);
    Queue(kCmdAudioData, false);
}

class tSVWrapperImpl : public tSVWrapper {
public:
    explicit tSVWrapperImpl(kelvo::intrusive_ptr<tNorvanLog> log) : core_(std::make_shared<tSVCore>(std::move(log))) {}
    // Done may give up on a worker that does not answer. Dropping core_ is then still fine,
    // because that worker holds its own reference.
    ~tSVWrapperImpl() override { core_->Done(); }
    int init(const SInitParam& params) override { return core_->Init(params); }
    int done() override { return core_->Done(); }
    int update(const SInitParam& params) override { return core_->Update(params); }
    int load_avatar(const char* path) override { return core_->LoadFile(path, true); }
    int load_background(const char* path) override { return core_->LoadFile(path, false); }
    int load_background(uint32_t colour) override { return core_->LoadColour(colour); }
    int start() override { return core_->Start(); }
    int stop() override { return core_->Stop(); }
    int set_3d_value(const char* text) override { return core_->SetValue(text); }

private:
    std::shared_ptr<tSVCore> core_;
};

}  // namespace

// The caller owns the returned object and must delete it.
tSVWrapper* tSVWrapper::Create(kelvo::intrusive_ptr<tNorvanLog> log) { return new tSVWrapperImpl(std::move(log)); }

// Needs no instance and no init. The loader counts references, so the dlclose here does not unload
// a library that a running wrapper has open. An empty string means that the library or the entry
// is missing, or that the call failed.
std::string tSVWrapper::get_version() {
    void* library = OpenLibrary(nullptr);
    if (!library) return std::string();
    std::string text;
    if (auto get = reinterpret_cast<svGetVersion_t>(dlsym(library, "svGetVersion"))) {
        char buffer[256] = {};
        // One byte less than the buffer is offered, so the zeroed last byte ends the text.
        if (get(buffer, sizeof(buffer) - 1) >= 0) text = buffer;
    }
    dlclose(library);
    return text;
}

// Turns a content name into a canonical path to a regular file of at most kMaxContentFile bytes.
// Returns 3 when HOME, the folder or the file cannot be found, and 2 for an empty name, one that
// leaves the folder, or an unsuitable file. path may be null when only the check is wanted.
int tSVWrapper::ResolveContentFile(const std::string& name, const char* folder, std::string* path) {
    if (name.empty()) return 2;
    std::string wanted = name;
    std::string root;
    if (name[0] != '/') {
        const char* home = getenv("HOME");
        if (!home || !*home) return 3;
        char real[PATH_MAX];
        const std::string base = std::string(home) + "/Zentrova/Content/" + folder;
        // The folder is canonicalised too, or a symbolic link within it would make the prefix test
        // below fail for files that do belong there.
        if (!realpath(base.c_str(), real)) return 3;
        root = real;
        wanted = root + "/" + name;
    }
    char real[PATH_MAX];
    if (!realpath(wanted.c_str(), real)) return 3;
    const std::string canonical = real;
    // realpath has already resolved ".." and links, so a name such as "../x" shows its real place
    // here. The added slash keeps a sibling like "avatars2" from matching "avatars". For an
    // absolute name root is empty and the test does not apply.
    if (!root.empty() && canonical.compare(0, root.size() + 1, root + "/") != 0) return 2;
    struct stat info;
    if (stat(canonical.c_str(), &info) != 0) return 3;
    if (!S_ISREG(info.st_mode) || uint64_t(info.st_size) > kMaxContentFile) return 2;
    if (path) *path = canonical;
    return 0;
}

}  // namespace Norvan
