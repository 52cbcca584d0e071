// The phone framework's call reports turned into the call table and the
// caller's events, and the media control through which calls run their
// streams.

#include <cstdio>
#include <cstring>
#include <vector>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "engine/base/text/base64.h"
#include "engine/signalling/sip/offer/sip_sdp_negotiator.h"

namespace Tandemo {

// The numeric state picks the handler. A report with no call, or one whose user can't be read, is
// dropped before that. States without a case are only logged.
void tCallManager::OnCallStateChanged(Norvan::tiPhoneCall* call, int32_t state) {
    cmLog->Printf("CM: tCallManager::OnCallStateChanged(state=%d)", int(state));
    Norvan::tiPhoneUser* user = nullptr;
    if (!call || call->GetUser(&user) != 0) return;
    switch (state) {
        case Norvan::ecs_INCOMING: OnIncomingCall(call, user); break;
        case Norvan::ecs_OUTGOING: OnOutgoingCall(call, user); break;
        case Norvan::ecs_ESTABLISHED: OnCallEstablished(call); break;
        case Norvan::ecs_PARAMS_CHANGED: OnCallParamsChanged(call); break;
        case Norvan::ecs_TERMINATED:
            // GetCallStatusOf gives 0 for a call that is not in the table, so a termination that
            // follows a failure already handled, which removed the record, raises no second end
            // event.
            if (GetCallStatusOf(call) != 0) OnCallTerminated(call);
            break;
        case Norvan::ecs_BUSY:
        case Norvan::ecs_CANCELLED: OnOutgoingCallFailed(call, state); break;
        case Norvan::ecs_REJECTED: OnIncomingCallFailed(call, state); break;
        case Norvan::ecs_FAILED: {
            // A bare failure doesn't say which side started the call, so the record's own status
            // decides: calling, ringing or established. The last test relies on the numeric order
            // of the status values from ecst_TALKING to ecst_MUTED. With any other status, or no
            // record, nothing happens.
            uint32_t status = GetCallStatusOf(call);
            if (status == ecst_CALLING) OnOutgoingCallFailed(call, state);
            else if (status == ecst_RINGING) OnIncomingCallFailed(call, state);
            else if (status >= ecst_TALKING && status <= ecst_MUTED) OnTalkingCallFailed(call, state);
            break;
        }
        case Norvan::ecs_KEYFRAME_REQUEST: {
            uint64_t video = kNoHandle, sharing = kNoHandle;
            {
                std::lock_guard<std::recursive_mutex> guard(callsLock);
                // Only the handles are copied under the lock; the media manager is called after it
                // is released. Without a record both stay kNoHandle.
                if (tCallInfoEx* r = calls_.FindCall(call)) {
                    video = r->streamHandles[1];
                    sharing = r->streamHandles[2];
                }
            }
            if (!tCallInfoEx::HasStream(video))
                cmLog->Printf("CM: OnCallStateChanged(KEYFRAME_REQUEST): invalid call state, request ignored");
            else if (mediaManager)
                mediaManager->ForceKeyFrame(video);
            if (tCallInfoEx::HasStream(sharing) && mediaManager) mediaManager->ForceKeyFrame(sharing);
            break;
        }
        default: break;
    }
}

// 0 stands for "no record", which callers rely on to tell an unknown call from one in the table.
uint32_t tCallManager::GetCallStatusOf(Norvan::tiPhoneCall* call) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(call);
    return r ? r->status : 0;
}

// The record is filled in before the lock is taken, then offered to the table, which either keeps
// it or answers with the record it already holds for this phone call. The event goes out after the
// lock is released, with the id of whichever record stayed.
void tCallManager::OnIncomingCall(Norvan::tiPhoneCall* call, Norvan::tiPhoneUser* user) {
    auto* record = new tCallInfoEx(this);
    record->status = ecst_RINGING;
    std::snprintf(record->peerId, sizeof record->peerId, "%s", Traits().GetPeerIdFromURI(GetUserUri(user)).c_str());
    std::snprintf(record->displayName, sizeof record->displayName, "%s", GetPhoneUserName(user).c_str());
    bool video = false;
    call->GetCallType(&video);
    record->video = record->videoAtStart = video;
    record->call = call;
    unsigned id;
    bool duplicate = false;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* kept = calls_.AddCall(record);
        if (kept != record) {
            // The same phone call offered twice: the first record stays.
            duplicate = true;
            id = kept->id;
        } else {
            // The number is drawn only once the table has kept the record, so a duplicate uses up
            // no id. It happens under the same lock as AddCall, so another thread taking the lock
            // can't find the record without its id.
            record->id = id = calls_.GetNextCallId();
        }
    }
    if (duplicate) {
        cmLog->Printf("CM: tCallManager::OnIncomingCall: duplicate incoming call, reported as call %u", id);
        // The table did not take this record, so it is still owned here and must be freed. The id
        // used below is the first record's.
        record->Free();
        delete record;
    }
    if (tiCallEvents* e = Ev()) e->OnCallIncoming(id);
}

// Covers two cases: a record already waiting for this peer without a phone call, which is
// completed in place, and a call with no such record, which gets a new one and an OnCallCreated
// event.
void tCallManager::OnOutgoingCall(Norvan::tiPhoneCall* call, Norvan::tiPhoneUser* user) {
    std::string peerId = Traits().GetPeerIdFromURI(GetUserUri(user));
    std::string name = GetPhoneUserName(user);
    bool video = false;
    call->GetCallType(&video);
    unsigned id = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(peerId.c_str());
        // A record with the peer's id but no phone call is given this one. It keeps its id and
        // status, and no created event is raised for it. If the peer's record already has a call,
        // the search goes on by phone call instead.
        if (r && !r->call) {
            r->call = call;
            std::snprintf(r->displayName, sizeof r->displayName, "%s", name.c_str());
            r->video = r->videoAtStart = video;
            return;
        }
        // The same phone call reported again must not get a second record or a second event.
        if (calls_.FindCall(call)) return;
        auto* record = new tCallInfoEx(this);
        record->id = id = calls_.GetNextCallId();
        record->status = ecst_CALLING;
        std::snprintf(record->peerId, sizeof record->peerId, "%s", peerId.c_str());
        std::snprintf(record->displayName, sizeof record->displayName, "%s", name.c_str());
        record->video = record->videoAtStart = video;
        record->call = call;
        calls_.AddCall(record);
    }
    if (tiCallEvents* e = Ev()) e->OnCallCreated(id);
}

// Marks the call connected, applies a pending hold or mute, then reports the connection followed
// by the streams held back by OnCallMediaStateChanged. That order means the caller never hears of
// a held-back stream before the call it belongs to.
void tCallManager::OnCallEstablished(Norvan::tiPhoneCall* call) {
    tCallInfoEx* r;
    unsigned id;
    uint32_t held;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        r = calls_.FindCall(call);
        if (!r) return;
        // Hold or mute may have been asked for before the answer. Those two statuses must survive
        // here, because OnStreamCreated reads them to apply the request to the call.
        if (r->status != ecst_HELD && r->status != ecst_MUTED) r->status = ecst_TALKING;
        id = r->id;
        r->connected = true;
        // Taken and cleared in the same locked step that sets connected, so a held start is
        // reported once. If audio and video both started early, the value is 3 and both events
        // follow OnCallConnected.
        held = r->heldStreamStates;
        r->heldStreamStates = 0;
    }
    OnStreamCreated(r);
    tiCallEvents* e = Ev();
    if (!e) return;
    e->OnCallConnected(id);
    // Streams that started while this report was on its way.
    if (held & 1) e->OnCallAudioState(id, true);
    if (held & 2) e->OnCallVideoState(id, true);
}

// Repeats on the phone call the hold or mute that the record's status already shows. Any other
// status needs nothing.
void tCallManager::OnStreamCreated(tCallInfoEx* record) {
    if (!record) return;
    if (record->status == ecst_HELD) HoldCall(record->call, true);
    if (record->status == ecst_MUTED) MuteCall(record->call, true);
}

void tCallManager::OnCallParamsChanged(Norvan::tiPhoneCall* call) {
    Norvan::tiStrAttributes* attributes = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        // The attributes are cloned under the lock so that Accept can run without it. The clone
        // belongs to this method and is destroyed after the call. An unknown call, or one without
        // attributes, is still accepted, with a null set.
        if (r && r->attributes) attributes = Norvan::CreateStrAttributes(r->attributes);
    }
    Norvan::tQoSParams qos = QoS();
    call->Accept(true, false, false, attributes, &qos);
    if (attributes) attributes->Destroy();
}

// Handles a call that ended while still in ecst_CALLING; a record in another status is left alone.
// The record is removed before the caller is told, so a later termination report for the same call
// finds nothing.
void tCallManager::OnOutgoingCallFailed(Norvan::tiPhoneCall* call, int32_t reason) {
    unsigned id;
    bool silent;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        if (!r || r->status != ecst_CALLING) return;
        id = r->id;
        // The id and the silent flag are copied first, because the record must not be read after
        // RemoveCall.
        silent = r->silent;
        calls_.RemoveCall(id);
    }
    int32_t status = call->GetFailureStatus();
    if (status) cmLog->Printf("CM: outgoing call %u failed, status %d", id, int(status));
    if (silent) return;
    // Busy is reported as 2, cancelled as 0 and a plain failure as 6, together with the phone
    // call's own failure status.
    unsigned code = reason == Norvan::ecs_BUSY ? 2 : reason == Norvan::ecs_CANCELLED ? 0 : 6;
    if (tiCallEvents* e = Ev()) e->OnCallFailed(id, code, int(status));
}

// The counterpart for calls still in ecst_RINGING. A rejected state is told to the caller as a
// cancelled incoming call, a failed one as failure code 4. A silent record is removed without an
// event.
void tCallManager::OnIncomingCallFailed(Norvan::tiPhoneCall* call, int32_t reason) {
    unsigned id;
    bool silent;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        if (!r || r->status != ecst_RINGING) return;
        id = r->id;
        silent = r->silent;
        calls_.RemoveCall(id);
    }
    tiCallEvents* e = Ev();
    if (silent || !e) return;
    if (reason == Norvan::ecs_REJECTED) e->OnIncomingCallCancelled(id);
    else e->OnCallFailed(id, reason == Norvan::ecs_FAILED ? 4 : 6, 0);
}

void tCallManager::OnTalkingCallFailed(Norvan::tiPhoneCall* call, int32_t reason) {
    unsigned id;
    bool silent;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        if (!r) return;
        id = r->id;
        // OnClose runs without the lock, and the failure event after it uses only these copies, so
        // it doesn't matter whether the record is still there by then.
        silent = r->silent;
    }
    OnClose(id);
    if (reason == Norvan::ecs_FAILED && !silent)
        if (tiCallEvents* e = Ev()) e->OnCallFailed(id, 4, 0);
}

void tCallManager::OnCallTerminated(Norvan::tiPhoneCall* call) {
    // Sharing is stopped while the call's record is still in the table, since the record is
    // removed further down.
    StopSharingOf(call);
    unsigned id;
    uint32_t status;
    bool silent;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        if (!r) return;
        // The status before removal selects the event: an established call has ended, a ringing
        // one was cancelled, a calling or closing one failed with code 3 or 5.
        status = r->status;
        id = r->id;
        silent = r->silent;
        r->parties.clear();
        calls_.RemoveCall(id);
    }
    // However the call ended, the next audio start is no restart.
    audioStarted_ = false;
    tiCallEvents* e = Ev();
    if (silent || !e) return;
    switch (status) {
        case ecst_TALKING:
        case ecst_HELD:
        case ecst_MUTED: e->OnCallEnded(id); break;
        case ecst_RINGING: e->OnIncomingCallCancelled(id); break;
        case ecst_CALLING: e->OnCallFailed(id, 3, 0); break;
        case ecst_CLOSING: e->OnCallFailed(id, 5, 0); break;
        default: break;
    }
}

namespace {

// Whether the call's signalling engine holds codecs negotiated for the
// stream: the peer's answer (or, for a call offered to us, its offer) is in.
bool HasNegotiatedCodecs(Norvan::tiPhoneCall* call, Norvan::teMediaStreamType type) {
    Norvan::tiSignallingEngine* engine = nullptr;
    if (call->GetEngine(&engine) != 0 || !engine) return false;
    uint32_t count = 0;
    // The null array asks for the number of codecs only. A failed query counts the same as no
    // codecs.
    return engine->GetCodecs(call->GetCallId(), nullptr, &count, Norvan::ecg_NEGOTIATED, uint32_t(type)) == 0 &&
           count != 0;
}

}  // namespace

// Updates the record under the lock, then applies hold, mute and the renderer to the stream, and
// last tells the caller. Types outside 0 to 3, and type 2, are ignored. Sharing, type 3, raises no
// audio or video event; it goes to the conference focus when that is on.
void tCallManager::OnCallMediaStateChanged(Norvan::tiPhoneCall* call, Norvan::teMediaStreamType type, bool on) {
    cmLog->Printf("CM: tCallManager::OnCallMediaStateChanged(type=%d, started=%d)", int(type), int(on));
    if (!call || type == 2 || type > 3 || type < 0) return;
    unsigned id;
    tCallInfoEx* record;
    bool held = false;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        if (!r) return;
        // One bit per stream type: audio 1, video 2, sharing 4; type 2 was turned away above. A
        // call with audio and sharing running has startedStreams 5. OnCallEstablished tests the
        // same bits 1 and 2.
        static const uint32_t kBits[4] = {1, 2, 0, 4};
        if (on) r->startedStreams |= kBits[type];
        else r->startedStreams &= ~kBits[type];
        // The phone call reports its answer and its streams separately: a
        // stream that starts once the call is answered but before that
        // answer got here is reported after the connected event. One that
        // starts before the answer (early media) is reported as it comes.
        // The phone call's own state may not show the answer yet; the
        // codecs the answer negotiated at its signalling engine do.
        if (type != 3 && !r->connected) {
            int32_t state = -1;
            if (on && ((call->GetCallState(&state) == 0 && state == Norvan::ecs_ESTABLISHED) ||
                       HasNegotiatedCodecs(call, type))) {
                // Example: video starts after the answer but before OnCallEstablished has run. Bit
                // 2 is kept here, no event goes out now, and OnCallEstablished reports the video
                // right after the connection.
                r->heldStreamStates |= kBits[type];
                held = true;
            } else if (!on && (r->heldStreamStates & kBits[type])) {
                // Stopped before its start was reported: neither is.
                r->heldStreamStates &= ~kBits[type];
                held = true;
            }
        }
        uint64_t handle = kNoHandle;
        call->GetStreamId(type, &handle);
        r->streamHandles[tCallInfoEx::SlotOf(type)] = handle == kNoHandle ? 0 : handle;
        if (type == 3) r->sharingState = on ? 3 : 0;
        id = r->id;
        record = r;
    }
    // Records leave the table only on this thread, so it stays valid here.
    if (on && type != 3) {
        // Hold wins over mute: a stream starting on a held call is held, and muting is looked at
        // only when there is no local hold.
        if (record->localHold) HoldStream(record, type, true);
        else if (record->localMute || record->hintMute) MuteStream(record, type, true);
    }
    // The caller's view of the video: given up when the video stops, given
    // to the stream when it starts.
    if (type == 1) {
        // A copy is changed, so clearing the type for a stopped video leaves the record's own view
        // intact, ready for the next start.
        tRenderInfo view = record->remoteRender;
        if (!on) {
            view.type = 0;
            SetRendererOnCall(call, view);
        } else if (HasWindow(view.window)) {
            SetRendererOnCall(call, view);
        }
    }
    if (type == 3 && conferenceFocus_) OnFocusSharingStream(id, record->peerId, record->streamHandles[2], on);
    tiCallEvents* e = Ev();
    // A held-back change suppresses only the event. The hold, mute and renderer work above has
    // been done either way.
    if (!e || held) return;
    if (type == 0) e->OnCallAudioState(id, on);
    if (type == 1) e->OnCallVideoState(id, on);
}

// ---- media control --------------------------------------------------------

namespace {
// The phone framework's types leave a gap at 2 that the media manager's don't have, so sharing
// goes from 3 to 2. Anything unknown becomes 3.
int MediaTypeOf(Norvan::teMediaStreamType type) {
    switch (type) {
        case 0: return 0;
        case 1: return 1;
        case 3: return 2;
        default: return 3;
    }
}
}  // namespace

// The stream is made first and then tied to the call's record. The call may have left the table in
// between; the new stream is then finished again so that it isn't left without an owner, and -3 is
// returned.
int32_t tCallManager::CreateStreaming(Norvan::tiPhoneCall* call, Norvan::teMediaStreamType streamType,
                                      uint64_t* handle) {
    uint64_t h = kNoHandle;
    if (!mediaManager || mediaManager->CreateStreaming(MediaTypeOf(streamType), &h) != 0 || h == kNoHandle) return -3;
    bool kept = false;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        int slot = tCallInfoEx::SlotOf(streamType);
        if (r && r->call && slot >= 0) {
            r->streamHandles[slot] = h;
            kept = true;
        }
    }
    // Finished outside the lock: a video stream's end waits for the main thread.
    if (!kept) {
        mediaManager->FinishStreaming(h);
        return -3;
    }
    if (handle) *handle = h;
    // Every participant of a video channel is shown: neither a SIP call nor
    // a one-to-one XMPP call has a party list that would register the
    // peer's stream.
    if ((streamType == 1 || streamType == 3) && mediaManager->SetOption(h, "renderer.show_all", "1") != 0)
        cmLog->Printf(
            "CM: tCallManager::CreateStreaming show_all not applied for media stream, rendering impossible");
    return 0;
}

// Moves the peer's keying attributes for one stream into that stream's entry of the security
// array. Returns 0 if the type has no entry or there are no attributes, otherwise 1, even when a
// value was missing or refused. A missing attribute leaves what the entry already holds.
int tCallManager::InitInputSecurityParams(Norvan::teMediaStreamType type, const Norvan::tiStrAttributes* attributes,
                                          tSecurityParameter* security) {
    int index = type == 0 || type == 1 || type == 3 ? type : -1;
    if (index < 0 || !attributes) return 0;
    tSecurityParameter& s = security[index];
    // Strips the seven characters of "inline:" where present, so the key is accepted with or
    // without the prefix.
    auto decode = [](std::string text) {
        if (text.compare(0, 7, "inline:") == 0) text.erase(0, 7);
        return Norvan::base64::Base64::decode(text);
    };
    const char* crypto = attributes->Get(Norvan::ci_CS_CRYPTO[index]);
    if (crypto && *crypto) {
        std::string key = decode(crypto);
        // Only a key of exactly 30 bytes is taken, which is 40 base64 characters. A key of another
        // length clears the stored one, so an earlier key isn't kept in its place.
        if (key.size() == 30) {
            std::memcpy(s.remoteKey, key.data(), 30);
            s.remoteKeyLength = 30;
        } else {
            std::memset(s.remoteKey, 0, sizeof s.remoteKey);
            cmLog->Printf("CM: ERROR: tCallManager::InitInputCrypto(): input Crypto length %u is not equal to %u",
                           unsigned(key.size()), 30u);
        }
    }
    // The DTLS role SIP's offer and answer settled on; else the offerer is
    // the server.
    const char* setup = attributes->Get(Norvan::kSipDtlsSetupAttributes[index]);
    if (s.skipKeying && setup && (!strcmp(setup, "active") || !strcmp(setup, "passive")))
        s.skipKeying = uint16_t((s.skipKeying & ~3) | (!strcmp(setup, "active") ? 2 : 1));
    // RTCP on the RTP port (always over XMPP): one DTLS handshake keys both.
    const char* mux = attributes->Get(Norvan::ci_CS_RTCP_MIX[index]);
    // Bit 4 is added on top of the role bits and only where skipKeying is already nonzero, so this
    // never turns the setting on by itself.
    if (s.skipKeying && (signType_ == est_XMPP || (mux && std::strcmp(mux, "1") == 0))) s.skipKeying |= 4;
    const char* fingerprint = attributes->Get(Norvan::ci_CS_FINGERPRINT[index]);
    if (!fingerprint || !*fingerprint) return 1;
    // "[sha-256 ]AB:CD:..." as SDP and the peer's attribute write it.
    std::string f = fingerprint;
    if (f.compare(0, 7, "inline:") == 0) f.erase(0, 7);
    // The longest text accepted is 254 characters, which puts the terminator at index 254. A
    // longer one empties the stored fingerprint instead of being cut short.
    if (f.size() > 254) {
        s.remoteFingerprint[0] = 0;
        cmLog->Printf("CM: ERROR: tCallManager::InitInputCrypto(): input fingerprint length %u is too big",
                       unsigned(f.size()));
    } else {
        std::memcpy(s.remoteFingerprint, f.data(), f.size());
        s.remoteFingerprint[f.size()] = 0;
    }
    return 1;
}

// Gathers the codec list and the call's current security parameters, deals with the speaker on an
// audio restart, then starts the stream with the lock released. The handle must belong to a call
// in the table and be of the given type, otherwise -3 is returned.
int32_t tCallManager::StartStreaming(Norvan::teMediaStreamType streamType, const Norvan::tsMediaControlRtpMap* map,
                                     uint64_t handle, uint32_t signallingCallId) {
    std::vector<tsMediaRtpItem> items;
    for (int i = 0; map && i < Norvan::kRtpMapEntries && map[i].name; ++i) {
        items.push_back(map[i]);
    }
    // The list is passed as a bare pointer without a count, so this default item marks its end. It
    // is there even when the map is null or full.
    items.push_back(tsMediaRtpItem());
    tSecurityParameter security;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        Norvan::teMediaStreamType found = 4;
        tCallInfoEx* r = calls_.FindCallByChannelId(handle, &found);
        if (!r || found != streamType) {
            cmLog->Printf("CM: %s failed, invalid call (%d, %d, %u, %lu)", "StartStreaming", int(found),
                           int(streamType), unsigned(signallingCallId), (unsigned long)handle);
            return -3;
        }
        Norvan::tiSignallingEngine* engine = Engine();
        Norvan::tiStrAttributes* attributes = Norvan::CreateStrAttributes(nullptr);
        // The attributes are read again at each start, so the record's parameters follow the
        // latest offer or answer before they are copied for the media manager.
        if (engine && attributes && engine->GetCallAttributes(signallingCallId, attributes) == 0)
            InitInputSecurityParams(streamType, attributes, r->security);
        if (attributes) attributes->Destroy();
        security = r->security[streamType];
    }
    if (streamType == 0) {
        bool muted = true;
        // Only audio starting again within a call mutes the speaker, and the delayed task opens it
        // later. A speaker that is already muted is left alone, with no task added, so the user's
        // own mute isn't undone.
        if (audioStarted_ && mediaManager->GetSpeakerMute(&muted) == 0 && !muted) {
            mediaManager->SetSpeakerMute(true);
            signallingTasks_->AddTask(
                new tFunctionTask("tMuteAfterRestartTask", [this] { UnmuteSpeakerAfterRestart(); }, this), 5000, true);
        }
        audioStarted_ = true;
    }
    int result = mediaManager->StartStreaming(handle, items.data(), &security);
    std::memset(&security, 0, sizeof security);
    return result;
}

void tCallManager::UnmuteSpeakerAfterRestart() {
    if (mediaManager) mediaManager->SetSpeakerMute(false);
}

int32_t tCallManager::SyncStreams(uint64_t videoHandle, uint64_t audioHandle) {
    return mediaManager ? mediaManager->SyncStreams(videoHandle, audioHandle) : -3;
}

// The handle is taken out of its record before the stream is finished, so SendMedia no longer
// finds it there. Returns -2 for a type without a slot and -3 if the media manager is absent or
// fails.
int32_t tCallManager::FinishStreaming(Norvan::teMediaStreamType streamType, uint64_t handle) {
    RestoreOptions();
    int slot = tCallInfoEx::SlotOf(streamType);
    if (slot < 0) return -2;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        for (size_t i = 0; i < calls_.GetCount(); ++i) {
            tCallInfoEx* r = calls_.GetById(i);
            if (r->streamHandles[slot] == handle) {
                r->streamHandles[slot] = kNoHandle;
                break;
            }
        }
    }
    return mediaManager && mediaManager->FinishStreaming(handle) == 0 ? 0 : -3;
}

// Carries packets from the phone call to the media manager, the opposite way to OnMediaPacket.
// Returns -2 for a type without a slot and -3 for an unknown call. A call without such a stream
// drops the packet and still returns 0.
int32_t tCallManager::SendMedia(Norvan::tiPhoneCall* call, const void* data, uint32_t length,
                                Norvan::teMediaStreamType streamType, bool control) {
    int slot = tCallInfoEx::SlotOf(streamType);
    if (slot < 0) return -2;
    uint64_t handle;
    Norvan::tMixParametersPtr mix;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        if (!r) return -3;
        handle = r->streamHandles[slot];
        // Mix parameters are updated from video media only, not from control packets or other
        // streams.
        if (streamType == 1 && !control) mix = r->mixParameters;
    }
    if (mix) mix->update(static_cast<const uint8_t*>(data), length, MixerNowMs());
    if (mediaManager && tCallInfoEx::HasStream(handle)) mediaManager->PushMediaPacket(handle, control ? 1 : 0, data, length);
    return 0;
}

// Carries packets from the media manager out through the phone call. Returns 3 if the handle
// belongs to no live call, 1 if sending failed and 0 if it worked. The lock is held throughout, so
// the record can't be removed in the middle of a send by a thread that takes it.
int tCallManager::OnMediaPacket(uint64_t handle, int packetType, const void* data, uint32_t length) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    Norvan::teMediaStreamType type = 4;
    tCallInfoEx* r = calls_.FindCallByChannelId(handle, &type);
    if (!r || !r->call || type > 3) return 3;
    if (packetType == 0 && r->bitrateCtrl) r->bitrateCtrl->CheckBuffer(int(type), length);
    return r->call->SendMedia(data, length, type, packetType == 1) == 0 ? 0 : 1;
}

int tCallManager::OnCallAttributes(uint64_t handle, const char* text) {
    std::string peer;
    int32_t legacy;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCallByChannelId(handle, nullptr);
        if (!r || !text) return 3;
        peer = r->peerId;
        legacy = r->legacyMode;
    }
    unsigned long length = (unsigned long)std::strlen(text);
    // In legacy mode 1 the delayed way is tried first, and a failure there falls through to the
    // direct send below.
    if (legacy == 1 && DelayedSendData(peer.c_str(), Norvan::cn_SIGN_CALL_ATTRIBUTES, text, length) == 0) return 0;
    return OnSendData(peer.c_str(), Norvan::cn_SIGN_CALL_ATTRIBUTES, text, length) == 0 ? 0 : 1;
}

// Fills only the outputs whose pointers are given. The counts carry the arrays' capacity in and
// the number of streams out. One failed query doesn't stop the others: the rest is still filled in
// and the result is CM_MEDIA_FAIL.
int tCallManager::QueryStatistics(unsigned id, tOutgoingVoiceStatistics* outVoice, tIncomingVoiceStatistics* inVoice,
                                  unsigned long* inVoiceCount, tOutgoingVideoStatistics* outVideo,
                                  tIncomingVideoStatistics* inVideo, unsigned long* inVideoCount) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r) return CM_NOT_FOUND;
    uint64_t audio = r->streamHandles[0], video = r->streamHandles[1];
    bool haveAudio = tCallInfoEx::HasStream(audio), haveVideo = tCallInfoEx::HasStream(video);
    // Leaves before the counts are touched. When just one kind of stream is missing, its count is
    // set to 0 further down instead.
    if (!haveAudio && !haveVideo) return CM_NOT_SIGNED_IN;
    bool failed = false;
    auto outgoing = [&](uint64_t handle, int type, auto* out) {
        if (!out) return;
        tStreamStatistics one = {};
        unsigned n = 1;
        if (mediaManager->GetStatistics(handle, type, 1, &one, &n) != 0) {
            failed = true;
            return;
        }
        out->codec = one.codec;
        out->payloadType = uint8_t(one.payloadType);
        out->bitrate = one.bitrate;
    };
    // Reads into a scratch array of the caller's capacity and lets store copy each entry into the
    // caller's own type. With a capacity of 0 a null array is passed and only the number comes
    // back.
    auto incoming = [&](uint64_t handle, int type, unsigned long* count, auto store, const char* what) {
        if (!count) return;
        std::vector<tStreamStatistics> scratch(*count);
        unsigned n = unsigned(*count);
        int result = mediaManager->GetStatistics(handle, type, 0, n ? scratch.data() : nullptr, &n);
        if (result != 0) {
            cmLog->Printf("CM: %s incoming %s failed: %d", "QueryStatistics", what, result);
            *count = 0;
            failed = true;
            return;
        }
        // Bounded by both numbers, so a stream count above the capacity can't write past either
        // array.
        for (unsigned i = 0; i < n && i < *count; ++i) store(i, scratch[i]);
        *count = n;
    };
    if (haveAudio) {
        outgoing(audio, 0, outVoice);
        incoming(audio, 0, inVoiceCount,
                 [&](unsigned i, const tStreamStatistics& s) {
                     // The caller may ask for the count alone by giving no array.
                     if (!inVoice) return;
                     inVoice[i].codec = s.codec;
                     inVoice[i].payloadType = uint8_t(s.payloadType);
                     inVoice[i].bitrate = s.bitrate;
                     inVoice[i].value2 = s.value2;
                     inVoice[i].value3 = s.value3;
                     inVoice[i].value6 = s.value6;
                 },
                 "voice");
    } else if (inVoiceCount) {
        *inVoiceCount = 0;
    }
    if (haveVideo) {
        outgoing(video, 1, outVideo);
        incoming(video, 1, inVideoCount,
                 [&](unsigned i, const tStreamStatistics& s) {
                     if (!inVideo) return;
                     inVideo[i].codec = s.codec;
                     inVideo[i].payloadType = uint8_t(s.payloadType);
                     inVideo[i].bitrate = s.bitrate;
                     inVideo[i].value2 = s.value2;
                     inVideo[i].value3 = s.value3;
                     inVideo[i].frameRate = s.frameRate;
                     inVideo[i].value5 = s.value5;
                 },
                 "video");
    } else if (inVideoCount) {
        *inVideoCount = 0;
    }
    return failed ? CM_MEDIA_FAIL : CM_OK;
}

}  // namespace Tandemo
