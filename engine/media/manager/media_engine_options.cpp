/*
 * Reads and writes the media engine's settings as text: a key finds its row in OPTIONS_INFO_EX,
 * and the row's member function parses or formats the value. A typical setter parses first,
 * compares with the copy in opt_ and stores it under optionLock_, then releases the lock and
 * applies the value to the engine or to the running streams. Those streams are picked from
 * channels_ under channelLock_, and a null handle usually stands for all of them. Setters and
 * getters answer with a number, 0 for success, which the dispatcher logs when it is not 0. Some
 * settings have no copy in opt_ and are asked of the engine or the device.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <string>

#include "engine/media/core/channel/channel_video.h"
#include "engine/media/manager/main_thread_call.h"
#include "engine/media/manager/media_engine.h"

namespace Norvan {

// Supplies the hooks that OptSoundLevelEnableSetInternal gives to a new level meter.
tAudioLevelHooks EngineAudioHooks();

// ---------------------------------------------------------------- dispatch

unsigned tMediaEngine::SetOption(void* handle, const char* name, const char* value) {
    // Controls of one voice stream, outside the option table.
    if (name && handle && handle != INVALID_MEDIA_CALL_ID) {
        // These keys are tried before the table and need a real stream handle; without one the
        // name goes on to name2idx like any other. A null value becomes empty text, so the
        // functions below can read it without a check.
        if (!strcasecmp(name, "voice.mixer.group")) return SetStreamMixerGroup(handle, value ? value : "");
        if (!strcasecmp(name, "voice.receive")) return SetStreamReceive(handle, value ? value : "");
        if (!strcasecmp(name, "video.forwarding.group")) return SetStreamForwarding(handle, value ? value : "", true);
        if (!strcasecmp(name, "video.forwarding.source")) return SetStreamForwarding(handle, value ? value : "", false);
        if (!strcasecmp(name, "video.tmmbr")) return SetStreamTmmbr(handle, value ? value : "");
        if (!strcasecmp(name, "video.tmmbr.shown")) return SetStreamShownSize(handle, value ? value : "");
        // The two keys differ in their second letter, o in voice and i in video, and that letter
        // picks the stream type.
        if (!strcasecmp(name, "voice.record") || !strcasecmp(name, "video.record"))
            return SetStreamRecording(handle, name[1] == 'o' ? eMediaVoice : eMediaVideo, value ? value : "");
    }
    int row = name2idx(name);
    if (row < 0) {
        Log("MM: tMediaEngine::SetOption() err: unknown option [%s]", name ? name : "");
        return 7;
    }
    // An empty value ends the screen sharing, the sound played and the sound
    // recorded; any other key needs one.
    static const int sharingRow = name2idx(cn_VCAM_SHARING);
    static const int playRow = name2idx("sound.play_wave");
    static const int recordRow = name2idx("sound.record_wave");
    // Past this line a setter can count on non-empty text, apart from the three rows named here,
    // which receive an empty string as their order to stop.
    if ((!value || !*value) && row != sharingRow && row != playRow && row != recordRow) return 2;
    // The invalid call id becomes null, so the setters have one way to tell that no particular
    // stream is meant.
    if (handle == INVALID_MEDIA_CALL_ID) handle = nullptr;
    unsigned rc = (this->*OPTIONS_INFO_EX[row].set)(handle, value ? value : "");
    if (rc != 0) Log("MM: tMediaEngine::SetOption() err: option [%s], value [%s], %d", name, value ? value : "", rc);
    return rc;
}

unsigned tMediaEngine::GetOption(void* handle, const char* name, char* buffer, unsigned long length) {
    // Checked before the dispatch because several getters write a terminator to buffer[0] straight
    // away.
    if (!buffer || length == 0) return 2;
    // The SSRC keys are answered for a real stream handle; the second letter of the name again
    // tells voice from video.
    if (name && handle && handle != INVALID_MEDIA_CALL_ID &&
        (!strcasecmp(name, "voice.ssrc") || !strcasecmp(name, "video.ssrc")))
        return GetStreamSsrc(handle, name[1] == 'o' ? eMediaVoice : eMediaVideo, buffer, length);
    int row = name2idx(name);
    if (row < 0) {
        Log("MM: tMediaEngine::GetOption() err: unknown option [%s]", name ? name : "");
        return 7;
    }
    if (handle == INVALID_MEDIA_CALL_ID) handle = nullptr;
    unsigned rc = (this->*OPTIONS_INFO_EX[row].get)(handle, buffer, length);
    if (rc != 0) Log("MM: tMediaEngine::GetOption() err: option [%s], %d", name, rc);
    return rc;
}

// The index counts listed rows, not table rows: if row 1 is not listed, index 1 gives row 2. Null
// past the end lets a caller count up from 0 until it gets null. The table itself ends at the row
// without a name.
const tsOptionInfoEx* tMediaEngine::GetOptionsInfo(int index) {
    if (index < 0) return nullptr;
    int listed = 0;
    for (int row = 0; OPTIONS_INFO_EX[row].name; ++row) {
        if (!OPTIONS_INFO_EX[row].listed) continue;
        if (listed == index) return &OPTIONS_INFO_EX[row];
        ++listed;
    }
    return nullptr;
}

// ---------------------------------------------------------------- shared

unsigned tMediaEngine::OptDeprecatedSet(void*, const char*) {
    // Success is reported though nothing is stored, so a caller that still sets such a key sees no
    // error.
    Log("MM: tMediaEngine::OptDeprecatedSet ignored");
    return 0;
}

unsigned tMediaEngine::OptDeprecatedGet(void*, char* buffer, size_t length) {
    Log("MM: tMediaEngine::OptDeprecatedGet empty");
    // Without room for the terminator, the write below would be out of bounds.
    if (length == 0) return 6;
    buffer[0] = 0;
    return 0;
}

// Keys of the video side: not offered until the video engine exists.
unsigned tMediaEngine::OptNotOfferedSet(void*, const char*) { return 5; }
unsigned tMediaEngine::OptNotOfferedGet(void*, char*, size_t) { return 5; }

// The value comes as a reference so that it is read after the lock is taken. Passed by value, it
// would be read in the caller, before the lock.
unsigned tMediaEngine::BoolGet(const bool& cached, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get(cached, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::UintGet(const uint32_t& cached, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get(cached, buffer, length) ? 0 : 6;
}

// ---------------------------------------------------------------- echo canceller

bool tMediaEngine::update_wx_param(void (*change)(_HXVoice_tWexlanaParams&, int), int value) {
    // The whole record is read, changed in one place and written back, so the other echo canceller
    // settings keep their values. If the read fails nothing is written, as a zeroed record would
    // reset them.
    _HXVoice_tWexlanaParams wx{};
    if (HXVoice_GetWexlanaParams(&wx) != HX_OK) return false;
    change(wx, value);
    return HXVoice_SetWexlanaParams(&wx) == HX_OK;
}

unsigned tMediaEngine::WxBoolSet(const char* value, bool& cached, void (*change)(_HXVoice_tWexlanaParams&, int)) {
    bool v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // An unchanged value ends here, without a call to the engine. The lock is released before
        // update_wx_param, which talks to the engine.
        if (v == cached) return 0;
        cached = v;
    }
    return update_wx_param(change, v ? 1 : 0) ? 0 : 1;
}

// Defines a setter and a getter per use: member is the bool in opt_, field is its counterpart in
// the engine's record. WX_BOOL(Nlp, wxNlp, NLP) gives OptVoiceWxNlpSet and OptVoiceWxNlpGet. The
// lambda captures nothing, so it converts to the plain function pointer WxBoolSet takes, and the
// decltype cast fits the int to the field's own type.
#define WX_BOOL(Area, member, field)                                                                       \
    unsigned tMediaEngine::OptVoiceWx##Area##Set(void*, const char* value) {                               \
        return WxBoolSet(value, opt_.member, [](_HXVoice_tWexlanaParams& w, int v) { w.field = static_cast<decltype(w.field)>(v); }); \
    }                                                                                                      \
    unsigned tMediaEngine::OptVoiceWx##Area##Get(void*, char* buffer, size_t length) {                     \
        return BoolGet(opt_.member, buffer, length);                                                       \
    }
WX_BOOL(Enabled, wxEnabled, Enabled)
WX_BOOL(Auto, wxAuto, AutoMode)
WX_BOOL(EchoPath, wxEchoPath, EchoPath)
WX_BOOL(Nlp, wxNlp, NLP)
WX_BOOL(Cng, wxCng, CNG)
WX_BOOL(Ns, wxNs, NoiseSupp)
WX_BOOL(Agc, wxAgc, GainControl)
#undef WX_BOOL

unsigned tMediaEngine::OptVoiceWxModeSet(void*, const char* value) {
    // The word has to be in the table and its value at most 3; a table entry above 3 is refused
    // like an unknown word.
    int mode;
    if (!options_set_enum(value, OPTIONS_ENUM_WX_MODE, mode) || mode > 3) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (mode == opt_.wxMode) return 0;
        opt_.wxMode = mode;
    }
    return update_wx_param([](_HXVoice_tWexlanaParams& w, int v) { w.Mode = v; }, mode) ? 0 : 1;
}

unsigned tMediaEngine::OptVoiceWxModeGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get_enum(opt_.wxMode, OPTIONS_ENUM_WX_MODE, buffer, length) ? 0 : 6;
}

// ---------------------------------------------------------------- voice encoder

void tMediaEngine::update_voice_encoder_param(const _HXVoice_tCodecParams& params) {
    // The payload types are gathered together with the streams, under the lock, and the engine is
    // called after it is released. The flags in params tell which fields the caller has filled in.
    std::vector<std::pair<tChannelInfo*, uint8_t>> streams;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& entry : channels_)
            if (entry.second->type == eMediaVoice && entry.second->handle)
                streams.emplace_back(entry.second, get_encoder_params(entry.second));
    }
    for (auto& s : streams) {
        // A fresh copy for each stream keeps one stream's payload type and packet length from
        // reaching the next.
        _HXVoice_tCodecParams p = params;
        // 255 stands for no payload type; the one in the caller's record then stays.
        if (s.second != 255) p.payloadType = s.second;
        // 0x8 is the bit that OptVoiceEncoderFrameLengthSet sets with a duration. The length is
        // then settled per stream, as streams may use different codecs.
        if (p.flags & 0x8) ApplyPacketLength(s.first, p);
        HX_RESULT rc = HXVoice_SetEncoderParams(s.first->handle, &p);
        if (rc != HX_OK)
            Log("MM: %s(#%u) err: %d", "update_voice_encoder_param",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(s.first->handle)), static_cast<int>(rc));
        // The RTP map is brought in line with the payload type just used, also after a refusal,
        // which is logged without stopping the loop.
        update_rtp_map(s.first, p.payloadType);
    }
}

// Stores the wanted bitrate and moves the matching voice streams to a rate their codec offers. A
// stream whose codec has no choice of rates, or none high enough, is passed over and the call
// still returns 0.
unsigned tMediaEngine::OptVoiceEncoderBitrateSet(void* handle, const char* value) {
    uint32_t v;
    // The default may be set back (a saved value restored), though it lies below the minimum.
    if (!options_set(value, v) || (v < 4000 && v != tOptions::kDefaultVoiceBitrate)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.voiceBitrate) return 0;
        opt_.voiceBitrate = v;
    }
    std::vector<tChannelInfo*> streams;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& entry : channels_)
            if (entry.second->type == eMediaVoice && (!handle || entry.first == handle)) streams.push_back(entry.second);
    }
    for (tChannelInfo* info : streams) {
        _HXVoice_tCodecParams p{};
        p.flags = 0x1;
        if (HXVoice_GetEncoderParams(info->handle, &p) != HX_OK || !p.name) continue;
        const tCodecInfo* codec = nullptr;
        for (const tCodecInfo& c : codecs_)
            if (c.mediaType == eMediaVoice && std::strcmp(c.displayName, p.name) == 0) {
                codec = &c;
                break;
            }
        // A list entry with a bitrate of its own stands for that one rate, so there is nothing to
        // choose. An engine index below zero gives no codec to ask.
        if (!codec || codec->bitrate != 0 || codec->engineIndex < 0) continue;
        // n goes in as the room in rates and comes back as the count, hence the second bound of 64
        // in the loop below.
        uint32_t n = 64;
        uint32_t rates[64];
        if (HXVoice_EnumCodecBitrates(static_cast<uint32_t>(codec->engineIndex), &n, rates, 0) != HX_OK || n == 0)
            continue;
        int index = -1;
        // Takes the first rate that reaches v. With 6000, 12000 and 24000, a value of 10000 gives
        // index 1. For this to be the lowest fitting rate, the engine has to list them in rising
        // order. Above 24000 the index stays -1 and the stream is left alone.
        for (uint32_t i = 0; i < n && i < 64; ++i)
            if (rates[i] >= v) {
                index = static_cast<int>(i);
                break;
            }
        if (index < 0) continue;
        // The flags are replaced, not added to: this record came from the engine's getter, and
        // 0x10 marks the bitrate index as what changes.
        p.flags = 0x10;
        p.bitrateIndex = static_cast<uint32_t>(index);
        HXVoice_SetEncoderParams(info->handle, &p);
        update_rtp_map(info, p.payloadType);
    }
    return 0;
}

unsigned tMediaEngine::OptVoiceEncoderBitrateGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.voiceBitrate, buffer, length);
}

unsigned tMediaEngine::OptVoiceEncoderFrameLengthSet(void*, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.voiceFrameLength) return 0;
        opt_.voiceFrameLength = v;
    }
    _HXVoice_tCodecParams p{};
    p.flags = 0x8;
    // Eight units of duration per unit of the option, so 20 becomes 160, which matches 20 ms at
    // 8000 samples a second. The 0x8 flag also makes update_voice_encoder_param call
    // ApplyPacketLength for each stream.
    p.duration = v * 8;
    update_voice_encoder_param(p);
    return 0;
}

unsigned tMediaEngine::OptVoiceEncoderFrameLengthGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.voiceFrameLength, buffer, length);
}

unsigned tMediaEngine::OptVoiceEncoderCnSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.voiceCn) return 0;
        opt_.voiceCn = v;
    }
    _HXVoice_tCodecParams p{};
    // 0x400 goes with the dtx field; without it, a false value could not be told from a field left
    // at zero.
    p.flags = 0x400;
    p.dtx = v;
    update_voice_encoder_param(p);
    return 0;
}

unsigned tMediaEngine::OptVoiceEncoderCnGet(void*, char* buffer, size_t length) { return BoolGet(opt_.voiceCn, buffer, length); }

unsigned tMediaEngine::OptVoiceEncoderSSVadSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.voiceSsvad) return 0;
        opt_.voiceSsvad = v;
    }
    _HXVoice_tCodecParams p{};
    p.flags = 0x200;
    // The mask names the one option bit meant here and options gives its new state, so false
    // clears bit 8 and leaves the codec's other option bits out of it.
    p.optionMask = 8;
    p.options = v ? 8 : 0;
    update_voice_encoder_param(p);
    return 0;
}

unsigned tMediaEngine::OptVoiceEncoderSSVadGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.voiceSsvad, buffer, length);
}

unsigned tMediaEngine::OptVoiceFecSet(void*, const char* value) {
    tFecParams v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.voiceFec) return 0;
        opt_.voiceFec = v;
    }
    _HXVoice_tCodecParams p{};
    p.flags = 0x20;
    // n goes to the media count, m to the FEC count and i to the interleaving flag. The names do
    // not show this, so keep the three in step when changing either record.
    p.fec.media = v.n;
    p.fec.fec = v.m;
    p.fec.interleaved = v.i;
    update_voice_encoder_param(p);
    return 0;
}

unsigned tMediaEngine::OptVoiceFecGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get(opt_.voiceFec, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVoiceFecRequestSet(void* handle, const char* value) {
    tFecParams v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // Unlike its neighbours, this setter has no early return for an unchanged value: a stream
        // may hold a request of its own that differs from the default. The comparison is made per
        // stream in the loop instead.
        opt_.voiceFecRequest = v;
    }
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (auto& entry : channels_) {
        tChannelInfo* info = entry.second;
        if (info->type != eMediaVoice || (handle && entry.first != handle) || info->fecRequest == v) continue;
        // The stream's value is kept even without an owner; just the sending depends on events_.
        // ProcessVVENotifications later sends the default from opt_, not this per-stream value.
        info->fecRequest = v;
        if (events_) SendFECRequest(entry.first, false, v);
    }
    return 0;
}

// Without a handle the answer is the default from opt_; with one it is the stream's own request.
// False means that the handle is not a voice stream, and the getter turns that into 3.
bool tMediaEngine::OptVoiceFecRequestGetInternal(void* handle, tFecParams& out) {
    if (!handle) {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        out = opt_.voiceFecRequest;
        return true;
    }
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = FindLocked(handle);
    if (!info || info->type != eMediaVoice) return false;
    out = info->fecRequest;
    return true;
}

unsigned tMediaEngine::OptVoiceFecRequestGet(void* handle, char* buffer, size_t length) {
    tFecParams v;
    if (!OptVoiceFecRequestGetInternal(handle, v)) return 3;
    return options_get(v, buffer, length) ? 0 : 6;
}

// Adaptive-rate records belong to the media channel; the cached values are
// what a stream starts with.
unsigned tMediaEngine::OptVoiceArsEnabledSet(void* handle, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // An unchanged value leaves before the streams are touched, whichever handle was given.
        if (opt_.voiceArs == v) return 0;
        opt_.voiceArs = v;
    }
    update_voice_ars(handle, true, false);
    return 0;
}

unsigned tMediaEngine::OptVoiceArsEnabledGet(void*, char* buffer, size_t length) {
    return BoolGet(opt_.voiceArs, buffer, length);
}

unsigned tMediaEngine::OptVoiceArsBitrateSet(void* handle, const char* value) {
    uint32_t lo, hi;
    // The lower bound comes first. A reversed pair is refused here because update_voice_ars takes
    // lo to hi as a proper range when it corrects a stream's current bitrate.
    if (!options_set_pair(value, lo, hi) || hi < lo) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (opt_.voiceArsMin == lo && opt_.voiceArsMax == hi) return 0;
        opt_.voiceArsMin = lo;
        opt_.voiceArsMax = hi;
    }
    update_voice_ars(handle, false, true);
    return 0;
}

// The two flags choose which part of the record is rewritten: the switch with its profile, or the
// bitrate range. The rest stays as HXVoice_GetArsParams returned it, so changing the range does
// not turn the search on or off.
void tMediaEngine::update_voice_ars(void* handle, bool enabled, bool bitrates) {
    std::vector<std::pair<void*, int>> streams;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& entry : channels_)
            if (entry.second->type == eMediaVoice && entry.second->handle && (!handle || entry.first == handle))
                streams.push_back({entry.second->handle, entry.second->codecIndex});
    }
    bool on;
    uint32_t lo, hi;
    {
        // The three values are copied in one go, so the streams of this call get the same set even
        // if an option changes meanwhile.
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        on = opt_.voiceArs;
        lo = opt_.voiceArsMin;
        hi = opt_.voiceArsMax;
    }
    for (const auto& s : streams) {
        _HX_tArsParams p{};
        if (HXVoice_GetArsParams(s.first, &p) != HX_OK) continue;
        if (enabled) {
            // A codec without a voice profile cannot run the search.
            const bool profile = s.second >= 0 && s.second < static_cast<int>(codecs_.size()) &&
                                 codecs_[s.second].arsProfile != -1;
            p.enable = on && profile;
            // The profile is written when the search is turned on; otherwise the stream keeps the
            // one it had, and the -1 that marks a codec without a profile is not cast to unsigned.
            if (p.enable) p.profile = static_cast<uint32_t>(codecs_[s.second].arsProfile);
        }
        if (bitrates) {
            p.minBitrate = lo;
            p.maxBitrate = hi;
            // A bitrate outside the new range moves to the top of it: with 64000 to 128000, a
            // stream at 32000 goes to 128000, and one at 96000 stays.
            if (p.bitrate > hi || p.bitrate < lo) p.bitrate = hi;
        }
        HXVoice_SetArsParams(s.first, &p);
    }
}

unsigned tMediaEngine::OptVoiceArsBitrateGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get_pair(opt_.voiceArsMin, opt_.voiceArsMax, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVoiceRtcpStatusSet(void* handle, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    uint32_t packetSize;
    bool ars;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.voiceRtcpStatus) return 0;
        opt_.voiceRtcpStatus = v;
        // The packet size and the adaptive-rate switch are copied under the same lock as the new
        // status, as the restart below needs them after it is released.
        packetSize = opt_.maxPacketSize;
        ars = opt_.voiceArs;
    }
    // The feedback the search lives on stays on while it runs.
    auto noFeedback = [&](tChannelInfo* info) {
        // False, meaning that feedback is needed, when the adaptive rate is on and the stream's
        // codec has a profile. The index is checked against the list because a stream may have no
        // codec selected.
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        const int c = info->codecIndex;
        return !(ars && c >= 0 && c < static_cast<int>(codecs_.size()) && codecs_[c].arsProfile != -1);
    };
    std::vector<tChannelInfo*> streams;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& entry : channels_)
            if (entry.second->type == eMediaVoice && (!handle || entry.first == handle)) streams.push_back(entry.second);
    }
    if (handle && streams.empty()) return 3;
    Log("MM: %s new [%x]", "OptVoiceRtcpStatusSet", v);
    for (tChannelInfo* info : streams) {
        unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->handle));
        // The new status is part of the start record, so a stream has to be stopped and started
        // for it to apply. One that cannot be stopped is logged and skipped, and the loop goes on
        // with the others.
        HX_RESULT rc = HXVoice_StopChannel(info->handle);
        if (rc != HX_OK) {
            Log("MM: %s failed: StopChannel(#%u) %d", "OptVoiceRtcpStatusSet", id, static_cast<int>(rc));
            continue;
        }
        _HXVoice_tStartParams start = VoiceStartRecord(info, noFeedback(info), packetSize, v);
        rc = HXVoice_StartChannel(info->handle, &start);
        if (rc != HX_OK) {
            Log("MM: %s failed: StartChannel(#%u) %d", "OptVoiceRtcpStatusSet", id, static_cast<int>(rc));
            return 4;
        }
        // The start record is followed by a separate call that switches encryption on for SRTP
        // streams, so it has to come after each successful start.
        if (info->secureMode == HX_SECURE_SRTP) HXVoice_SetEncryption(info->handle, 1);
    }
    return 0;
}

unsigned tMediaEngine::OptVoiceRtcpStatusGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.voiceRtcpStatus, buffer, length);
}

// One voice stream's channel in a mixer group: its encoder takes the
// decoded voice of the group's other streams instead of the microphone, its
// decoded voice goes to theirs (mix-minus). 0 takes it out.
unsigned tMediaEngine::SetStreamMixerGroup(void* handle, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = handle ? FindLocked(handle) : nullptr;
    if (!info || info->type != eMediaVoice) return 3;
    _HX_tChannelAudioParams audio{};
    // 0x34 is 0x04, 0x10 and 0x20, three bits for the three fields set below. Group 0 clears both
    // flags along with the value, which takes the stream out.
    audio.mask = 0x34;
    audio.micByte = v != 0;
    audio.linked = v != 0;
    audio.mixerValue = v;
    HX_RESULT rc = HXVoice_SetChannelAudioParams(handle, &audio);
    if (rc != HX_OK) {
        Log("MM: %s(#%p, %u) failed:\t%d", "SetStreamMixerGroup", handle, v, static_cast<int>(rc));
        return 1;
    }
    return 0;
}

// One camera or sharing stream's channel in a forwarding group: it sends
// what the group's other streams receive (their SSRCs kept) and nothing of
// the local camera or screen; "source" 0 keeps what it receives from the
// others. Group 0 takes it out.
unsigned tMediaEngine::SetStreamForwarding(void* handle, const char* value, bool group) {
    // The lock is held from the lookup to the last engine call, so the stream stays in place while
    // its two forwarding values are read and written.
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = handle ? FindLocked(handle) : nullptr;
    if (!info || (info->type != eMediaVideo && info->type != eMediaSharingVideo)) return 3;
    // The engine takes group and source together, while a key changes one of them. The present
    // pair is read first and the other half written back: with group 7 set, source 0 results in
    // group 7, source 0. If the read fails, group 0 and source 1 stand in.
    uint64_t now = 0;
    uint8_t source = 1;
    HXVideo_GetForwarding(handle, &now, &source);
    if (group) {
        uint32_t v;
        if (!options_set(value, v)) return 2;
        now = v;
    } else {
        bool on;
        if (!options_set(value, on)) return 2;
        source = on;
    }
    HX_RESULT rc = HXVideo_SetForwarding(handle, now, source);
    if (rc != HX_OK) {
        Log("MM: %s(#%p, %s) failed:\t%d", "SetStreamForwarding", handle, value, static_cast<int>(rc));
        return 1;
    }
    return 0;
}

// No limit is a rate no sender reaches: a TMMBR of 0 is ignored.
unsigned tMediaEngine::SetStreamTmmbr(void* handle, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = handle ? FindLocked(handle) : nullptr;
    // A screen sharing stream is refused here, unlike in SetStreamForwarding, which takes both
    // kinds of video.
    if (!info || info->type != eMediaVideo) return 3;
    // A value of 0 goes out as 1000000000, while 500000 goes out unchanged. The second argument is
    // a participant id; SetStreamShownSize repeats this call with the ids of the senders.
    HX_RESULT rc = HX_RTCP_SetTMMBR(handle, 0, v ? v : 1000000000u, 0);
    Log("MM: %s(#%p, %u):\t%d", "SetStreamTmmbr", handle, v, static_cast<int>(rc));
    return rc == HX_OK ? 0 : 1;
}

unsigned tMediaEngine::SetStreamShownSize(void* handle, const char* value) {
    uint32_t width, height;
    // Each side may be up to 16384, which also bounds what goes into the rate calculation.
    if (!options_set_pair(value, width, height) || width > 16384 || height > 16384) return 2;
    float framerate;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        framerate = opt_.videoFramerate;
    }
    const uint32_t rate = ChannelVideo_ShownSizeRate(width, height, framerate);
    // Passing through SetStreamTmmbr as text reuses its checks, so a missing or non-video stream
    // ends the call with 3 before the senders are looked up.
    const unsigned rc = SetStreamTmmbr(handle, std::to_string(rate).c_str());
    if (rc != 0) return rc;
    // Each sender's stream too, as a focus forwards them under their own SSRCs.
    uint64_t ids[64];
    uint32_t count = 64;
    // SetStreamTmmbr has released its own lock by now, so the stream may be gone and is looked up
    // again. From here on the result is 0: the limit for the stream itself is already set, and the
    // per-sender ones are an addition.
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    if (!FindLocked(handle) || HXVideo_EnumParticipants(handle, &count, ids, 0) != HX_OK) return 0;
    // Covers at most the 64 ids that fit the array. The results are ignored, so one sender that
    // refuses does not stop the others.
    for (uint32_t i = 0; i < count && i < 64; ++i) HX_RTCP_SetTMMBR(handle, ids[i], rate ? rate : 1000000000u, 0);
    return 0;
}

// The stream's packets both ways into a BRTP recording at the path (empty:
// the recording closes); only the stream of the key's kind takes it.
unsigned tMediaEngine::SetStreamRecording(void* handle, int type, const char* path) {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = handle ? FindLocked(handle) : nullptr;
    if (!info || info->type != type) return 3;
    // The path is not null here, since SetOption turns a null value into empty text; an empty one
    // becomes the null that closes the recording.
    const char* to = *path ? path : nullptr;
    HX_RESULT rc = type == eMediaVoice ? HXVoice_SetBRTPRecording(handle, to) : HXVideo_SetBRTPRecording(handle, to);
    Log("MM: %s(#%p, %s):\t%d", "SetStreamRecording", handle, path, static_cast<int>(rc));
    return rc == HX_OK ? 0 : 1;
}

// The SSRC the stream sends under, in decimal.
unsigned tMediaEngine::GetStreamSsrc(void* handle, int type, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = FindLocked(handle);
    if (!info || info->type != type) return 3;
    _HX_tChannelInfo rtp{};
    // The mask works both ways: going in it asks for the SSRC, coming back it tells whether the
    // engine filled it in. Both the result and the bit are checked before the number is used.
    rtp.mask = 0x1;
    if (HX_RTP_GetChannelInfo(handle, &rtp) != HX_OK || !(rtp.mask & 0x1)) return 1;
    return options_get(rtp.ssrc, buffer, length) ? 0 : 6;
}

// Off: the stream's incoming voice is dropped (RTCP still read), so it is
// silent wherever it is mixed.
unsigned tMediaEngine::SetStreamReceive(void* handle, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* info = handle ? FindLocked(handle) : nullptr;
    if (!info || info->type != eMediaVoice) return 3;
    // dropIncoming is the opposite of the option, hence the negation. The early return matters for
    // the saved concealment: a second off would read the 0 set by the first, save it, and a later
    // on would restore 0 instead of the real value.
    if (info->dropIncoming == !v) return 0;
    info->dropIncoming = !v;
    // Without packets the decoder would conceal the last voice for a while:
    // what is dropped falls silent once the jitter buffer has played out.
    _HX_tChannelAudioParams audio{};
    audio.mask = 0x80;
    if (!v && HXVoice_GetChannelAudioParams(handle, &audio) == HX_OK && (audio.mask & 0x80))
        info->concealmentBeforeDrop = audio.concealment;
    // Set again because the getter above may have changed the mask. On the way back on, the value
    // saved at the time of the drop is restored.
    audio.mask = 0x80;
    audio.concealment = v ? info->concealmentBeforeDrop : 0;
    HX_RESULT rc = HXVoice_SetChannelAudioParams(handle, &audio);
    // A failure here is logged but not returned, as the drop flag itself has already been changed.
    if (rc != HX_OK) Log("MM: %s(#%p, %d) concealment:\t%d", "SetStreamReceive", handle, int(v), static_cast<int>(rc));
    return 0;
}

// ---------------------------------------------------------------- logging

unsigned tMediaEngine::OptLogBrtpSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    // There is no copy of this switch in opt_; the engine holds it, and OptLogBrtpGet asks for it
    // there.
    HX_RESULT rc = HX_SetSampleTrace(v ? 1 : 0);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::OptLogBrtpSet err %d", static_cast<int>(rc));
        return 1;
    }
    return 0;
}

unsigned tMediaEngine::OptLogBrtpGet(void*, char* buffer, size_t length) {
    uint8_t on = 0;
    HX_RESULT rc = HX_GetSampleTrace(&on);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::OptLogBrtpGet err %d", static_cast<int>(rc));
        return 1;
    }
    return options_get(on != 0, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptLogLevelSet(void*, const char* value) {
    int level;
    // The value is a word from OPTIONS_ENUM_LOG_LEVEL, and the getter turns the engine's number
    // back into a word from the same table.
    if (!options_set_enum(value, OPTIONS_ENUM_LOG_LEVEL, level)) return 2;
    HX_RESULT rc = HX_SetLogLevel(static_cast<uint32_t>(level));
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::OptLogLevelSet err %d", static_cast<int>(rc));
        return 1;
    }
    return 0;
}

unsigned tMediaEngine::OptLogLevelGet(void*, char* buffer, size_t length) {
    uint32_t level = 0;
    HX_RESULT rc = HX_GetLogLevel(&level);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::OptLogLevelGet err %d", static_cast<int>(rc));
        return 1;
    }
    return options_get_enum(static_cast<int>(level), OPTIONS_ENUM_LOG_LEVEL, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptLogPathSet(void*, const char* value) {
    HX_RESULT rc = HX_SetLogPath(value);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::OptLogPathSet err %d", static_cast<int>(rc));
        return 1;
    }
    _HX_tCPULCParams params{};
    rc = HX_CPULC_GetParams(&params);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::OptLogPathSet err1 %d", static_cast<int>(rc));
        return 1;
    }
    if (params.Enable) return OptCpulcEnableSet(nullptr, "1");
    return 0;
}

unsigned tMediaEngine::OptLogPathGet(void*, char* buffer, size_t length) {
    // The engine takes a 32-bit length. Without the cap, a larger buffer size would wrap in the
    // cast, and one of exactly 4 GiB would arrive as 0.
    HX_RESULT rc = HX_GetLogPath(buffer, static_cast<uint32_t>(std::min<size_t>(length, 0xFFFFFFFFu)));
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::OptLogPathGet err %d", static_cast<int>(rc));
        // 6 from the engine is handed on unchanged, as it is also the answer these getters give
        // when the text could not be written. Other failures become 1.
        return rc == 6 ? 6 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------- CPU load control

bool tMediaEngine::OptCpuLCEnableGetInternal() {
    _HX_tCPULCState state{};
    return HX_CPULC_GetState(&state) == HX_OK && state.limited;
}

unsigned tMediaEngine::OptCpuLCEnableSetInternal(bool enable) {
    _HX_tCPULCParams params{};
    params.Enable = enable;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // One option feeds both limits, the system's and the process's.
        params.SysLimit = params.ProcLimit = static_cast<float>(opt_.cpulcMaxLimit);
    }
    // Declared outside the block because params.TraceFolder points into this string until
    // HX_CPULC_SetParams has been called. Inside the block, the pointer would dangle by then.
    std::string folder;
    if (enable) {
        uint32_t level = 0;
        if (HX_GetLogLevel(&level) != HX_OK) return 4;
        // Tracing goes with log level 3 and writes next to the log, so the folder is taken from
        // the log path at this moment.
        if (level == 3) {
            std::vector<char> path(32768);
            if (HX_GetLogPath(path.data(), static_cast<uint32_t>(path.size())) != HX_OK) return 2;
            // The last byte is forced to zero so that reading the buffer as text stops inside it.
            path.back() = 0;
            folder = path.data();
            // 32766 characters leave room for one slash and the terminator in 32768 bytes.
            if (folder.size() > 32766) return 2;
            // The folder has to end in one forward slash: a closing slash or backslash is
            // replaced, otherwise one is added, so /tmp/log becomes /tmp/log/.
            if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.back() = '/';
            else folder += '/';
            params.Tracing = 1;
            params.TraceFolder = folder.c_str();
        }
    }
    return HX_CPULC_SetParams(&params) == HX_OK ? 0 : 1;
}

unsigned tMediaEngine::OptCpulcEnableSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    // Compared with the engine's state, not with a copy in opt_, as this switch has none.
    if (v == OptCpuLCEnableGetInternal()) return 0;
    Log("MM: tMediaEngine::OptCpulcEnableSet new [%u]", v ? 1u : 0u);
    return OptCpuLCEnableSetInternal(v);
}

unsigned tMediaEngine::OptCpulcEnableGet(void*, char* buffer, size_t length) {
    return options_get(OptCpuLCEnableGetInternal(), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCpulcMaxLimitSet(void*, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (v == opt_.cpulcMaxLimit) return 0;
        opt_.cpulcMaxLimit = v;
    }
    Log("MM: tMediaEngine::OptCpulcMaxLimitSet new [%u]", v);
    // The limit reaches the engine as part of the whole record, so that record is sent again with
    // the switch as it is now.
    return OptCpuLCEnableSetInternal(OptCpuLCEnableGetInternal());
}

unsigned tMediaEngine::OptCpulcMaxLimitGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.cpulcMaxLimit, buffer, length);
}

// ---------------------------------------------------------------- conference request

unsigned tMediaEngine::OptConfVideoMaxBitrateRequestSet(void*, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    // 0 from the caller means no limit and is kept as the largest 32-bit number. The getter turns
    // it back, so a caller who set 0 reads 0 and not 4294967295.
    if (v == 0) v = 0xFFFFFFFFu;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    if (v == opt_.confVideoRequest) return 0;
    opt_.confVideoRequest = v;
    Log("MM: tMediaEngine::OptConfVideoMaxBitrateRequestSet new [%u]", v);
    // Applied when a video stream starts; none runs yet.
    return 0;
}

unsigned tMediaEngine::OptConfVideoMaxBitrateRequestGet(void* handle, char* buffer, size_t length) {
    // With a handle the value comes from that conference and also replaces the one in opt_, so a
    // later read without a handle returns it too. The lock is taken after the engine has answered.
    if (handle) {
        _HXConf_tParticipantInfo info{};
        info.mask = 1024;
        if (HXConf_GetLocalInfo(handle, &info) != HX_OK) return 4;
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        opt_.confVideoRequest = info.requestBitrate;
    }
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    uint32_t v = opt_.confVideoRequest == 0xFFFFFFFFu ? 0 : opt_.confVideoRequest;
    return options_get(v, buffer, length) ? 0 : 6;
}

// ---------------------------------------------------------------- microphone and speaker

#define AUDIO_DEVICE_OPTIONS(Name, device, notify)                                                        \
    unsigned tMediaEngine::Opt##Name##MuteSet(void*, const char* value) {                                 \
        bool v;                                                                                           \
        if (!options_set(value, v)) return 2;                                                             \
        Log("MM: tMediaEngine::Opt" #Name "MuteSet new [%u]", v ? 1u : 0u);                              \
        device.SetMute(v);                                                                                \
        if (notify) {                                                                                     \
            uint16_t volume = device.GetVolume();                                                         \
            QueueNotification(1, 105, &volume, sizeof volume);                                            \
        }                                                                                                 \
        return device.GetMute() == v ? 0 : 4;                                                             \
    }                                                                                                     \
    unsigned tMediaEngine::Opt##Name##MuteGet(void*, char* buffer, size_t length) {                       \
        return options_get(device.GetMute(), buffer, length) ? 0 : 6;                                     \
    }                                                                                                     \
    unsigned tMediaEngine::Opt##Name##VolSet(void*, const char* value) {                                  \
        uint32_t v;                                                                                       \
        if (!options_set(value, v)) return 2;                                                             \
        Log("MM: tMediaEngine::Opt" #Name "VolSet new [%u]", v);                                         \
        device.SetVolume(static_cast<unsigned short>(v));                                                 \
        uint16_t volume = device.GetVolume();                                                             \
        if (notify) QueueNotification(1, 105, &volume, sizeof volume);                                    \
        return volume == v ? 0 : 4;                                                                       \
    }                                                                                                     \
    unsigned tMediaEngine::Opt##Name##VolGet(void*, char* buffer, size_t length) {                        \
        return options_get(static_cast<uint32_t>(device.GetVolume()), buffer, length) ? 0 : 6;            \
    }                                                                                                     \
    unsigned tMediaEngine::Opt##Name##CurrentSet(void*, const char* value) {                              \
        Log("MM: tMediaEngine::Opt" #Name "CurrentSet new [%s]", value);                                 \
        unsigned rc = device.Select(value);                                                               \
        if (rc != 0) Log("MM: tMediaEngine::Opt" #Name "CurrentSet err: %d", static_cast<int>(rc));      \
        return rc;                                                                                        \
    }                                                                                                     \
    unsigned tMediaEngine::Opt##Name##CurrentGet(void*, char* buffer, size_t length) {                    \
        return options_get_text(device.Current().c_str(), buffer, length) ? 0 : 6;                        \
    }                                                                                                     \
    unsigned tMediaEngine::Opt##Name##NamesSet(void*, const char*) { return 7; }                          \
    unsigned tMediaEngine::Opt##Name##NamesGet(void*, char* buffer, size_t length) {                      \
        std::vector<std::string> names;                                                                   \
        device.GetNames(names);                                                                           \
        return options_get(names, buffer, length) ? 0 : 6;                                                \
    }
// The last argument decides on notifications: changes of the microphone's mute and volume queue
// 105 with the volume read back from the device, those of the speaker queue nothing here. Both
// setters compare what the device then reports with what was asked and return 4 if it differs. The
// volume is cut to 16 bits, so 70000 is set as 4464, does not match and gives 4.
AUDIO_DEVICE_OPTIONS(Mic, microphone_, true)
AUDIO_DEVICE_OPTIONS(Spk, speaker_, false)
#undef AUDIO_DEVICE_OPTIONS

// ---------------------------------------------------------------- sound files

namespace {
// Reports the full byte count as taken, so the recorder sees its data accepted while it is thrown
// away. Used for the recording named null.
int32_t discard_sound(void*, const void*, uint32_t bytes) { return static_cast<int32_t>(bytes); }
void sound_done(void*) {}
}  // namespace

unsigned tMediaEngine::OptSoundPlayWaveSet(void*, const char* value) {
    Log("MM: tMediaEngine::OptSoundPlayWaveSet new [%s]", value);
    // Held to the end, so that the handle and the name in opt_ change together for anyone reading
    // them.
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    uint8_t playing = 0;
    if (opt_.playHandle && HXPlaySound_IsPlaying(opt_.playHandle, &playing) == HX_OK) {
        // The same name is left playing if it has not finished. A finished sound or another name
        // falls through to the stop, so setting the name again after the end plays it anew.
        if (playing && opt_.playName == value) return 0;
        HXPlaySound_Stop(opt_.playHandle);
    }
    opt_.playHandle = nullptr;
    opt_.playName.clear();
    if (*value) {
        tsPlaySoundParams p{};
        p.flags = 0xC8;
        p.speak = 1;
        p.sourceType = 0x20000;
        p.path = value;
        void* h = nullptr;
        // The name is stored just when playback has started and a handle came back. After a
        // failure the option reads as empty, though the call returns 0.
        if (HXPlaySound_StartEx(&h, &p) == HX_OK && h) {
            opt_.playHandle = h;
            opt_.playName = value;
        }
    }
    return 0;
}

unsigned tMediaEngine::OptSoundPlayWaveGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    uint8_t playing = 0;
    // A sound that has ended, or whose state cannot be read, is closed here. The name is thus
    // reported while the sound plays and is empty afterwards.
    if (opt_.playHandle && (HXPlaySound_IsPlaying(opt_.playHandle, &playing) != HX_OK || !playing)) {
        HXPlaySound_Stop(opt_.playHandle);
        opt_.playHandle = nullptr;
        opt_.playName.clear();
    }
    return options_get_text(opt_.playName.c_str(), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptSoundRecordWaveSet(void*, const char* value) {
    Log("MM: tMediaEngine::OptSoundRecordWaveSet new [%s]", value);
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    uint8_t started = 0;
    if (opt_.recordHandle && HXRecordSound_IsStarted(opt_.recordHandle, &started) == HX_OK) {
        // A running recording with the same name goes on untouched; another name, or one that is
        // no longer started, ends the old recording before a new one is set up.
        if (started && opt_.recordName == value) return 0;
        HXRecordSound_Stop(opt_.recordHandle);
    }
    opt_.recordHandle = nullptr;
    opt_.recordName.clear();
    if (*value) {
        // Members given: kind 0x1, microphone 0x4, source 0x8, and the path
        // 0x20 or the callbacks 0x40; the sink's own rate (16 kHz).
        tsRecordSoundParams p{};
        // The word null, in upper or lower case, records from the microphone without a file: the
        // data goes to discard_sound. Its flags 0x4D are 0x1, 0x4, 0x8 and 0x40 for the callbacks,
        // while 0x2D below has 0x20 for the path in place of 0x40.
        if (strcasecmp(value, "null") == 0) {
            p.flags = 0x4D;
            p.sinkType = 1;
            p.user = this;
            p.write = &discard_sound;
            p.done = &sound_done;
        } else {
            p.flags = 0x2D;
            p.sinkType = 0x20000;
            p.path = value;
        }
        p.mic = 1;
        p.from = 0;
        void* h = nullptr;
        // As with playing, the handle and the name are stored together or not at all, and
        // OptSoundRecordWaveGet relies on that.
        if (HXRecordSound_StartEx(&h, &p) == HX_OK && h) {
            opt_.recordHandle = h;
            opt_.recordName = value;
        }
    }
    return 0;
}

unsigned tMediaEngine::OptSoundRecordWaveGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    uint8_t started = 0;
    // Reading the option also closes a recording that has stopped by itself, so the name is shown
    // just while it runs.
    if (opt_.recordHandle && (HXRecordSound_IsStarted(opt_.recordHandle, &started) != HX_OK || !started)) {
        HXRecordSound_Stop(opt_.recordHandle);
        opt_.recordHandle = nullptr;
        opt_.recordName.clear();
    }
    return options_get_text(opt_.recordName.c_str(), buffer, length) ? 0 : 6;
}

// ---------------------------------------------------------------- identity and ghost mode

unsigned tMediaEngine::OptDisplayNameSet(void* handle, const char* value) {
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // The same name again ends the call before the streams are touched, also when a particular
        // handle is given.
        if (opt_.displayName == value) return 0;
        opt_.displayName = value;
        Log("CM: tMediaEngine::OptDisplayNameSet new [%s]", value);
    }
    // The engine handles are copied under the lock and the names set after it is released.
    std::vector<void*> streams;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& entry : channels_)
            if (entry.second->handle && (!handle || entry.first == handle)) streams.push_back(entry.second->handle);
    }
    _HX_tChannelInfo info{};
    // Mask 32 goes with the sdes entry filled in below; snprintf cuts a longer name to the size of
    // the field and terminates it.
    info.mask = 32;
    std::snprintf(info.sdes[1], sizeof info.sdes[1], "%s", value);
    for (void* h : streams) {
        HX_RESULT rc = HX_RTP_SetChannelInfo(h, &info);
        // A refusal is logged and the remaining streams still get the name.
        if (rc != HX_OK) Log("MM: tMediaEngine::OptDisplayNameSet err: %d", static_cast<int>(rc));
    }
    return 0;
}

// The name can be set but not read back; 7 is also what the dispatcher gives for an unknown key.
unsigned tMediaEngine::OptDisplayNameGet(void*, char*, size_t) { return 7; }

unsigned tMediaEngine::OptGhostModeSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    opt_.ghostMode = v;
    // The switch is kept twice, in opt_ for the getter and in ghostMode_, so both have to change
    // together under the lock.
    ghostMode_ = v;
    return 0;
}

unsigned tMediaEngine::OptGhostModeGet(void*, char* buffer, size_t length) { return BoolGet(opt_.ghostMode, buffer, length); }

unsigned tMediaEngine::OptBeautificationLibSet(void*, const char*) { return 5; }

unsigned tMediaEngine::OptBeautificationLibGet(void*, char* buffer, size_t length) {
    // The buffer is terminated although the call fails, so a caller that ignores the 5 finds an
    // empty string.
    if (buffer && length) buffer[0] = 0;
    return 5;
}

// ---------------------------------------------------------------- codec lists

unsigned tMediaEngine::OptCodecsListFullSet(void*, const char*) { return 7; }

unsigned tMediaEngine::OptCodecsListFullGet(void*, char* buffer, size_t length) {
    if (!buffer || length == 0) return 2;
    // An empty codec list gives empty text, not an empty JSON list.
    if (fullCodecs_.empty()) {
        buffer[0] = 0;
        return 0;
    }
    return options_get_text(codecs_list_to_json(fullCodecs_).c_str(), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCodecsListCurrentSet(void*, const char* value) {
    return codecs_list_from_json(value, fullCodecs_, codecs_, log_.get());
}

unsigned tMediaEngine::OptCodecsListCurrentGet(void*, char* buffer, size_t length) {
    if (!buffer || length == 0) return 2;
    if (codecs_.empty()) {
        buffer[0] = 0;
        return 0;
    }
    return options_get_text(codecs_list_to_json(codecs_).c_str(), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCodecNameSet(void* handle, const char* value) {
    Log("MM: tMediaEngine::OptCodecNameSet(#%u) new [%s]", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)),
        value);
    // Without a stream to act on, choosing a codec means moving it to the front of the list. An
    // unknown name, or one that is already first, changes nothing and returns 0.
    if (!handle || ChannelCount() == 0) {
        size_t i = 0;
        while (i < codecs_.size() && strcasecmp(codecs_[i].displayName, value) != 0) ++i;
        if (i == codecs_.size() || i == 0) return 0;
        // Copied before the erase, which would otherwise invalidate the element about to be
        // inserted.
        tCodecInfo entry = codecs_[i];
        codecs_.erase(codecs_.begin() + static_cast<long>(i));
        codecs_.insert(codecs_.begin(), entry);
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        // Streams refer to codecs by position, so their indices follow the move. With A, B, C and
        // C chosen, i is 2: index 2 becomes 0, 0 becomes 1 and 1 becomes 2. Higher indices and -1
        // stay as they are.
        for (auto& c : channels_) {
            int& index = c.second->codecIndex;
            if (index == static_cast<int>(i))
                index = 0;
            else if (index >= 0 && index < static_cast<int>(i))
                ++index;
        }
        return 0;
    }
    tChannelInfo* info;
    int type, selected;
    // The map is copied so that the search below can run without channelLock_.
    std::vector<tsMediaRtpItem> map;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info = FindLocked(handle);
        if (!info) {
            Log("MM: OptCodecNameSet failed: #%u not found", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
            return 3;
        }
        type = info->type;
        selected = info->codecIndex;
        map = info->map;
    }
    // While the native H.264 streaming is active, the video codec is not this function's to
    // change, so the stream is refused before anything is touched.
    if (type == eMediaVideo && gst_.active()) {
        Log("MM: OptCodecNameSet failed: #%u with native h264 rtp-streaming not supported",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
        return 7;
    }
    if (selected >= 0 && selected < static_cast<int>(codecs_.size()) &&
        strcasecmp(codecs_[selected].displayName, value) == 0)
        return 0;
    int entryIndex = -1;
    uint8_t payloadType = 255;
    // Looks for a list entry with the given name that the stream's RTP map also holds, since the
    // payload type has to come from there. Names may repeat in the list, so an entry without a
    // match lets the search go on to the next one.
    for (size_t e = 0; e < codecs_.size() && entryIndex < 0; ++e) {
        const tCodecInfo& c = codecs_[e];
        if (strcasecmp(c.displayName, value) != 0) continue;
        if (c.mediaType != type) {
            Log("MM: OptCodecNameSet failed: invalid stream type");
            return 2;
        }
        for (const tsMediaRtpItem& item : map) {
            // An item without a name marks the end of the used part of the map.
            if (!item.name) break;
            if (strcasecmp(item.name, c.encodingName) != 0 || item.clockRate != c.clockRate) continue;
            // Voice entries can share encoding name and clock rate and differ just in bitrate, so
            // for voice that has to match as well.
            if (type == eMediaVoice && item.codecBitrate != c.bitrate) continue;
            std::lock_guard<std::recursive_mutex> hold(optionLock_);
            // A limit in the map lowers the stored voice bitrate but does not raise it: with 32000
            // stored, a limit of 24000 gives 24000 and one of 64000 changes nothing.
            if (item.maxBitrate && item.maxBitrate < opt_.voiceBitrate) opt_.voiceBitrate = static_cast<uint32_t>(item.maxBitrate);
            entryIndex = static_cast<int>(e);
            payloadType = item.payloadType;
            break;
        }
    }
    if (entryIndex < 0) {
        Log("MM: OptCodecNameSet failed: codec not found");
        return 2;
    }
    unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
    // The present hold state is read before it is changed, so that a stream the user had on hold
    // stays on hold after the switch. If it cannot be read, the call ends with the codec
    // unchanged.
    uint8_t held = 0;
    HX_RESULT rc = HXVoice_GetHold(handle, &held);
    if (rc != HX_OK) {
        Log("MM: %s failed: GetHold(#%u) %d", "OptCodecNameSet", id, static_cast<int>(rc));
        return 1;
    }
    rc = HXVoice_SetHold(handle, 1);
    if (rc != HX_OK) Log("MM: %s failed: SetHold(#%u) %d", "OptCodecNameSet", id, static_cast<int>(rc));
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        // Set before SelectCodec, which receives the stream and the payload type but no codec
        // index. The old index is put back if the selection fails, so the stream still names the
        // codec it had.
        info->codecIndex = entryIndex;
    }
    unsigned result = SelectCodec(info, payloadType);
    if (result != 0) {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        info->codecIndex = selected;
    }
    // Done after a failed selection too; otherwise the stream would be left on hold.
    if (!held) {
        rc = HXVoice_SetHold(handle, 0);
        if (rc != HX_OK) Log("MM: %s failed: SetHold(#%u) %d", "OptCodecNameSet", id, static_cast<int>(rc));
    }
    return result;
}

unsigned tMediaEngine::OptCodecNameGet(void* handle, char* buffer, size_t length) {
    if (length == 0) return 6;
    // The terminator is written first, so the early return below gives empty text together with 0.
    buffer[0] = 0;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    // Without a handle the first stream in channels_ answers, and with no streams the text is
    // empty.
    tChannelInfo* info = handle ? FindLocked(handle) : (channels_.empty() ? nullptr : channels_.begin()->second);
    if (!info || info->codecIndex < 0 || info->codecIndex >= static_cast<int>(codecs_.size())) return 0;
    return options_get_text(codecs_[info->codecIndex].displayName, buffer, length) ? 0 : 6;
}

// ---------------------------------------------------------------- level meter

unsigned tMediaEngine::OptSoundLevelEnableSetInternal(bool enable, ECallbackPoint point) {
    // Held for the whole change, because ProcessMessages reads the levels through levelCheck_
    // under the same lock; a delete outside it could happen in the middle of that read.
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    if (!enable) {
        delete levelCheck_;
        levelCheck_ = nullptr;
        return 0;
    }
    if (levelCheck_)
        levelCheck_->stop(nullptr, eBoth);
    else
        levelCheck_ = new tAudioLevelCheck(this, log_, EngineAudioHooks());
    // An existing meter has been stopped at both points just above, so after a change from input
    // to output it does not go on measuring the old one.
    int rc = levelCheck_->start(nullptr, point);
    if (rc != 0) {
        Log("MM: OptSoundLevelEnableSetInternal start err: %d", rc);
        return static_cast<unsigned>(rc);
    }
    return 0;
}

unsigned tMediaEngine::OptSoundLevelEnableSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    ECallbackPoint point;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // Whether the meter is on is told by the pointer itself, so there is no separate flag that
        // could disagree with it.
        if (v == (levelCheck_ != nullptr)) return 0;
        point = levelPoint_;
    }
    Log("CM: tMediaEngine::OptSoundLevelEnableSet new [%u]", v ? 1u : 0u);
    return OptSoundLevelEnableSetInternal(v, point);
}

unsigned tMediaEngine::OptSoundLevelEnableGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get(levelCheck_ != nullptr, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptSoundLevelInputSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    ECallbackPoint point = v ? eInput : eOutput;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (point == levelPoint_) return 0;
        levelPoint_ = point;
        // With the meter off, the new point is just remembered; OptSoundLevelEnableSet passes it
        // on when the meter is next turned on. With the meter running, it is restarted at the new
        // point.
        if (!levelCheck_) return 0;
    }
    Log("CM: tMediaEngine::OptSoundLevelInputSet new [%u]", static_cast<unsigned>(point));
    return OptSoundLevelEnableSetInternal(true, point);
}

unsigned tMediaEngine::OptSoundLevelInputGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get(levelPoint_ == eInput, buffer, length) ? 0 : 6;
}

// ---------------------------------------------------------------- camera

unsigned tMediaEngine::OptCamEnableSet(void*, const char* value) {
    bool on;
    if (!options_set(value, on)) return 2;
    Log("MM: tMediaEngine::OptCamEnableSet new [%u]", static_cast<unsigned>(on));
    // The lambda writes its result into rc by reference. Starting from a failure means that a call
    // which did not run is not taken for a success.
    HX_RESULT rc = HX_E_FAIL;
    MainThreadRun([&] { rc = HXVideo_SetCaptureState(on ? 1 : 0); });
    if (rc == HX_OK) return 0;
    Log("MM: tMediaEngine::OptCamEnableSet err: %d", static_cast<int>(rc));
    return 1;
}

unsigned tMediaEngine::OptCamEnableGet(void*, char* buffer, size_t length) {
    uint8_t on = 0;
    HX_RESULT rc = HXVideo_GetCaptureState(&on);
    if (rc != HX_OK) {
        Log("MM: tMediaEngine::OptCamEnableGet err: %d", static_cast<int>(rc));
        return 1;
    }
    return options_get(on != 0, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCamCurrentSet(void*, const char* value) {
    Log("MM: tMediaEngine::OptCamCurrentSet new [%s]", value);
    std::string name = value;
    if (H264CameraMode()) {
        // The H.264 camera mode takes the name; the engine's capture keeps
        // the placeholder camera. The placeholder itself is the camera
        // turned off: the pipeline's pictures stop and the placeholder's go
        // out, until a camera is chosen again.
        const bool off = name == tCamera::GetFakeCameraName();
        if (!off) gst_.set_camera_name(name);
        gst_.set_camera_off(off);
        // From here on name is the placeholder, which is what the engine's capture selects and
        // what the notices below carry. The real name has already gone to gst_.
        name = tCamera::GetFakeCameraName();
    }
    unsigned rc = camera_.Select(name);
    if (rc != 0) {
        Log("MM: tMediaEngine::OptCamCurrentSet select err: %d", static_cast<int>(rc));
        // The render handler is told of a failed choice, with the name that was tried, and the
        // size and frame rate are left alone.
        renderHandler_.FireEvent(ELRNH_CameraReplaced, nullptr, name.c_str());
        return rc;
    }
    uint32_t width, height;
    float rate;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // Copied under the lock and applied after it, so that the newly selected camera runs with
        // the configured size and frame rate.
        width = opt_.videoWidth, height = opt_.videoHeight, rate = opt_.videoFramerate;
    }
    OptVideoSizeSetInternal(nullptr, width, height);
    OptVideoFramerateSetInternal(rate);
    const std::string text = name.substr(0, 255);
    // ProcessVVENotifications puts the current camera's name in place of this text when it
    // delivers 152.
    QueueNotification(2, 152, text.c_str(), text.size() + 1);
    return 0;
}

unsigned tMediaEngine::OptCamCurrentGet(void*, char* buffer, size_t length) {
    // Follows the same split as the setter: in the H.264 camera mode the name lives in gst_,
    // otherwise in camera_.
    const std::string name = H264CameraMode() ? gst_.camera_name() : camera_.Current();
    return options_get_text(name.c_str(), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCamNamesSet(void*, const char*) { return 7; }

unsigned tMediaEngine::OptCamNamesGet(void*, char* buffer, size_t length) {
    std::vector<std::string> names;
    if (H264CameraMode())
        names = gst_.device_names();
    else
        camera_.GetNames(names);
    return options_get(names, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCamConfigureSet(void*, const char* value) {
    // One window word, or a pair whose second element is the first word.
    void* words[2] = {nullptr, nullptr};
    void* first = nullptr;
    void* second = nullptr;
    if (options_set(value, first))
        words[0] = first;
    else if (options_set_pair(value, first, second))
        words[0] = second, words[1] = first;
    else
        return 2;
    // From a pair such as 5 and 9, the word passed on is 9, the second element; a single word is
    // passed as it is.
    return camera_.Configure(words[0]);
}

unsigned tMediaEngine::OptCamConfigureGet(void*, char*, size_t) { return 7; }

unsigned tMediaEngine::OptCamCaptureFormatSet(void*, const char* value) {
    int format;
    if (!options_set_enum(value, OPTIONS_ENUM_PIXEL_FMT, format)) return 2;
    Log("MM: %s new [%d]", "OptCamCaptureFormatSet", format);
    return camera_.SetCaptureFormat(format);
}

unsigned tMediaEngine::OptCamCaptureFormatGet(void*, char* buffer, size_t length) {
    int format = 0;
    const unsigned rc = camera_.GetCaptureFormat(format);
    if (rc != 0) return rc;
    return options_get_enum(format, OPTIONS_ENUM_PIXEL_FMT, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCamCaptureFormatsSet(void*, const char*) { return 7; }

unsigned tMediaEngine::OptCamCaptureFormatsGet(void*, char* buffer, size_t length) {
    std::vector<int> formats;
    const unsigned rc = camera_.GetCaptureFormats(formats, 9);
    if (rc != 0) return rc;
    std::vector<std::string> words;
    for (int f : formats) {
        // Searches the enum table backwards, from number to word. A format without a word is
        // logged and left out, so the list may be shorter than what the camera reported.
        const char* word = nullptr;
        for (const tOptionEnumItem* e = OPTIONS_ENUM_PIXEL_FMT; e->name && !word; ++e)
            if (e->value == f) word = e->name;
        if (word)
            words.push_back(word);
        else
            Log("MM: %s failed: unknown pixel format [%u]", "OptCamCaptureFormatsGet", static_cast<unsigned>(f));
    }
    return options_get(words, buffer, length) ? 0 : 6;
}

namespace {
// One value drives one axis and the other two get 0, so a tilt of 3 becomes UpdatePTZ(0, 3, 0). A
// value of 0 moves nothing and returns success without asking the camera.
unsigned PtzSet(tCamera& camera, const char* value, int which) {
    int32_t v;
    if (!options_set(value, v)) return 2;
    if (v == 0) return 0;
    return camera.UpdatePTZ(which == 0 ? v : 0, which == 1 ? v : 0, which == 2 ? v : 0);
}
}  // namespace

unsigned tMediaEngine::OptCameraPanSet(void*, const char* value) { return PtzSet(camera_, value, 0); }
unsigned tMediaEngine::OptCameraTiltSet(void*, const char* value) { return PtzSet(camera_, value, 1); }
unsigned tMediaEngine::OptCameraZoomSet(void*, const char* value) { return PtzSet(camera_, value, 2); }

unsigned tMediaEngine::OptCameraPanGet(void*, char* buffer, size_t length) {
    // No position is kept for pan, tilt or zoom, so their getters answer 0 whatever was set
    // before.
    Log("MM: tMediaEngine::OptCameraPanGet ignored");
    return options_get(int32_t(0), buffer, length) ? 0 : 6;
}
unsigned tMediaEngine::OptCameraTiltGet(void*, char* buffer, size_t length) {
    Log("MM: tMediaEngine::OptCameraTiltGet ignored");
    return options_get(int32_t(0), buffer, length) ? 0 : 6;
}
unsigned tMediaEngine::OptCameraZoomGet(void*, char* buffer, size_t length) {
    Log("MM: tMediaEngine::OptCameraZoomGet ignored");
    return options_get(int32_t(0), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptCameraPTZSupportedSet(void*, const char*) { return 5; }

unsigned tMediaEngine::OptCameraPTZSupportedGet(void*, char* buffer, size_t length) {
    // Asked of the class, not of camera_, so the answer does not depend on which camera is
    // selected.
    return options_get(tCamera::IsPTZSupported(), buffer, length) ? 0 : 6;
}

}  // namespace Norvan
