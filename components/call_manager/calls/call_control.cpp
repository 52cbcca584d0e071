// Placing, answering, closing, holding and muting calls, DTMF, and the
// security attributes a call carries.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "engine/base/text/base64.h"
#include "engine/base/system/system_random.h"

namespace Tandemo {

namespace {

// Stream types that get keys or fingerprints: 0 is audio and 1 is video. Type 2 is left out, so
// its entry in a record's security array stays zeroed. Arrays indexed by these values need at
// least four elements.
const Norvan::teMediaStreamType kSecuredStreams[3] = {0, 1, 3};

}  // namespace

Norvan::tQoSParams tCallManager::QoS() {
    std::lock_guard<std::recursive_mutex> guard(optionsLock);
    Norvan::tQoSParams q;
    q.enabled = qosEnable_;
    q.voiceDscp = int32_t(qosVoice_);
    q.videoDscp = int32_t(qosVideo_);
    q.rtcpDscp = int32_t(qosRtcp_);
    return q;
}

// Only checks the request and queues it, so CM_OK means queued, not ringing. The dialling itself
// is done by OnCall(), and the new call's ID comes through OnCallCreated().
int tCallManager::Call(const char* peer, bool video) {
    cmLog->Printf("CM: tCallManager::Call(video=%d)", int(video));
    if (!IsLoggedIn()) {
        cmLog->Printf("CM: tCallManager::Call: fail, isn't logged in");
        return CM_NOT_SIGNED_IN;
    }
    std::string peerId;
    Norvan::tiStrAttributes* attributes = nullptr;
    if (!peer || !ParsePeerIdWithAttribs(peer, peerId, &attributes)) {
        // A failed parse may still have made the attributes, so they are destroyed here; the later
        // error exits go through fail(), which does the same.
        if (attributes) attributes->Destroy();
        cmLog->Printf("CM: tCallManager::Call: fail, invalid peer URI");
        return CM_INVALID_ARG;
    }
    auto fail = [&](int code) {
        attributes->Destroy();
        return code;
    };
    {
        std::lock_guard<std::mutex> guard(selfLock);
        if (peerId == self_.id) {
            cmLog->Printf("CM: tCallManager::Call: fail, calling myself");
            return fail(CM_INVALID_ARG);
        }
        if (self_.state == 3) {
            cmLog->Printf("CM: tCallManager::Call: fail, user is off-line");
            return fail(CM_NOT_SIGNED_IN);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (calls_.GetActiveCallsCount() >= maxCalls_) {
            cmLog->Printf("CM: tCallManager::Call: fail, too many running calls (>= %d)", int(maxCalls_));
            return fail(CM_LIMIT);
        }
    }
    if (Traits().GetURIFromPeerId(peerId).empty() || peerId.empty()) {
        cmLog->Printf("CM: tCallManager::Call: fail, invalid URI, sign=%d", int(signType_.load()));
        return fail(CM_NOT_SIGNED_IN);
    }
    // The task's arguments are integers, so both pointers travel as uint64_t. The ID is duplicated
    // because peerId ends with this method; the attributes are passed on and no longer destroyed
    // here.
    Post(3, reinterpret_cast<uint64_t>(strDup(peerId.c_str())), reinterpret_cast<uint64_t>(attributes), video);
    return CM_OK;
}

// Adds what this client tells the other side, both when OnCall() places a call and when OnAccept()
// answers one: name, version, mixer request and two video options. With no media manager the last
// two are left out.
void tCallManager::FillCallAttributes(Norvan::tiStrAttributes* attributes) {
    {
        std::lock_guard<std::mutex> guard(selfLock);
        attributes->Set(Norvan::ci_CS_PARTY_DISPLAY_NAME, ownDisplayName_.c_str());
    }
    attributes->Set(Norvan::ci_CS_CLIENT_INFO, clientInfo_.name);
    attributes->Set(Norvan::ci_CS_CLIENT_VERSION, clientInfo_.version);
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        if (!videoMixer_.empty()) attributes->Set(Norvan::ci_CS_VIDEO_MIXER_REQUEST, videoMixer_.c_str());
    }
    if (!mediaManager) return;
    struct {
        const char* option;
        const char* attribute;
    } const kCopied[] = {{"video.maxparticipants", Norvan::ci_CS_VIDEO_MAX_PARTICIPANTS},
                         {"video.frame-decimation", Norvan::ci_CS_VIDEO_FRAME_DECIMATION}};
    for (const auto& c : kCopied) {
        char value[64] = {};
        // The option comes as text and goes through atoi() so that the attribute is a plain
        // number: "12 " becomes "12", and text without leading digits becomes "0". An option that
        // the media manager does not report sets no attribute.
        if (mediaManager->GetOption(kNoHandle, c.option, value, sizeof value) == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%d", std::atoi(value));
            attributes->Set(c.attribute, text);
        }
    }
}

// The two results exclude each other. With DTLS switched on, sdes stays false, and dtls is true
// only if the media manager returns a non-empty fingerprint; SDES is considered only when DTLS is
// off.
void tCallManager::AnswerKeys(bool& sdes, bool& dtls) {
    std::string dtlsOption, srtpOption;
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        dtlsOption = transportOptions["dtls.enabled"];
        srtpOption = transportOptions["srtp.enabled"];
    }
    sdes = dtls = false;
    if (isTrue(dtlsOption.c_str())) {
        // DTLS takes the place of SDES, and without a certificate the call goes in clear.
        char fingerprint[256] = {};
        dtls = mediaManager && mediaManager->GetDtlsFingerprint(fingerprint, sizeof fingerprint) == 0 && fingerprint[0];
        return;
    }
    sdes = isTrue(srtpOption.c_str());
}

// Writes the keying material twice, into the record and into the attributes meant for the peer, so
// both must hold the same values. An outgoing call offers it on each secured stream; for an
// incoming one the peer's offer narrows the streams when the engine can be asked. DTLS, when on,
// is used instead of SRTP keys, and with both off nothing is announced.
void tCallManager::AddSecurityAtrtibutes(tCallInfoEx* record, Norvan::tiStrAttributes* attributes, bool outgoing) {
    // Clears what an earlier pass may have left, so a stream skipped below or an early return
    // leaves empty entries.
    std::memset(record->security, 0, sizeof record->security);
    // An incoming call is keyed as its offer asks: a stream the peer
    // offered in clear is answered in clear, not given keys it cannot use.
    bool remoteFingerprint[4] = {true, true, true, true}, remoteKey[4] = {true, true, true, true};
    Norvan::tiSignallingEngine* engine = nullptr;
    if (!outgoing && (signType_ == est_SIP || signType_ == est_XMPP) && record->call &&
        record->call->GetEngine(&engine) == 0 && engine) {
        Norvan::tiStrAttributes* remote = Norvan::CreateStrAttributes(nullptr);
        // When the attributes cannot be read, the flags of the three streams become false and none
        // of them is keyed. The flags keep their initial true for outgoing calls and where no
        // engine is found.
        bool read = remote && engine->GetCallAttributes(record->call->GetCallId(), remote) == 0;
        for (Norvan::teMediaStreamType t : kSecuredStreams) {
            const char* fingerprint = read ? remote->Get(Norvan::ci_CS_FINGERPRINT[t]) : nullptr;
            const char* key = read ? remote->Get(Norvan::ci_CS_CRYPTO[t]) : nullptr;
            remoteFingerprint[t] = fingerprint && *fingerprint;
            remoteKey[t] = key && *key;
        }
        if (remote) remote->Destroy();
    }
    std::string dtls, srtp;
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        dtls = transportOptions["dtls.enabled"];
        srtp = transportOptions["srtp.enabled"];
    }
    if (isTrue(dtls.c_str())) {
        // The fingerprint of the media engine's own certificate, so that the
        // peer can check the handshake; a configured one is not announced.
        char fingerprint[256] = {};
        if (!mediaManager || mediaManager->GetDtlsFingerprint(fingerprint, sizeof fingerprint) != 0 || !fingerprint[0]) {
            cmLog->Printf("CM: ERROR: tCallManager::AddSecurityAtrtibutes: no DTLS certificate, call is not secured");
            return;
        }
        for (Norvan::teMediaStreamType t : kSecuredStreams) {
            if (!remoteFingerprint[t]) continue;
            std::snprintf(record->security[t].localFingerprint, 256, "%s", fingerprint);
            record->security[t].skipKeying = outgoing ? 1 : 2;
            attributes->Set(Norvan::ci_CS_FINGERPRINT[t], record->security[t].localFingerprint);
        }
        return;
    }
    if (!isTrue(srtp.c_str())) return;
    // A fresh master key and salt for every call.
    unsigned char key[30];
    Norvan::SystemRandomBytes(key, sizeof key);
    std::string value = Norvan::base64::Base64::encodeFromArray(key, sizeof key);
    for (Norvan::teMediaStreamType t : kSecuredStreams) {
        if (!remoteKey[t]) continue;
        std::memcpy(record->security[t].localKey, key, sizeof key);
        record->security[t].localKeyLength = 30;
        attributes->Set(Norvan::ci_CS_CRYPTO[t], value.c_str());
    }
    // Writing through a volatile pointer keeps the compiler from dropping these stores to an array
    // that is not read again.
    volatile unsigned char* wipe = key;
    for (size_t i = 0; i < sizeof key; ++i) wipe[i] = 0;
}

// Carries out a queued Call(): completes the attributes, checks that there is no call with this
// peer yet, enters a chat room for XMPP, starts the phone call and adds the record to calls_. The
// attributes must be complete before InitiateCall(), which is given them.
void tCallManager::OnCall(const char* peer, Norvan::tiStrAttributes* attributes, bool video) {
    if (signType_ != est_XMPP && signType_ != est_SIP) return;
    if (!peer || !attributes) return;
    FillCallAttributes(attributes);
    std::string uri = Traits().GetURIFromPeerId(peer);
    // Going to a URI and back gives one spelling of the peer ID, so FindCall() and peers_ compare
    // like with like. A peer that already has a call is not called again.
    std::string normalised = Traits().GetPeerIdFromURI(uri);
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (calls_.FindCall(normalised.c_str())) return;
    }
    std::string callRoom;
    if (signType_ == est_XMPP) {
        int32_t state;
        {
            std::lock_guard<std::mutex> guard(peersLock);
            tPeerInfo* p = peers_.Find(normalised);
            if (!p) {
                cmLog->Printf("CM: tCallManager::Call(): peer = '%s' is not found, add new one", normalised.c_str());
                tPeerInfo info;
                info.id = normalised;
                info.owner = this;
                p = peers_.Add(info);
            }
            // The state is copied so that p is not used after peersLock is released, when the
            // entry could change.
            state = p->state;
        }
        cmLog->Printf("CM: tCallManager::Call(): peer = '%s', status = %d", normalised.c_str(), int(state));
        Norvan::tiChatRoomControl* rooms = ChatRooms();
        if (!rooms) {
            cmLog->Printf("CM: tCallManager::Call(): failed to get chat room control, error = %d", -2);
            return;
        }
        std::string room = uri.substr(uri.find(':') + 1);
        size_t at = room.find('@');
        if (at != std::string::npos) room.insert(at + 1, "conference.");
        // The room is made ours alone when the entry creates it: members-only,
        // hidden and temporary, and left when the call ends.
        Norvan::tiPrivateRoomControl* own = PrivateRooms();
        int r = own ? own->EnterPrivateChatRoom(this, room.c_str()) : rooms->EnterChatRoom(this, room.c_str(), 0);
        if (r != 0) {
            cmLog->Printf("CM: tCallManager::Call(): failed to enter chat room, error = %d", r);
            return;
        }
        callRoom = room;
    }
    auto* record = new tCallInfoEx(this);
    record->chatRoom = callRoom;
    AddSecurityAtrtibutes(record, attributes, true);
    record->status = ecst_CALLING;
    std::snprintf(record->peerId, sizeof record->peerId, "%s", normalised.c_str());
    Norvan::tiPhoneTermination* termination = nullptr;
    Norvan::tiPhoneCall* call = nullptr;
    Norvan::tQoSParams qos = QoS();
    bool sharing = signType_ == est_XMPP && mediaManager->CanShareVideo();
    if (phoneFramework->GetTermination(0, &termination) != 0 || !termination ||
        termination->InitiateCall(uri.c_str(), &call, video, false, sharing, attributes, &qos) != 0) {
        cmLog->Printf("CM: tCallManager::Call: InitiateCall() fail");
        if (tiCallEvents* e = Ev()) e->OnCallFailed(0, 6, 0);
        record->Free();
        delete record;
        return;
    }
    cmLog->Printf("CM: tCallManager::Call: success");
    record->attributes = Norvan::CreateStrAttributes(attributes);
    unsigned id;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        // The ID is taken and the record added under one lock, so no other holder of callsLock can
        // come between the two. The event is raised after the lock is released and uses the copied
        // number, so it does not touch a record that may be gone.
        record->id = id = calls_.GetNextCallId();
        calls_.AddCall(record);
    }
    if (tiCallEvents* e = Ev()) e->OnCallCreated(id);
}

int tCallManager::Accept(unsigned id, bool video, bool hold) {
    cmLog->Printf("CM: tCallManager::Accept(id=%d, video=%d, hold=%d)", int(id), int(video), int(hold));
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (!r || !r->call) {
            cmLog->Printf("CM: tCallManager::Accept: fail, call not found");
            return CM_NOT_FOUND;
        }
        // A call answered on hold does not have to fit the limit. With maxCalls_ at 1 and one
        // other call active, hold = false gives CM_LIMIT and hold = true is queued.
        if (!r->IsActive() && !hold && calls_.GetActiveCallsCount() >= maxCalls_) {
            cmLog->Printf("CM: tCallManager::Accept: fail, too many running calls (>=%d)", int(maxCalls_));
            return CM_LIMIT;
        }
    }
    Post(4, id, video, hold);
    return CM_OK;
}

// Looks the call up again, because it can end between Accept() and this task. Each way out raises
// OnAcceptResult() if a listener is set, since the caller of Accept() has only been told that the
// request was queued.
void tCallManager::OnAccept(unsigned id, bool video, bool hold) {
    tiCallEvents* e = Ev();
    tCallInfoEx* r;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        r = calls_.FindCall(uint32_t(id));
    }
    if (!r || !r->call) {
        cmLog->Printf("CM: tCallManager::Accept: fail, call not found");
        if (e) e->OnAcceptResult(id, video, hold, CM_NOT_FOUND);
        return;
    }
    std::string peerId;
    Norvan::tiStrAttributes* attributes = nullptr;
    if (!ParsePeerIdWithAttribs(r->peerId, peerId, &attributes)) {
        if (attributes) attributes->Destroy();
        cmLog->Printf("CM: tCallManager::Accept: fail, invalid peer URI");
        if (e) e->OnAcceptResult(id, video, hold, CM_INVALID_ARG);
        return;
    }
    FillCallAttributes(attributes);
    AddSecurityAtrtibutes(r, attributes, false);
    // A conference focus takes every party's sharing stream too: the shares
    // are forwarded among them.
    const bool sharing = signType_ == est_XMPP && (mediaManager->CanShareVideo() || conferenceFocus_);
    int result = r->call->Accept(video, false, sharing, attributes, nullptr);
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        // The record may have gone while the phone call answered.
        if (calls_.FindCall(uint32_t(id)) == r) {
            if (r->attributes) r->attributes->Destroy();
            r->attributes = Norvan::CreateStrAttributes(attributes);
            if (result == 0 && hold) r->status = ecst_HELD;
        }
    }
    attributes->Destroy();
    if (result != 0) {
        cmLog->Printf("CM: tCallManager::Accept: pCall->Accept() fail");
        if (e) e->OnAcceptResult(id, video, hold, CM_FAIL);
        return;
    }
    cmLog->Printf("CM: tCallManager::Accept: success");
    if (e) e->OnAcceptResult(id, video, hold, CM_OK);
}

int tCallManager::Close(unsigned id) {
    cmLog->Printf("CM: tCallManager::Close(id=%d)", int(id));
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (!calls_.FindCall(uint32_t(id))) {
            cmLog->Printf("CM: tCallManager::Close: fail, call not found");
            return CM_NOT_FOUND;
        }
    }
    Post(5, id);
    return CM_OK;
}

// The record is marked and the phone call taken out under callsLock, but Terminate() runs after
// this method has released it. Whatever looks at closedLocally during Terminate() finds it already
// set.
int tCallManager::OnClose(unsigned id) {
    Norvan::tiPhoneCall* call = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (r && r->call) {
            r->closedLocally = true;
            call = r->call;
        }
    }
    if (!call) {
        cmLog->Printf("CM: tCallManager::OnClose: fail, call not found");
        return CM_NOT_FOUND;
    }
    audioStarted_ = false;
    SetVideoMixerSSRC(id, 0, 0, 100.0f);
    if (call->Terminate() != 0) {
        cmLog->Printf("CM: tCallManager::Close: pCall->Terminate() fail");
        return CM_FAIL;
    }
    cmLog->Printf("CM: tCallManager::Close: success");
    return CM_OK;
}

int tCallManager::CloseAll(bool flag) {
    Post(6, flag);
    return CM_OK;
}

void tCallManager::DeleteCalls(bool silent) {
    cmLog->Printf("CM: tCallManager::DeleteCalls()");
    // TerminateAll() is handed the lock itself and this method does not take it, so when to hold
    // it is up to TerminateAll().
    calls_.TerminateAll(silent, callsLock);
    cmLog->Printf("CM: tCallManager::DeleteCalls: success");
}

int tCallManager::Hold(unsigned id, bool hold) {
    cmLog->Printf("CM: tCallManager::Hold(id=%d hold=%d)", int(id), int(hold));
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (!r || !r->call) {
            cmLog->Printf("CM: tCallManager::Hold: fail, call not found in calls list");
            return CM_NOT_FOUND;
        }
        if (!hold && r->IsActive() && calls_.GetActiveCallsCount() >= maxCalls_) {
            cmLog->Printf("CM: tCallManager::Hold: fail, too many running calls (>= %d)", int(maxCalls_));
            return CM_LIMIT;
        }
    }
    Post(7, id, hold);
    return CM_OK;
}

int tCallManager::Mute(unsigned id, bool mute) {
    cmLog->Printf("CM: tCallManager::Mute(id=%d, mute=%d)", int(id), int(mute));
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (!r || !r->call) {
            cmLog->Printf("CM: tCallManager::Mute: fail, call not found in calls list");
            return CM_NOT_FOUND;
        }
        // A held call is left as it is: the request counts as done, nothing is queued and no
        // OnMuteResult() follows.
        if (r->status == ecst_HELD) return CM_OK;
        if (mute && !r->IsActive() && calls_.GetActiveCallsCount() >= maxCalls_) {
            cmLog->Printf("CM: tCallManager::Mute: fail, too many running calls (>= %d)", int(maxCalls_));
            return CM_LIMIT;
        }
    }
    Post(8, id, mute);
    return CM_OK;
}

// Changes one stream of a record: hold chooses between holding and muting, and on gives the new
// state. A stream that does not exist counts as success, so OnHold() and OnMute() work on a call
// without video.
int tCallManager::StreamOp(tCallInfoEx* record, Norvan::teMediaStreamType type, bool on, bool hold) {
    if (!record || !record->call) return CM_INVALID_ARG;
    uint64_t handle = 0;
    if (record->call->GetStreamId(type, &handle) != 0) return CM_INVALID_ARG;
    if (handle == kNoHandle) return CM_OK;
    if (!mediaManager) return CM_NOT_SIGNED_IN;
    return ME_to_Result(hold ? mediaManager->HoldStream(handle, on) : mediaManager->MuteStream(handle, on));
}

// For use while callsLock is held: the stream handle is read now and the media call is left for
// RunAfterCallsLock(). The closure captures the handle and not the record, which may be gone by
// then, and tests mediaManager when it runs. Errors are not reported.
void tCallManager::QueueStreamOp(tCallInfoEx* record, Norvan::teMediaStreamType type, bool on, bool hold) {
    if (!record || !record->call) return;
    uint64_t handle = 0;
    if (record->call->GetStreamId(type, &handle) != 0 || handle == kNoHandle) return;
    AfterCallsLock([this, handle, on, hold] {
        if (mediaManager) hold ? mediaManager->HoldStream(handle, on) : mediaManager->MuteStream(handle, on);
    });
}

void tCallManager::AfterCallsLock(std::function<void()> call) {
    std::lock_guard<std::mutex> guard(afterCallsLockGuard_);
    afterCallsLock_.push_back(std::move(call));
}

// The list is swapped out under its guard and run without it, so a closure may call
// AfterCallsLock() itself without deadlock; what it adds waits for the next run. The closures run
// in the order they were queued. Call this only after callsLock is released.
void tCallManager::RunAfterCallsLock() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> guard(afterCallsLockGuard_);
        calls.swap(afterCallsLock_);
    }
    for (auto& call : calls) call();
}

int tCallManager::HoldStream(tCallInfoEx* record, Norvan::teMediaStreamType streamType, bool on) {
    return StreamOp(record, streamType, on, true);
}

int tCallManager::MuteStream(tCallInfoEx* record, Norvan::teMediaStreamType streamType, bool on) {
    return StreamOp(record, streamType, on, false);
}

// Acts on the audio and video streams of a bare phone call, without touching the state in a
// record. Both handles are read before either stream is changed. A missing stream or media manager
// is skipped, but a media error on audio returns at once and leaves video untouched.
int tCallManager::CallOp(Norvan::tiPhoneCall* call, bool on, bool hold) {
    if (!call) return CM_INVALID_ARG;
    uint64_t audio = 0, video = 0;
    if (call->GetStreamId(0, &audio) != 0 || call->GetStreamId(1, &video) != 0) return CM_INVALID_ARG;
    for (uint64_t h : {audio, video}) {
        if (h == kNoHandle || !mediaManager) continue;
        if ((hold ? mediaManager->HoldStream(h, on) : mediaManager->MuteStream(h, on)) != 0) return CM_FAIL;
    }
    return CM_OK;
}

int tCallManager::HoldCall(Norvan::tiPhoneCall* call, bool on) { return CallOp(call, on, true); }

int tCallManager::MuteCall(Norvan::tiPhoneCall* call, bool on) { return CallOp(call, on, false); }

// Applies a queued hold and then sets the streams from the new hold state together with the mute
// flags kept in the record. A closing call is left alone and reported as CM_OK.
void tCallManager::OnHold(unsigned id, bool hold) {
    int code = CM_OK;
    tCallInfoEx* r;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        r = calls_.FindCall(uint32_t(id));
    }
    if (!r || !r->call) {
        cmLog->Printf("CM: tCallManager::Hold fail, call not found in calls list");
        code = CM_NOT_FOUND;
    } else if (r->status != ecst_CLOSING) {
        // The old status is saved before it is overwritten, because the mute decisions below still
        // depend on it. audioState and videoState work per stream: 2 keeps it held, 1 keeps it
        // muted.
        uint32_t p = r->status, a = r->audioState, v = r->videoState;
        bool m = r->localMute || r->hintMute;
        r->localHold = hold;
        bool audioHold;
        if (hold) {
            r->status = ecst_HELD;
            audioHold = true;
        } else {
            // Releasing hold brings mute back: with localMute set, ecst_HELD becomes ecst_MUTED,
            // and audio whose own state is not 2 is taken off hold and muted. A held call with no
            // mute flags becomes ecst_TALKING.
            r->status = (p == ecst_MUTED || m) ? ecst_MUTED : ecst_TALKING;
            audioHold = a == 2;
        }
        // Mute is set only on a stream that comes off hold; for one that stays held the mute call
        // is skipped. The first failing step ends the sequence, and its number goes to the log.
        int step = 0;
        do {
            if ((code = HoldStream(r, 0, audioHold)) != 0) { step = 2400; break; }
            if (!audioHold && (code = MuteStream(r, 0, p == ecst_MUTED || a == 1 || m)) != 0) { step = 2409; break; }
            bool videoHold = hold || v == 2;
            if ((code = HoldStream(r, 1, videoHold)) != 0) { step = 2419; break; }
            if (!videoHold && (code = MuteStream(r, 1, p == ecst_MUTED || v == 1 || m)) != 0) { step = 2429; break; }
        } while (false);
        if (code) cmLog->Printf("CM: tCallManager::Hold failed: %d:\t%d", code, step);
    }
    if (tiCallEvents* e = Ev()) e->OnHoldResult(id, hold, code);
}

// The mirror of OnHold(), with mute applied first and hold second. Unmuting a call whose localHold
// is set gives ecst_HELD: streams not muted on their own lose the mute and are put on hold.
void tCallManager::OnMute(unsigned id, bool mute) {
    int code = CM_OK;
    tCallInfoEx* r;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        r = calls_.FindCall(uint32_t(id));
    }
    if (!r || !r->call) {
        cmLog->Printf("CM: tCallManager::Mute fail, call not found in calls list");
        code = CM_NOT_FOUND;
    } else if (r->status != ecst_CLOSING) {
        uint32_t p = r->status, a = r->audioState, v = r->videoState;
        bool h = r->localHold;
        r->localMute = mute;
        bool audioMute;
        if (mute) {
            r->status = ecst_MUTED;
            audioMute = true;
        } else {
            r->status = (p == ecst_HELD || h) ? ecst_HELD : ecst_TALKING;
            audioMute = a == 1;
        }
        int step = 0;
        do {
            if ((code = MuteStream(r, 0, audioMute)) != 0) { step = 2474; break; }
            if (!audioMute && (code = HoldStream(r, 0, p == ecst_HELD || a == 2 || h)) != 0) { step = 2484; break; }
            bool videoMute = mute || v == 1;
            if ((code = MuteStream(r, 1, videoMute)) != 0) { step = 2494; break; }
            if (!videoMute && (code = HoldStream(r, 1, p == ecst_HELD || v == 2 || h)) != 0) { step = 2504; break; }
        } while (false);
        if (code) cmLog->Printf("CM: tCallManager::Mute failed: %d:\t%d", code, step);
    }
    if (tiCallEvents* e = Ev()) e->OnMuteResult(id, mute, code);
}

// The digits are copied because the caller's string may be gone when the task runs. The cast
// through uint32_t keeps the sign out of the upper half: -1 is posted as 0xFFFFFFFF.
int tCallManager::SendDTMF(unsigned id, const char* digits, int value) {
    Post(21, id, reinterpret_cast<uint64_t>(strDup(digits)), uint64_t(uint32_t(value)));
    return CM_OK;
}

// Sends on the audio stream, type 0, and reports success and failure alike through OnDtmfResult().
void tCallManager::OnSendDTMF(unsigned id, const char* digits, int length) {
    int code = CM_OK;
    tCallInfoEx* r;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        r = calls_.FindCall(uint32_t(id));
    }
    uint64_t handle = kNoHandle;
    if (!r || !r->call) {
        cmLog->Printf("CM: tCallManager::OnSendDTMF err: call not found");
        code = CM_NOT_FOUND;
    } else if (r->call->GetStreamId(0, &handle) != 0 || handle == kNoHandle) {
        cmLog->Printf("CM: tCallManager::OnSendDTMF err: stream not found");
        code = CM_NOT_FOUND;
    } else {
        // Without a media manager, 4 takes the place of its error code, so that case goes through
        // ME_to_Result() like other media errors. Null digits are sent as an empty string.
        int result = mediaManager ? mediaManager->PushDtmfString(handle, digits ? digits : "", length) : 4;
        if (result != 0) {
            cmLog->Printf("CM: tCallManager::OnSendDTMF err: %d", result);
            code = ME_to_Result(result);
        } else {
            cmLog->Printf("CM: sending DTMF [%s]:%d to voice channel %d done", digits ? digits : "", length,
                           int(handle));
        }
    }
    if (tiCallEvents* e = Ev()) e->OnDtmfResult(id, digits, code);
}

}  // namespace Tandemo
