// The media manager's object: its life over the shared engine, its channel
// map and the level meter's hooks into the engine.

#include "engine/media/manager/media_engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/system/kdl_cpu_info.h"
#include "engine/base/system/kdl_system.h"
#include "engine/media/manager/main_thread_call.h"

namespace Norvan {

// All bits set, so it differs from null.
void* const tiMediaManager::INVALID_MEDIA_CALL_ID = reinterpret_cast<void*>(~uintptr_t(0));

unsigned tMediaEngine::m_uiCpuCount = 1;

namespace {

int attach_hook(void*, unsigned point, tAudioLevelHooks::tCallback callback, void* user, unsigned flags);
int detach_hook(void*, unsigned point, tAudioLevelHooks::tCallback callback, void* user);

// The meter's callbacks, looked up by the engine's hook records.
struct tHookBinding {
    tAudioLevelHooks::tCallback callback;
    void* user;
};

// Hands the engine's audio block on to the meter. userData is the tHookBinding made by
// attach_hook, which must stay alive as long as the hook is registered.
void hook_trampoline(_HX_tAudioDataHookParams* params) {
    if (!params || !params->userData) return;
    auto* binding = static_cast<tHookBinding*>(params->userData);
    tAudioLevelBlock block{binding->user, params->format != 0, params->count, params->samples};
    binding->callback(&block);
}

std::mutex g_bindingsLock;
// Keyed by user and hook point, so detach_hook ignores the callback it is given.
std::map<std::pair<void*, unsigned>, tHookBinding*> g_bindings;

int attach_hook(void*, unsigned point, tAudioLevelHooks::tCallback callback, void* user, unsigned flags) {
    auto* binding = new tHookBinding{callback, user};
    // Registered before it enters the map, so a refused binding can be deleted with no entry left
    // to it.
    HX_RESULT rc = HXVoice_AudioDataHook_Register(nullptr, point, &hook_trampoline, binding, flags);
    if (rc != HX_OK) {
        delete binding;
        return static_cast<int>(rc);
    }
    std::lock_guard<std::mutex> hold(g_bindingsLock);
    g_bindings[{user, point}] = binding;
    return 0;
}

int detach_hook(void*, unsigned point, tAudioLevelHooks::tCallback, void* user) {
    tHookBinding* binding = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_bindingsLock);
        auto it = g_bindings.find({user, point});
        if (it == g_bindings.end()) return 4;
        binding = it->second;
    }
    // The engine is called without the lock. The binding is deleted only after it accepts, since
    // the hook may use it until then; on a refusal the map entry stays and a later call can try
    // again.
    HX_RESULT rc = HXVoice_AudioDataHook_Unregister(nullptr, point, &hook_trampoline, binding);
    if (rc != HX_OK) return static_cast<int>(rc);
    std::lock_guard<std::mutex> hold(g_bindingsLock);
    g_bindings.erase({user, point});
    delete binding;
    return 0;
}

// Media managers share the process's engine: it starts with the first and
// ends with the last; engine notifications go to every one of them.
std::mutex g_managersLock;  // the list; taken on the notification thread
std::vector<tMediaEngine*> g_managers;
std::mutex g_engineLock;  // start and end of the engine
// Managers whose HX_Init succeeded; the destructor that brings this to 0 calls HX_Exit.
unsigned g_engineUsers = 0;

void dispatch_notification(void*, const _HX_tNotification* notification) {
    // Held through the handlers, so once Destroy has taken a manager off the list, no handler
    // called from here is still running for it. A handler must not take this lock again.
    std::lock_guard<std::mutex> hold(g_managersLock);
    for (tMediaEngine* m : g_managers) tMediaEngine::OnNotifyHandler(m, notification);
}

}  // namespace

tAudioLevelHooks EngineAudioHooks() { return tAudioLevelHooks{&attach_hook, &detach_hook, nullptr}; }

// ---------------------------------------------------------------- object

tMediaEngine::tMediaEngine(tiTaskManager* signalling, tiTaskManager* media, tiMediaEvents* events,
                           kelvo::intrusive_ptr<tNorvanLog> log)
    : signalling_(signalling),
      media_(media),
      events_(events),
      log_(std::move(log)),
      messageTask_(this, "tMessageQueueTask", &tMediaEngine::ProcessMessages),
      periodicalTask_(this, "tPeriodicalTask", &tMediaEngine::RunPeriodical),
      packets_(this, media, 1000, 512),
      notifications_(this) {
    uint32_t perPackage = 1, packages = 1;
    KDL_CPUCount(&perPackage, &packages);
    // The product of both counts, 4 and 2 giving 8, and at least 1 if a count comes back as 0.
    m_uiCpuCount = std::max<unsigned>(1, perPackage * packages);
    lastRttPoll_ = lastStatistics_ = KDL_Time_GetMillisecond();
}

// Destroy must run first, as it takes the manager off g_managers and stops the channels; records
// left here are only deleted. The fake camera is released while the engine is up, which leaves its
// own destructor no engine call to make after HX_Exit. The tasks are members, so the queue must
// let go of them before they die.
tMediaEngine::~tMediaEngine() {
    if (initialised_) fakeCamera_.Release();
    delete levelCheck_;
    levelCheck_ = nullptr;
    RemoveAll(signalling_, &periodicalTask_);
    RemoveAll(signalling_, &messageTask_);
    if (keyFrameRequest_) {
        RemoveAll(signalling_, keyFrameRequest_);
        delete keyFrameRequest_;
        keyFrameRequest_ = nullptr;
    }
    packets_.Clean();
    notifications_.Clear();
    for (auto& entry : channels_) delete entry.second;
    channels_.clear();
    if (initialised_) {
        std::lock_guard<std::mutex> hold(g_engineLock);
        if (--g_engineUsers == 0) HX_Exit();
    }
}

void tMediaEngine::Log(const char* format, ...) {
    if (!log_) return;
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Passed as an argument, so a percent sign in the finished line is not read as a format.
    log_->Printf("%s", line);
}

// Waits until the manager reaches a mark queued here, so the work it was running is over. On the
// manager's own thread that wait would never end, hence the early return.
void tMediaEngine::Barrier(tiTaskManager* manager) {
    // IsStopped() also answers true on a thread the task manager did not make
    // (a program's main thread), where the barrier matters most; a stopped
    // manager refuses the mark instead.
    if (!manager || manager->IsCurrentThread()) return;
    struct tMark : tiTask {
        std::shared_ptr<kelvo::auto_event> done = std::make_shared<kelvo::auto_event>(false);
        tMark() : tiTask("tMediaEngine::Barrier") {}
        ~tMark() override { done->set(); }  // dropped unrun at a stop: the waiter goes on
        void OnTask() override { done->set(); }
    };
    auto* mark = new tMark;
    // Copied before AddTask, since the mark may have run and been deleted by the time that
    // returns; the shared event outlives it.
    std::shared_ptr<kelvo::auto_event> done = mark->done;
    if (manager->AddTask(mark, 0, true) != 0) return;
    done->wait();
}

void tMediaEngine::RemoveAll(tiTaskManager* manager, tiTask* task) {
    if (!manager) return;
    // Repeats until the manager reports nothing removed, as the same task can be queued more than
    // once.
    while (manager->RemoveTask(task) == 0) {
    }
}

namespace {
struct tInitCall {
    tMediaEngine* engine;
    bool result;
};
}  // namespace

// Off the main thread, Init sends itself there and waits, so the call record can live on this
// stack. A false result after HX_Init leaves initialised_ set, and the Destroy and delete in
// CreateNorvanMediaManager then undo the start.
bool tMediaEngine::Init() {
    if (!GetMainThreadDispatcher()->IsMainThread()) {
        tInitCall call{this, false};
        MainThreadWaitableCall([](void* p) {
            auto* c = static_cast<tInitCall*>(p);
            c->result = c->engine->Init();
        }, &call);
        return call.result;
    }
    {
        std::lock_guard<std::mutex> hold(g_engineLock);
        if (HX_Init() != HX_OK) return false;
        ++g_engineUsers;
    }
    initialised_ = true;

    // Codec lists.
    tEngineCodecs engine;
    uint32_t count = 0;
    HX_RESULT rc = HXVoice_GetCodecsCount(&count);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::LoadCodecs: HXVoice_GetCodecsCount() failed, err=%d", static_cast<int>(rc));
        count = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        _HXVoice_tCodecParams p{};
        p.flags = 7;
        rc = HXVoice_GetCodecParams(i, &p);
        if (rc != HX_OK) {
            Log("MM: tMediaEngine::LoadCodecs: HXVoice_GetCodecParams(%d) failed, err=%d", static_cast<int>(i),
                static_cast<int>(rc));
            // An empty entry keeps the place, so that a position in the list remains the engine's
            // codec index, which bitrates passes back to it.
            engine.voice.push_back({std::string(), 0});
        } else {
            engine.voice.push_back({p.name ? p.name : "", static_cast<int>(p.rateCode)});
        }
    }
    count = 0;
    rc = HXVideo_GetCodecsCount(&count);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::LoadCodecs: HXVideo_GetCodecsCount() failed, err=%d", static_cast<int>(rc));
        count = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        _HXVideo_tCodecParams p{};
        rc = HXVideo_GetCodecParams(i, &p);
        if (rc != HX_OK)
            Log("MM: tMediaEngine::LoadCodecs: HXVideo_GetCodecParams(%d) failed, err=%d", static_cast<int>(i),
                static_cast<int>(rc));
        engine.video.push_back(rc == HX_OK && p.name ? p.name : "");
    }
    engine.bitrates = [](unsigned index, std::vector<unsigned>& rates) {
        uint32_t n = 64;
        uint32_t values[64];
        if (HXVoice_EnumCodecBitrates(index, &n, values, 0) != HX_OK) return false;
        // n comes back as the engine's count and is cut at the 64 that values can hold.
        rates.assign(values, values + std::min<uint32_t>(n, 64));
        return true;
    };
    codecs_ = LoadCodecList(engine, log_.get());
    fullCodecs_ = codecs_;

    // The fake camera feeds the camera-off picture; without a video engine
    // the manager runs voice only.
    rc = fakeCamera_.Init();
    if (rc != HX_OK)
        Log("MM: %s: HXVideo_SetCaptureDeviceInputCallback() failed, err=%d", "Init", static_cast<int>(rc));
    else
        camera_.SelectDefault();
    // The camera starts small; the stored "video.size" stays as it is.
    OptVideoSizeSetInternal(nullptr, 640, 360);
    if (OptVideoFramerateSetInternal(20) != 0) Log("MM: tMediaEngine::Init: OptVideoFramerateSet(%f) failed", 20.0);

    speaker_.SelectDefault();
    microphone_.SelectDefault();

    _HXVoice_tWexlanaParams wx{};
    wx.Enabled = opt_.wxEnabled;
    wx.Mode = opt_.wxMode;
    wx.EchoPath = opt_.wxEchoPath ? 1 : 0;
    wx.AecFreq = 4;
    wx.AutoMode = opt_.wxAuto;
    wx.NLP = opt_.wxNlp;
    wx.CNG = opt_.wxCng;
    wx.NoiseSupp = opt_.wxNs;
    wx.GainControl = opt_.wxAgc;
    rc = HXVoice_SetWexlanaParams(&wx);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::Init: HXVoice_SetWexlanaParams() failed, err=%d", static_cast<int>(rc));
        return false;
    }
    if (signalling_) signalling_->AddTask(&periodicalTask_, 0, false);
    bool first;
    {
        std::lock_guard<std::mutex> hold(g_managersLock);
        // Decided under the lock, so of two managers starting together only one installs the
        // handler.
        first = g_managers.empty();
        g_managers.push_back(this);
    }
    // Set outside the lock: the engine may wait for a handler call running now.
    if (first) HX_SetNotificationHandler(&dispatch_notification, nullptr);
    return true;
}

void tMediaEngine::Destroy() {
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(g_managersLock);
        // After a failed Init this manager is not listed; last then stays false and the handler
        // serving other managers is left in place.
        auto it = std::find(g_managers.begin(), g_managers.end(), this);
        if (it != g_managers.end()) {
            g_managers.erase(it);
            last = g_managers.empty();
        }
    }
    if (last) HX_SetNotificationHandler(nullptr, nullptr);
    Log("MM: %s begin", "Destroy");
    std::vector<void*> handles;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        // Handles are copied because DeleteChannel erases from channels_, which would break a loop
        // over the map.
        for (auto& entry : channels_) handles.push_back(entry.first);
    }
    {
        std::lock_guard<std::mutex> hold(messagesLock_);
        stopping_ = true;
    }
    RemoveAll(signalling_, &messageTask_);
    RemoveAll(signalling_, &periodicalTask_);
    gst_.stop();
    StopKeyFrameRequest();
    // A task that was already running may queue more work while it ends. The barrier waits for it,
    // and the removals that follow take out what it left.
    Barrier(signalling_);
    RemoveAll(signalling_, &messageTask_);
    RemoveAll(signalling_, &periodicalTask_);
    DestroyRenderers();
    for (void* h : handles) DeleteChannel(h);
    sharing_.SetWindow(nullptr, false);
    sharing_.Unregister();
    if (initialised_) OptCpulcEnableSet(nullptr, "0");
    Opt3dEnabledSet(nullptr, "0");
    packets_.Clean();
    Barrier(media_);
    // The same pattern on the media side: the second Clean drops what was added while the barrier
    // waited.
    packets_.Clean();
    Log("MM: %s end", "Destroy");
}

tiMediaManager* CreateNorvanMediaManager(tiTaskManager* signalling, tiTaskManager* media, int kind,
                                         tiMediaEvents* events, kelvo::intrusive_ptr<tNorvanLog> log) {
    // Only kind 1 with an events object is served. The caller owns the result and must call
    // Destroy before deleting it, as is done here for a failed Init.
    if (kind != 1 || !events) return nullptr;
    auto* engine = new tMediaEngine(signalling, media, events, std::move(log));
    if (!engine->Init()) {
        engine->Destroy();
        delete engine;
        return nullptr;
    }
    return engine;
}

tChannelInfo* tMediaEngine::FindLocked(void* handle) {
    // The caller must hold channelLock_, and the record may be deleted once it lets go.
    auto it = channels_.find(handle);
    return it == channels_.end() ? nullptr : it->second;
}

unsigned tMediaEngine::ChannelCount() {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    return static_cast<unsigned>(channels_.size());
}

// Takes the record off the map first, so lookups no longer find it, then stops the engine's side
// without the lock and frees the record last. An unknown handle is logged and ignored, so a
// repeated call ends there.
void tMediaEngine::DeleteChannel(void* handle) {
    tChannelInfo* info = nullptr;
    bool lastCameraVideo = false;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        auto it = channels_.find(handle);
        if (it == channels_.end()) {
            Log("MM: tMediaEngine::DeleteChannel: failed, can't find channel in map");
            return;
        }
        info = it->second;
        channels_.erase(it);
        // True when this was a video channel and no other is left: with two video channels and one
        // voice channel, deleting the first video gives false and the second gives true.
        lastCameraVideo = info->type == eMediaVideo;
        for (auto& entry : channels_) lastCameraVideo = lastCameraVideo && entry.second->type != eMediaVideo;
    }
    // Outside the channel lock: the pipeline's reads take it.
    if (lastCameraVideo) gst_.stop();
    RetireRenderer(info->renderer);
    info->renderer = nullptr;
    if (info->handle && info->type == eMediaVoice) {
        HXVoice_StopChannel(info->handle);
        HXVoice_DeleteChannel(info->handle);
    } else if (info->handle) {
        // Waits: the send callbacks hold the record until the channel stops.
        VideoStop(info->handle);
        VideoDelete(info->handle);
    }
    delete info;
}

}  // namespace Norvan
