#include "engine/media/manager/media_engine.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/base/kdl_cpu_info.h"
#include "engine/base/kdl_system.h"
#include "engine/media/manager/main_thread_call.h"
#include "engine/media/rtp/stats/stat_meter.h"

namespace Norvan {

void* const tiMediaManager::INVALID_MEDIA_CALL_ID = reinterpret_cast<void*>(~uintptr_t(0));

namespace {

unsigned g_cpuCount = 1;

int attach_hook(void*, unsigned point, tAudioLevelHooks::tCallback callback, void* user, unsigned flags);
int detach_hook(void*, unsigned point, tAudioLevelHooks::tCallback callback, void* user);

// The meter's callbacks, looked up by the engine's hook records.
struct tHookBinding {
    tAudioLevelHooks::tCallback callback;
    void* user;
};

void hook_trampoline(_HX_tAudioDataHookParams* params) {
    if (!params || !params->userData) return;
    auto* binding = static_cast<tHookBinding*>(params->userData);
    tAudioLevelBlock block{binding->user, params->format != 0, params->count, params->samples};
    binding->callback(&block);
}

std::mutex g_bindingsLock;
std::map<std::pair<void*, unsigned>, tHookBinding*> g_bindings;

int attach_hook(void*, unsigned point, tAudioLevelHooks::tCallback callback, void* user, unsigned flags) {
    auto* binding = new tHookBinding{callback, user};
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
unsigned g_engineUsers = 0;

void dispatch_notification(void*, const _HX_tNotification* notification) {
    std::lock_guard<std::mutex> hold(g_managersLock);
    for (tMediaEngine* m : g_managers) tMediaEngine::OnNotifyHandler(m, notification);
}

}  // namespace

tAudioLevelHooks EngineAudioHooks() { return tAudioLevelHooks{&attach_hook, &detach_hook, nullptr}; }

// ---------------------------------------------------------------- notification records

tMessage* tMessagesQueue::New() {
    {
        std::lock_guard<std::mutex> hold(freeLock_);
        if (!free_.empty()) {
            tMessage* m = free_.back();
            free_.pop_back();
            std::memset(m, 0, sizeof *m);
            return m;
        }
    }
    return new tMessage{};
}

void tMessagesQueue::Push(tMessage* message) {
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        wasEmpty = pending_.empty();
        pending_.push_back(message);
    }
    if (wasEmpty && owner_) owner_->Post(tMediaEngine::eMsgNotifications, 0, 0);
}

tMessage* tMessagesQueue::Pop() {
    std::lock_guard<std::mutex> hold(pendingLock_);
    if (pending_.empty()) return nullptr;
    tMessage* m = pending_.front();
    pending_.pop_front();
    return m;
}

void tMessagesQueue::Free(tMessage* message) {
    std::lock_guard<std::mutex> hold(freeLock_);
    free_.push_back(message);
}

bool tMessagesQueue::IsEmpty() {
    std::lock_guard<std::mutex> hold(pendingLock_);
    return pending_.empty();
}

void tMessagesQueue::Clear() {
    std::deque<tMessage*> pending;
    std::vector<tMessage*> freeList;
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        pending.swap(pending_);
    }
    {
        std::lock_guard<std::mutex> hold(freeLock_);
        freeList.swap(free_);
    }
    for (tMessage* m : pending) delete m;
    for (tMessage* m : freeList) delete m;
}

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
    g_cpuCount = std::max<unsigned>(1, perPackage * packages);
    lastRttPoll_ = lastStatistics_ = KDL_Time_GetMillisecond();
}

tMediaEngine::~tMediaEngine() {
    delete levelCheck_;
    levelCheck_ = nullptr;
    RemoveAll(signalling_, &periodicalTask_);
    RemoveAll(signalling_, &messageTask_);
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
    log_->Printf("%s", line);
}

void tMediaEngine::Barrier(tiTaskManager* manager) {
    if (!manager || manager->IsCurrentThread() || manager->IsStopped()) return;
    struct tMark : tiTask {
        std::shared_ptr<kelvo::auto_event> done = std::make_shared<kelvo::auto_event>(false);
        tMark() : tiTask("tMediaEngine::Barrier") {}
        void OnTask() override { done->set(); }
    };
    auto* mark = new tMark;
    std::shared_ptr<kelvo::auto_event> done = mark->done;
    if (manager->AddTask(mark, 0, true) != 0) return;
    done->wait();
}

void tMediaEngine::RemoveAll(tiTaskManager* manager, tiTask* task) {
    if (!manager) return;
    while (manager->RemoveTask(task) == 0) {
    }
}

namespace {
struct tInitCall {
    tMediaEngine* engine;
    bool result;
};
}  // namespace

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
    // Video codec records belong to the video engine; none is read yet.
    engine.bitrates = [](unsigned index, std::vector<unsigned>& rates) {
        uint32_t n = 64;
        uint32_t values[64];
        if (HXVoice_EnumCodecBitrates(index, &n, values, 0) != HX_OK) return false;
        rates.assign(values, values + std::min<uint32_t>(n, 64));
        return true;
    };
    codecs_ = LoadCodecList(engine, log_.get());
    fullCodecs_ = codecs_;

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
        for (auto& entry : channels_) handles.push_back(entry.first);
    }
    stopping_ = true;
    RemoveAll(signalling_, &messageTask_);
    RemoveAll(signalling_, &periodicalTask_);
    Barrier(signalling_);
    RemoveAll(signalling_, &messageTask_);
    RemoveAll(signalling_, &periodicalTask_);
    for (void* h : handles) DeleteChannel(h);
    if (initialised_) OptCpulcEnableSet(nullptr, "0");
    packets_.Clean();
    Barrier(media_);
    packets_.Clean();
    Log("MM: %s end", "Destroy");
}

tiMediaManager* CreateNorvanMediaManager(tiTaskManager* signalling, tiTaskManager* media, int kind,
                                         tiMediaEvents* events, kelvo::intrusive_ptr<tNorvanLog> log) {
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
    auto it = channels_.find(handle);
    return it == channels_.end() ? nullptr : it->second;
}

unsigned tMediaEngine::ChannelCount() {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    return static_cast<unsigned>(channels_.size());
}

void tMediaEngine::DeleteChannel(void* handle) {
    tChannelInfo* info = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        auto it = channels_.find(handle);
        if (it == channels_.end()) {
            Log("MM: tMediaEngine::DeleteChannel: failed, can't find channel in map");
            return;
        }
        info = it->second;
        channels_.erase(it);
    }
    if (info->handle && info->type == eMediaVoice) {
        HXVoice_StopChannel(info->handle);
        HXVoice_DeleteChannel(info->handle);
    }
    delete info;
}

// ---------------------------------------------------------------- streams

unsigned tMediaEngine::CreateStreaming(teMediaType type, void** handle) {
    if (!handle) {
        Log("MM: tMediaEngine::CreateStreaming: failed, null pointer to peer id");
        return 2;
    }
    if (static_cast<unsigned>(type) > 2) {
        Log("MM: tMediaEngine::CreateStreaming: failed, invalid media type");
        return 2;
    }
    Log("MM: tMediaEngine::CreateStreaming(type=%d)", static_cast<int>(type));
    if (type != eMediaVoice) {
        // Video and sharing streams need the video engine, which is not there yet.
        Log("MM: tMediaEngine::CreateStreaming: failed, invalid media type");
        return 7;
    }
    auto* info = new tChannelInfo;
    void* channel = nullptr;
    HX_RESULT rc = HXVoice_CreateChannel(&channel);
    if (rc != HX_OK || !channel) {
        Log("MM: tMediaEngine::CreateStreaming: HXXX_CreateChannel() failed, err=%d", static_cast<int>(rc));
        delete info;
        return 6;
    }
    info->owner = this;
    info->handle = channel;
    info->type = type;
    bool ghost;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        info->fecRequest = opt_.voiceFecRequest;
        ghost = opt_.ghostMode;
    }
    if (ghost) HXVoice_SetMute(channel, 1);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        channels_[channel] = info;
    }
    *handle = channel;
    Log("MM: tMediaEngine::CreateStreaming: success");
    return 0;
}

int tMediaEngine::ChooseCodec(tChannelInfo* info, uint8_t& payloadType) {
    int chosen = -1;
    for (size_t e = 0; e < info->map.size() && info->map[e].name; ++e) {
        const tsMediaRtpItem& item = info->map[e];
        if (strcasecmp(item.name, "norvan-ars") == 0 || strcasecmp(item.name, "norvan-fec") == 0) continue;
        for (size_t c = 0; c < codecs_.size(); ++c) {
            const tCodecInfo& codec = codecs_[c];
            if (codec.mediaType != info->type) continue;
            bool match;
            if (item.payloadType <= 95 && codec.payloadType <= 95) {
                match = item.payloadType == codec.payloadType;
            } else {
                match = strcasecmp(item.name, codec.encodingName) == 0 && item.clockRate == codec.clockRate;
                if (match && info->type == eMediaVoice) match = item.codecBitrate == codec.bitrate;
            }
            if (!match) continue;
            if (IsHiddenCodec(codec)) continue;
            chosen = static_cast<int>(c);
            payloadType = item.payloadType;
            std::lock_guard<std::recursive_mutex> hold(optionLock_);
            if (item.maxBitrate && item.maxBitrate < opt_.voiceBitrate)
                opt_.voiceBitrate = static_cast<uint32_t>(item.maxBitrate);
            break;
        }
        if (chosen >= 0) break;
    }
    return chosen;
}

unsigned tMediaEngine::StartStreaming(void* handle, tsMediaRtpItem* map, const tSecurityParameter* security) {
    Log("MM: tMediaEngine::StartStreaming()");
    if (!map) {
        Log("MM: tMediaEngine::StartStreaming: failed, in/out rtp map not defined");
        return 2;
    }
    if (!security) return 2;
    tChannelInfo* info;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info = FindLocked(handle);
        if (!info) {
            Log("MM: tMediaEngine::StartStreaming: failed, can't find channel in map");
            return 2;
        }
        info->map.clear();
        info->mapNames.clear();
        size_t n = 0;
        while (map[n].name && n < 128) ++n;
        info->mapNames.reserve(n);
        for (size_t i = 0; i < n; ++i) info->mapNames.emplace_back(map[i].name);
        for (size_t i = 0; i < n; ++i) {
            tsMediaRtpItem item = map[i];
            item.name = info->mapNames[i].c_str();
            info->map.push_back(item);
        }
        info->map.push_back(tsMediaRtpItem{});
        info->security = *security;
    }
    if (info->type != eMediaVoice) {
        Log("MM: tMediaEngine::StartStreaming: failed, invalid media type");
        return 2;
    }
    tFecParams request;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        request = opt_.voiceFecRequest;
    }
    if (request.n && request.m) SendFECRequest(handle, false, request);
    uint8_t payloadType = 255;
    int codec = ChooseCodec(info, payloadType);
    if (codec < 0) {
        Log("tMediaEngine::StartVoiceStreaming: codec not found");
        return 1;
    }
    return StartVoiceStreaming(info, codec, payloadType);
}

unsigned tMediaEngine::VoiceEncoderRecord(const tCodecInfo& codec, uint8_t payloadType, _HXVoice_tCodecParams& p) {
    p = _HXVoice_tCodecParams{};
    unsigned target;
    {
        // Values only: no engine call is made under the option lock.
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        p.flags = 0x62B;
        p.name = codec.displayName;
        p.payloadType = payloadType;
        p.duration = opt_.voiceFrameLength * 8;
        p.fec.media = opt_.voiceFec.n;
        p.fec.fec = opt_.voiceFec.m;
        p.fec.interleaved = opt_.voiceFec.i;
        p.dtx = opt_.voiceCn;
        p.optionMask = 8;
        p.options = opt_.voiceSsvad ? 8 : 0;
        target = codec.bitrate ? codec.bitrate : opt_.voiceBitrate;
    }
    if (codec.engineIndex >= 0) {
        uint32_t n = 64;
        uint32_t rates[64];
        if (HXVoice_EnumCodecBitrates(static_cast<uint32_t>(codec.engineIndex), &n, rates, 0) == HX_OK) {
            for (uint32_t i = 0; i < n && i < 64; ++i)
                if (rates[i] >= target) {
                    p.bitrateIndex = i;
                    p.flags |= 0x10;
                    break;
                }
        }
    }
    return 0;
}

HX_RESULT tMediaEngine::SetVoiceArs(void* channel, const tCodecInfo& codec) {
    _HX_tArsParams p{};
    // Members no option names keep the engine's values.
    HXVoice_GetArsParams(channel, &p);
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        p.enable = opt_.voiceArs && codec.arsProfile != -1;
        p.bitrate = opt_.voiceArsMax;
        p.maxBitrate = opt_.voiceArsMax;
        p.minBitrate = opt_.voiceArsMin;
    }
    p.autofec = 1;
    if (codec.arsProfile != -1) p.profile = static_cast<uint32_t>(codec.arsProfile);
    return HXVoice_SetArsParams(channel, &p);
}

_HXVoice_tStartParams tMediaEngine::VoiceStartRecord(tChannelInfo* info, bool noFeedback, uint32_t packetSize,
                                                   uint32_t rtcpStatus) {
    _HXVoice_tStartParams start{};
    start.transport = 0;  // packets go through the callbacks
    start.remote.send = &tMediaEngine::Voice_SendDataCallback;
    start.remotePorts.release = &tMediaEngine::Voice_ReleaseTransportCallback;
    start.local.instance = info;
    start.noFeedback = noFeedback ? 1 : 0;
    start.packetSize = packetSize;
    start.rtcpStatus = rtcpStatus;
    start.secure = info->secureMode;
    return start;
}

unsigned tMediaEngine::StartVoiceStreaming(tChannelInfo* info, int codec, uint8_t payloadType) {
    const tCodecInfo selected = codecs_[codec];
    void* ch = info->handle;
    unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(ch));
    Log("MM: StartVoiceStreaming(%s:%u)", selected.displayName, payloadType);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info->codecIndex = codec;
        info->payloadType = payloadType;
    }
    _HXVoice_tCodecParams params;
    VoiceEncoderRecord(selected, payloadType, params);
    HX_RESULT rc = HXVoice_SetEncoderParams(ch, &params);
    if (rc != HX_OK) {
        Log("MM: HXVoice_SetEncoderParams(#%u) failed:\t%d", id, static_cast<int>(rc));
        return 4;
    }
    if (UpdateRtpMap(info, payloadType) != 0) return 4;
    rc = SetVoiceArs(ch, selected);
    if (rc != HX_OK) {
        Log("MM: HXVoice_SetArsParams(#%u) failed:\t%d", id, static_cast<int>(rc));
        return 4;
    }
    bool arsActive;
    uint32_t packetSize, rtcp;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        arsActive = opt_.voiceArs && selected.arsProfile != -1;
        packetSize = opt_.maxPacketSize;
        rtcp = opt_.voiceRtcpStatus;
    }
    _HXVoice_tStartParams start = VoiceStartRecord(info, !arsActive, packetSize, rtcp);
    // Concealment and time scale kept, jitter buffer 20 to 3000 ms, comfort noise.
    _HX_tChannelAudioParams audio{};
    audio.mask = 3968;
    audio.concealment = 1;
    audio.keepTimeScale = 1;
    audio.jitterMinMs = 20;
    audio.jitterMaxMs = 3000;
    audio.comfortNoise = 1;
    rc = HXVoice_SetChannelAudioParams(ch, &audio);
    if (rc != HX_OK) Log("MM: HXVoice_SetChannelAudioParams(#%u) failed:\t%d", id, static_cast<int>(rc));
    bool srtp = info->security.remoteKeyLength != 0 && info->security.localKeyLength != 0;
    uint32_t secure = HX_SECURE_NONE;
    if (srtp) {
        unsigned src = InitInternalSecurity(info, secure);
        if (src != 0) {
            Log("MM: StartVoiceStreaming failed (#%u): %d", id, static_cast<int>(src));
            return 4;
        }
    }
    start.secure = secure;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info->secureMode = secure;
    }
    rc = HXVoice_StartChannel(ch, &start);
    if (rc != HX_OK) {
        Log("MM: HXVoice_StartChannel(#%u) failed:\t%d", id, static_cast<int>(rc));
        return 4;
    }
    if (srtp) {
        rc = HXVoice_SetEncryption(ch, 1);
        Log("%s: HXVoice_SetEncryption(#%u): %d", "StartVoiceStreaming", id, static_cast<int>(rc));
        if (rc != HX_OK) return 4;
    }
    std::string name;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        name = opt_.displayName;
    }
    if (!name.empty()) {
        // The name goes out in the RTCP source description.
        _HX_tChannelInfo channelInfo{};
        channelInfo.mask = 32;
        std::snprintf(channelInfo.sdes[1], sizeof channelInfo.sdes[1], "%s", name.c_str());
        rc = HX_RTP_SetChannelInfo(ch, &channelInfo);
        if (rc != HX_OK) Log("MM: HX_RTP_SetChannelInfo(#%u) failed:\t%d", id, static_cast<int>(rc));
    }
    Log("MM: StartVoiceStreaming: success");
    return 0;
}

unsigned tMediaEngine::UpdateRtpMap(tChannelInfo* info, uint8_t payloadType) {
    std::vector<_HX_tRTPMapEntry> local, remote;
    std::vector<tsMediaRtpItem> map;
    int codecIndex;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        map = info->map;
        codecIndex = info->codecIndex;
    }
    for (const tCodecInfo& c : codecs_)
        if (c.mediaType == info->type) local.push_back({c.displayName, c.payloadType, c.clockRate});
    const tCodecInfo* selected = codecIndex >= 0 && codecIndex < static_cast<int>(codecs_.size()) ? &codecs_[codecIndex] : nullptr;
    for (const tsMediaRtpItem& item : map) {
        if (!item.name) break;
        if (selected && item.payloadType == payloadType && strcasecmp(item.name, selected->encodingName) == 0)
            remote.push_back({selected->displayName, item.payloadType, item.clockRate});
        else if (item.payloadType == 124)
            remote.push_back({"norvan-ars", item.payloadType, item.clockRate});
        else if (item.payloadType == 125)
            remote.push_back({"norvan-fec", item.payloadType, item.clockRate});
        else if (info->type == eMediaVoice && strcasecmp(item.name, "telephone-event") == 0)
            // Without its payload type the engine sends no DTMF events.
            remote.push_back({"telephone-event", item.payloadType, item.clockRate});
    }
    HX_RESULT rc = HXVoice_SetRTPPayloadMapping(info->handle, local.data(), static_cast<uint32_t>(local.size()),
                                                remote.data(), static_cast<uint32_t>(remote.size()));
    if (rc != HX_OK) {
        Log("MM: SetRTPPayloadMapping(#%u) %d", static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->handle)),
            static_cast<int>(rc));
        return rc;
    }
    return 0;
}

unsigned tMediaEngine::InitInternalSecurity(tChannelInfo* info, uint32_t& secureMode) {
    const tSecurityParameter& s = info->security;
    if (s.skipKeying) return 0;
    if (s.remoteKeyLength != 30 || s.localKeyLength != 30) return 3;
    int type = info->type;
    if (type != eMediaVoice) {
        Log("InitInternalSecurity(): mediaType %u was skipped during SRTP/DTLS initializing", static_cast<unsigned>(type));
        return 7;
    }
    std::memcpy(srtpKeys_[type][0], s.remoteKey, 30);
    std::memcpy(srtpKeys_[type][1], s.localKey, 30);
    srtpIn_[type] = _HX_tSRTPParams{17, 17, 128, 160, 80, srtpKeys_[type][0], 0, 0};
    srtpOut_[type] = _HX_tSRTPParams{17, 17, 128, 160, 80, srtpKeys_[type][1], 0, 0};
    HX_RESULT rc = HXVoice_SetSRTPParams(info->handle, &srtpIn_[type], &srtpOut_[type]);
    if (rc != HX_OK) {
        Log("InitInternalSecurity() failed: HXVoice_SetSRTPParams(#%u) %d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->handle)), static_cast<int>(rc));
        return rc;
    }
    secureMode = HX_SECURE_SRTP;
    return 0;
}

bool tMediaEngine::SendFECRequest(void* handle, bool video, const tFecParams& fec) {
    if (!events_) return false;
    char text[96];
    std::snprintf(text, sizeof text, "%s=%u+%u%s", video ? "cs-video-fec-request" : "cs-voice-fec-request", fec.n,
                  fec.m, fec.i ? ",i" : "");
    return events_->OnCallAttributes(handle, text) == 0;
}

unsigned tMediaEngine::SelectCodec(tChannelInfo* info, uint8_t payloadType) {
    if (info->type != eMediaVoice) return 7;
    int index;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        index = info->codecIndex;
    }
    if (index < 0 || index >= static_cast<int>(codecs_.size())) return 2;
    _HXVoice_tCodecParams params;
    VoiceEncoderRecord(codecs_[index], payloadType, params);
    HX_RESULT rc = SetVoiceArs(info->handle, codecs_[index]);
    if (rc != HX_OK) {
        Log("MM: SelectCodec failed: HXVoice_SetArsParams(#%u) %d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->handle)), static_cast<int>(rc));
        return 4;
    }
    rc = HXVoice_SetEncoderParams(info->handle, &params);
    if (rc != HX_OK) {
        Log("MM: SelectCodec failed: HXVoice_SetEncoderParams(#%u) %d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->handle)), static_cast<int>(rc));
        return 4;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info->payloadType = payloadType;
    }
    UpdateRtpMap(info, payloadType);
    Log("MM: SelectCodec(%s: %u) done", codecs_[index].displayName, payloadType);
    return 0;
}

unsigned tMediaEngine::SyncStreams(void* first, void* second) {
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        if (!FindLocked(first)) {
            Log("MM: tMediaEngine::SyncStreams: failed, can't find audio channel in map");
            return 2;
        }
        if (!FindLocked(second)) {
            Log("MM: tMediaEngine::SyncStreams: failed, can't find video channel in map");
            return 2;
        }
    }
    // No video stream exists yet, so there is never one of each kind.
    return 2;
}

unsigned tMediaEngine::FinishStreaming(void* handle) {
    Log("MM: tMediaEngine::FinishStreaming()");
    if (handle != INVALID_MEDIA_CALL_ID) DeleteChannel(handle);
    Log("MM: tMediaEngine::FinishStreaming: success");
    if (packets_.SeenPacket())
        Log("MM: tMediaEngine OutPacketsQueue: max len[%u], dropped packets[%u]", packets_.MaxLength(),
            packets_.Dropped());
    packets_.Clean();
    return 0;
}

// ---------------------------------------------------------------- stream control

// Type of the stream a control names: 2 for no handle, 3 for one not in
// the map (logged), else 0 with the type.
unsigned tMediaEngine::ControlledStream(void* handle, int& type) {
    if (!handle || handle == INVALID_MEDIA_CALL_ID) return 2;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = FindLocked(handle);
    if (!info) {
        Log("MM: failed, can't find channel in map");
        return 3;
    }
    type = info->type;
    return 0;
}

unsigned tMediaEngine::MuteStream(void* handle, bool mute) {
    Log("MM: tMediaEngine::MuteStream(#%p, %d)", handle, mute ? 1 : 0);
    int type = 0;
    if (unsigned rc = ControlledStream(handle, type)) return rc;
    HX_RESULT rc = type == eMediaVoice ? HXVoice_SetMute(handle, mute ? 1 : 0) : 7;
    if (rc != HX_OK) {
        Log("MM: HXXX_SetMute failed: %d", static_cast<int>(rc));
        return 1;
    }
    Log("MM: tMediaEngine::MuteStream success");
    return 0;
}

unsigned tMediaEngine::HoldStream(void* handle, bool hold) {
    Log("MM: tMediaEngine::HoldStream(#%p, hold=%d)", handle, hold ? 1 : 0);
    int type = 0;
    if (unsigned rc = ControlledStream(handle, type)) return rc;
    HX_RESULT rc = type == eMediaVoice ? HXVoice_SetHold(handle, hold ? 1 : 0) : 7;
    if (rc != HX_OK) {
        Log("MM: HXXX_SetHold failed: %d", static_cast<int>(rc));
        return 1;
    }
    Log("MM: tMediaEngine::HoldStream success");
    return 0;
}

unsigned tMediaEngine::PushMediaPacket(void* handle, teMediaPacketType type, const char* data, unsigned long length) {
    int mediaType;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* info = FindLocked(handle);
        if (!info) return 2;
        mediaType = info->type;
    }
    if (!data || length == 0) return 0;
    bool rtcp = type != eMediaPacketRtp || (length > 1 && (static_cast<uint8_t>(data[1]) & 0x78) == 0x48);
    if (mediaType == eMediaVoice) HXVoice_PushMediaPacket(handle, rtcp ? 1 : 0, data, static_cast<uint32_t>(length));
    return 0;
}

unsigned tMediaEngine::PushDtmfString(void* handle, const char* digits, int length) {
    return HXVoice_PushDTMFString(handle, digits, static_cast<uint32_t>(length)) == HX_OK ? 0 : 1;
}

unsigned tMediaEngine::GetCodec(int index, tMediaCodec* out) {
    if (index < 0 || !out || index >= static_cast<int>(codecs_.size())) return 2;
    const tCodecInfo& c = codecs_[index];
    std::memcpy(out->encodingName, c.encodingName, sizeof out->encodingName);
    std::memcpy(out->displayName, c.displayName, sizeof out->displayName);
    out->mediaType = c.mediaType;
    out->payloadType = c.payloadType;
    out->clockRate = c.clockRate;
    out->bitrate = c.bitrate;
    out->h264Profile = c.h264Profile;
    out->h264Level = c.h264Level;
    out->h264PacketizationMode = c.h264PacketizationMode;
    return 0;
}

namespace {
// The engine's channel statistics record is the channel's meter record.
bool channel_statistics(void* handle, tStatRecord& incoming, tStatRecord& outgoing) {
    incoming = tStatRecord{};
    outgoing = tStatRecord{};
    return HX_GetChannelStatistics(handle, reinterpret_cast<_HX_tChannelStatistics*>(&incoming),
                                   reinterpret_cast<_HX_tChannelStatistics*>(&outgoing)) == HX_OK;
}
}  // namespace

unsigned tMediaEngine::ChannelBitrate(void* handle, bool& ok) {
    tStatRecord in, out;
    ok = channel_statistics(handle, in, out);
    return ok ? static_cast<unsigned>(out.allBytes.rate * 8.0f) : 0;
}

unsigned tMediaEngine::GetStatistics(void* handle, teMediaType type, teMediaStreamDirection direction,
                                     tMediaStatistics* out, unsigned int& count) {
    if (out && count) std::memset(out, 0, sizeof(tMediaStatistics) * count);
    if (type != eMediaVoice || (direction != eMediaStreamIncoming && direction != eMediaStreamOutgoing)) return 2;
    if (direction == eMediaStreamOutgoing) {
        if (!out || count == 0) return 2;
        count = 1;
        tStatRecord in, sent;
        if (!channel_statistics(handle, in, sent)) return 3;
        if (sent.all.count != 0) out->bitrate = static_cast<uint32_t>(sent.allBytes.rate * 0.008f + 0.5f);
        _HXVoice_tCodecParams p{};
        p.flags = 19;
        if (HXVoice_GetEncoderParams(handle, &p) != HX_OK) return 0;
        out->payloadType = p.payloadType;
        out->codec = BuiltinDisplayName(0, p.name);
        return 0;
    }
    uint32_t participants = 0;
    if (HXVoice_GetParticipantCount(handle, &participants) != HX_OK || participants == 0) return 3;
    std::vector<uint64_t> ids(participants);
    uint32_t n = participants;
    if (HXVoice_EnumParticipants(handle, &n, ids.data(), 0) != HX_OK) return 1;
    if (n == 0) return 4;
    if (!out || count == 0) {
        count = n;
        return 0;
    }
    unsigned filled = 0;
    for (uint32_t i = 0; i < n && filled < count; ++i) {
        _HX_tIncomingStatistics st{};
        if (HXVoice_GetIncomingStatistics(handle, ids[i], &st) != HX_OK) continue;
        tMediaStatistics& r = out[filled++];
        r.payloadType = st.payloadType & 0xFF;
        // The record names no codec: the decoder's payload type finds it.
        for (const tCodecInfo& c : codecs_)
            if (c.mediaType == eMediaVoice && c.payloadType == r.payloadType && !IsHiddenCodec(c)) {
                r.codec = BuiltinDisplayName(0, c.displayName);
                break;
            }
        r.bitrate = static_cast<uint32_t>(st.bitRate / 1000.0f + 0.5f);
        r.value2 = static_cast<uint32_t>(st.packetsReceived);
        r.value3 = static_cast<uint32_t>(st.packetsLost);
        r.value6 = static_cast<uint32_t>(st.jitterMs);
    }
    count = filled;
    return 0;
}

// Video-side slots: no video stream exists yet.
unsigned tMediaEngine::GetRenderer(void*, tMediaRenderInfo*) { return 7; }
unsigned tMediaEngine::SetRenderer(void*, tMediaRenderInfo*) { return 7; }
unsigned tMediaEngine::AddParticipantRenderer(void*, unsigned int, tMediaRenderInfoEx*) { return 7; }
unsigned tMediaEngine::RemoveParticipantRenderer(void*, unsigned int, tMediaRenderInfoEx*) { return 7; }
unsigned tMediaEngine::RemoveParticipantRenderers(void*, unsigned int) { return 7; }
unsigned tMediaEngine::setVCamImage(const unsigned char*, unsigned int) { return 7; }
unsigned tMediaEngine::AddVParty(void*, const tVideoPartyInfo&) { return 7; }
unsigned tMediaEngine::DelVParty(void*, unsigned int) { return 7; }

unsigned tMediaEngine::ForceKeyFrame(void* handle) {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    (void)FindLocked(handle);
    return 3;  // only video streams take key frames
}

unsigned tMediaEngine::GetSpeakerMute(bool* out) {
    uint8_t mute = 0;
    if (!out || HXVoice_GetSpeakerMute(&mute) != HX_OK) return 1;
    *out = mute != 0;
    return 0;
}

unsigned tMediaEngine::SetSpeakerMute(bool mute) { return HXVoice_SetSpeakerMute(mute ? 1 : 0) == HX_OK ? 0 : 1; }

// ---------------------------------------------------------------- outgoing packets

void tMediaEngine::Voice_SendDataCallback(void* context, int rtcp, const uint8_t* data, uint32_t length, uint64_t) {
    auto* info = static_cast<tChannelInfo*>(context);
    if (info && info->owner)
        info->owner->SendPacket(eMediaVoice, info->handle, rtcp ? eMediaPacketRtcp : eMediaPacketRtp, data, length);
}

void tMediaEngine::Voice_ReleaseTransportCallback(void*, uint64_t) {}

void tMediaEngine::SendPacket(int mediaType, void* handle, int type, const void* data, unsigned length) {
    if (!events_ || stopping_) return;
    if (type == eMediaPacketRtcp) {
        if (length > 1) packets_.PushPacket(mediaType, handle, type, data, length);
        return;
    }
    // Send threads hold the engine's locks: no lock of ours is taken here.
    if (type == eMediaPacketRtp && !ghostMode_.load(std::memory_order_relaxed))
        packets_.PushPacket(mediaType, handle, type, data, length);
}

int tMediaEngine::OnQueuedMediaPacket(const tMediaPacket& packet) {
    if (!events_) return 0;
    int rc = events_->OnMediaPacket(packet.handle, static_cast<teMediaPacketType>(packet.packetType), packet.buffer,
                                    packet.length);
    if (rc != 0) Log("CM:ME: #%p %s failed %d", packet.handle, "OnQueuedMediaPacket", rc);
    return rc;
}

// ---------------------------------------------------------------- messages

void tMediaEngine::Post(unsigned kind, uint64_t first, uint64_t second) {
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> hold(messagesLock_);
        wasEmpty = messages_.empty();
        messages_.push_back({kind, first, second});
    }
    if (wasEmpty && signalling_ && !stopping_) signalling_->AddTask(&messageTask_, 0, false);
}

void tMediaEngine::ProcessMessages() {
    tInternalMessage m;
    bool more;
    {
        std::lock_guard<std::mutex> hold(messagesLock_);
        if (messages_.empty()) return;
        m = messages_.front();
        messages_.pop_front();
        more = !messages_.empty();
    }
    switch (m.kind) {
    case eMsgNotifications:
        ProcessVVENotifications();
        break;
    case eMsgAudioLevel: {
        tAudioLevelCheck::tValues values;
        {
            std::lock_guard<std::recursive_mutex> hold(optionLock_);
            if (levelCheck_) levelCheck_->get_values(static_cast<ECallbackPoint>(m.first), values);
        }
        if (!values.empty() && events_) events_->OnAudioLevel(values.back().second, values.back().first);
        break;
    }
    default:
        break;  // renderer and SSRC messages come with video streams
    }
    if (more && signalling_ && !stopping_) signalling_->AddTask(&messageTask_, 0, false);
}

void tMediaEngine::OnAudioLevel(ECallbackPoint point) { Post(eMsgAudioLevel, static_cast<uint64_t>(point), 0); }

void tMediaEngine::OnNotifyHandler(void* context, const _HX_tNotification* notification) {
    if (context && notification) static_cast<tMediaEngine*>(context)->OnNotify(notification);
}

void tMediaEngine::QueueNotification(uint32_t category, uint32_t code, const void* payload, size_t size) {
    tMessage* m = notifications_.New();
    m->category = category;
    m->code = code;
    size = std::min(size, sizeof m->payload);
    if (payload && size) std::memcpy(m->payload, payload, size);
    m->size = 16 + size;
    notifications_.Push(m);
}

void tMediaEngine::OnNotify(const _HX_tNotification* n) {
    // Data words follow the header, as many as the record's size holds.
    uint64_t words[8] = {};
    size_t have = n->Size > sizeof(_HX_tNotification) ? (n->Size - sizeof(_HX_tNotification)) / 8 : 0;
    have = std::min<size_t>(have, 8);
    std::memcpy(words, reinterpret_cast<const uint8_t*>(n) + sizeof(_HX_tNotification), have * 8);
    switch (n->Kind) {
    case 1:
        QueueNotification(1, 101, nullptr, 0);
        QueueNotification(1, 102, nullptr, 0);
        break;
    case 2:
        QueueNotification(1, 103, nullptr, 256);
        QueueNotification(1, 104, nullptr, 256);
        break;
    case 3:
        QueueNotification(2, 151, nullptr, 0);
        break;
    case 10: {
        uint32_t code;
        switch (words[0]) {
        case 1: case 4: case 5: code = 105; break;
        case 2: code = 107; break;
        case 3: code = 106; break;
        default: return;
        }
        uint32_t value = static_cast<uint32_t>(words[1]);
        QueueNotification(1, code, &value, sizeof value);
        break;
    }
    case 20: {
        uint32_t flags = static_cast<uint32_t>(words[0]);
        if (flags & 1) {
            uint32_t p[3] = {static_cast<uint32_t>(words[2]), 0, 0};
            QueueNotification(16, 201, p, sizeof p);
        }
        if (flags & 2) {
            static const uint32_t kProfiles[] = {0, 2, 1, 3, 4};
            uint32_t v = static_cast<uint32_t>(words[1]);
            uint32_t p[3] = {v < 5 ? kProfiles[v] : 5, 0, 0};
            QueueNotification(16, 202, p, sizeof p);
        }
        if (flags & 4) {
            uint32_t p[3] = {static_cast<uint32_t>(words[3]), static_cast<uint32_t>(words[4]), 0};
            QueueNotification(16, 203, p, sizeof p);
        }
        break;
    }
    case 21: {
        // Direction at 16, the codec's name at 24, bit-rate index and frames
        // per packet at 32 and 36, FEC flag, media and FEC packets from 40.
        const uint8_t* r = reinterpret_cast<const uint8_t*>(n);
        uint8_t p[280] = {};
        uint32_t direction = 0;
        if (n->Size >= 56) {
            const char* name = nullptr;
            std::memcpy(&direction, r + 16, 4);
            std::memcpy(&name, r + 24, sizeof name);
            if (name) std::snprintf(reinterpret_cast<char*>(p), 256, "%s", name);
            uint32_t v[6];
            std::memcpy(&v[0], r + 32, 8);
            v[2] = direction;
            std::memcpy(&v[3], r + 40, 12);
            std::memcpy(p + 256, v, sizeof v);
        }
        QueueNotification(32, direction == 0 ? 251 : direction == 1 ? 252 : 253, p, sizeof p);
        break;
    }
    case 22: {
        auto* t = reinterpret_cast<const _HX_tTextNotification*>(n);
        uint8_t p[280] = {};
        if (n->Size >= sizeof(_HX_tTextNotification) && t->text) std::snprintf(reinterpret_cast<char*>(p), 256, "%s", t->text);
        uint32_t code = words[0] == 0 ? 251 : words[0] == 1 ? 252 : 253;
        QueueNotification(n->Kind == 21 ? 32 : 64, code, p, 256);
        break;
    }
    case 1002:
    case 1003:
        QueueNotification(128, n->Kind == 1002 ? 301 : 302, words, 16);
        break;
    default:
        if (n->Kind >= 1004 && n->Kind <= 1012)
            Log("MM: %s:ch id:%u sz:%u; tm:%u; ch:#%u/%x%%", "OnNotify", n->Kind, n->Size,
                static_cast<unsigned>(n->Time), static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]));
        else if (n->Kind >= 4000 && n->Kind <= 4006)
            Log("MM: %s:cf id:%u sz:%u; tm:%u; ch:#%u/%x; mask:%x", "OnNotify", n->Kind, n->Size,
                static_cast<unsigned>(n->Time), static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]),
                static_cast<unsigned>(words[2]));
        break;
    }
}

void tMediaEngine::ProcessVVENotifications() {
    while (tMessage* m = notifications_.Pop()) {
        if (m->category == 16) {
            _HX_tCPULCState state{};
            if (HX_CPULC_GetState(&state) == HX_OK) {
                uint32_t load = static_cast<uint32_t>(state.processLoad);
                std::memcpy(m->payload + 8, &load, sizeof load);
            }
        }
        if (!events_) {
            notifications_.Free(m);
            continue;
        }
        bool deliver = true;
        if (m->code == 103 || m->code == 104) {
            std::string name = m->code == 103 ? speaker_.Current() : microphone_.Current();
            std::snprintf(reinterpret_cast<char*>(m->payload), 256, "%s", name.c_str());
            m->size = 16 + 256;
        } else if (m->code == 301) {
            uint64_t channel;
            std::memcpy(&channel, m->payload, sizeof channel);
            tFecParams request{0, 0, 0};
            bool voice = false;
            {
                std::lock_guard<std::recursive_mutex> hold(channelLock_);
                tChannelInfo* info = FindLocked(reinterpret_cast<void*>(channel));
                voice = info && info->type == eMediaVoice;
            }
            if (voice) {
                {
                    std::lock_guard<std::recursive_mutex> hold(optionLock_);
                    request = opt_.voiceFecRequest;
                }
                SendFECRequest(reinterpret_cast<void*>(channel), false, request);
            }
            deliver = false;
        } else if (m->code == 302) {
            uint32_t sum = 0;
            std::vector<void*> handles = VoiceHandles(nullptr);
            for (void* h : handles) {
                uint32_t c = 0;
                if (HXVoice_GetParticipantCount(h, &c) == HX_OK) sum += c;
            }
            if (sum != 0) {
                deliver = false;
            } else {
                uint64_t channel, participant;
                std::memcpy(&channel, m->payload, 8);
                std::memcpy(&participant, m->payload + 8, 8);
                Log("MM: %s chrp(#%x:%x)", "ProcessVVENotifications", static_cast<unsigned>(channel),
                    static_cast<unsigned>(participant));
            }
        }
        if (deliver) events_->OnVVENotification(m);
        notifications_.Free(m);
    }
}

void tMediaEngine::RunPeriodical() {
    PeriodicalFunction();
    if (signalling_ && !stopping_ && !signalling_->IsStopped()) signalling_->AddTask(&periodicalTask_, 1000, false);
}

void tMediaEngine::ResetPeriodicalTask() {
    RemoveAll(signalling_, &periodicalTask_);
    PeriodicalFunction();
    if (signalling_) signalling_->AddTask(&periodicalTask_, 1000, false);
}

bool tMediaEngine::GetVoiceRTT(void* handle, unsigned int& rtt) {
    uint32_t participants = 0;
    if (HXVoice_GetParticipantCount(handle, &participants) != HX_OK || participants == 0) return false;
    std::vector<uint64_t> ids(participants);
    uint32_t n = participants;
    if (HXVoice_EnumParticipants(handle, &n, ids.data(), 0) != HX_OK) return false;
    for (uint32_t i = 0; i < n && i < participants; ++i) {
        _HX_tNetworkStatistics net{};
        if (HX_GetParticipantStatistics(handle, ids[i], nullptr, reinterpret_cast<_HX_tParticipantStatistics*>(&net)) !=
            HX_OK)
            continue;
        const unsigned value = net.roundTripMs > 0 ? static_cast<unsigned>(net.roundTripMs) : 0;
        if (value == 0) continue;
        rtt = value;
        Log("MM: GetVoiceRTT() [%u:%f]net[%f:%f]", value, static_cast<double>(net.smoothedRoundTripMs),
            static_cast<double>(net.lossPercent), static_cast<double>(net.cumulativeLost));
        return true;
    }
    return false;
}

void tMediaEngine::PeriodicalFunction() {
    uint32_t now = KDL_Time_GetMillisecond();
    if (now - lastRttPoll_ > 400) {
        lastRttPoll_ = now;
        int voiceRtt = -1;
        for (void* h : VoiceHandles(nullptr)) {
            unsigned rtt = 0;
            void* channel;
            {
                std::lock_guard<std::recursive_mutex> hold(channelLock_);
                tChannelInfo* info = FindLocked(h);
                channel = info ? info->handle : nullptr;
            }
            if (channel && GetVoiceRTT(channel, rtt)) {
                voiceRtt = static_cast<int>(rtt);
                break;
            }
        }
        lastVoiceRtt_ = voiceRtt;
    }
    bool statisticsPass = false;
    if (now - lastStatistics_ >= 3000) {
        lastStatistics_ = now;
        statisticsPass = ChannelCount() > 0;
    }
    if (!events_) return;
    uint64_t sum = 0;
    std::vector<void*> handles;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& entry : channels_) handles.push_back(entry.first);
    }
    for (void* h : handles) {
        bool ok = false;
        unsigned rate = ChannelBitrate(h, ok);
        if (ok) sum += rate;
    }
    uint32_t delay = 500;  // "video.rtx-jb-delay"
    events_->OnMediaBufferSize(static_cast<int>(sum * delay / 8000));
    if (statisticsPass) {
        _HX_tCPULCState state{};
        _HX_tCPULCParams params{};
        if (HX_CPULC_GetState(&state) == HX_OK && HX_CPULC_GetParams(&params) == HX_OK && params.Enable) {
            unsigned load = std::min<unsigned>(100, static_cast<unsigned>(state.processLoad));
            unsigned diff = load > lastCpuLoad_ ? load - lastCpuLoad_ : lastCpuLoad_ - load;
            if (diff > 5) {
                lastCpuLoad_ = load;
                tMessage m{};
                m.category = 16;
                m.code = 204;
                std::memcpy(m.payload, &load, sizeof load);
                m.size = 16 + sizeof load;
                events_->OnVVENotification(&m);
            }
        }
    }
}

std::vector<void*> tMediaEngine::VoiceHandles(void* handle) {
    std::vector<void*> out;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (auto& entry : channels_)
        if (entry.second->type == eMediaVoice && entry.second->handle && (!handle || entry.first == handle))
            out.push_back(entry.first);
    return out;
}

}  // namespace Norvan
