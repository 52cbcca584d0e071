// The media manager's control of running streams: mute, hold, pushed
// packets, DTMF, codecs, statistics, and the packets streams send out.

#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/manager/media_engine.h"
#include "engine/media/rtp/stats/stat_meter.h"

namespace Norvan {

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
    HX_RESULT rc = 7;
    if (type == eMediaVoice) rc = HXVoice_SetMute(handle, mute ? 1 : 0);
    else if (type == eMediaVideo && gst_.active()) {
        gst_.mute(mute);
        rc = HX_OK;
    } else if (type == eMediaVideo || type == eMediaSharingVideo) rc = VideoSetMute(handle, mute);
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
    HX_RESULT rc = 7;
    if (type == eMediaVoice) rc = HXVoice_SetHold(handle, hold ? 1 : 0);
    else if (type == eMediaVideo || type == eMediaSharingVideo) rc = VideoSetHold(handle, hold);
    if (rc != HX_OK) {
        Log("MM: HXXX_SetHold failed: %d", static_cast<int>(rc));
        return 1;
    }
    Log("MM: tMediaEngine::HoldStream success");
    return 0;
}

unsigned tMediaEngine::PushMediaPacket(void* handle, teMediaPacketType type, const char* data, unsigned long length) {
    int mediaType;
    bool drop;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* info = FindLocked(handle);
        if (!info) return 2;
        mediaType = info->type;
        drop = info->dropIncoming;
    }
    if (!data || length == 0) return 0;
    bool rtcp = type != eMediaPacketRtp || (length > 1 && (static_cast<uint8_t>(data[1]) & 0x78) == 0x48);
    if (drop && !rtcp) return 0;
    if (mediaType == eMediaVoice) HXVoice_PushMediaPacket(handle, rtcp ? 1 : 0, data, static_cast<uint32_t>(length));
    else HXVideo_PushMediaPacket(handle, rtcp ? 1 : 0, data, static_cast<uint32_t>(length));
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
    if (type < eMediaVoice || type > eMediaSharingVideo ||
        (direction != eMediaStreamIncoming && direction != eMediaStreamOutgoing))
        return 2;
    const bool voice = type == eMediaVoice;
    if (direction == eMediaStreamOutgoing) {
        if (!out || count == 0) return 2;
        count = 1;
        return voice ? QueryVoiceOutgoingStatistics(handle, out) : QueryVideoOutgoingStatistics(handle, out);
    }
    return voice ? QueryVoiceIncomingStatistics(handle, out, count)
                 : QueryVideoIncomingStatistics(handle, type, out, count);
}

namespace {
// The outgoing record's bit rate (kbit/s); false without channel statistics.
bool outgoing_bitrate(void* handle, tMediaStatistics* out) {
    tStatRecord in, sent;
    if (!channel_statistics(handle, in, sent)) return false;
    if (sent.all.count != 0) out->bitrate = static_cast<uint32_t>(sent.allBytes.rate * 0.008f + 0.5f);
    return true;
}
}  // namespace

unsigned tMediaEngine::QueryVoiceOutgoingStatistics(void* handle, tMediaStatistics* out) {
    if (!outgoing_bitrate(handle, out)) return 3;
    _HXVoice_tCodecParams p{};
    p.flags = 19;
    if (HXVoice_GetEncoderParams(handle, &p) != HX_OK) return 0;
    out->payloadType = p.payloadType;
    out->codec = BuiltinDisplayName(0, p.name);
    return 0;
}

unsigned tMediaEngine::QueryVideoOutgoingStatistics(void* handle, tMediaStatistics* out) {
    if (!outgoing_bitrate(handle, out)) return 3;
    _HXVideo_tEncoderParams p{};
    if (HXVideo_GetEncoderParams(handle, &p) != HX_OK) return 0;
    out->payloadType = p.payloadType;
    out->codec = BuiltinDisplayName(1, p.codecName);
    out->frameRate = static_cast<uint32_t>(p.frameRate);
    return 0;
}

unsigned tMediaEngine::QueryVoiceIncomingStatistics(void* handle, tMediaStatistics* out, unsigned int& count) {
    const tIncomingCalls calls = {&HXVoice_GetParticipantCount, &HXVoice_EnumParticipants,
                                  &HXVoice_GetIncomingStatistics,
                                  [](const _HX_tIncomingStatistics& st, tMediaStatistics& r) {
                                      r.value6 = static_cast<uint32_t>(st.jitterMs);
                                  }};
    return QueryIncomingStatistics(handle, eMediaVoice, calls, out, count);
}

unsigned tMediaEngine::QueryVideoIncomingStatistics(void* handle, teMediaType type, tMediaStatistics* out,
                                                    unsigned int& count) {
    const tIncomingCalls calls = {&HXVideo_GetParticipantCount, &HXVideo_EnumParticipants,
                                  &HXVideo_GetIncomingStatistics,
                                  [](const _HX_tIncomingStatistics& st, tMediaStatistics& r) {
                                      // The engine's record keeps no picture rate: the packets
                                      // repaired and the decoding time follow.
                                      r.value5 = static_cast<uint32_t>(st.packetsRepaired);
                                      r.value6 = st.decodeTimeMs;
                                  }};
    return QueryIncomingStatistics(handle, type, calls, out, count);
}

unsigned tMediaEngine::QueryIncomingStatistics(void* handle, teMediaType type, const tIncomingCalls& calls,
                                               tMediaStatistics* out, unsigned int& count) {
    const int table = type == eMediaVoice ? 0 : 1;
    // The types the stream negotiated name their codec (a dynamic type may
    // be another codec's own number in the list).
    std::vector<std::pair<uint8_t, std::string>> negotiated;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        if (tChannelInfo* ch = FindLocked(handle))
            for (const tsMediaRtpItem& item : ch->map) {
                if (!item.name) break;
                negotiated.push_back({uint8_t(item.payloadType), item.name});
            }
    }
    uint32_t participants = 0;
    if (calls.count(handle, &participants) != HX_OK || participants == 0) return 3;
    std::vector<uint64_t> ids(participants);
    uint32_t n = participants;
    if (calls.list(handle, &n, ids.data(), 0) != HX_OK) return 1;
    if (n == 0) return 4;
    if (!out || count == 0) {
        count = n;
        return 0;
    }
    unsigned filled = 0;
    for (uint32_t i = 0; i < n && filled < count; ++i) {
        _HX_tIncomingStatistics st{};
        if (calls.statistics(handle, ids[i], &st) != HX_OK) continue;
        tMediaStatistics& r = out[filled++];
        r.payloadType = st.payloadType & 0xFF;
        // The record names no codec: the decoder's payload type finds it,
        // through the negotiated name when the stream has one for it.
        const std::string* name = nullptr;
        for (const auto& entry : negotiated)
            if (entry.first == r.payloadType) {
                name = &entry.second;
                break;
            }
        for (const tCodecInfo& c : codecs_) {
            if (c.mediaType != type || IsHiddenCodec(c)) continue;
            if (name ? strcasecmp(c.encodingName, name->c_str()) != 0 : c.payloadType != r.payloadType) continue;
            r.codec = BuiltinDisplayName(table, c.displayName);
            break;
        }
        r.bitrate = static_cast<uint32_t>(st.bitRate / 1000.0f + 0.5f);
        r.value2 = static_cast<uint32_t>(st.packetsReceived);
        r.value3 = static_cast<uint32_t>(st.packetsLost);
        calls.fill(st, r);
    }
    count = filled;
    return 0;
}

unsigned tMediaEngine::setVCamImage(const unsigned char* data, unsigned int length) {
    fakeCamera_.SetImage(data, length);
    return 0;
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

}  // namespace Norvan
