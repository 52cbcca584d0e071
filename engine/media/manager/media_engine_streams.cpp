// The media manager's streams: creation, the codec choice from the RTP map,
// the voice channel's start with its encoder, rate search and protection,
// and the end of a stream.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/media/manager/media_engine.h"

namespace Norvan {

namespace {
// The engine's name of an H.264 codec carries its profile and packetization.
const char* H264DisplayName(const tCodecInfo& codec) {
    if (strcmp(codec.displayName, "NORVAN H.264") != 0) return codec.displayName;
    const bool packetized = codec.h264PacketizationMode != 0;
    if (codec.h264Profile == 100) return packetized ? "NORVAN H.264#4" : "NORVAN H.264#3";
    if (codec.h264Profile == 66) return packetized ? "NORVAN H.264#2" : "NORVAN H.264#1";
    return codec.displayName;
}
}  // namespace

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
    auto* info = new tChannelInfo;
    void* channel = nullptr;
    HX_RESULT rc = type == eMediaVoice          ? HXVoice_CreateChannel(&channel)
                   : type == eMediaSharingVideo ? HXVideo_CreateSharingChannel(&channel)
                                                : HXVideo_CreateChannel(&channel);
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
        info->fecRequest = type == eMediaVoice ? opt_.voiceFecRequest : opt_.videoFecRequest;
        ghost = opt_.ghostMode;
        if (type == eMediaSharingVideo) info->fixedSize = opt_.sharingFixedSize;
    }
    if (type == eMediaVoice) {
        if (ghost) HXVoice_SetMute(channel, 1);
    } else if (type == eMediaSharingVideo || ghost) {
        info->mutedAtCreation = type == eMediaSharingVideo;
        VideoSetMute(channel, true);
    }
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
                if (match && info->type != eMediaVoice && strcasecmp(codec.encodingName, "H264") == 0)
                    match = item.h264Profile == static_cast<uint32_t>(codec.h264Profile) &&
                            item.h264PacketizationMode == static_cast<uint32_t>(codec.h264PacketizationMode);
            }
            if (!match) continue;
            // Only a format the engine encodes can carry the voice: never
            // telephone-event or the engine's own ARS and FEC formats.
            if (info->type == eMediaVoice ? !CanEncodeVoice(codec) : IsHiddenCodec(codec)) continue;
            if (info->type != eMediaVoice) {
                // A sharing stream takes a later H.264 entry over another codec.
                if (chosen >= 0 && (info->type != eMediaSharingVideo || strcasecmp(item.name, "H264") != 0 ||
                                    strcasecmp(codecs_[chosen].encodingName, "H264") == 0))
                    break;
                chosen = static_cast<int>(c);
                payloadType = item.payloadType;
                std::lock_guard<std::recursive_mutex> hold(optionLock_);
                if (item.maxBitrate && item.maxBitrate < opt_.videoBitrate)
                    opt_.videoBitrate = static_cast<uint32_t>(item.maxBitrate);
                break;
            }
            chosen = static_cast<int>(c);
            payloadType = item.payloadType;
            std::lock_guard<std::recursive_mutex> hold(optionLock_);
            // The answer's ptime sets the packet length; its maxptime caps it.
            uint32_t packet = item.packetTime ? item.packetTime : opt_.voiceFrameLength;
            if (item.maxPacketTime && packet > item.maxPacketTime) packet = item.maxPacketTime;
            {
                std::lock_guard<std::recursive_mutex> channels(channelLock_);
                info->packetMs = packet == opt_.voiceFrameLength && !item.packetTime ? 0 : packet;
            }
            if (item.maxBitrate && item.maxBitrate < opt_.voiceBitrate)
                opt_.voiceBitrate = static_cast<uint32_t>(item.maxBitrate);
            break;
        }
        if (chosen >= 0 && info->type != eMediaSharingVideo) break;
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
    const bool voice = info->type == eMediaVoice;
    if (!voice && info->type != eMediaVideo && info->type != eMediaSharingVideo) {
        Log("MM: tMediaEngine::StartStreaming: failed, invalid media type");
        return 2;
    }
    tFecParams request;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        request = voice ? opt_.voiceFecRequest : opt_.videoFecRequest;
        if (!voice && info->map[0].name && info->map[0].maxBitrate &&
            info->map[0].maxBitrate < opt_.videoBitrate)
            opt_.videoBitrate = static_cast<uint32_t>(info->map[0].maxBitrate);
    }
    if (request.n && request.m) SendFECRequest(handle, !voice, request);
    uint8_t payloadType = 255;
    int codec = ChooseCodec(info, payloadType);
    if (codec < 0) {
        Log(voice ? "tMediaEngine::StartVoiceStreaming: codec not found" : "MM: codec not found");
        return 1;
    }
    const unsigned rc =
        voice ? StartVoiceStreaming(info, codec, payloadType) : StartVideoStreaming(info, codec, payloadType);
    AvatarStart();
    return rc;
}

void tMediaEngine::ApplyPacketLength(tChannelInfo* info, _HXVoice_tCodecParams& p) {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    if (info->packetMs) p.duration = info->packetMs * 8;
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
    ApplyPacketLength(info, params);
    Log("MM: StartVoiceStreaming: %u ms packets", static_cast<unsigned>(params.duration / 8));
    HX_RESULT rc = HXVoice_SetEncoderParams(ch, &params);
    if (rc != HX_OK) {
        Log("MM: HXVoice_SetEncoderParams(#%u) failed:\t%d", id, static_cast<int>(rc));
        return 4;
    }
    if (update_rtp_map(info, payloadType) != 0) return 4;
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
    if (info->security.skipKeying) {
        unsigned drc = StartDtls(info);
        if (drc != 0) {
            Log("MM: StartVoiceStreaming failed (#%u): DTLS-SRTP %d", id, static_cast<int>(drc));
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

unsigned tMediaEngine::update_rtp_map(tChannelInfo* info, uint8_t payloadType) {
    std::vector<_HX_tRTPMapEntry> local, remote;
    std::vector<tsMediaRtpItem> map;
    int codecIndex;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        map = info->map;
        codecIndex = info->codecIndex;
    }
    const tCodecInfo* selected = codecIndex >= 0 && codecIndex < static_cast<int>(codecs_.size()) ? &codecs_[codecIndex] : nullptr;
    for (const tsMediaRtpItem& item : map) {
        if (!item.name) break;
        if (selected && item.payloadType == payloadType && strcasecmp(item.name, selected->encodingName) == 0)
            remote.push_back({H264DisplayName(*selected), item.payloadType, item.clockRate});
        else if (item.payloadType == 124)
            remote.push_back({"norvan-ars", item.payloadType, item.clockRate});
        else if (item.payloadType == 125)
            remote.push_back({"norvan-fec", item.payloadType, item.clockRate});
        else if (info->type == eMediaVoice && strcasecmp(item.name, "telephone-event") == 0)
            // Without its payload type the engine sends no DTMF events.
            remote.push_back({"telephone-event", item.payloadType, item.clockRate});
    }
    // The peer sends at the negotiated types: those entries come in as they go
    // out, and a listed codec whose own type the answer gives to another
    // format is left out of the incoming list.
    for (const tCodecInfo& c : codecs_) {
        if (c.mediaType != info->type) continue;
        const bool taken = std::any_of(remote.begin(), remote.end(),
                                       [&](const _HX_tRTPMapEntry& r) { return r.payloadType == c.payloadType; });
        if (!taken) local.push_back({H264DisplayName(c), c.payloadType, c.clockRate});
    }
    local.insert(local.end(), remote.begin(), remote.end());
    HX_RESULT rc = info->type == eMediaVoice
                       ? HXVoice_SetRTPPayloadMapping(info->handle, local.data(), static_cast<uint32_t>(local.size()),
                                                      remote.data(), static_cast<uint32_t>(remote.size()))
                       : HXVideo_SetRTPPayloadMapping(info->handle, local.data(), static_cast<uint32_t>(local.size()),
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
    if (type != eMediaVoice && type != eMediaVideo && type != eMediaSharingVideo) {
        Log("InitInternalSecurity(): mediaType %u was skipped during SRTP/DTLS initializing", static_cast<unsigned>(type));
        return 7;
    }
    std::memcpy(srtpKeys_[type][0], s.remoteKey, 30);
    std::memcpy(srtpKeys_[type][1], s.localKey, 30);
    srtpIn_[type] = _HX_tSRTPParams{17, 17, 128, 160, 80, srtpKeys_[type][0], 0, 0};
    srtpOut_[type] = _HX_tSRTPParams{17, 17, 128, 160, 80, srtpKeys_[type][1], 0, 0};
    const bool voice = type == eMediaVoice;
    HX_RESULT rc = voice ? HXVoice_SetSRTPParams(info->handle, &srtpIn_[type], &srtpOut_[type])
                         : HXVideo_SetSRTPParams(info->handle, &srtpIn_[type], &srtpOut_[type]);
    if (rc != HX_OK) {
        Log(voice ? "InitInternalSecurity() failed: HXVoice_SetSRTPParams(#%u) %d"
                  : "InitInternalSecurity() failed: HXVideo_SetSRTPParams(#%u) %d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->handle)), static_cast<int>(rc));
        return rc;
    }
    secureMode = HX_SECURE_SRTP;
    return 0;
}

unsigned tMediaEngine::GetDtlsFingerprint(char* buffer, unsigned long length) {
    if (!buffer || !length) return 2;
    if (!dtlsIdentity_.Ensure()) {
        Log("MM: GetDtlsFingerprint: no DTLS certificate could be made");
        return 1;
    }
    const std::string& fp = dtlsIdentity_.Fingerprint();
    if (fp.size() >= length) return 6;
    std::memcpy(buffer, fp.c_str(), fp.size() + 1);
    return 0;
}

unsigned tMediaEngine::StartDtls(tChannelInfo* info) {
    const tSecurityParameter& s = info->security;
    std::vector<uint8_t> remote;
    if (!ParseSha256Fingerprint(s.remoteFingerprint, remote)) {
        // Without the peer's fingerprint no handshake can be checked.
        Log("MM: StartDtls: the peer gave no usable SHA-256 fingerprint");
        return 3;
    }
    if (!dtlsIdentity_.Ensure()) {
        Log("MM: StartDtls: no DTLS certificate could be made");
        return 1;
    }
    _HX_tDtlsParams params{};
    params.role = (s.skipKeying & 2) ? 1 : 0;
    const int32_t components = (s.skipKeying & 4) ? 1 : 2;
    params.digest = 3;
    params.certificate = dtlsIdentity_.Certificate().c_str();
    params.certificateLength = static_cast<uint32_t>(dtlsIdentity_.Certificate().size());
    params.privateKey = dtlsIdentity_.PrivateKey().c_str();
    params.privateKeyLength = static_cast<uint32_t>(dtlsIdentity_.PrivateKey().size());
    for (int32_t component = 0; component < components; ++component) {
        HX_RESULT rc = HX_SetDtlsParams(info->handle, component, &params);
        if (rc == HX_OK)
            rc = HX_SetDtlsRemoteFingerprint(info->handle, component, 3, reinterpret_cast<const char*>(remote.data()),
                                             static_cast<uint32_t>(remote.size()));
        if (rc != HX_OK) {
            Log("MM: StartDtls failed: HX_SetDtlsParams(#%u, %d) %d",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->handle)), static_cast<int>(component),
                static_cast<int>(rc));
            return rc;
        }
    }
    Log("MM: StartDtls(#%u): role %s, %s", static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->handle)),
        params.role ? "client" : "server", components == 1 ? "one handshake" : "RTP and RTCP handshakes");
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
    ApplyPacketLength(info, params);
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
    update_rtp_map(info, payloadType);
    Log("MM: SelectCodec(%s: %u) done", codecs_[index].displayName, payloadType);
    return 0;
}

unsigned tMediaEngine::SyncStreams(void* first, void* second) {
    void* voice = nullptr;
    void* video = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* a = FindLocked(first);
        if (!a) {
            Log("MM: tMediaEngine::SyncStreams: failed, can't find audio channel in map");
            return 2;
        }
        tChannelInfo* b = FindLocked(second);
        if (!b) {
            Log("MM: tMediaEngine::SyncStreams: failed, can't find video channel in map");
            return 2;
        }
        for (tChannelInfo* info : {a, b}) {
            if (info->type == eMediaVoice) voice = info->handle;
            if (info->type == eMediaVideo) video = info->handle;
        }
    }
    if (!voice || !video) return 2;
    const HX_RESULT rc = HXVideo_SetAudioSync(video, voice);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::SyncStreams: HXVideo_SetAudioSync() failed, err=%d", static_cast<int>(rc));
        return 2;
    }
    return 0;
}

unsigned tMediaEngine::FinishStreaming(void* handle) {
    Log("MM: tMediaEngine::FinishStreaming()");
    StopKeyFrameRequest();
    if (handle != INVALID_MEDIA_CALL_ID) {
        bool cameraVideo;
        {
            std::lock_guard<std::recursive_mutex> hold(channelLock_);
            const tChannelInfo* info = FindLocked(handle);
            cameraVideo = info && info->type == eMediaVideo;
        }
        DeleteChannel(handle);
        bool voice, video;
        StreamKinds(&voice, &video);
        if (cameraVideo && !video) AvatarStop();
    }
    Log("MM: tMediaEngine::FinishStreaming: success");
    if (packets_.SeenPacket())
        Log("MM: tMediaEngine OutPacketsQueue: max len[%u], dropped packets[%u]", packets_.MaxLength(),
            packets_.Dropped());
    packets_.Clean();
    return 0;
}

}  // namespace Norvan
