// The media side's notifications, input level and freeze reports, the
// low-bit-rate logic, and the conference's video mixer of a call.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"

namespace Tandemo {

namespace {

// Turns media engine messages into listener events, log lines and call closes, and steers stream
// options for low bit rate and for a conference mixer. OnVVENotification branches off DTLS
// failures and media timeouts, packs the rest with PackNotification and hands them to the
// listener; video rate decisions first pass through the low-bit-rate logic. The mixer and option
// setters work on a call's video handle, and when there is no stream yet or the engine answers 3
// they queue a task that runs the same method again. Calls are looked up under callsLock, while
// media manager, listener and Close calls come after its release.
class tSetVideoMixerTask : public tFunctionTask {
public:
    tSetVideoMixerTask(tCallManager* manager, unsigned callId, uint32_t ssrc, uint32_t bitrate, float threshold)
        : tFunctionTask(
              "tSetVideoMixerTask",
              [=] { manager->SetVideoMixerSSRC(callId, ssrc, bitrate, threshold); }, manager) {}
};

class tSetVideoOptionTask : public tFunctionTask {
public:
    // The [=] capture copies both strings into the task, so the char pointers given to
    // SetVideoOption need not outlive that call.
    tSetVideoOptionTask(tCallManager* manager, unsigned callId, const std::string& name, const std::string& value)
        : tFunctionTask(
              "tSetVideoOptionTask", [=] { manager->SetVideoOption(callId, name.c_str(), value.c_str()); }, manager) {}
};

// Conference servers up to 7.0.0.34 need the encoder adapted to the mixer.
constexpr uint64_t kLastAdaptingServer = uint64_t(7) << 48 | 34;

}  // namespace

// ---- notifications -------------------------------------------------------

void tCallManager::OnVVENotification(const Norvan::tMessage* message) {
    if (!message) return;
    // Tested before packing, because PackNotification does not know category 128 and would reduce
    // the message to a record with category -1 and code 0.
    if (message->category == 128 && message->code == 303) {
        OnDtlsFailure(*message);
        return;
    }
    Norvan::tMessage record;
    std::string line;
    teNoteKind kind = PackNotification(*message, record, line);
    if (kind == enk_MEDIA_TIMEOUT) {
        OnMediaTransportTimeout(*message);
        return;
    }
    if (!line.empty()) cmLog->Printf("%s", line.c_str());
    if (kind == enk_VIDEO_ARS) {
        bool enabled;
        {
            // The flag is copied so that optionsLock is free again before DoLowBitrateLogic takes
            // callsLock and calls the media manager.
            std::lock_guard<std::recursive_mutex> guard(optionsLock);
            enabled = lowBitrate_;
        }
        if (enabled) DoLowBitrateLogic(VideoDecisionOf(record));
    }
    // The listener gets the packed record, not the engine's message. It is a local, so the pointer
    // holds only for the duration of the call.
    if (tiCallEvents* e = Ev()) e->OnEngineNotification(&record);
}

// The payload starts with two 8-byte values, the channel handle and then the error code. Only the
// call id leaves the locked block, so Close runs without callsLock held here.
void tCallManager::OnDtlsFailure(const Norvan::tMessage& message) {
    uint64_t channel, code;
    std::memcpy(&channel, message.payload, sizeof channel);
    std::memcpy(&code, message.payload + 8, sizeof code);
    unsigned callId = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = tCallInfoEx::HasStream(channel) ? calls_.FindCallByChannelId(channel, nullptr) : nullptr;
        if (r && r->call) callId = r->id;
    }
    if (!callId) return;  // a stream of another call manager's engine
    cmLog->Printf("CM: ERROR: DTLS-SRTP handshake of call #%u failed (code %d): %s", callId, int(code),
                   code == 0 ? "the peer's certificate does not match its fingerprint" : "handshake error");
    Close(callId);
}

// The two settings act independently: seconds of 0 suppresses the listener event, and the flag
// decides on closing. With 0 seconds and the flag set, the call closes with no event from here.
void tCallManager::OnMediaTransportTimeout(const Norvan::tMessage& message) {
    unsigned seconds;
    bool close;
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        seconds = nomediaTimeoutSeconds_;
        close = nomediaTimeout_;
    }
    uint64_t channel;
    std::memcpy(&channel, message.payload, sizeof channel);
    unsigned callId = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = tCallInfoEx::HasStream(channel) ? calls_.FindCallByChannelId(channel, nullptr) : nullptr;
        if (r && r->call) callId = r->id;
    }
    if (callId) {
        Norvan::tMessage record;
        std::memset(&record, 0, sizeof record);
        record.category = 256;
        record.code = 301;
        // 16 bytes ahead of the payload plus 8 of payload; the call id fills the first 4 and the
        // memset leaves the other 4 zero.
        record.size = 24;
        std::memcpy(record.payload, &callId, sizeof callId);
        if (seconds)
            if (tiCallEvents* e = Ev()) e->OnEngineNotification(&record);
        if (close) {
            cmLog->Printf("CM: %s: close #%u by media transport timeout", "OnVVENotification", callId);
            Close(callId);
        }
    }
    cmLog->Printf("CM: Norvan::CHANNEL_REMOVE_PARTY %d:%d:%u", int(seconds), int(close), callId);
}

void tCallManager::OnAudioLevel(float level, bool flag) {
    if (tiCallEvents* e = Ev()) e->OnAudioLevelChanged(flag, level);
}

void tCallManager::OnFreezed(bool freeze) {
    cmLog->Printf(freeze ? "CM: Freeze!" : "CM: UnFreeze!");
    // Targets are gathered under callsLock and served after it, so sending the data does not hold
    // up other users of the call list.
    std::vector<std::pair<Norvan::tiPhoneCall*, std::string>> calls;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        for (size_t i = 0; i < calls_.GetCount(); ++i) {
            tCallInfoEx* r = calls_.GetById(i);
            Norvan::tiPhoneUser* user = nullptr;
            // A call whose user cannot be fetched is left out altogether and gets neither the
            // message nor Freeze. One with an empty URI still gets Freeze below.
            if (r->call && r->call->GetUser(&user) == 0 && user) calls.emplace_back(r->call, GetUserUri(user));
        }
    }
    char text[16];
    // The length is 8 for "set=true" and 9 for "set=false"; the terminator is not counted in what
    // is sent.
    int length = std::snprintf(text, sizeof text, "set=%s", freeze ? "true" : "false");
    for (auto& c : calls) {
        const std::string& uri = c.second;
        if (!uri.empty()) {
            const int r = SendCustomDataTo(uri, "cm.freezed", text, uint64_t(length));
            if (r == 0)
                cmLog->Printf("CM: send CUSTOM_DATA_CM_FREEZED to %s souccess", uri.c_str());
            else
                cmLog->Printf("CM: send CUSTOM_DATA_CM_FREEZED to %s failed (%d)", uri.c_str(), r);
        }
        c.first->Freeze(freeze);
    }
}

// ---- low bit rate ----------------------------------------------------------

std::vector<tCallStreams> tCallManager::ActiveCallStreams() {
    // Handles are copied out, so callers can set options on them without callsLock. Either handle
    // may still name no stream, which the users of this list test themselves.
    std::vector<tCallStreams> out;
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    for (size_t i = 0, n = calls_.GetCount(); i < n; ++i) {
        tCallInfoEx* r = calls_.GetById(i);
        if (!r || !r->IsActive()) continue;
        tCallStreams s;
        s.audio = r->streamHandles[0];
        s.video = r->streamHandles[1];
        out.push_back(s);
    }
    return out;
}

void tCallManager::DoLowBitrateLogic(const Norvan::tVideoARSDecision& decision) {
    std::string values[kLowBitrateKeys];
    // The decision fills values only as strings; an empty one later means "leave this option
    // alone". Results other than these two change nothing.
    switch (LowBitrateDecision(decision.code, decision.rate, decision.codec.c_str(), values)) {
        case elb_RESTORE: RestoreOptions(); break;
        case elb_APPLY: UpdateLowBitrateParameters(values); break;
        default: break;
    }
}

void tCallManager::UpdateLowBitrateParameters(const std::string (&values)[kLowBitrateKeys]) {
    if (mediaManager) lowBitrateOptions_.Apply(*mediaManager, ActiveCallStreams(), values, cmLog.get());
}

void tCallManager::RestoreOptions() {
    // The check and Restore lock separately. Should another thread restore in between, Restore
    // finds an empty map and sets nothing.
    if (mediaManager && !lowBitrateOptions_.empty()) lowBitrateOptions_.Restore(*mediaManager, ActiveCallStreams(), cmLog.get());
}

// ---- video mixer -----------------------------------------------------------

Norvan::tMixParametersPtr tCallManager::FindMixer(unsigned callId) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(callId));
    return r ? r->mixParameters : nullptr;
}

uint64_t tCallManager::MixerNowMs() {
    // A steady clock keeps intervals right when the system time is changed; the value is only good
    // for differences, not as a date.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// A nonzero ssrc starts the mixer or moves it to a new SSRC; 0 stops it and brings back the saved
// options. The call's state is copied under callsLock first, then the engine is driven without the
// lock, so the call must be looked up again before anything is written to it.
void tCallManager::SetVideoMixerSSRC(unsigned callId, uint32_t ssrc, uint32_t bitrate, float threshold) {
    Norvan::tMixParametersPtr old;
    uint64_t video;
    uint64_t version;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(callId));
        // This also ends a chain of queued retries once the call is gone.
        if (!r) return;
        old = r->mixParameters;
        video = r->streamHandles[1];
        version = r->confServerVersion;
    }
    uint32_t oldSsrc = old ? old->ssrc.load() : 0;
    const bool starting = ssrc != 0;
    if (starting) {
        // A repeated request for the running SSRC must not restart the mixer or save options the
        // mixer has already changed.
        if (ssrc == oldSsrc) return;
        if (old) old->stop();
    } else {
        if (!old) return;
        {
            std::lock_guard<std::recursive_mutex> guard(callsLock);
            tCallInfoEx* r = calls_.FindCall(uint32_t(callId));
            // The lock was released since old was read, so the record is cleared only if it is
            // still the same one; a newer mixer stays in place.
            if (r && r->mixParameters.get() == old.get()) r->mixParameters = nullptr;
        }
        old->stop();
        oldSsrc = 0;
    }
    auto retry = [&] {
        if (signallingTasks_ && !signallingTasks_->IsStopped())
            signallingTasks_->AddTask(new tSetVideoMixerTask(this, callId, ssrc, bitrate, threshold), 333, true);
    };
    if (!mediaManager || !tCallInfoEx::HasStream(video)) {
        retry();
        return;
    }
    if (oldSsrc) {
        int r = mediaManager->DelVParty(video, oldSsrc);
        if (r != 0) cmLog->Printf("CM: SetVideoMixer() failed: %d", r);
    }
    if (starting) {
        int r = mediaManager->AddVParty(video, ssrc, "", 0);
        // Result 3 is answered with another attempt later, while other nonzero results give up.
        // The new record is not stored yet at this point, so the retry still sees the old one.
        if (r == 3) {
            retry();
            return;
        }
        if (r != 0) {
            cmLog->Printf("CM: SetVideoMixer() failed: %d", r);
            return;
        }
    }
    // On failure out keeps its value, so a saved field stays empty and restore later skips that
    // option. Values longer than 127 characters are cut.
    auto get = [&](const char* key, std::string& out) {
        char text[128] = {};
        if (mediaManager->GetOption(video, key, text, sizeof text) != 0) return false;
        text[sizeof text - 1] = 0;
        out = text;
        return true;
    };
    auto restore = [&](const char* key, const std::string& saved) {
        if (!saved.empty()) mediaManager->SetOption(video, key, saved.c_str());
    };
    Norvan::tMixParametersPtr mix = old;
    if (starting) {
        mix = Norvan::tMixParametersPtr(new Norvan::tMixParameters());
        if (old && oldSsrc) {
            // A new mixer SSRC: the options saved by the first start stay
            // what the end of the mixer brings back.
            mix->savedMaxParticipants = old->savedMaxParticipants;
            mix->savedArsEnabled = old->savedArsEnabled;
            mix->savedEncoderBitrate = old->savedEncoderBitrate;
            mix->savedCodec = old->savedCodec;
        } else {
            get("video.maxparticipants", mix->savedMaxParticipants);
            mediaManager->SetOption(video, "video.maxparticipants", "1");
        }
    } else {
        restore("video.maxparticipants", old->savedMaxParticipants);
    }
    if (version <= kLastAdaptingServer) {
        if (!starting) {
            restore("video.encoder.bitrate", old->savedEncoderBitrate);
            restore("video.ars.enabled", old->savedArsEnabled);
            restore("video.codec", old->savedCodec);
        } else if (!oldSsrc) {
            get("video.encoder.bitrate", mix->savedEncoderBitrate);
            get("video.ars.enabled", mix->savedArsEnabled);
            std::string text;
            float framerate = 0.0f;
            bool haveRate = false;
            if (get("video.framerate", text)) {
                char* end = nullptr;
                framerate = std::strtof(text.c_str(), &end);
                // strtof leaves end at the start when it reads no number, which tells an
                // unreadable value from a real 0.
                haveRate = end != text.c_str();
            }
            if (!haveRate) {
                cmLog->Printf("CM: failed on get framerate; 15 used");
                framerate = 15.0f;
                mediaManager->SetOption(video, "video.framerate", "15.0");
            }
            unsigned width = 0, height = 0;
            // Both numbers must be read, as from "{1280; 720}"; a single one counts as failure and
            // the fallback size is set on the stream too.
            if (!get("video.size", text) || std::sscanf(text.c_str(), "{%u; %u}", &width, &height) != 2) {
                cmLog->Printf("CM: failed on get size; 1280x720 used");
                width = 1280;
                height = 720;
                mediaManager->SetOption(video, "video.size", "{1280; 720}");
            }
            // With the fallbacks, 1280 x 720 x 15 x 2.2 x 0.07 x 0.001 gives about 2128.9, and the
            // cast below sets "2128".
            float rate = float(width) * float(height) * framerate * 2.2f * 0.07f * 0.001f;
            if (get("video.codec", text) && text.find("SVC") != std::string::npos) {
                const char* codec = text.find("VP8") != std::string::npos     ? "VP8"
                                    : text.find("H.264") != std::string::npos ? "NORVAN H.264"
                                                                              : nullptr;
                if (codec) {
                    // Saved only when the codec is really replaced. For other SVC codecs
                    // savedCodec stays empty, so stopping the mixer does not touch the codec.
                    mix->savedCodec = text;
                    mediaManager->SetOption(video, "video.codec", codec);
                }
            }
            mediaManager->SetOption(video, "video.ars.enabled", "0");
            mediaManager->SetOption(video, "video.encoder.bitrate", std::to_string(unsigned(rate)).c_str());
        }
    }
    // A stopped mixer's record is gone; only a start keeps one.
    if (!starting) return;
    // The fields are filled before the record is stored in the call and started, so nobody who
    // finds it there sees it half set.
    mix->ssrc = ssrc;
    mix->bitrate = bitrate;
    mix->threshold = threshold;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(callId));
        // The call may have ended while the engine was being set up; the new mixer is then dropped
        // without being started.
        if (!r) return;
        r->mixParameters = mix;
    }
    mix->start(this, callId);
}

// True means only that the call exists. The handle may still name no stream, so callers test it
// with HasStream.
bool tCallManager::VideoStreamOf(unsigned callId, uint64_t* video) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(callId));
    if (!r) return false;
    *video = r->streamHandles[1];
    return true;
}

// The limit takes the same path as other call attributes: 500 becomes the attribute name followed
// by "=500" and goes to OnCallAttributes.
void tCallManager::DowngradeMixerBitrate(unsigned callId, unsigned kbps) {
    uint64_t video;
    if (!VideoStreamOf(callId, &video)) return;
    if (!tCallInfoEx::HasStream(video)) return;
    char text[128];
    std::snprintf(text, sizeof text, "%s=%u", Norvan::ci_CS_VIDEO_MIXER_BITRATE_MAX, kbps);
    OnCallAttributes(video, text);
}

// Returns 0 when the call or its video stream does not exist, so 0 does not prove that a request
// was passed on. A null text is sent as an empty value.
int tCallManager::SetVideoMixer(unsigned callId, const char* text) {
    uint64_t video;
    if (!VideoStreamOf(callId, &video)) return 0;
    // A handle of 0 names no stream of this call either.
    if (!tCallInfoEx::HasStream(video)) return 0;
    std::string attribute = std::string(Norvan::ci_CS_VIDEO_MIXER_REQUEST) + "=" + (text ? text : "");
    return OnCallAttributes(video, attribute.c_str());
}

// Null arguments give 2 and an unknown call 0. That 0 also stops the retries, because the queued
// task comes back through here and adds no new task once the call has gone.
int tCallManager::SetVideoOption(unsigned callId, const char* name, const char* value) {
    if (!name || !value) return 2;
    uint64_t video;
    if (!VideoStreamOf(callId, &video)) return 0;
    if (mediaManager && tCallInfoEx::HasStream(video)) {
        int r = mediaManager->SetOption(video, name, value);
        // Any result but 3 is final and goes to the caller; 3 falls through to the queue, just
        // like a stream that does not exist yet.
        if (r != 3) return r;
    }
    if (!signallingTasks_) return 2;
    return signallingTasks_->AddTask(new tSetVideoOptionTask(this, callId, name, value), 333, true);
}

}  // namespace Tandemo
