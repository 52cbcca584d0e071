// The media manager's camera-video streams: the encoder record from the
// options, the channel start with its protection, the packets a video
// channel sends, key frames, and the frame size, rate and bit rate options.

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <strings.h>

#include "engine/media/manager/main_thread_call.h"
#include "engine/media/manager/media_engine.h"

namespace Norvan {

namespace {

// The engine's result of a call made on the main thread.
template <class F>
HX_RESULT OnMainThread(F&& function) {
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = function(); });
    return rc;
}

unsigned channel_id(void* handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }

const float s_resolutions[] = {0, 0.5f, 1, 2, 4, 16};

}  // namespace

const tVideoSizeName OPTIONS_ENUM_VIDEO_SIZES[] = {
    {"QQCIF", 88, 72},     {"SQCIF", 128, 96},    {"QQVGA", 160, 120},   {"QSIF", 166, 120},   {"QCIF", 176, 144},
    {"QVGA", 320, 240},    {"CIF", 352, 288},     {"QSVGA", 400, 300},   {"DCIF", 512, 384},   {"VGA", 640, 480},
    {"4CIF", 704, 576},    {"SVGA", 800, 600},    {"HDV", 960, 720},     {"XGA", 1024, 768},   {"SXGA-", 1280, 960},
    {"SXGA", 1280, 1024},  {"16CIF", 1408, 1152}, {"UXGA", 1600, 1200},  {nullptr, 0, 0}};

void select_resolution_for_codec(const char* codecName, unsigned int& width, unsigned int& height) {
    if (!codecName || strcasecmp(codecName, "NORVAN H.263") != 0) return;
    const float a = static_cast<float>(width * height) / 25344.0f;
    float f = a;
    for (int i = 5; i >= 0; --i)
        if (a > s_resolutions[i]) {
            f = s_resolutions[i];
            break;
        }
    width = static_cast<unsigned>(176 * f);
    height = static_cast<unsigned>(144 * f);
}

// ---------------------------------------------------------------- main-thread calls

HX_RESULT tMediaEngine::VideoStop(void* handle) {
    return OnMainThread([&] { return HXVideo_StopChannel(handle); });
}
HX_RESULT tMediaEngine::VideoDelete(void* handle) {
    return OnMainThread([&] { return HXVideo_DeleteChannel(handle); });
}
HX_RESULT tMediaEngine::VideoSetEncoder(void* handle, const _HXVideo_tEncoderParams& params) {
    return OnMainThread([&] { return HXVideo_SetEncoderParams(handle, &params); });
}
HX_RESULT tMediaEngine::VideoSetMute(void* handle, bool mute) {
    return OnMainThread([&] { return HXVideo_SetMute(handle, mute ? 1 : 0); });
}
HX_RESULT tMediaEngine::VideoSetHold(void* handle, bool hold) {
    return OnMainThread([&] { return HXVideo_SetHold(handle, hold ? 1 : 0); });
}

// ---------------------------------------------------------------- start

unsigned tMediaEngine::StartVideoStreaming(tChannelInfo* info, int codec, uint8_t payloadType) {
    const unsigned id = channel_id(info->handle);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info->codecIndex = codec;
        info->payloadType = payloadType;
    }
    unsigned rc = InitVideoEncoderParameters(info, payloadType);
    if (rc != 0) {
        Log("MM: InitVideoEncoderParameters failed:\t%d", static_cast<int>(rc));
        return rc;
    }
    _HXVideo_tDecodeSettings decode{};
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        decode = {241,
                  (opt_.videoDeblocking ? 1u : 0u) | (opt_.videoDeringing ? 2u : 0u) | (opt_.videoKeysSkip ? 4u : 0u) |
                      (opt_.videoFreeze ? 0u : 8u),
                  15, 10, 3000, opt_.videoRtxDelay, opt_.videoRtxTime};
    }
    HX_RESULT set = HXVideo_SetDecodeSettings(info->handle, 0, &decode);
    if (set != HX_OK) {
        Log("MM: HXVideo_SetDecodeSettings(#%u) failed:\t%d", id, static_cast<int>(set));
        return 4;
    }
    rc = InternalStartVideoStreaming(info);
    if (rc != 0) {
        Log("MM: StartVideoStreaming(#%u) failed:\t%d", id, static_cast<int>(rc));
        return 4;
    }
    bool ghost;
    uint32_t confRequest, keyPeriod;
    std::string name;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        ghost = opt_.ghostMode;
        confRequest = opt_.confVideoRequest;
        name = opt_.displayName;
        keyPeriod = opt_.videoDecoderKeyPeriod;
    }
    VideoSetMute(info->handle, ghost || info->type == eMediaSharingVideo || (gst_.active() && gst_.channel_muted()));
    if (confRequest != 0) {
        _HXConf_tParticipantInfo local{};
        local.mask = 1024;
        local.requestBitrate = confRequest;
        HX_RESULT r = HXConf_SetLocalInfo(info->handle, &local);
        if (r != HX_OK) Log("MM: HXConf_SetLocalInfo(#%u) failed:\t%d", id, static_cast<int>(r));
    }
    if (!name.empty()) {
        _HX_tChannelInfo channelInfo{};
        channelInfo.mask = 32;
        std::snprintf(channelInfo.sdes[1], sizeof channelInfo.sdes[1], "%s", name.c_str());
        HX_RESULT r = HX_RTP_SetChannelInfo(info->handle, &channelInfo);
        if (r != HX_OK) Log("MM: HX_RTP_SetChannelInfo(#%u) failed:\t%d", id, static_cast<int>(r));
    }
    if (info->type == eMediaSharingVideo && keyPeriod != 0) StartKeyFrameRequest(info->handle, keyPeriod);
    Log("MM: StartVideoStreaming success");
    return 0;
}

unsigned tMediaEngine::InternalStartVideoStreaming(tChannelInfo* info) {
    void* ch = info->handle;
    const unsigned id = channel_id(ch);
    if (info->type == eMediaSharingVideo) {
        // The screen-sharing camera feeds sharing; without it the channel
        // takes no camera's pictures.
        void* camera = nullptr;
        MainThreadRun([&] { camera = tCamera::GetScreenSharingCameraHandle(); });
        HX_RESULT rc;
        if (camera) {
            _HX_tSize size = SharingFrameSize();
            if (!size.width || !size.height) size = {1280, 720};
            MainThreadRun([&] { rc = HXVideoSource_SetFrameSize(camera, &size); });
            if (rc != HX_OK)
                Log("MM: HXVideoSource_SetFrameSize(%p, %ux%u) failed:\t%d", camera, size.width, size.height,
                    static_cast<int>(rc));
            MainThreadRun([&] { rc = HXVideoSource_Link(camera, ch); });
        } else {
            Log("MM: screen capture handle is null");
            MainThreadRun([&] { rc = HXVideoSource_Unlink(ch); });
        }
        if (rc != HX_OK) Log("MM: HXVideoSource_Link(%p, #%p) failed:\t%d", camera, ch, static_cast<int>(rc));
    }
    _HXVideo_tStartParams start{};
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        start.common.noFeedback = opt_.videoArs ? 0 : 1;
        start.retransmissionDelayMs = opt_.videoRtxDelay;
        start.retransmissionTimeMs = opt_.videoRtxTime;
        start.common.packetSize = opt_.maxPacketSize;
        start.common.rtcpStatus = opt_.videoRtcpStatus;
    }
    start.common.transport = 0;  // packets go through the callbacks
    start.common.remote.send = &tMediaEngine::OnVideoSendDataCallback;
    start.common.remotePorts.release = &tMediaEngine::Video_ReleaseTransportCallback;
    start.common.local.instance = info;
    bool h264Camera;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        h264Camera = info->type == eMediaVideo && opt_.camH264Enable;
    }
    // The camera's own H.264 goes out instead of the channel's: it stays
    // muted, without feedback; its keys stay, and protect the camera's
    // packets.
    if (h264Camera && gst_.ok()) {
        VideoSetMute(ch, true);
        gst_.start();
    }
    if (info->type == eMediaVideo && gst_.active()) {
        start.common.noFeedback = 1;
        start.common.rtcpStatus = 65535;
    }
    const bool srtp = info->security.remoteKeyLength != 0 && info->security.localKeyLength != 0;
    uint32_t secure = HX_SECURE_NONE;
    if (srtp) {
        unsigned src = InitInternalSecurity(info, secure);
        if (src != 0) {
            Log("MM: StartVideoStreaming failed (#%u): %d", id, static_cast<int>(src));
            return src;
        }
    }
    if (info->security.skipKeying) {
        unsigned drc = StartDtls(info);
        if (drc != 0) {
            Log("MM: StartVideoStreaming failed (#%u): DTLS-SRTP %d", id, static_cast<int>(drc));
            return drc;
        }
    }
    start.common.secure = secure;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info->secureMode = secure;
    }
    HX_RESULT rc = OnMainThread([&] { return HXVideo_StartChannel(ch, &start); });
    if (rc != HX_OK) {
        Log("MM: HXVideo_StartChannel(#%u) failed:\t%d", id, static_cast<int>(rc));
        return static_cast<unsigned>(rc);
    }
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info->rtcpMode = static_cast<uint16_t>(start.common.rtcpStatus);
    }
    if (srtp) {
        rc = HXVideo_SetEncryption(ch, 1);
        Log("%s: HXVideo_SetEncryption(#%u): %d", "InternalStartVideoStreaming", id, static_cast<int>(rc));
    }
    if (events_ && info->type == eMediaVideo) {
        uint32_t participants, decimation;
        {
            std::lock_guard<std::recursive_mutex> hold(optionLock_);
            participants = opt_.videoMaxParticipants;
            decimation = opt_.videoFrameDecimation;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%s=%u", "cs-video-max-participants", participants);
        events_->OnCallAttributes(ch, text);
        std::snprintf(text, sizeof text, "%s=%u", "cs-video-frame-decimation", decimation);
        events_->OnCallAttributes(ch, text);
    }
    return 0;
}

unsigned tMediaEngine::VideoThreadCode(bool multithreading) {
    const unsigned n = m_uiCpuCount;
    if (!multithreading || n < 2) return 0;
    return n < 8 ? 2 * n : 16;
}

unsigned tMediaEngine::InitVideoEncoderParameters(tChannelInfo* info, uint8_t payloadType) {
    if (payloadType == 255) {
        Log("MM: InitVideoEncoderParameters failed: codec not found");
        return 4;
    }
    void* ch = info->handle;
    const unsigned id = channel_id(ch);
    const tCodecInfo codec = codecs_[info->codecIndex];
    unsigned width, height, keyPeriod, threads;
    float rate, minRate, maxRate;
    uint32_t bitrate, minBitrate, maxBitrate;
    tFecParams fec;
    bool ars;
    uint32_t arsReserve;
    bool autofec;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        width = opt_.videoWidth;
        height = opt_.videoHeight;
        rate = opt_.videoFramerate;
        minRate = opt_.videoArsFramerateMin;
        maxRate = opt_.videoArsFramerateMax;
        bitrate = opt_.videoBitrate * 1000;
        minBitrate = opt_.videoArsBitrateMin * 1000;
        maxBitrate = opt_.videoArsBitrateMax * 1000;
        keyPeriod = opt_.videoKeyPeriod;
        fec = opt_.videoFec;
        threads = VideoThreadCode(opt_.videoMultithreading);
        ars = opt_.videoArs;
        arsReserve = opt_.videoArsReserve;
        autofec = opt_.videoAutofec;
    }
    if (info->type == eMediaSharingVideo) {
        if (info->fixedSize) {
            width = 1280, height = 720;
        } else {
            _HX_tSize screen{};
            sharing_.GetScreenDimension(screen);
            width = screen.width ? screen.width : 1280;
            height = screen.height ? screen.height : 720;
        }
        rate = 3;
        minRate = 0.5f, maxRate = 5;
        const float p = static_cast<float>(width * height);
        bitrate = static_cast<uint32_t>(p * 3 * 0.07f * 3);
        minBitrate = static_cast<uint32_t>(p * 0.5f * 0.07f * 3);
        maxBitrate = static_cast<uint32_t>(p * 5 * 0.07f * 3);
    } else if (camera_.SetFrameSize(width, height) != 0) {
        Log("MM: InitVideoEncoderParameters failed: SetFrameSize(%dx%d), ignored", static_cast<int>(width),
            static_cast<int>(height));
    }
    const unsigned limit = info->bitrateLimit;
    if (limit) {
        if (limit < maxBitrate) maxBitrate = limit;
        if (maxBitrate < minBitrate) minBitrate = maxBitrate;
        if (limit < bitrate) bitrate = limit;
    }
    _HXVideo_tEncoderParams e{};
    HX_RESULT rc = HXVideo_GetEncoderParams(ch, &e);
    if (rc != HX_OK) {
        Log("MM: InitVideoEncoderParameters failed: HXVideo_GetEncoderParams(#%u) %d", id, static_cast<int>(rc));
        return 4;
    }
    select_resolution_for_codec(codec.displayName, width, height);
    e.width = width;
    e.height = height;
    e.frameRate = rate;
    e.bitrate = bitrate;
    e.keyInterval = keyPeriod;
    e.fec.media = fec.n;
    e.fec.fec = fec.m;
    e.fec.interleaved = fec.i;
    e.mask = 8191;
    e.quantiser = -1;
    e.codecName = codec.displayName;
    e.payloadType = payloadType;
    uint32_t flags = e.optionFlags;
    if (strcmp(codec.displayName, "NORVAN H.264 SVC") == 0) {
        flags = (flags & ~0x1FEu) | (threads << 1) | 0x100;
        e.VEQProfile = 3;
    } else if (strcmp(codec.displayName, "NORVAN H.264") == 0) {
        flags = (flags & ~0x1FEu) | (threads << 1);
        if (codec.h264PacketizationMode != 0) flags &= ~0x100u;
        else flags |= 0x100;
        e.VEQProfile = codec.h264Profile == 100 ? 4 : 3;
        // The profile picks the engine's H.264 variant that the payload map names.
        e.mask |= 0x20000;
    } else {
        flags &= ~0x1FEu;
        if (strcmp(codec.displayName, "NORVAN H.263+") == 0) flags |= 0x200;
    }
    if (info->type == eMediaSharingVideo) flags |= 0xC00;
    e.optionFlags = flags;
    e.optionMask = 0xFFFFFFFFu;
    _HX_tArsParams a{};
    HXVideo_GetArsParams(ch, &a);
    a.enable = ars && codec.arsProfile != -1;
    if (a.enable) {
        a.profile = static_cast<uint32_t>(codec.arsProfile);
        a.minBitrate = minBitrate;
        a.maxBitrate = maxBitrate;
        a.bitrate = bitrate > maxBitrate ? maxBitrate : bitrate;
        a.minFramerate = minRate < maxRate ? minRate : maxRate;
        a.maxFramerate = maxRate;
        a.autofec = autofec ? 1 : 0;
        a.decrease = arsReserve;
    }
    Log("MM: InitVideoEncoderParameters(set):[f:0x%08x(0x%08x); sz{%ux%u}; br{%u;%u..%u}, fr{%02.1f;%02.1f..%02.1f}]",
        e.optionFlags, e.mask, e.width, e.height, bitrate / 1000, minBitrate / 1000, maxBitrate / 1000,
        static_cast<double>(rate), static_cast<double>(minRate), static_cast<double>(maxRate));
    rc = OnMainThread([&] { return HXVideo_SetArsParams(ch, &a); });
    if (rc != HX_OK) {
        Log("MM: InitVideoEncoderParameters failed: HXVideo_SetArsParams(#%u) %d", id, static_cast<int>(rc));
        return 4;
    }
    rc = VideoSetEncoder(ch, e);
    if (rc != HX_OK) {
        Log("MM: InitVideoEncoderParameters failed: HXVideo_SetEncoderParams(#%u) %d", id, static_cast<int>(rc));
        return 4;
    }
    if (update_rtp_map(info, payloadType) != 0) return 4;
    _HXVideo_tEncoderParams back{};
    if (HXVideo_GetEncoderParams(ch, &back) == HX_OK)
        Log("MM: InitVideoEncoderParameters(get):[f:0x%08x(0x%08x); sz{%ux%u}; br{%u;%u..%u}, fr{%02.1f;%02.1f..%02.1f}]",
            back.optionFlags, back.mask, back.width, back.height, back.bitrate / 1000, minBitrate / 1000,
            maxBitrate / 1000, static_cast<double>(back.frameRate), static_cast<double>(minRate),
            static_cast<double>(maxRate));
    return 0;
}

// ---------------------------------------------------------------- packets and key frames

void tMediaEngine::OnVideoSendDataCallback(void* context, int rtcp, const uint8_t* data, uint32_t length,
                                           uint64_t channel) {
    auto* info = static_cast<tChannelInfo*>(context);
    if (!info || !info->owner) return;
    if (channel && reinterpret_cast<void*>(static_cast<uintptr_t>(channel)) != info->handle) return;
    tMediaEngine* owner = info->owner;
    if (info->type == eMediaVideo && !rtcp && owner->events_ && data && length >= 12) {
        uint32_t ssrc;
        std::memcpy(&ssrc, data + 8, 4);
        const uint8_t pt = (data[1] & 0x7F) & 0xFE;
        if (ssrc != info->lastSsrc && pt != 124) {
            info->lastSsrc = ssrc;
            owner->Post(eMsgSsrcChange, reinterpret_cast<uintptr_t>(info->handle), ssrc);
        }
    }
    owner->SendPacket(info->type, info->handle, rtcp ? eMediaPacketRtcp : eMediaPacketRtp, data, length);
}

void tMediaEngine::Video_ReleaseTransportCallback(void*, uint64_t) {}

unsigned tMediaEngine::ForceKeyFrame(void* handle) {
    int type;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* info = FindLocked(handle);
        if (!info) return 3;
        type = info->type;
    }
    if (type != eMediaVideo && type != eMediaSharingVideo) return 3;
    HX_RESULT rc = HXVideo_SendKeyFrame(handle);
    Log("MM: ForceKeyFrame(#%p):\t%d", handle, static_cast<int>(rc));
    return rc == HX_OK ? 0 : 1;
}

// ---------------------------------------------------------------- options

void tMediaEngine::UpdateVideoEncoders(const std::vector<tEncodingStream>& streams, uint32_t mask,
                                       const std::function<void(_HXVideo_tEncoderParams&, const tEncodingStream&)>& change,
                                       const char* getFailed, const char* setFailed) {
    for (const tEncodingStream& s : streams) {
        _HXVideo_tEncoderParams e{};
        HX_RESULT rc = HXVideo_GetEncoderParams(s.handle, &e);
        if (rc != HX_OK) {
            Log(getFailed, channel_id(s.handle), static_cast<int>(rc));
            continue;
        }
        e.payloadType = s.payloadType;
        change(e, s);
        e.mask = mask;
        rc = VideoSetEncoder(s.handle, e);
        if (rc != HX_OK) Log(setFailed, channel_id(s.handle), static_cast<int>(rc));
        update_rtp_map(s.info, s.payloadType);
    }
}

void tMediaEngine::UpdateVideoEncoderParam(uint32_t mask, const std::function<void(_HXVideo_tEncoderParams&)>& change) {
    for (int type : {static_cast<int>(eMediaVideo), static_cast<int>(eMediaSharingVideo)})
        UpdateVideoEncoders(get_encoder_payload(type, nullptr), mask,
                            [&](_HXVideo_tEncoderParams& e, const tEncodingStream&) { change(e); },
                            "MM: update_video_encoder_param(#%u) err: %d", "MM: update_video_encoder_param(#%u) err1: %d");
}

std::vector<tMediaEngine::tEncodingStream> tMediaEngine::get_encoder_payload(int type, void* handle) {
    std::vector<tEncodingStream> out;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (auto& entry : channels_) {
        tChannelInfo* info = entry.second;
        if (!info->handle || (type >= 0 ? info->type != type : (info->type != eMediaVideo && info->type != eMediaSharingVideo)))
            continue;
        if (handle && info->handle != handle) continue;
        if (info->codecIndex < 0) continue;
        out.push_back({info, info->handle, get_encoder_params(info), info->bitrateLimit});
    }
    return out;
}

unsigned tMediaEngine::OptVideoSizeSetInternal(void*, unsigned width, unsigned height) {
    if (width * height > 307200 && m_uiCpuCount <= 3) {
        Log("MM: %s failed: unsuppported resolution {%d:%d} for current hardware", "OptVideoSizeSetInternal",
            static_cast<int>(width), static_cast<int>(height));
        return 7;
    }
    unsigned rc = camera_.SetFrameSize(width, height);
    if (rc != 0) {
        Log("MM: %s failed: SetFrameSize(%dx%d): %d", "OptVideoSizeSetInternal", static_cast<int>(width),
            static_cast<int>(height), static_cast<int>(rc));
        return static_cast<unsigned>(rc);
    }
    UpdateVideoEncoders(get_encoder_payload(eMediaVideo, nullptr), 0x10,
                        [&](_HXVideo_tEncoderParams& e, const tEncodingStream&) {
                            unsigned w = width, h = height;
                            select_resolution_for_codec(e.codecName, w, h);
                            e.width = w;
                            e.height = h;
                        },
                        "MM: OptVideoSizeSetInternal failed: GetEncoderParams(#%u): %d",
                        "MM: OptVideoSizeSetInternal failed: SetEncoderParams(#%u): %d");
    return 0;
}

unsigned tMediaEngine::OptVideoSizeSet(void* handle, const char* value) {
    if (!value) return 2;
    const char* p = value;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\r') ++p;
    uint32_t width = 0, height = 0;
    bool parsed = false;
    if (*p == '{') {
        parsed = options_set_pair(p, width, height);
    } else {
        size_t n = 0;
        while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\v' && p[n] != '\r') ++n;
        for (const tVideoSizeName* row = OPTIONS_ENUM_VIDEO_SIZES; n && row->name; ++row)
            if (strncasecmp(row->name, p, n) == 0) {
                width = row->width, height = row->height;
                parsed = true;
                break;
            }
        if (!parsed) parsed = options_set_pair(value, width, height);
    }
    if (!parsed) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (width == opt_.videoWidth && height == opt_.videoHeight) return 0;
    }
    Log("MM: %s #%p (%ux%u)", "OptVideoSizeSet", handle, width, height);
    unsigned rc = OptVideoSizeSetInternal(handle, width, height);
    if (rc == 7) return rc;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoWidth = width;
    opt_.videoHeight = height;
    return rc;
}

unsigned tMediaEngine::OptVideoSizeGet(void*, char* buffer, size_t length) {
    uint32_t w, h;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        w = opt_.videoWidth, h = opt_.videoHeight;
    }
    if (!options_get_pair(w, h, buffer, length)) return 6;
    for (const tVideoSizeName* row = OPTIONS_ENUM_VIDEO_SIZES; row->name; ++row)
        if (row->width == w && row->height == h) {
            const size_t used = std::strlen(buffer);
            if (used + 1 + std::strlen(row->name) < length) std::snprintf(buffer + used, length - used, " %s", row->name);
            break;
        }
    return 0;
}

unsigned tMediaEngine::OptVideoFramerateSetInternal(float rate) {
    unsigned rc = camera_.SetFrameRate(rate);
    if (rc != 0) {
        Log("MM: OptVideoFramerateSet failed(%d): SetFrameRate(%f)", static_cast<int>(rc), static_cast<double>(rate));
        return static_cast<unsigned>(rc);
    }
    UpdateVideoEncoderParam(0x2, [&](_HXVideo_tEncoderParams& e) { e.frameRate = rate; });
    return 0;
}

unsigned tMediaEngine::OptVideoFramerateSet(void* handle, const char* value) {
    float rate;
    if (!options_set(value, rate) || rate <= 1) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (rate == opt_.videoFramerate) return 0;
    }
    Log("MM: %s new fps #%p [%f]", "OptVideoFramerateSet", handle, static_cast<double>(rate));
    unsigned rc = OptVideoFramerateSetInternal(rate);
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoFramerate = rate;
    return rc;
}

float tMediaEngine::OptVideoFramerateGetInternal() {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return opt_.videoFramerate;
}

unsigned tMediaEngine::OptVideoFramerateGet(void*, char* buffer, size_t length) {
    return options_get(OptVideoFramerateGetInternal(), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVideoEncoderBitrateSet(void* handle, const char* value) {
    uint32_t kbps;
    if (!options_set(value, kbps) || kbps == 0) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (kbps == opt_.videoBitrate) return 0;
    }
    Log("MM: tMediaEngine::OptVideoEncoderBitrateSet new [%u]", kbps);
    UpdateVideoEncoders(get_encoder_payload(-1, handle), 0x4,
                        [&](_HXVideo_tEncoderParams& e, const tEncodingStream& s) {
                            e.bitrate = kbps * 1000;
                            if (s.limit && s.limit < e.bitrate) e.bitrate = s.limit;
                        },
                        "MM: tMediaEngine::OptVideoEncoderBitrateSet(#%u) err: %d",
                        "MM: tMediaEngine::OptVideoEncoderBitrateSet(#%u) err1: %d");
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoBitrate = kbps;
    return 0;
}

unsigned tMediaEngine::OptVideoEncoderBitrateGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.videoBitrate, buffer, length);
}

unsigned tMediaEngine::OptVideoEncoderKeyperiodSet(void*, const char* value) {
    uint32_t period;
    if (!options_set(value, period)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (period == opt_.videoKeyPeriod) return 0;
        opt_.videoKeyPeriod = period;
    }
    Log("MM: tMediaEngine::OptVideoEncoderKeyperiodSet new [%u]", period);
    UpdateVideoEncoderParam(0x8, [&](_HXVideo_tEncoderParams& e) { e.keyInterval = period; });
    return 0;
}

unsigned tMediaEngine::OptVideoEncoderKeyperiodGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.videoKeyPeriod, buffer, length);
}

// ---------------------------------------------------------------- encoder threads, packets and FEC

unsigned tMediaEngine::OptVideoEncoderMultithreadingSet(void*, const char* value) {
    bool on;
    if (!options_set(value, on)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (on == opt_.videoMultithreading) return 0;
        opt_.videoMultithreading = on;
    }
    const unsigned code = VideoThreadCode(on);
    for (int type : {static_cast<int>(eMediaVideo), static_cast<int>(eMediaSharingVideo)})
        for (const tEncodingStream& s : get_encoder_payload(type, nullptr)) {
            _HXVideo_tEncoderParams e{};
            HX_RESULT rc = HXVideo_GetEncoderParams(s.handle, &e);
            if (rc != HX_OK) {
                Log("MM: update_video_encoder_flag err: %d", static_cast<int>(rc));
                continue;
            }
            e.payloadType = s.payloadType;
            e.optionMask |= 30;
            e.optionFlags = (e.optionFlags & ~30u) | (code << 1);
            e.mask = 0x1;
            rc = VideoSetEncoder(s.handle, e);
            Log("MM: update_video_encoder_flag(%s:%u)[%u;%u;%u] err: %d", e.codecName ? e.codecName : "",
                static_cast<unsigned>(s.payloadType), 30u, code << 1, 30u, static_cast<int>(rc));
            update_rtp_map(s.info, s.payloadType);
        }
    return 0;
}

unsigned tMediaEngine::OptVideoEncoderMultithreadingGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.videoMultithreading, buffer, length);
}

std::vector<tMediaEngine::tEncodingStream> tMediaEngine::VideoStreams(int type, void* handle) {
    std::vector<tEncodingStream> out;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (auto& entry : channels_) {
        tChannelInfo* info = entry.second;
        if (!info->handle || (type >= 0 ? info->type != type : (info->type != eMediaVideo && info->type != eMediaSharingVideo)))
            continue;
        if (handle && info->handle != handle) continue;
        out.push_back({info, info->handle, info->payloadType, info->bitrateLimit});
    }
    return out;
}

void tMediaEngine::RestartVideoStreams(const std::vector<tEncodingStream>& streams, const char* handler) {
    for (const tEncodingStream& s : streams) {
        HX_RESULT rc = VideoStop(s.handle);
        if (rc != HX_OK) {
            Log("MM: %s failed: StopChannel(#%u) %d", handler, channel_id(s.handle), static_cast<int>(rc));
            continue;
        }
        const unsigned started = InternalStartVideoStreaming(s.info);
        if (started != 0)
            Log("MM: %s failed: InternalStartVideoStreaming(#%u) %d", handler, channel_id(s.handle),
                static_cast<int>(started));
    }
}

unsigned tMediaEngine::OptVideoEncoderMaxRTPSizeSet(void* handle, const char* value) {
    uint32_t size;
    if (!options_set(value, size) || size < 100 || size > 1500) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (size == opt_.maxPacketSize) return 0;
    }
    const std::vector<tEncodingStream> streams = VideoStreams(-1, handle);
    if (handle && streams.empty()) return 3;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        opt_.maxPacketSize = size;
    }
    Log("MM: tMediaEngine::OptVideoEncoderMaxRTPSizeSet new [%u]", size);
    RestartVideoStreams(streams, "OptVideoEncoderMaxRTPSizeSet");
    return 0;
}

unsigned tMediaEngine::OptVideoEncoderMaxRTPSizeGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.maxPacketSize, buffer, length);
}

unsigned tMediaEngine::OptVideoFecSet(void*, const char* value) {
    tFecParams v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.videoFec) return 0;
        opt_.videoFec = v;
    }
    Log("MM: tMediaEngine::OptVideoFecSet new [%s]", value);
    UpdateVideoEncoderParam(0x40, [&](_HXVideo_tEncoderParams& e) {
        e.fec.media = v.n;
        e.fec.fec = v.m;
        e.fec.interleaved = v.i;
    });
    return 0;
}

unsigned tMediaEngine::OptVideoFecGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get(opt_.videoFec, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVideoFecRequestSet(void*, const char* value) {
    tFecParams v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.videoFecRequest) return 0;
        opt_.videoFecRequest = v;
    }
    Log("MM: tMediaEngine::OptVideoFecRequestSet new [%s]", value);
    if (!events_) return 4;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (auto& entry : channels_) {
        tChannelInfo* info = entry.second;
        if ((info->type != eMediaVideo && info->type != eMediaSharingVideo) || !info->handle || info->fecRequest == v)
            continue;
        info->fecRequest = v;
        SendFECRequest(entry.first, true, v);
    }
    return 0;
}

bool tMediaEngine::OptVideoFecRequestGetInternal(void* handle, tFecParams& out) {
    if (!handle) {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        out = opt_.videoFecRequest;
        return true;
    }
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = FindLocked(handle);
    if (!info || (info->type != eMediaVideo && info->type != eMediaSharingVideo)) return false;
    out = info->fecRequest;
    return true;
}

unsigned tMediaEngine::OptVideoFecRequestGet(void* handle, char* buffer, size_t length) {
    tFecParams v;
    if (!OptVideoFecRequestGetInternal(handle, v)) return 3;
    return options_get(v, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVideoFecAutoSet(void* handle, const char* value) {
    const char* p = value ? value : "";
    while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
    unsigned max = 0;
    float quota = 0;
    if (*p && strncasecmp(p, "none", 4) != 0) {
        // A maximum without a quota takes quota 0.
        if (std::sscanf(p, "%u+%f", &max, &quota) < 1) return 2;
        if (max > 8 || quota > 1 || quota < 0) return 2;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (max == opt_.videoFecAutoMax && quota == opt_.videoFecAutoQuota) return 0;
    }
    const std::vector<tEncodingStream> streams = VideoStreams(-1, handle);
    if (handle && streams.empty()) return 3;
    Log("MM: tMediaEngine::OptVideoFecAutoSet new [%s]", value);
    for (const tEncodingStream& s : streams) {
        const _HX_tAutoFECParams a{static_cast<uint8_t>(max), quota};
        HX_RESULT rc = HX_SetAutoFECParams(s.handle, &a);
        if (rc != HX_OK) Log("MM: tMediaEngine::OptVideoFecAutoSet err: %d", static_cast<int>(rc));
    }
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoFecAutoMax = static_cast<uint8_t>(max);
    opt_.videoFecAutoQuota = quota;
    return 0;
}

unsigned tMediaEngine::OptVideoFecAutoGet(void*, char* buffer, size_t length) {
    if (!buffer) return 2;
    char text[64];
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (opt_.videoFecAutoMax && opt_.videoFecAutoQuota != 0)
            std::snprintf(text, sizeof text, "%u+%f", static_cast<unsigned>(opt_.videoFecAutoMax),
                          static_cast<double>(opt_.videoFecAutoQuota));
        else
            std::snprintf(text, sizeof text, "none");
    }
    return options_get_text(text, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCamH264EnableSet(void*, const char* value) {
    bool on;
    if (!options_set(value, on)) return 2;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    if (on == opt_.camH264Enable) return 0;
    opt_.camH264Enable = on;
    Log("MM: %s new [%s]", "OptCamH264EnableSet", on ? "ON" : "OFF");
    if (on && gst_.ok()) {
        gst_.set_camera_name(tCamera::sCurrent());
        camera_.Select(tCamera::GetFakeCameraName());
    }
    return 0;
}

bool tMediaEngine::H264CameraMode() {
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (!opt_.camH264Enable) return false;
    }
    return gst_.ok();
}

unsigned tMediaEngine::OptCamH264EnableGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.camH264Enable, buffer, length);
}

unsigned tMediaEngine::OptCamH264ZoomSet(void*, const char* value) {
    float zoom;
    if (!options_set(value, zoom)) return 2;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    if (zoom != opt_.camH264Zoom) {
        opt_.camH264Zoom = zoom;
        Log("MM: %s new [%.2f]", "OptCamH264ZoomSet", static_cast<double>(zoom));
    }
    return 0;
}

unsigned tMediaEngine::OptCamH264ZoomGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get(opt_.camH264Zoom, buffer, length) ? 0 : 6;
}

// ---------------------------------------------------------------- decoder, adaptive rate and stream options

void tMediaEngine::update_video_decoder_flag(bool on, uint32_t flag) {
    for (const tEncodingStream& s : VideoStreams(-1, nullptr)) {
        const _HXVideo_tDecodeSettings d{1, on ? flag : 0u, flag, 0, 0, 0, 0};
        HX_RESULT rc = HXVideo_SetDecodeSettings(s.handle, 0, &d);
        if (rc != HX_OK) Log("MM: tMediaEngine::update_video_decoder_flag err: %d", static_cast<int>(rc));
    }
}

unsigned tMediaEngine::DecoderFlagSet(const char* value, bool& cached, uint32_t flag, bool inverted, const char* line) {
    bool on;
    if (!options_set(value, on)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (on == cached) return 0;
        cached = on;
    }
    Log(line, static_cast<int>(on));
    update_video_decoder_flag(inverted ? !on : on, flag);
    return 0;
}

unsigned tMediaEngine::OptVideoDecoderDeblockingSet(void*, const char* value) {
    return DecoderFlagSet(value, opt_.videoDeblocking, 1, false, "MM: tMediaEngine::OptVideoDecoderDeblockingSet new [%d]");
}
unsigned tMediaEngine::OptVideoDecoderDeblockingGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.videoDeblocking, buffer, length);
}
unsigned tMediaEngine::OptVideoDecoderDeringingSet(void*, const char* value) {
    return DecoderFlagSet(value, opt_.videoDeringing, 2, false, "MM: tMediaEngine::OptVideoDecoderDeringingSet new [%d]");
}
unsigned tMediaEngine::OptVideoDecoderDeringingGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.videoDeringing, buffer, length);
}
unsigned tMediaEngine::OptVideoDecoderKeysskipSet(void*, const char* value) {
    return DecoderFlagSet(value, opt_.videoKeysSkip, 4, false, "MM: tMediaEngine::OptVideoDecoderKeysskipSet new [%d]");
}
unsigned tMediaEngine::OptVideoDecoderKeysskipGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.videoKeysSkip, buffer, length);
}
unsigned tMediaEngine::OptVideoDecoderFreezeSet(void*, const char* value) {
    return DecoderFlagSet(value, opt_.videoFreeze, 8, true, "MM: tMediaEngine::OptVideoDecoderFreezeSet new [%d]");
}
unsigned tMediaEngine::OptVideoDecoderFreezeGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.videoFreeze, buffer, length);
}

unsigned tMediaEngine::OptVideoDecoderKeyperiodSet(void* handle, const char* value) {
    uint32_t period;
    if (!options_set(value, period)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (period == opt_.videoDecoderKeyPeriod) return 0;
        opt_.videoDecoderKeyPeriod = period;
    }
    if (handle && period != 0) {
        bool showAllVideo = false;
        {
            std::lock_guard<std::recursive_mutex> hold(channelLock_);
            const tChannelInfo* info = FindLocked(handle);
            showAllVideo = info && (info->type == eMediaVideo || info->type == eMediaSharingVideo) && info->showAll;
        }
        if (showAllVideo) StartKeyFrameRequest(handle, period);
    }
    Log("MM: tMediaEngine::OptVideoDecoderKeyperiodSet new [%d]", static_cast<int>(period));
    return 0;
}

unsigned tMediaEngine::OptVideoDecoderKeyperiodGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.videoDecoderKeyPeriod, buffer, length);
}

void tMediaEngine::StartKeyFrameRequest(void* handle, uint32_t period) {
    if (!signalling_) return;
    std::lock_guard<std::mutex> hold(keyFrameLock_);
    if (keyFrameRequest_ && !keyFrameRequest_->ended) return;
    if (!keyFrameRequest_) keyFrameRequest_ = new tKeyFrameRequest(this, handle);
    // One that ended at a period of 0 is taken again.
    keyFrameRequest_->handle = handle;
    keyFrameRequest_->ended = false;
    if (signalling_->AddTask(keyFrameRequest_, period, false) != 0) keyFrameRequest_->ended = true;
}

void tMediaEngine::StopKeyFrameRequest() {
    tKeyFrameRequest* task;
    {
        std::lock_guard<std::mutex> hold(keyFrameLock_);
        task = keyFrameRequest_;
        keyFrameRequest_ = nullptr;
        if (task) RemoveAll(signalling_, task);
    }
    if (!task) return;
    // A run under way sees itself unlisted and adds nothing; let it end.
    if (!signalling_->IsCurrentThread()) Barrier(signalling_);
    RemoveAll(signalling_, task);
    delete task;
}

void tMediaEngine::RunKeyFrameRequest(tKeyFrameRequest* task) {
    uint32_t period;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        period = opt_.videoDecoderKeyPeriod;
    }
    void* handle;
    {
        std::lock_guard<std::mutex> hold(keyFrameLock_);
        if (keyFrameRequest_ != task || task->ended) return;
        handle = task->handle;
        if (period != 0 && !stopping_) {
            signalling_->AddTask(task, period, false);
        } else {
            task->ended = true;
        }
    }
    if (events_) events_->OnKeyframeRequest(handle);
}

void tMediaEngine::UpdateVideoArs(const std::vector<tEncodingStream>& streams,
                                  const std::function<void(_HX_tArsParams&, const tEncodingStream&)>& change,
                                  const char* getFailed, const char* setFailed) {
    for (const tEncodingStream& s : streams) {
        _HX_tArsParams a{};
        HX_RESULT rc = HXVideo_GetArsParams(s.handle, &a);
        if (rc != HX_OK) {
            if (getFailed) Log(getFailed, static_cast<int>(rc));
            continue;
        }
        change(a, s);
        rc = HXVideo_SetArsParams(s.handle, &a);
        if (rc != HX_OK && setFailed) Log(setFailed, static_cast<int>(rc));
    }
}

unsigned tMediaEngine::OptVideoArsEnabledSet(void* handle, const char* value) {
    bool on;
    if (!options_set(value, on)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (on == opt_.videoArs) return 0;
    }
    const std::vector<tEncodingStream> streams = get_encoder_payload(eMediaVideo, nullptr);
    if (handle && streams.empty()) return 3;
    const char* name = "OptVideoArsEnabledSet";
    Log("MM: %s new [%d]", name, static_cast<int>(on));
    for (const tEncodingStream& s : streams) {
        const unsigned id = channel_id(s.handle);
        _HX_tArsParams a{};
        HX_RESULT rc = HXVideo_GetArsParams(s.handle, &a);
        if (rc != HX_OK) {
            Log("MM: %s failed: GetArsParams(#%u) %d", name, id, static_cast<int>(rc));
            continue;
        }
        _HXVideo_tEncoderParams e{};
        rc = HXVideo_GetEncoderParams(s.handle, &e);
        if (rc != HX_OK) {
            Log("MM: %s failed: GetEncoderParams(#%u) %d", name, id, static_cast<int>(rc));
            continue;
        }
        uint8_t held = 0;
        rc = HXVideo_GetHold(s.handle, &held);
        if (rc != HX_OK) {
            Log("MM: %s failed: GetHold(#%u) %d", name, id, static_cast<int>(rc));
            held = 0;
        }
        rc = VideoSetHold(s.handle, true);
        if (rc != HX_OK) Log("MM: %s failed: SetHold(#%u) %d", name, id, static_cast<int>(rc));
        a.enable = on ? 1 : 0;
        rc = HXVideo_SetArsParams(s.handle, &a);
        if (rc != HX_OK) Log("MM: %s failed: SetArsParams(#%u) %d", name, id, static_cast<int>(rc));
        e.payloadType = s.payloadType;
        e.mask = 0;
        rc = VideoSetEncoder(s.handle, e);
        if (rc != HX_OK) Log("MM: %s failed: SetEncoderParams(#%u) %d", name, id, static_cast<int>(rc));
        update_rtp_map(s.info, s.payloadType);
        if (!held) {
            rc = VideoSetHold(s.handle, false);
            if (rc != HX_OK) Log("MM: %s failed: SetHold(#%u) %d", name, id, static_cast<int>(rc));
        }
    }
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoArs = on;
    return 0;
}
unsigned tMediaEngine::OptVideoArsEnabledGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.videoArs, buffer, length);
}

unsigned tMediaEngine::OptVideoArsBitrateSet(void* handle, const char* value) {
    uint32_t low, high;
    if (!options_set_pair(value, low, high) || low > high) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (low == opt_.videoArsBitrateMin && high == opt_.videoArsBitrateMax) return 0;
    }
    const std::vector<tEncodingStream> streams = VideoStreams(-1, handle);
    if (handle && streams.empty()) return 3;
    Log("MM: tMediaEngine::OptVideoArsBitrateSet new [%u: %u]", low, high);
    UpdateVideoArs(streams,
                   [&](_HX_tArsParams& a, const tEncodingStream& s) {
                       a.minBitrate = low * 1000;
                       a.maxBitrate = high * 1000;
                       if (s.limit && s.limit < a.maxBitrate) {
                           a.maxBitrate = s.limit;
                           if (s.limit < a.minBitrate) a.minBitrate = s.limit;
                       }
                   },
                   "MM: tMediaEngine::OptVideoArsBitrateSet get err: %d", "MM: tMediaEngine::OptVideoArsBitrateSet set err: %d");
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoArsBitrateMin = low;
    opt_.videoArsBitrateMax = high;
    return 0;
}
unsigned tMediaEngine::OptVideoArsBitrateGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get_pair(opt_.videoArsBitrateMin, opt_.videoArsBitrateMax, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVideoArsFramerateSet(void* handle, const char* value) {
    // Two decimal numbers in the pair's braces, each read as a float.
    float low, high;
    {
        const char* p = value;
        while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
        if (*p != '{') return 2;
        const char* semi = std::strchr(p, ';');
        const char* close = semi ? std::strchr(semi, '}') : nullptr;
        if (!semi || !close) return 2;
        const std::string a(p + 1, semi), b(semi + 1, close);
        if (!options_set(a.c_str(), low) || !options_set(b.c_str(), high)) return 2;
    }
    if (low > high) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (low == opt_.videoArsFramerateMin && high == opt_.videoArsFramerateMax) return 0;
    }
    const std::vector<tEncodingStream> streams = VideoStreams(-1, handle);
    if (handle && streams.empty()) return 3;
    Log("MM: tMediaEngine::OptVideoArsFramerateSet new [%f: %f]", static_cast<double>(low), static_cast<double>(high));
    UpdateVideoArs(streams,
                   [&](_HX_tArsParams& a, const tEncodingStream&) {
                       a.minFramerate = low;
                       a.maxFramerate = high;
                   },
                   "MM: tMediaEngine::OptVideoArsFramerateSet get err: %d",
                   "MM: tMediaEngine::OptVideoArsFramerateSet set err: %d");
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoArsFramerateMin = low;
    opt_.videoArsFramerateMax = high;
    return 0;
}
unsigned tMediaEngine::OptVideoArsFramerateGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get_pair(opt_.videoArsFramerateMin, opt_.videoArsFramerateMax, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVideoArsBitrateReserveSet(void* handle, const char* value) {
    uint32_t reserve;
    if (!options_set(value, reserve)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (reserve == opt_.videoArsReserve) return 0;
    }
    if (reserve >= 100) {
        Log("MM: tMediaEngine::OptVideoArsBitrateReserveSet err value [%u]%%  not in range [0-99].", reserve);
        return 2;
    }
    const std::vector<tEncodingStream> streams = VideoStreams(-1, handle);
    if (handle && streams.empty()) return 3;
    Log("MM: tMediaEngine::OptVideoArsBitrateReserveSet new [%u]", reserve);
    for (const tEncodingStream& s : streams) {
        _HX_tArsParams a{};
        HX_RESULT rc = HXVideo_GetArsParams(s.handle, &a);
        if (rc != HX_OK) {
            Log("MM: tMediaEngine::OptVideoArsBitrateReserveSet getparam err: %d", static_cast<int>(rc));
            continue;
        }
        Log("MM: tMediaEngine::OptVideoArsBitrateReserveSet set {channel: %p; value:%u}", s.handle, reserve);
        a.decrease = reserve;
        rc = HXVideo_SetArsParams(s.handle, &a);
        if (rc != HX_OK) Log("MM: tMediaEngine::OptVideoArsBitrateReserveSet setparam err: %d", static_cast<int>(rc));
    }
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoArsReserve = reserve;
    return 0;
}
unsigned tMediaEngine::OptVideoArsBitrateReserveGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.videoArsReserve, buffer, length);
}

unsigned tMediaEngine::OptVideoAutoFecSet(void* handle, const char* value) {
    bool on;
    if (!options_set(value, on)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (on == opt_.videoAutofec) return 0;
    }
    const std::vector<tEncodingStream> streams = VideoStreams(-1, handle);
    if (handle && streams.empty()) return 3;
    UpdateVideoArs(streams, [&](_HX_tArsParams& a, const tEncodingStream&) { a.autofec = on ? 1 : 0; }, nullptr,
                   nullptr);
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.videoAutofec = on;
    return 0;
}
unsigned tMediaEngine::OptVideoAutoFecGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.videoAutofec, buffer, length);
}

unsigned tMediaEngine::OptVideoRtcpStatusSet(void* handle, const char* value) {
    uint32_t mode;
    if (!options_set(value, mode)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        opt_.videoRtcpStatus = mode;
    }
    std::vector<tEncodingStream> streams;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (const tEncodingStream& s : VideoStreams(-1, handle))
            if (s.info->rtcpMode != mode) streams.push_back(s);
    }
    if (handle && streams.empty()) return 3;
    Log("MM: %s new [%x]", "OptVideoRtcpStatusSet", mode);
    RestartVideoStreams(streams, "OptVideoRtcpStatusSet");
    return 0;
}
unsigned tMediaEngine::OptVideoRtcpStatusGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.videoRtcpStatus, buffer, length);
}

unsigned tMediaEngine::OptVideoRtxTimeSetInternal(void* handle, uint32_t jbDelay, uint32_t rtxTime) {
    const _HXVideo_tDecodeSettings d{0xC0, 0, 0, 0, 0, jbDelay, rtxTime};
    HX_RESULT rc = HXVideo_SetDecodeSettings(handle, 0, &d);
    if (rc == HX_OK) return 0;
    Log("MM: OptVideoRtxTimeSetInternal failed: SetDecodeSettings(#%u): %d", channel_id(handle), static_cast<int>(rc));
    return 1;
}

unsigned tMediaEngine::RtxSet(void* handle, const char* value, bool time) {
    uint32_t v, delay, rtx;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        uint32_t& cached = time ? opt_.videoRtxTime : opt_.videoRtxDelay;
        if (v == cached) return 0;
        delay = time ? opt_.videoRtxDelay : v;
        rtx = time ? v : opt_.videoRtxTime;
    }
    Log(time ? "MM: tMediaEngine::OptVideoRtxTimeSet new [%u]" : "MM: tMediaEngine::OptVideoRtxJbDelaySet new [%u]", v);
    if (handle && OptVideoRtxTimeSetInternal(handle, delay, rtx) == 1) return 1;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    (time ? opt_.videoRtxTime : opt_.videoRtxDelay) = v;
    return 0;
}

unsigned tMediaEngine::OptVideoRtxJbDelaySet(void* handle, const char* value) { return RtxSet(handle, value, false); }
unsigned tMediaEngine::OptVideoRtxJbDelayGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.videoRtxDelay, buffer, length);
}
unsigned tMediaEngine::OptVideoRtxTimeSet(void* handle, const char* value) { return RtxSet(handle, value, true); }
unsigned tMediaEngine::OptVideoRtxTimeGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.videoRtxTime, buffer, length);
}

unsigned tMediaEngine::OptVideoFrameDecimationSet(void*, const char* value) {
    bool on;
    if (!options_set(value, on)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (static_cast<uint32_t>(on) == opt_.videoFrameDecimation) return 0;
        opt_.videoFrameDecimation = on ? 1 : 0;
    }
    Log("MM: %s new [%u]", "OptVideoFrameDecimationSet", static_cast<unsigned>(on));
    if (!events_) return 4;
    char text[64];
    std::snprintf(text, sizeof text, "%s=%u", "cs-video-frame-decimation", static_cast<unsigned>(on));
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (auto& entry : channels_)
        if ((entry.second->type == eMediaVideo || entry.second->type == eMediaSharingVideo) && entry.second->handle)
            events_->OnCallAttributes(entry.first, text);
    return 0;
}
unsigned tMediaEngine::OptVideoFrameDecimationGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get(opt_.videoFrameDecimation != 0, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVideoChannelSSRCSet(void* handle, const char* value) {
    uint32_t ssrc;
    if (!options_set(value, ssrc) || !handle) return 2;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = FindLocked(handle);
    if (!info || (info->type != eMediaVideo && info->type != eMediaSharingVideo)) return 3;
    info->lastSsrc = ssrc;
    return 0;
}
unsigned tMediaEngine::OptVideoChannelSSRCGet(void* handle, char* buffer, size_t length) {
    uint32_t ssrc = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* info = handle ? FindLocked(handle) : nullptr;
        if (info && (info->type == eMediaVideo || info->type == eMediaSharingVideo)) ssrc = info->lastSsrc;
    }
    return options_get(ssrc, buffer, length) ? 0 : 6;
}

}  // namespace Norvan
